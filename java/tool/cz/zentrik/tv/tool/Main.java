package cz.zentrik.tv.tool;

import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.host.HostLog;
import cz.zentrik.tv.tool.command.Audio;
import cz.zentrik.tv.tool.command.AudioPassthrough;
import cz.zentrik.tv.tool.command.Frames;
import cz.zentrik.tv.tool.command.Info;
import cz.zentrik.tv.tool.command.Packets;
import cz.zentrik.tv.tool.command.Subs;
import cz.zentrik.tv.tool.common.CommandLine;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.play.Play;
import cz.zentrik.tv.tool.window.PlayWindow;
import java.io.PrintStream;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Looks at a media file through the engine, the way the player does: {@code info} prints the stream
 * description, {@code packets} reads every packet and sums them up per stream, {@code frames} writes what
 * the engine presents as PNGs, {@code subs} the subtitle picture at chosen times, {@code play} plays the
 * file through every decoder as the TV app does. This class holds the command table and hands each command
 * to its class; {@code play} parses its own options, the other commands share one parse ({@link Options}).
 */
public final class Main {
    static final String USAGE = String.join("\n",
            "usage: run.sh info [--raw] [--captions] [--rate [--deinterlace MODE]] [--log] [FILE]",
            "       run.sh packets [--seek SECONDS] [--streams LIST] [--log] [FILE]",
            "       run.sh audio [--stream N] [--float] [--downmix] [--no-trims] [--night | --full-range]",
            "                    [--out FILE.wav] [--log] [FILE]",
            "       run.sh audio --passthrough [--dts-hd] [--stream N] [--out FILE] [--log] [FILE]",
            "       run.sh frames [--at S,S,...] [--deinterlace MODE] [--display sdr|as-is|hdr] [--raw]",
            "                     [--tonemap-cache DIR] [--out DIR] [--log] [FILE]",
            "       run.sh frames --sheet [--deinterlace MODE] [--display sdr|as-is|hdr] [--out DIR] [--log] [FILE]",
            "       run.sh subs [--stream N | --captions [CCn]] [--teletext [PAGE]] [--at S,...] [--size WxH]",
            "                   [--scale F] [--out DIR]",
            "                   [--box] [--bare] [--no-attachments] [--system-fonts DIR] [--log] [FILE]",
            "       run.sh play [options] [FILE]   (run.sh play --help for the options)",
            "       run.sh [FILE]   (play)",
            "",
            "  info     the engine's stream description, pretty-printed; --raw: its bytes as they are;",
            "           --captions: then which closed captions the video stream carries (its first 5 s)",
            "           --rate: then the frame rate the engine would ask of the window (play --match-rate),",
            "           from the first pictures, deinterlaced as --deinterlace says (default off);",
            "           a teletext stream's pages, as the container declares them, follow the description",
            "  packets  read every packet of the selected streams, then one summary line per stream",
            "           --seek SECONDS  seek there first (no stream named, as the player does)",
            "           --streams LIST  select only these stream indexes, e.g. 0,1",
            "  audio    play a stream's sound through the engine into a WAV file, then one summary line",
            "           (duration, peak level per channel); a change of rate or channels starts NAME-2.wav",
            "           --stream N      this stream (default: the first audio stream)",
            "           --float         32-bit float samples (default: 16-bit)",
            "           --downmix       mix 3 or more channels down to stereo",
            "           --no-trims      the raw packets: also the encoder delay, padding and edit-list cuts",
            "                           the file says not to play (cut by default; the summary says how much)",
            "           --night         night mode (AudioCodec.nDynamicRange 1): loud passages brought down, quiet",
            "                           ones up; --full-range: no compression at all (2); a further line then says",
            "                           which, and the loud/quiet gap of the sound written",
            "           --out FILE.wav  where to write (default: the input's name with .wav, here)",
            "           --passthrough   pack the stream for a receiver (IEC 61937) and write it raw",
            "                           (default: the input's name with .spdif); print the format a",
            "                           device opens; AC-3, E-AC-3, DTS, TrueHD and MLP",
            "           --dts-hd        with --passthrough: the receiver takes DTS-HD (default: DTS core)",
            "  frames   the first picture at or after each time (default 0), drawn by the engine onto a",
            "           stand-in surface and written as PNG; --sheet: one contact sheet of 12 pictures",
            "           spread over the file, each labelled with its time",
            "           --at S,S,...    times in seconds",
            "           --display sdr   HDR pictures (PQ, HLG, BT.2020) tone-mapped by the engine for an SDR",
            "                           screen, as a PNG is (the default); as-is: drawn as they are; hdr: for an",
            "                           HDR screen, PQ and HLG pictures as 10-bit BT.2020 RGB, written as 16-bit",
            "                           PNGs with a cICP chunk (BT.2020, PQ or HLG, full range)",
            "           --raw           each posted buffer's bytes as they are (NAME-TIMEs.raw), not a PNG;",
            "                           its format, stride and dataspace are on its line",
            "           --tonemap-cache DIR  keep the tone-mapping tables in DIR (VideoCodec.nToneMapCache): a",
            "                           colour description seen in an earlier run starts without the setup",
            "           --out DIR       folder for the PNGs (default: the working folder)",
            "           --deinterlace MODE  off (default), frame or field: VideoCodec.nDeinterlace's",
            "                           modes 0, 1 and 2 for the pictures the decoder flags as interlaced",
            "  subs     the subtitle picture composited by the engine, written as PNG over a checkerboard",
            "           --stream N      the subtitle stream (default: the first)",
            "           --captions [CCn]  the closed captions of the video stream, channel CC1 (default) to",
            "                           CC4, instead (default times: one a second)",
            "           --teletext [PAGE]  page PAGE (100-899; default: the first subtitle page declared) of the",
            "                           teletext stream (--stream N, else the first), instead",
            "           --at S,...      at these times in seconds (default: each packet's start)",
            "           --size WxH      bitmap size (default: the video's size, else 1280x720)",
            "           --scale F       font scale (default 1)",
            "           --out DIR       folder for the PNGs (default: the working folder)",
            "           --box           draw the bounds the engine reports as a thin box",
            "           --bare          the subtitle picture alone, with its transparency",
            "           --no-attachments  leave the file's fonts out (the renderer's default font only)",
            "           --system-fonts DIR  draw what the file's and the default font lack with the fonts of",
            "                           DIR (a device's font folder; e.g. /usr/share/fonts/truetype/noto)",
            "  play     play the file through the whole engine: threads, clock, pictures, sound, subtitles",
            "  --log    echo the engine's log lines on stderr",
            "",
            "Without FILE, the bundled sample (samples/sample.mkv) is used.");

