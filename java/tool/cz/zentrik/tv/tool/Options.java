package cz.zentrik.tv.tool;

import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.CommandLine;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Teletext;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;

/**
 * The options of the commands other than play, parsed in one pass: they share most options, and an option
 * given to a command it does not belong to is named as such (with the commands it belongs to) rather than
 * as unknown.
 */
final class Options {
    String command;
    boolean raw, log, sheet, rate;
    Integer deinterlace;
    String display;
    /** The --display words, at the index of VideoCodec.nDisplay's kind. */
    static final List<String> DISPLAYS = List.of("as-is", "sdr", "hdr");

    /** VideoCodec.nDisplay's kind for --display; SDR when it was not given. */
    int displayKind() {
        return display == null ? 1 : DISPLAYS.indexOf(display);
    }
    Double seekSeconds;
    double[] at;
    // subs
    int[] size;
    Double scale;
    boolean box, bare, noAttachments;
    Path systemFonts;
    Path toneMapCache;
    int[] streams;
    Path file;
    Integer stream;
    Integer captions, teletext;
    boolean floating, downmix, passthrough, dtsHd, noTrims;
    /** --night 1, --full-range 2, else 0: AudioCodec.nDynamicRange's mode. */
    int range;
    Path out;

    private Options() {}

    /** The parsed arguments, or null when help was asked for. */
    static Options parse(String[] argv, String usage, Set<String> commands) throws Failure {
        Options a = new Options();
        CommandLine c = new CommandLine(argv, usage);
        for (String s; (s = c.next()) != null;) {
            switch (s) {
                case "--raw" -> a.raw = true;
                case "--rate" -> a.rate = true;
                case "--log" -> a.log = true;
                case "--seek" -> {
                    String value = c.value();
                    try {
                        a.seekSeconds = Double.parseDouble(value);
                    } catch (NumberFormatException e) {
                        throw c.usage("--seek wants seconds, not '" + value + "'");
                    }
                    if (!Double.isFinite(a.seekSeconds) || Math.abs(a.seekSeconds) > 9e12)
                        throw c.usage("--seek wants seconds, not '" + value + "'");
                }
                case "--streams" -> a.streams = indexes(c, c.value());
                case "--sheet" -> a.sheet = true;
                case "--deinterlace" -> {
                    String value = c.value();
                    a.deinterlace = List.of("off", "frame", "field").indexOf(value);
                    if (a.deinterlace < 0) throw c.usage("--deinterlace wants off, frame or field, not '" + value + "'");
                }
                case "--display" -> {
                    a.display = c.value();
                    if (!DISPLAYS.contains(a.display))
                        throw c.usage("--display wants sdr, as-is or hdr, not '" + a.display + "'");
                }
                case "--tonemap-cache" -> a.toneMapCache = folder(c, c.value(), "--tonemap-cache");
                case "--size" -> a.size = size(c, c.value());
                case "--scale" -> {
                    String value = c.value();
                    try {
                        a.scale = Double.parseDouble(value);
                    } catch (NumberFormatException e) {
                        a.scale = Double.NaN;
                    }
                    if (!(a.scale > 0 && a.scale <= 100))
                        throw c.usage("--scale wants a factor like 1.5, not '" + value + "'");
                }
                case "--captions" -> {
                    String value = c.optionalValue(w -> Captions.channel(w) != null);
                    a.captions = value == null ? Integer.valueOf(1) : Captions.channel(value);
                    if (a.captions == null) throw c.usage("--captions wants a channel CC1 to CC4, not '" + value + "'");
                }
                case "--box" -> a.box = true;
                case "--teletext" -> {
                    String value = c.optionalValue(w -> Teletext.page(w) != null);
                    a.teletext = value == null ? Integer.valueOf(0) : Teletext.page(value);
                    if (a.teletext == null) throw c.usage("--teletext wants a page 100 to 899 (or 0), not '" + value + "'");
                }
                case "--bare" -> a.bare = true;
                case "--no-attachments" -> a.noAttachments = true;
                case "--system-fonts" -> a.systemFonts = folder(c, c.value(), "--system-fonts");
                case "--at" -> a.at = seconds(c, c.value());
                case "--float" -> a.floating = true;
                case "--downmix" -> a.downmix = true;
                case "--passthrough" -> a.passthrough = true;
                case "--dts-hd" -> a.dtsHd = true;
                case "--no-trims" -> a.noTrims = true;
                case "--night", "--full-range" -> {
                    int mode = s.equals("--night") ? 1 : 2;
                    if (a.range != 0 && a.range != mode) throw c.usage("--night and --full-range: one or the other");
                    a.range = mode;
                }
                case "--stream" -> {
                    String value = c.value();
                    try {
                        a.stream = Integer.parseInt(value.trim());
                    } catch (NumberFormatException e) {
                        a.stream = -1;
                    }
                    if (a.stream < 0) throw c.usage("--stream wants one stream index, not '" + value + "'");
                }
                case "--out" -> {
                    String value = c.value();
                    try {
                        a.out = Path.of(value);
                    } catch (InvalidPathException e) {
                        throw c.usage("--out wants a file or folder name, not '" + value + "'");
                    }
                }
                default -> throw c.unknown();
            }
        }
        if (c.help) return null;
        List<String> rest = c.words;
        if (rest.isEmpty()) throw c.usage("no command");
        a.command = rest.get(0);
        if (!commands.contains(a.command))
            throw c.usage("unknown command " + a.command);
        if (rest.size() > 2) throw c.usage("one FILE at most");
        if (a.command.equals("info") && (a.seekSeconds != null || a.streams != null))
            throw c.usage("--seek and --streams belong to packets");
        if (a.command.equals("packets") && a.raw) throw c.usage("--raw belongs to info and frames");
        if (a.command.equals("frames") && (a.seekSeconds != null || a.streams != null))
            throw c.usage("--seek and --streams belong to info and packets");
        if (a.command.equals("subs") && (a.raw || a.seekSeconds != null || a.streams != null))
            throw c.usage("subs takes --stream, --at, --size, --scale, --out, --box, --bare, --no-attachments and"
                    + " --system-fonts");
        if (!a.command.equals("subs")
                && (a.size != null || a.scale != null || a.box || a.bare || a.noAttachments || a.systemFonts != null))
            throw c.usage("--size, --scale, --box, --bare, --no-attachments and --system-fonts belong to subs");
        if (!a.command.equals("frames") && !a.command.equals("subs") && a.at != null)
            throw c.usage("--at belongs to frames and subs");
        if (!a.command.equals("frames") && a.sheet) throw c.usage("--at and --sheet belong to frames");
        if (!a.command.equals("frames") && !(a.command.equals("info") && a.rate) && a.deinterlace != null)
            throw c.usage("--deinterlace belongs to frames, info --rate (and play)");
        if (a.rate && !a.command.equals("info")) throw c.usage("--rate belongs to info");
        if (!a.command.equals("frames") && a.display != null) throw c.usage("--display belongs to frames and play");
        if (!a.command.equals("frames") && a.toneMapCache != null) throw c.usage("--tonemap-cache belongs to frames");
        if (a.sheet && a.at != null) throw c.usage("--sheet spreads its own times; leave out --at");
        if (a.sheet && a.raw) throw c.usage("--raw writes each picture's buffer; leave out --sheet");
        if (a.captions != null && !List.of("info", "subs").contains(a.command))
            throw c.usage("--captions belongs to info, subs and play");
        if (a.captions != null && a.stream != null) throw c.usage("--captions and --stream: one or the other");
        if (a.teletext != null && !a.command.equals("subs")) throw c.usage("--teletext belongs to subs and play");
        if (a.teletext != null && a.captions != null) throw c.usage("--teletext and --captions: one or the other");
        if (a.command.equals("audio") && (a.raw || a.seekSeconds != null || a.streams != null))
            throw c.usage("audio takes --stream, --float, --downmix, --passthrough, --dts-hd and --out");
        if (!a.command.equals("audio") && (a.passthrough || a.dtsHd))
            throw c.usage("--passthrough and --dts-hd belong to audio");
        if (a.passthrough && (a.floating || a.downmix))
            throw c.usage("--passthrough packs the stream as it is: leave out --float and --downmix");
        if (a.dtsHd && !a.passthrough) throw c.usage("--dts-hd goes with --passthrough");
        if (!a.command.equals("audio")
                && (a.floating || a.downmix || (a.stream != null && !a.command.equals("subs"))
                        || (a.out != null && !List.of("frames", "subs").contains(a.command))))
            throw c.usage("--stream, --float, --downmix and --out belong to audio (--out also to frames and subs,"
                    + " --stream also to subs)");
        if (!a.command.equals("audio") && a.noTrims) throw c.usage("--no-trims belongs to audio (and play)");
        if (a.range != 0 && !a.command.equals("audio"))
            throw c.usage("--night and --full-range belong to audio (and play)");
        if (a.range != 0 && a.passthrough)
            throw c.usage("--passthrough packs the stream as it is: leave out --night and --full-range");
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
    static long[] milliseconds(double[] seconds) {
        if (seconds == null) return null;
        long[] out = new long[seconds.length];
        for (int k = 0; k < out.length; k++) out[k] = Math.round(seconds[k] * 1000);
        return out;
    }

    /** WxH, each 1 to 8192. */
    private static int[] size(CommandLine c, String value) throws Failure {
        String[] wh = value.split("x", -1);
        int[] out = new int[2];
        try {
            if (wh.length != 2) throw new NumberFormatException();
            out[0] = Integer.parseInt(wh[0]);
            out[1] = Integer.parseInt(wh[1]);
        } catch (NumberFormatException e) {
            throw c.usage("--size wants WIDTHxHEIGHT like 1280x720, not '" + value + "'");
        }
        if (out[0] < 1 || out[1] < 1 || out[0] > 8192 || out[1] > 8192)
            throw c.usage("--size wants each side from 1 to 8192, not '" + value + "'");
        return out;
    }

    private static double[] seconds(CommandLine c, String list) throws Failure {
        String[] parts = list.split(",", -1);
        double[] out = new double[parts.length];
        for (int k = 0; k < parts.length; k++) {
            try {
                out[k] = Double.parseDouble(parts[k].trim());
            } catch (NumberFormatException e) {
                out[k] = Double.NaN;
            }
            if (!Double.isFinite(out[k]) || out[k] < 0 || out[k] > 9e12)
                throw c.usage("--at wants times in seconds like 0,2.5, not '" + list + "'");
        }
        return out;
    }

    private static int[] indexes(CommandLine c, String list) throws Failure {
        String[] parts = list.split(",", -1);
        int[] out = new int[parts.length];
        for (int k = 0; k < parts.length; k++) {
            try {
                out[k] = Integer.parseInt(parts[k].trim());
            } catch (NumberFormatException e) {
                out[k] = -1;
            }
            if (out[k] < 0) throw c.usage("--streams wants stream indexes like 0,2, not '" + list + "'");
        }
        return out;
    }

    /** A folder named on the command line. */
    private static Path folder(CommandLine c, String value, String option) throws Failure {
        try {
            return Path.of(value);
        } catch (InvalidPathException e) {
            throw c.usage(option + " wants a folder, not '" + value + "'");
        }
    }
}
