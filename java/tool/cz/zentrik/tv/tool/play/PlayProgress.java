package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.common.ProgressLine;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/** The progress line on stderr while {@code play} runs: overwritten in place on a terminal, else one a line. */
final class PlayProgress {
    private final ProgressLine line;

    PlayProgress(PrintStream err) {
        this.line = new ProgressLine(err);
    }

    void show(PlayState st, long startNanos, int done, int total) {
        line.show(line(st, startNanos, done, total));
    }

    /** Clears the line on a terminal, so the report starts on a clean one. */
    void done() {
        line.done();
    }

    static String line(PlayState st, long startNanos, int done, int total) {
        PlayStats stats = st.stats;
        long wall = System.nanoTime() - startNanos;
        long at;
        long played;
        synchronized (st) {
            at = st.positionUs;
            played = st.played();
        }
        StringBuilder b = new StringBuilder("play: ");
        b.append(at == PlayRules.NOPTS ? "starting" : String.format(Locale.ROOT, "at %.1f s", at / 1e6));
        if (stats.durationUs != PlayRules.NOPTS) b.append(String.format(Locale.ROOT, " of %.1f s", stats.durationUs / 1e6));
        b.append(String.format(Locale.ROOT, ", %d pictures (%d dropped), %.1fx real time", stats.presented, stats.dropped,
                wall > 0 ? played * 1000.0 / wall : 0));
        if (total > 0) b.append(", seeks ").append(done).append('/').append(total);
        b.append(String.format(Locale.ROOT, ", %.0f MB resident", resident("VmRSS") / 1e6));
        return b.toString();
    }

    /** A figure of /proc/self/status in bytes ("VmRSS" now, "VmHWM" peak), or -1 where there is none. */
    static long resident(String key) {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith(key + ":")) {
                    String[] f = line.substring(key.length() + 1).trim().split("\\s+");
                    return Long.parseLong(f[0]) * 1024;
                }
            }
        } catch (IOException | RuntimeException e) {
            // Not Linux: no figure.
        }
        return -1;
    }
}
