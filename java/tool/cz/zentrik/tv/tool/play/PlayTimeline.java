package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.chart.Chart;
import cz.zentrik.tv.tool.chart.Glyphs;
import cz.zentrik.tv.tool.common.Failure;
import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;
import javax.imageio.ImageIO;

/**
 * The timeline of a {@code play} run, recorded as it plays and drawn as timeline.png: over the played time
 * (the media time played, seeks not counted), the media time of each presented picture, the audio/video offset
 * at each, each picture's decode time, the packet queues' depths, and marks for the pictures dropped, the
 * spans in hurry mode, the subtitle pictures shown and every seek with where it landed.
 *
 * <p>Every method that records is called with the shared state's lock held.
 */
final class PlayTimeline {
    static final long NOPTS = PlayRules.NOPTS;

    /** Rows of a fixed number of longs, grown by doubling. */
    static final class Rows {
        final int width;
        long[] v;
        int n;

        Rows(int width) {
            this.width = width;
            v = new long[width * 256];
        }

        void add(long... row) {
            if ((n + 1) * width > v.length) v = Arrays.copyOf(v, v.length * 2);
            System.arraycopy(row, 0, v, n * width, width);
            n++;
        }

        long get(int row, int column) {
            return v[row * width + column];
        }
    }

    /** Played time, media time, offset (NOPTS: not measured), decode nanoseconds, video and audio queue depths. */
    final Rows pictures = new Rows(6);
    /** Played time, media time. */
    final Rows drops = new Rows(2), subtitles = new Rows(2);
    /** Played time, 1 for hurry on and 0 for off. */
    final Rows hurry = new Rows(2);
    /** Played time, target, 1 when the seek failed. */
    final Rows seeks = new Rows(3);
    /** Played time, where the seek landed. */
    final Rows landings = new Rows(2);
    /** Played time, the time jumped from, the time jumped to: a jump in one stream's times without a seek. */
    final Rows jumps = new Rows(3);
    /** Played time, the rate asked of the window in thousandths (0: cleared). */
    final Rows rates = new Rows(2);

    void presented(long playedUs, long ptsUs, long offsetUs, long decodeNanos, int videoQueue, int audioQueue) {
        pictures.add(playedUs, ptsUs, offsetUs, decodeNanos, videoQueue, audioQueue);
    }

    void dropped(long playedUs, long ptsUs) {
        drops.add(playedUs, ptsUs);
    }

    void subtitle(long playedUs, long ptsUs) {
        subtitles.add(playedUs, ptsUs);
    }

    void hurry(long playedUs, boolean on) {
        hurry.add(playedUs, on ? 1 : 0);
    }

    void seek(long playedUs, long targetUs, boolean failed) {
        seeks.add(playedUs, targetUs, failed ? 1 : 0);
    }

    void landed(long playedUs, long landedUs) {
        landings.add(playedUs, landedUs);
    }

    void rate(long playedUs, float fps) {
        rates.add(playedUs, Math.round(fps * 1000.0));
    }

    void jump(long playedUs, long fromUs, long toUs) {
        jumps.add(playedUs, fromUs, toUs);
    }

    // ------------------------------------------------------------------------------------------ drawing

    /** Pixels per font pixel of the words. */
    static final int TEXT = 2;
    static final int WIDTH = 1400, LEFT = 100, RIGHT = 30, TOP = 112, PANEL = 150, SPACE = 28, BOTTOM = 56;
    static final int PICTURE = 0x1f77b4, DROP = 0xd62728, SUBTITLE = 0x2ca02c, HURRY = 0xffa028, HURRY_ALPHA = 70,
            SEEK = 0x9467bd, DECODE = 0x17becf, VIDEO_QUEUE = 0x393b79, AUDIO_QUEUE = 0x8c564b, LANDED = 0xe377c2, RATE = 0x7f7f00,
            WHITE = 0xffffff, BLACK = 0, GRID = 0xe8e8e8, GRAY = 0x808080, DARK_GRAY = 0x404040;

