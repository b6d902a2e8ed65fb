package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.CommandLine;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Teletext;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;

/** The command line of {@code play}: FILE and its options, parsed and checked. */
public final class PlayOptions {
    public static final String USAGE = String.join("\n",
            "usage: run.sh play [--out DIR] [--from S] [--to S] [--realtime] [--no-video] [--no-audio] [--no-subs]",
            "                   [--video N] [--audio N] [--subs N | --captions [CCn]] [--teletext [PAGE]]",
            "                   [--seeks N [--seed K]]",
            "                   [--passthrough [--dts-hd]] [--system-fonts DIR] [--deinterlace auto|off|frame|field]",
            "                   [--no-trims] [--display sdr|as-is|hdr] [--match-rate seamless|always] [--window]",
            "                   [--night | --full-range] [--log] [FILE]",
            "",
            "  play     play FILE through the whole engine as the TV app does: a reader thread, an audio thread",
            "           whose PCM is the clock and a video thread presenting on a stand-in surface, with the",
            "           subtitle picture composited at each presented picture's time; writes a contact sheet",
            "           (sheet.png), the played audio (audio.wav) and a report (report.txt)",
            "           --out DIR       where the outputs go (default: a new temporary folder, printed)",
            "           --from S, --to S  play only this range, in seconds",
            "           --realtime      at wall-clock speed (default: as fast as the machine decodes)",
            "           --no-video, --no-audio, --no-subs  leave that kind of stream out",
            "           --video N, --audio N, --subs N  play this stream (default: the one flagged default,",
            "                           else the first of its kind)",
            "           --captions [CCn]  show the video stream's closed captions, channel CC1 (default) to CC4,",
            "                           in place of a subtitle stream (a TV app's caption switch)",
            "           --teletext [PAGE]  show page PAGE (100-899; default: the first subtitle page declared) of",
            "                           the teletext stream (--subs N, else the first) in place of a subtitle stream",
            "           --seeks N       seek N times to random times while playing; --seed K picks them",
            "           --passthrough   pack the sound for a receiver (IEC 61937, Passthrough) instead of decoding",
            "                           it; the clock follows the packed bursts' durations, and no audio.wav is",
            "                           written; --dts-hd: the receiver takes DTS-HD",
            "           --system-fonts DIR  draw the subtitle glyphs the file's and the default font lack with",
            "                           the fonts of DIR (a device's font folder)",
            "           --deinterlace M  the pictures the decoder flags as interlaced, as VideoCodec.nDeinterlace",
            "                           deinterlaces them: off (default), frame (a picture per frame), field (a",
            "                           picture per field), auto (field rate where the stream description or the",
            "                           frames call the stream interlaced, as a TV app would)",
            "           --no-trims      the raw packets: also what the file says to cut (pictures outside an",
            "                           MP4 edit list, encoder delay and padding); by default it is cut",
            "           --display sdr   HDR pictures (PQ, HLG, BT.2020) tone-mapped by the engine for an SDR",
            "                           screen, as the sheet is (the default); as-is: drawn as they are; hdr: for an",
            "                           HDR screen (PQ and HLG as 10-bit BT.2020 RGB; the report counts them)",
            "           --match-rate M  frame-rate matching, as VideoCodec.nMatchRate: the stand-in window is asked",
            "                           for the rate the pictures are presented at, switching only where seamless",
            "                           or always; the report lists each rate asked and when, the timeline marks it",
            "           --window        play in a desktop window at the file's own speed, with the sound on the",
            "                           sound device (without one the wall clock paces it); keys: space pause,",
            "                           left/right 10 s, up/down 60 s, s one picture forward, f full screen,",
            "                           i status line, a/v/t next audio/video/subtitle stream, q quit; the",
            "                           outputs and the report are written on quit",
            "           --night         the sound in night mode (AudioCodec.nDynamicRange 1): loud passages",
            "                           brought down, quiet ones up; --full-range: no compression at all (2); the",
            "                           report says which, with the loud/quiet gap of the sound played");

    public Path file, out;
    Path systemFonts;
    long fromUs, toUs = Long.MAX_VALUE;
    public boolean window, realtime, noVideo, noAudio, noSubs, log, help, passthrough, dtsHd, noTrims;
    /** The screen (VideoCodec.nDisplay's kind, {@code --display}); by default it is SDR. */
    int display = 1;
    Integer video, audio, subs, captions, teletext;
    int seeks;
    long seed = 1;
    /** --deinterlace: "off", "frame", "field" or "auto". */
    String deinterlace = "off";
    /** --match-rate: VideoCodec.MATCH_RATE_SEAMLESS or _ALWAYS; 0 off. */
    int matchRate;
    /** --night 1, --full-range 2, else 0: AudioCodec.nDynamicRange's mode. */
    int range;

    private PlayOptions() {}