    /** One command other than play: its class called with the options that belong to it. */
    private interface Command {
        int run(Options a, Path file, PrintStream out, PrintStream err) throws Failure;
    }

    private static final Map<String, Command> COMMANDS = new LinkedHashMap<>();
    static {
        COMMANDS.put("info", (a, file, out, err) -> Info.run(file, a.raw, a.captions != null, a.rate,
                a.deinterlace != null ? a.deinterlace : 0, out));
        COMMANDS.put("packets", (a, file, out, err) -> Packets.command(file, a.seekSeconds, a.streams, out, err));
        COMMANDS.put("audio", (a, file, out, err) -> a.passthrough
                ? AudioPassthrough.command(file, a.stream, a.dtsHd, a.out, out, err)
                : Audio.command(file, a.stream, a.floating, a.downmix, !a.noTrims, a.range, a.out, out, err));
        COMMANDS.put("frames", (a, file, out, err) -> {
            if (a.toneMapCache != null && VideoCodec.nToneMapCache(a.toneMapCache.toString()) != 0)
                throw new Failure("--tonemap-cache " + a.toneMapCache + ": not a folder the engine can write");
            return Frames.run(file, a.at != null ? a.at : new double[] {0}, a.sheet, a.displayKind(), a.raw,
                    a.out != null ? a.out : Path.of(""), a.deinterlace != null ? a.deinterlace : 0, out);
        });
        COMMANDS.put("subs", (a, file, out, err) -> Subs.run(file, a.stream, a.captions, a.teletext, Options.milliseconds(a.at),
                a.size, a.scale != null ? a.scale : 1.0, !a.noAttachments, a.systemFonts,
                a.out != null ? a.out : Path.of(""), a.box, a.bare, out));
    }

    private Main() {}

    public static void main(String[] args) {
        int code;
        try {
            code = run(args, System.out, System.err);
        } catch (Failure f) {
            System.err.println("zntplay: " + f.getMessage());
            code = f.exitCode;
        } catch (UnsatisfiedLinkError e) {
            System.err.println("zntplay: cannot load the engine (" + e.getMessage()
                    + "); give its folders with -Djava.library.path=<build>:<build>/platform/host");
            code = 1;
        }
        System.out.flush();
        System.exit(code);
    }

    public static int run(String[] argv, PrintStream out, PrintStream err) throws Failure {
        for (int i = 0; i < argv.length; i++) {
            if (argv[i].startsWith("-")) continue;
            if (!argv[i].equals("play")) break;
            List<String> rest = new ArrayList<>(Arrays.asList(argv));
            rest.remove(i);
            return Play.command(rest.toArray(new String[0]), out, err, PlayWindow::open);
        }
        Options a = Options.parse(argv, USAGE, COMMANDS.keySet());
        if (a == null) {
            out.println(USAGE);
            return 0;
        }
        if (a.log) HostLog.setEcho(true);
        Path file = a.file != null ? a.file : CommandLine.sample();
        return COMMANDS.get(a.command).run(a, file, out, err);
    }
}