    /** One panel: its place on the sheet and its value range. */
    private record Panel(int top, double low, double high, String label) {
        int y(double v) {
            double f = high > low ? (v - low) / (high - low) : 0.5;
            return top + PANEL - (int) Math.round(Math.max(0, Math.min(1, f)) * PANEL);
        }
    }

    /** Draws the sheet; {@code endUs} is the played time at the end of the run. */
    void write(Path png, String title, long endUs) throws Failure {
        int panels = 4;
        int height = TOP + panels * PANEL + (panels - 1) * SPACE + BOTTOM + 40;
        Chart g = new Chart(WIDTH, height);
        g.fill(0, 0, WIDTH, height, WHITE);
        long span = Math.max(1, endUs);
        for (int i = 0; i < pictures.n; i++) span = Math.max(span, pictures.get(i, 0));
        final long xEnd = span;

        // Ranges.
        long mediaLow = Long.MAX_VALUE, mediaHigh = Long.MIN_VALUE;
        double offsetLow = -20, offsetHigh = 20, decodeHigh = 5, queueHigh = 8;
        for (int i = 0; i < pictures.n; i++) {
            long pts = pictures.get(i, 1);
            if (pts != NOPTS) {
                mediaLow = Math.min(mediaLow, pts);
                mediaHigh = Math.max(mediaHigh, pts);
            }
            long off = pictures.get(i, 2);
            if (off != NOPTS) {
                offsetLow = Math.min(offsetLow, off / 1e3);
                offsetHigh = Math.max(offsetHigh, off / 1e3);
            }
            decodeHigh = Math.max(decodeHigh, pictures.get(i, 3) / 1e6);
            queueHigh = Math.max(queueHigh, Math.max(pictures.get(i, 4), pictures.get(i, 5)));
        }
        for (int i = 0; i < jumps.n; i++)
            for (int c = 1; c <= 2; c++) {
                mediaLow = Math.min(mediaLow, jumps.get(i, c));
                mediaHigh = Math.max(mediaHigh, jumps.get(i, c));
            }
        for (Rows r : new Rows[] {drops, subtitles, landings})
            for (int i = 0; i < r.n; i++)
                if (r.get(i, 1) != NOPTS) {
                    mediaLow = Math.min(mediaLow, r.get(i, 1));
                    mediaHigh = Math.max(mediaHigh, r.get(i, 1));
                }
        for (int i = 0; i < seeks.n; i++) {
            mediaLow = Math.min(mediaLow, seeks.get(i, 1));
            mediaHigh = Math.max(mediaHigh, seeks.get(i, 1));
        }
        if (mediaLow > mediaHigh) {
            mediaLow = 0;
            mediaHigh = span;
        }
        Panel media = new Panel(TOP, mediaLow / 1e6, Math.max(mediaHigh / 1e6, mediaLow / 1e6 + 1), "media time (s)");
        Panel offset = new Panel(TOP + PANEL + SPACE, -roundUp(-offsetLow, 4), roundUp(offsetHigh, 4),
                "a/v offset (ms), sound ahead > 0");
        Panel decode = new Panel(TOP + 2 * (PANEL + SPACE), 0, roundUp(decodeHigh * 1.05, 4), "time in the decoder's calls per picture (ms)");
        Panel queues = new Panel(TOP + 3 * (PANEL + SPACE), 0, roundUp(queueHigh * 1.05, 4), "packets queued");
        Panel[] all = {media, offset, decode, queues};
        java.util.function.LongToIntFunction x = us -> LEFT + (int) Math.round((double) us * (WIDTH - LEFT - RIGHT) / xEnd);

        // Hurry spans behind everything, across every panel.
        long on = NOPTS;
        for (int i = 0; i <= hurry.n; i++) {
            boolean last = i == hurry.n;
            if (!last && hurry.get(i, 1) == 1) {
                if (on == NOPTS) on = hurry.get(i, 0);
            } else if (on != NOPTS) {
                long off = last ? xEnd : hurry.get(i, 0);
                for (Panel p : all)
                    g.fill(x.applyAsInt(on), p.top, Math.max(2, x.applyAsInt(off) - x.applyAsInt(on)), PANEL, HURRY, HURRY_ALPHA);
                on = NOPTS;
            }
        }

        // Frames, grids and axis labels.
        for (Panel p : all) {
            for (int k = 0; k <= 4; k++) {
                int y = p.top + k * PANEL / 4;
                g.line(LEFT, y, WIDTH - RIGHT, y, GRID);
                String v = number(p.high - (p.high - p.low) * k / 4);
                Glyphs.draw(g, v, LEFT - 8 - Glyphs.width(v, TEXT), y - Glyphs.height(TEXT) / 2, TEXT, DARK_GRAY);
            }
            g.outline(LEFT, p.top, WIDTH - LEFT - RIGHT, PANEL, GRAY);
            Glyphs.draw(g, p.label, LEFT, p.top - 6 - Glyphs.height(TEXT), TEXT, BLACK);
        }
        if (offset.low < 0 && offset.high > 0) g.line(LEFT, offset.y(0), WIDTH - RIGHT, offset.y(0), GRAY);
        double step = niceStep(xEnd / 1e6 / 10);
        int axisY = queues.top + PANEL;
        for (double t = 0; t <= xEnd / 1e6 + 1e-9; t += step) {
            int px = x.applyAsInt(Math.round(t * 1e6));
            g.line(px, axisY, px, axisY + 5, DARK_GRAY);
            String v = number(t);
            Glyphs.draw(g, v, px - Glyphs.width(v, TEXT) / 2, axisY + 10, TEXT, DARK_GRAY);
        }
        String xLabel = "played time (s): media time played, seeks not counted";
        Glyphs.draw(g, xLabel, LEFT + (WIDTH - LEFT - RIGHT - Glyphs.width(xLabel, TEXT)) / 2, axisY + 34, TEXT, BLACK);
        Glyphs.draw(g, title, LEFT, 10, TEXT, BLACK);

        // Media time: each presented picture, drops, subtitles shown, seeks and landings.
        for (int i = 0; i < pictures.n; i++)
            if (pictures.get(i, 1) != NOPTS) dot(g, x.applyAsInt(pictures.get(i, 0)), media.y(pictures.get(i, 1) / 1e6), PICTURE);
        for (int i = 0; i < subtitles.n; i++) {
            int px = x.applyAsInt(subtitles.get(i, 0));
            g.fill(px - 1, media.top + PANEL - 12, 3, 10, SUBTITLE);
        }
        for (int i = 0; i < drops.n; i++) {
            int px = x.applyAsInt(drops.get(i, 0));
            g.line(px - 3, media.top + 3, px + 3, media.top + 9, DROP);
            g.line(px - 3, media.top + 9, px + 3, media.top + 3, DROP);
            if (drops.get(i, 1) != NOPTS) dot(g, px, media.y(drops.get(i, 1) / 1e6), DROP);
        }
        // Dashed: 6 pixels drawn, 4 left out, from the top of the first panel to the bottom of the last.
        for (int i = 0; i < seeks.n; i++) {
            int px = x.applyAsInt(seeks.get(i, 0)), colour = seeks.get(i, 2) != 0 ? DROP : SEEK;
            for (int y = media.top; y < axisY; y += 10) g.stroke(px, y, px, Math.min(y + 6, axisY), 1.2, false, colour);
        }
        for (int i = 0; i < seeks.n; i++) {
            int px = x.applyAsInt(seeks.get(i, 0)), colour = seeks.get(i, 2) != 0 ? DROP : SEEK;
            int ty = media.y(seeks.get(i, 1) / 1e6);
            g.line(px - 6, ty, px + 6, ty, colour);
            Glyphs.draw(g, Integer.toString(i + 1), px + 3, media.top + 4, TEXT, colour);
        }
        for (int i = 0; i < jumps.n; i++) {
            int px = x.applyAsInt(jumps.get(i, 0));
            g.stroke(px, media.y(jumps.get(i, 1) / 1e6), px, media.y(jumps.get(i, 2) / 1e6), 3, true, DROP);
        }
        // A solid line through the media panel for each frame rate asked, labelled with the rate.
        for (int i = 0; i < rates.n; i++) {
            int px = x.applyAsInt(rates.get(i, 0));
            g.line(px, media.top, px, media.top + PANEL, RATE);
            String label = rates.get(i, 1) == 0 ? "rate cleared" : String.format(Locale.ROOT, "%.3f Hz", rates.get(i, 1) / 1000.0);
            Glyphs.draw(g, label, px + 3, media.top + 16, TEXT, RATE);
        }
        for (int i = 0; i < landings.n; i++) {
            int px = x.applyAsInt(landings.get(i, 0)), py = media.y(landings.get(i, 1) / 1e6);
            g.circle(px - 5, py - 5, 10, LANDED);
        }

        // Offset, decode time, queues.
        for (int i = 0; i < pictures.n; i++)
            if (pictures.get(i, 2) != NOPTS) dot(g, x.applyAsInt(pictures.get(i, 0)), offset.y(pictures.get(i, 2) / 1e3), PICTURE);
        for (int i = 0; i < pictures.n; i++)
            dot(g, x.applyAsInt(pictures.get(i, 0)), decode.y(pictures.get(i, 3) / 1e6), DECODE);
        for (int column = 4; column <= 5; column++) {
            int colour = column == 4 ? VIDEO_QUEUE : AUDIO_QUEUE;
            int px0 = -1, py0 = -1;
            for (int i = 0; i < pictures.n; i++) {
                int px = x.applyAsInt(pictures.get(i, 0)), py = queues.y(pictures.get(i, column));
                if (px0 >= 0 && px >= px0) g.line(px0, py0, px, py, colour);
                px0 = px;
                py0 = py;
            }
        }

        legend(g);
        try {
            if (!ImageIO.write(g.image, "png", png.toFile())) throw new Failure(png + ": no PNG writer");
        } catch (IOException e) {
            throw new Failure(png + ": " + e.getMessage());
        }
    }

