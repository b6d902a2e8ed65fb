package cz.zentrik.tv.tool;

import java.nio.file.InvalidPathException;
import java.nio.file.Path;

/** The command line of {@code play}: FILE and its options, parsed and checked. */
final class PlayOptions {
    static final String USAGE = String.join("\n",
            "usage: run.sh play [--out DIR] [--from S] [--to S] [--realtime] [--no-video] [--no-audio] [--no-subs]",
            "                   [--video N] [--audio N] [--subs N] [--seeks N [--seed K]] [--log] [FILE]",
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
            "           --seeks N       seek N times to random times while playing; --seed K picks them");

    Path file, out;
    long fromUs, toUs = Long.MAX_VALUE;
    boolean realtime, noVideo, noAudio, noSubs, log, help;
    Integer video, audio, subs;
    int seeks;
    long seed = 1;

    private PlayOptions() {}

    /** The options after the word {@code play}. */
    static PlayOptions parse(String[] argv) throws Failure {
        PlayOptions o = new PlayOptions();
        boolean options = true, seed = false;
        for (int i = 0; i < argv.length; i++) {
            String s = argv[i];
            if (!options || !s.startsWith("-") || s.equals("-")) {
                if (o.file != null) throw usage("one FILE at most");
                try {
                    o.file = Path.of(s);
                } catch (InvalidPathException e) {
                    throw new Failure(s + ": not a file name");
                }
                continue;
            }
            String value = null;
            int eq = s.indexOf('=');
            if (s.startsWith("--") && eq > 0) {
                value = s.substring(eq + 1);
                s = s.substring(0, eq);
            }
            switch (s) {
                case "-h", "--help" -> o.help = true;
                case "--" -> options = false;
                case "--log" -> o.log = true;
                case "--realtime" -> o.realtime = true;
                case "--no-video" -> o.noVideo = true;
                case "--no-audio" -> o.noAudio = true;
                case "--no-subs" -> o.noSubs = true;
                case "--out" -> {
                    String v = value != null ? value : next(argv, ++i, s);
                    try {
                        o.out = Path.of(v);
                    } catch (InvalidPathException e) {
                        throw usage("--out wants a folder, not '" + v + "'");
                    }
                }
                case "--from" -> o.fromUs = seconds(s, value != null ? value : next(argv, ++i, s));
                case "--to" -> o.toUs = seconds(s, value != null ? value : next(argv, ++i, s));
                case "--video" -> o.video = count(s, value != null ? value : next(argv, ++i, s));
                case "--audio" -> o.audio = count(s, value != null ? value : next(argv, ++i, s));
                case "--subs" -> o.subs = count(s, value != null ? value : next(argv, ++i, s));
                case "--seeks" -> o.seeks = count(s, value != null ? value : next(argv, ++i, s));
                case "--seed" -> {
                    String v = value != null ? value : next(argv, ++i, s);
                    try {
                        o.seed = Long.parseLong(v);
                    } catch (NumberFormatException e) {
                        throw usage("--seed wants a whole number, not '" + v + "'");
                    }
                    seed = true;
                }
                default -> throw usage("unknown option " + s);
            }
        }
        if (o.help) return o;
        if (o.toUs <= o.fromUs) throw usage("--to must come after --from");
        if (seed && o.seeks == 0) throw usage("--seed belongs to --seeks");
        if (o.noVideo && o.video != null || o.noAudio && o.audio != null || o.noSubs && o.subs != null)
            throw usage("a stream chosen and left out at once");
        return o;
    }

    private static String next(String[] argv, int i, String option) throws Failure {
        if (i >= argv.length) throw usage(option + " wants a value");
        return argv[i];
    }

    private static long seconds(String option, String v) throws Failure {
        double s;
        try {
            s = Double.parseDouble(v);
        } catch (NumberFormatException e) {
            s = Double.NaN;
        }
        if (!Double.isFinite(s) || s < 0 || s > 9e12) throw usage(option + " wants seconds, not '" + v + "'");
        return Math.round(s * 1e6);
    }

    private static int count(String option, String v) throws Failure {
        try {
            int n = Integer.parseInt(v);
            if (n >= 0) return n;
        } catch (NumberFormatException e) {
            // reported below
        }
        throw usage(option + " wants a whole number, not '" + v + "'");
    }

    private static Failure usage(String why) {
        return new Failure(why + "\n" + USAGE, 2);
    }
}