    /** The options after the word {@code play}. */
    public static PlayOptions parse(String[] argv) throws Failure {
        PlayOptions o = new PlayOptions();
        CommandLine c = new CommandLine(argv, USAGE);
        boolean seed = false;
        for (String s; (s = c.next()) != null;) {
            switch (s) {
                case "--log" -> o.log = true;
                case "--realtime" -> o.realtime = true;
                case "--window" -> o.window = true;
                case "--display" -> {
                    String v = c.value();
                    o.display = java.util.List.of("as-is", "sdr", "hdr").indexOf(v);
                    if (o.display < 0) throw c.usage("--display wants sdr, as-is or hdr, not '" + v + "'");
                }
                case "--no-video" -> o.noVideo = true;
                case "--no-audio" -> o.noAudio = true;
                case "--no-subs" -> o.noSubs = true;
                case "--passthrough" -> o.passthrough = true;
                case "--deinterlace" -> {
                    o.deinterlace = c.value();
                    if (!java.util.List.of("auto", "off", "frame", "field").contains(o.deinterlace))
                        throw c.usage("--deinterlace wants auto, off, frame or field, not '" + o.deinterlace + "'");
                }
                case "--dts-hd" -> o.dtsHd = true;
                case "--match-rate" -> {
                    String v = c.value();
                    o.matchRate = java.util.List.of("off", "seamless", "always").indexOf(v);
                    if (o.matchRate < 0) throw c.usage("--match-rate wants seamless or always, not '" + v + "'");
                }
                case "--system-fonts" -> {
                    String v = c.value();
                    try {
                        o.systemFonts = Path.of(v);
                    } catch (InvalidPathException e) {
                        throw c.usage("--system-fonts wants a folder, not '" + v + "'");
                    }
                }
                case "--no-trims" -> o.noTrims = true;
                case "--night", "--full-range" -> {
                    int mode = s.equals("--night") ? 1 : 2;
                    if (o.range != 0 && o.range != mode) throw c.usage("--night and --full-range: one or the other");
                    o.range = mode;
                }
                case "--out" -> {
                    String v = c.value();
                    try {
                        o.out = Path.of(v);
                    } catch (InvalidPathException e) {
                        throw c.usage("--out wants a folder, not '" + v + "'");
                    }
                }
                case "--from" -> o.fromUs = seconds(c, s);
                case "--to" -> o.toUs = seconds(c, s);
                case "--video" -> o.video = count(c, s);
                case "--audio" -> o.audio = count(c, s);
                case "--subs" -> o.subs = count(c, s);
                case "--captions" -> {
                    String v = c.optionalValue(w -> Captions.channel(w) != null);
                    o.captions = v == null ? Integer.valueOf(1) : Captions.channel(v);
                    if (o.captions == null) throw c.usage("--captions wants a channel CC1 to CC4, not '" + v + "'");
                }
                case "--teletext" -> {
                    String v = c.optionalValue(w -> Teletext.page(w) != null);
                    o.teletext = v == null ? Integer.valueOf(0) : Teletext.page(v);
                    if (o.teletext == null) throw c.usage("--teletext wants a page 100 to 899 (or 0), not '" + v + "'");
                }
                case "--seeks" -> o.seeks = count(c, s);
                case "--seed" -> {
                    String v = c.value();
                    try {
                        o.seed = Long.parseLong(v);
                    } catch (NumberFormatException e) {
                        throw c.usage("--seed wants a whole number, not '" + v + "'");
                    }
                    seed = true;
                }
                default -> throw c.unknown();
            }
        }
        o.help = c.help;
        if (o.help) return o;
        if (c.words.size() > 1) throw c.usage("one FILE at most");
        if (c.words.size() == 1) {
            try {
                o.file = Path.of(c.words.get(0));
            } catch (InvalidPathException e) {
                throw new Failure(c.words.get(0) + ": not a file name");
            }
        }
        if (o.toUs <= o.fromUs) throw c.usage("--to must come after --from");
        if (seed && o.seeks == 0) throw c.usage("--seed belongs to --seeks");
        if (o.window && o.seeks > 0) throw c.usage("--window seeks with the keys: leave out --seeks");
        // A window plays at the file's own speed.
        if (o.window) o.realtime = true;
        if (o.dtsHd && !o.passthrough) throw c.usage("--dts-hd goes with --passthrough");
        if (o.passthrough && o.noAudio) throw c.usage("--passthrough packs the sound: leave out --no-audio");
        if (o.range != 0 && (o.passthrough || o.noAudio))
            throw c.usage("--night and --full-range change the decoded sound: not with --passthrough or --no-audio");
        if (o.noVideo && o.video != null || o.noAudio && o.audio != null || o.noSubs && o.subs != null)
            throw c.usage("a stream chosen and left out at once");
        if (o.captions != null && (o.noVideo || o.subs != null || o.noSubs))
            throw c.usage("--captions come from the video and take the subtitles' place: not with --no-video, --subs"
                    + " or --no-subs");
        if (o.teletext != null && (o.captions != null || o.noSubs))
            throw c.usage("--teletext takes the subtitles' place: not with --captions or --no-subs");
        return o;
    }

    private static long seconds(CommandLine c, String option) throws Failure {
        String v = c.value();
        double s;
        try {
            s = Double.parseDouble(v);
        } catch (NumberFormatException e) {
            s = Double.NaN;
        }
        if (!Double.isFinite(s) || s < 0 || s > 9e12) throw c.usage(option + " wants seconds, not '" + v + "'");
        return Math.round(s * 1e6);
    }

    private static int count(CommandLine c, String option) throws Failure {
        String v = c.value();
        try {
            int n = Integer.parseInt(v);
            if (n >= 0) return n;
        } catch (NumberFormatException e) {
            // reported below
        }
        throw c.usage(option + " wants a whole number, not '" + v + "'");
    }
}
