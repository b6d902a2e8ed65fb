package cz.zentrik.tv.tool;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.host.HostLog;
import cz.zentrik.tv.tool.command.Audio;
import cz.zentrik.tv.tool.command.AudioPassthrough;
import cz.zentrik.tv.tool.command.Frames;
import cz.zentrik.tv.tool.command.Packets;
import cz.zentrik.tv.tool.command.Subs;
import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.CommandLine;
import cz.zentrik.tv.tool.common.EngineLog;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Json;
import cz.zentrik.tv.tool.common.Opened;
import cz.zentrik.tv.tool.play.Play;
import cz.zentrik.tv.tool.play.PlayOptions;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Looks at a media file through the engine, the way the player does: {@code info} prints the stream
 * description, {@code packets} reads every packet and sums them up per stream, {@code frames} writes what
 * the engine presents as PNGs, {@code subs} the subtitle picture at chosen times, {@code play} plays the
 * file through every decoder as the TV app does.
 */
public final class Main {
    static final String USAGE = String.join("\n",
            "usage: run.sh info [--raw] [--captions] [--log] [FILE]",
            "       run.sh packets [--seek SECONDS] [--streams LIST] [--log] [FILE]",
            "       run.sh audio [--stream N] [--float] [--downmix] [--no-trims] [--out FILE.wav] [--log] [FILE]",
            "       run.sh audio --passthrough [--dts-hd] [--stream N] [--out FILE] [--log] [FILE]",
            "       run.sh frames [--at S,S,...] [--deinterlace MODE] [--display sdr|as-is] [--out DIR] [--log] [FILE]",
            "       run.sh frames --sheet [--deinterlace MODE] [--display sdr|as-is] [--out DIR] [--log] [FILE]",
            "       run.sh subs [--stream N | --captions [CCn]] [--at S,...] [--size WxH] [--scale F] [--out DIR]",
            "                   [--box] [--bare] [--no-attachments] [--system-fonts DIR] [--log] [FILE]",
            "       run.sh play [options] [FILE]   (run.sh play --help for the options)",
            "       run.sh [FILE]   (play)",
            "",
            "  info     the engine's stream description, pretty-printed; --raw: its bytes as they are;",
            "           --captions: then which closed captions the video stream carries (its first 5 s)",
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
            "                           screen, as a PNG is (the default); as-is: drawn as they are",
            "           --out DIR       folder for the PNGs (default: the working folder)",
            "           --deinterlace MODE  off (default), frame or field: VideoCodec.nDeinterlace's",
            "                           modes 0, 1 and 2 for the pictures the decoder flags as interlaced",
            "  subs     the subtitle picture composited by the engine, written as PNG over a checkerboard",
            "           --stream N      the subtitle stream (default: the first)",
            "           --captions [CCn]  the closed captions of the video stream, channel CC1 (default) to",
            "                           CC4, instead (default times: one a second)",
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

    /** Options of one command line. */
    private static final class Args {
        String command;
        boolean raw, log, sheet;
        Integer deinterlace;
        String display;
        Double seekSeconds;
        double[] at;
        // subs
        int[] size;
        Double scale;
        boolean box, bare, noAttachments;
        Path systemFonts;
        int[] streams;
        Path file;
        Integer stream;
        Integer captions;
        boolean floating, downmix, passthrough, dtsHd, noTrims;
        Path out;
    }

    public static int run(String[] argv, PrintStream out, PrintStream err) throws Failure {
        for (int i = 0; i < argv.length; i++) {
            if (argv[i].startsWith("-")) continue;
            if (!argv[i].equals("play")) break;
            List<String> rest = new ArrayList<>(Arrays.asList(argv));
            rest.remove(i);
            return play(rest.toArray(new String[0]), out, err);
        }
        Args a = parse(argv);
        if (a == null) {
            out.println(USAGE);
            return 0;
        }
        if (a.log) HostLog.setEcho(true);
        Path file = a.file != null ? a.file : sample();
        return switch (a.command) {
            case "info" -> info(file, a.raw, a.captions != null, out);
            case "packets" -> packets(file, a.seekSeconds, a.streams, out, err);
            case "audio" -> a.passthrough ? AudioPassthrough.command(file, a.stream, a.dtsHd, a.out, out, err)
                    : Audio.command(file, a.stream, a.floating, a.downmix, !a.noTrims, a.out, out, err);
            case "frames" -> Frames.run(file, a.at != null ? a.at : new double[] {0}, a.sheet, !"as-is".equals(a.display),
                    a.out != null ? a.out : Path.of(""), a.deinterlace != null ? a.deinterlace : 0, out);
            case "subs" -> Subs.run(file, a.stream, a.captions, milliseconds(a.at), a.size,
                    a.scale != null ? a.scale : 1.0, !a.noAttachments, a.systemFonts,
                    a.out != null ? a.out : Path.of(""), a.box, a.bare, out);
            default -> throw new IllegalStateException(a.command);
        };
    }

    /** A folder named on the command line. */
    private static Path folder(String value, String option) throws Failure {
        try {
            return Path.of(value);
        } catch (InvalidPathException e) {
            throw usage(option + " wants a folder, not '" + value + "'");
        }
    }

    /** The play command parses its own options: it has many, shared with no other command. */
    static int play(String[] argv, PrintStream out, PrintStream err) throws Failure {
        PlayOptions o = PlayOptions.parse(argv);
        if (o.help) {
            out.println(PlayOptions.USAGE);
            return 0;
        }
        if (o.log) HostLog.setEcho(true);
        if (o.file == null) o.file = sample();
        return Play.run(o, out, err);
    }

    /** The parsed arguments, or null when help was asked for. */
    private static Args parse(String[] argv) throws Failure {
        Args a = new Args();
        CommandLine c = new CommandLine(argv, USAGE);
        for (String s; (s = c.next()) != null;) {
            switch (s) {
                case "--raw" -> a.raw = true;
                case "--log" -> a.log = true;
                case "--seek" -> {
                    String value = c.value();
                    try {
                        a.seekSeconds = Double.parseDouble(value);
                    } catch (NumberFormatException e) {
                        throw usage("--seek wants seconds, not '" + value + "'");
                    }
                    if (!Double.isFinite(a.seekSeconds) || Math.abs(a.seekSeconds) > 9e12)
                        throw usage("--seek wants seconds, not '" + value + "'");
                }
                case "--streams" -> a.streams = indexes(c.value());
                case "--sheet" -> a.sheet = true;
                case "--deinterlace" -> {
                    String value = c.value();
                    a.deinterlace = List.of("off", "frame", "field").indexOf(value);
                    if (a.deinterlace < 0) throw usage("--deinterlace wants off, frame or field, not '" + value + "'");
                }
                case "--display" -> {
                    a.display = c.value();
                    if (!List.of("sdr", "as-is").contains(a.display))
                        throw usage("--display wants sdr or as-is, not '" + a.display + "'");
                }
                case "--size" -> a.size = size(c.value());
                case "--scale" -> {
                    String value = c.value();
                    try {
                        a.scale = Double.parseDouble(value);
                    } catch (NumberFormatException e) {
                        a.scale = Double.NaN;
                    }
                    if (!(a.scale > 0 && a.scale <= 100))
                        throw usage("--scale wants a factor like 1.5, not '" + value + "'");
                }
                case "--captions" -> {
                    String value = c.optionalValue(w -> Captions.channel(w) != null);
                    a.captions = value == null ? Integer.valueOf(1) : Captions.channel(value);
                    if (a.captions == null) throw usage("--captions wants a channel CC1 to CC4, not '" + value + "'");
                }
                case "--box" -> a.box = true;
                case "--bare" -> a.bare = true;
                case "--no-attachments" -> a.noAttachments = true;
                case "--system-fonts" -> a.systemFonts = folder(c.value(), "--system-fonts");
                case "--at" -> a.at = seconds(c.value());
                case "--float" -> a.floating = true;
                case "--downmix" -> a.downmix = true;
                case "--passthrough" -> a.passthrough = true;
                case "--dts-hd" -> a.dtsHd = true;
                case "--no-trims" -> a.noTrims = true;
                case "--stream" -> {
                    String value = c.value();
                    try {
                        a.stream = Integer.parseInt(value.trim());
                    } catch (NumberFormatException e) {
                        a.stream = -1;
                    }
                    if (a.stream < 0) throw usage("--stream wants one stream index, not '" + value + "'");
                }
                case "--out" -> {
                    String value = c.value();
                    try {
                        a.out = Path.of(value);
                    } catch (InvalidPathException e) {
                        throw usage("--out wants a file or folder name, not '" + value + "'");
                    }
                }
                default -> throw c.unknown();
            }
        }
        if (c.help) return null;
        List<String> rest = c.words;
        if (rest.isEmpty()) throw usage("no command");
        a.command = rest.get(0);
        if (!List.of("info", "packets", "audio", "frames", "subs").contains(a.command))
            throw usage("unknown command " + a.command);
        if (rest.size() > 2) throw usage("one FILE at most");
        if (a.command.equals("info") && (a.seekSeconds != null || a.streams != null))
            throw usage("--seek and --streams belong to packets");
        if (a.command.equals("packets") && a.raw) throw usage("--raw belongs to info");
        if (a.command.equals("frames") && (a.raw || a.seekSeconds != null || a.streams != null))
            throw usage("--raw, --seek and --streams belong to info and packets");
        if (a.command.equals("subs") && (a.raw || a.seekSeconds != null || a.streams != null))
            throw usage("subs takes --stream, --at, --size, --scale, --out, --box, --bare, --no-attachments and"
                    + " --system-fonts");
        if (!a.command.equals("subs")
                && (a.size != null || a.scale != null || a.box || a.bare || a.noAttachments || a.systemFonts != null))
            throw usage("--size, --scale, --box, --bare, --no-attachments and --system-fonts belong to subs");
        if (!a.command.equals("frames") && !a.command.equals("subs") && a.at != null)
            throw usage("--at belongs to frames and subs");
        if (!a.command.equals("frames") && a.sheet) throw usage("--at and --sheet belong to frames");
        if (!a.command.equals("frames") && a.deinterlace != null)
            throw usage("--deinterlace belongs to frames (and play)");
        if (!a.command.equals("frames") && a.display != null) throw usage("--display belongs to frames and play");
        if (a.sheet && a.at != null) throw usage("--sheet spreads its own times; leave out --at");
        if (a.captions != null && !List.of("info", "subs").contains(a.command))
            throw usage("--captions belongs to info, subs and play");
        if (a.captions != null && a.stream != null) throw usage("--captions and --stream: one or the other");
        if (a.command.equals("audio") && (a.raw || a.seekSeconds != null || a.streams != null))
            throw usage("audio takes --stream, --float, --downmix, --passthrough, --dts-hd and --out");
        if (!a.command.equals("audio") && (a.passthrough || a.dtsHd))
            throw usage("--passthrough and --dts-hd belong to audio");
        if (a.passthrough && (a.floating || a.downmix))
            throw usage("--passthrough packs the stream as it is: leave out --float and --downmix");
        if (a.dtsHd && !a.passthrough) throw usage("--dts-hd goes with --passthrough");
        if (!a.command.equals("audio")
                && (a.floating || a.downmix || (a.stream != null && !a.command.equals("subs"))
                        || (a.out != null && !List.of("frames", "subs").contains(a.command))))
            throw usage("--stream, --float, --downmix and --out belong to audio (--out also to frames and subs,"
                    + " --stream also to subs)");
        if (!a.command.equals("audio") && a.noTrims) throw usage("--no-trims belongs to audio (and play)");
        if (rest.size() == 2) {
            try {
                a.file = Path.of(rest.get(1));
            } catch (InvalidPathException e) {
                throw new Failure(rest.get(1) + ": not a file name");
            }
        }
        return a;
    }

    /** Seconds as whole milliseconds; null stays null. */
    private static long[] milliseconds(double[] seconds) {
        if (seconds == null) return null;
        long[] out = new long[seconds.length];
        for (int k = 0; k < out.length; k++) out[k] = Math.round(seconds[k] * 1000);
        return out;
    }

    /** WxH, each 1 to 8192. */
    private static int[] size(String value) throws Failure {
        String[] wh = value.split("x", -1);
        int[] out = new int[2];
        try {
            if (wh.length != 2) throw new NumberFormatException();
            out[0] = Integer.parseInt(wh[0]);
            out[1] = Integer.parseInt(wh[1]);
        } catch (NumberFormatException e) {
            throw usage("--size wants WIDTHxHEIGHT like 1280x720, not '" + value + "'");
        }
        if (out[0] < 1 || out[1] < 1 || out[0] > 8192 || out[1] > 8192)
            throw usage("--size wants each side from 1 to 8192, not '" + value + "'");
        return out;
    }

    private static double[] seconds(String list) throws Failure {
        String[] parts = list.split(",", -1);
        double[] out = new double[parts.length];
        for (int k = 0; k < parts.length; k++) {
            try {
                out[k] = Double.parseDouble(parts[k].trim());
            } catch (NumberFormatException e) {
                out[k] = Double.NaN;
            }
            if (!Double.isFinite(out[k]) || out[k] < 0 || out[k] > 9e12)
                throw usage("--at wants times in seconds like 0,2.5, not '" + list + "'");
        }
        return out;
    }

    private static int[] indexes(String list) throws Failure {
        String[] parts = list.split(",", -1);
        int[] out = new int[parts.length];
        for (int k = 0; k < parts.length; k++) {
            try {
                out[k] = Integer.parseInt(parts[k].trim());
            } catch (NumberFormatException e) {
                out[k] = -1;
            }
            if (out[k] < 0) throw usage("--streams wants stream indexes like 0,2, not '" + list + "'");
        }
        return out;
    }

    private static Failure usage(String why) {
        return CommandLine.usage(why, USAGE);
    }

    /** The bundled sample: where run.sh says it is, else samples/sample.mkv under the working folder. */
    static Path sample() throws Failure {
        Path p = Path.of(System.getProperty("znt.sample", "samples/sample.mkv"));
        if (!Files.isRegularFile(p)) throw new Failure("no FILE given and the bundled sample is missing: " + p);
        return p;
    }

    static int info(Path file, boolean raw, PrintStream out) throws Failure {
        return info(file, raw, false, out);
    }

    /**
     * The description; with {@code captions} also a last line that says which captions the video stream
     * carries, from the caption data of its pictures of the first five seconds.
     */
    static int info(Path file, boolean raw, boolean captions, PrintStream out) throws Failure {
        if (captions) {
            int r = info(file, raw, false, out);
            try (Opened in = Opened.open(file)) {
                int video = Captions.videoStream(Opened.streams(in.describe()));
                out.println("captions: " + (video < 0 ? "none (no video stream)"
                        : Captions.services(Captions.decode(in, video, 5_000_000, (d, n, t) -> {}))));
            }
            return r;
        }
        try (Opened in = Opened.open(file)) {
            byte[] doc = in.describeRaw();
            if (raw) {
                out.write(doc, 0, doc.length);
                out.flush();
                return 0;
            }
            // Validate first: a broken document is shown as it is, never re-indented into something else.
            try {
                Json.parse(doc);
            } catch (Json.SyntaxError e) {
                out.write(doc, 0, doc.length);
                out.println();
                throw new Failure(file + ": the description is not valid JSON: " + e.getMessage());
            }
            byte[] pretty = Json.pretty(doc);
            out.write(pretty, 0, pretty.length);
            out.flush();
            return 0;
        }
    }

    static int packets(Path file, Double seekSeconds, int[] only, PrintStream out, PrintStream err) throws Failure {
        EngineLog log = new EngineLog();
        try (Opened in = Opened.open(file)) {
            Map<String, Object> doc = in.describe();
            List<Map<String, Object>> streams = Opened.streams(doc);
            boolean[] selected = new boolean[streams.size()];
            Arrays.fill(selected, true);
            if (only != null) {
                for (int i : only)
                    if (i >= streams.size()) throw new Failure(file + ": no stream " + i + " (" + streams.size() + " streams)");
                Arrays.fill(selected, false);
                for (int i : only) selected[i] = true;
                for (int i = 0; i < selected.length; i++) Demuxer.nSelect(in.handle, i, selected[i]);
            }
            byte[][] extradata = new byte[streams.size()][];
            for (int i = 0; i < extradata.length; i++) extradata[i] = Demuxer.nExtradata(in.handle, i);
            if (seekSeconds != null && Demuxer.nSeek(in.handle, Math.round(seekSeconds * 1e6), -1) < 0)
                throw new Failure(file + ": " + in.error());
            long durationUs = doc.get("duration") instanceof Long d ? d : -1;
            long every = Long.getLong("znt.progress.ms", 1000L) * 1_000_000L;
            Packets p = Packets.read(in, durationUs, err, every);
            // Streams the container added while reading (in a transport stream, say) have slots now; the
            // engine leaves them unselected.
            List<Map<String, Object>> after = Opened.streams(in.describe());
            if (after.size() > streams.size()) streams = after;
            out.println(file + ": " + doc.getOrDefault("container", "?")
                    + (durationUs >= 0 ? String.format(Locale.ROOT, ", %.3f s", durationUs / 1e6) : "")
                    + (seekSeconds != null ? String.format(Locale.ROOT, ", read from %.3f s", seekSeconds) : ""));
            p.print(out, streams, selected, extradata);
            out.println(String.format(Locale.ROOT, "read in %.3f s", p.nanos / 1e9));
            log.poll();
            for (String line : log.lines()) out.println(line);
            long end = Long.MIN_VALUE;
            for (int i = 0; i < p.streams.size() && i < streams.size(); i++) {
                Object type = streams.get(i).get("type");
                if ("video".equals(type) || "audio".equals(type)) end = Math.max(end, p.streams.get(i).lastPts);
            }
            // The engine reports a cut-off file as a plain end of input; the container's duration tells.
            if (p.error == null && durationUs > 0 && end != Long.MIN_VALUE && end < durationUs - 1_000_000)
                err.println(String.format(Locale.ROOT, "zntplay: note: packets end at %.3f s, the container says %.3f s",
                        end / 1e6, durationUs / 1e6));
            out.flush();
            if (p.error != null) throw new Failure(file + ": stopped after " + p.packets + " packets: " + p.error);
            return 0;
        }
    }
}