    /** The legend, right-aligned in two rows above the panels. */
    private void legend(Chart g) {
        String[] names = {"picture presented", "picture dropped (x)", "jump in the times (damage)", "subtitle picture shown",
            "hurry mode", "seek (numbered, - its target)", "where a seek landed", "decoder calls", "video queue", "audio queue", "rate asked"};
        int[] colours = {PICTURE, DROP, DROP, SUBTITLE, HURRY, SEEK, LANDED, DECODE, VIDEO_QUEUE, AUDIO_QUEUE, RATE};
        int half = names.length / 2;
        for (int row = 0; row < 2; row++) {
            int x = WIDTH - RIGHT, y = 36 + row * 22;
            for (int i = row == 0 ? half - 1 : names.length - 1; i >= (row == 0 ? 0 : half); i--) {
                x -= Glyphs.width(names[i], TEXT) + 34;
                g.fill(x, y, 14, 14, colours[i]);
                Glyphs.draw(g, names[i], x + 20, y, TEXT, BLACK);
            }
        }
    }

    /** A round mark of 5 pixels across centred on (x, y). */
    private static void dot(Chart g, int x, int y, int rgb) {
        g.disc(x - 2, y - 2, 5, rgb);
    }

    /** {@code v} rounded up to a nice number that divides into {@code parts} nice steps. */
    private static double roundUp(double v, int parts) {
        return v <= 0 ? 0 : niceStep(v / parts) * parts;
    }

    private static double niceStep(double rough) {
        if (!(rough > 0)) return 1;
        double p = Math.pow(10, Math.floor(Math.log10(rough)));
        double f = rough / p;
        return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * p;
    }

    private static String number(double v) {
        double a = Math.abs(v);
        return a >= 100 || v == Math.rint(v) ? String.format(Locale.ROOT, "%.0f", v)
                : a >= 10 ? String.format(Locale.ROOT, "%.1f", v) : String.format(Locale.ROOT, "%.2f", v);
    }
}
