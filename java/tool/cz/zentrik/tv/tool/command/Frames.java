package cz.zentrik.tv.tool.command;

import android.view.Surface;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.chart.Chart;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Opened;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import javax.imageio.ImageIO;

/**
 * Pictures of a file's first video stream as the engine presents them: for each time, {@code Demuxer.nSeek}
 * and {@code VideoCodec.nFlush}, then packets from {@code Demuxer.nRead} through {@code VideoCodec.nSend} and
 * {@code nReceive} up to the first picture at or after that time, drawn with {@code VideoCodec.nRender} onto a
 * stand-in {@link Surface}; what was posted there is written as a PNG. Rotation metadata is reported, not
 * applied: the PNG shows the picture as it is stored.
 *
 * <p>After a seek, packets go to the decoder only from the first key frame on: in an MPEG transport stream
 * FFmpeg's timestamp seek can land past the key frame it found, and the decoder (which shows damaged pictures
 * rather than none) would otherwise turn the packets that follow into grey smears. When that key frame lies
 * after the time asked for, the seek is made again from earlier, one second back and then twice as far each
 * time, down to the start of the file; when even a seek to the start lands late, the file is opened afresh and
 * read from its first byte.
 */
public final class Frames {
    private static final long NOPTS = Long.MIN_VALUE;
    static final int SHEET_PICTURES = 12, SHEET_COLUMNS = 4, THUMB_WIDTH = 320;

    /** One picture: the time asked for, what the decoder reported with it, and what the surface got. */
    record Picture(long requestedUs, long timeUs, int width, int height, long aspect, Posted posted) {}

    private Frames() {}

    /** The {@code frames} command: one PNG per time, or with {@code sheet} one contact sheet. */
    public static int run(Path file, double[] atSeconds, boolean sheet, boolean sdr, Path outDir, int deinterlace, PrintStream out)
            throws Failure {
        try {
            if (!outDir.toString().isEmpty()) Files.createDirectories(outDir);
        } catch (IOException e) {
            throw new Failure(outDir + ": cannot make the folder (" + e.getMessage() + ")");
        }
        String stem = file.getFileName().toString().replaceFirst("\\.[^.]*$", "");
        try (Opened in = Opened.open(file)) {
            Map<String, Object> doc = in.describe();
            Map<String, Object> video = firstVideo(Opened.streams(doc), file);
            int index = number(video, "index", -1);
            int matrix = number(video, "matrix", Posted.SPC_UNSPECIFIED);
            out.println(String.format(Locale.ROOT, "%s: stream %d, %s %dx%d %s, rotation %d (reported, not applied)",
                    file, index, video.get("codec"), number(video, "width", 0), number(video, "height", 0),
                    video.get("pixel"), number(video, "rotation", 0)));
            long[] times;
            if (sheet) {
                long duration = doc.get("duration") instanceof Long d ? d : -1;
                if (duration <= 0) throw new Failure(file + ": the container gives no duration to spread a sheet over");
                times = new long[SHEET_PICTURES];
                for (int i = 0; i < times.length; i++) times[i] = duration * i / SHEET_PICTURES;
            } else {
                times = new long[atSeconds.length];
                for (int i = 0; i < times.length; i++) times[i] = Math.round(atSeconds[i] * 1e6);
            }
            List<Picture> pictures = grab(in, index, times, deinterlace, sdr);
            if (sheet) {
                Path png = outDir.resolve(stem + "-sheet.png");
                write(sheet(pictures, matrix), png);
                for (Picture p : pictures) out.println(describe(p, matrix, null));
                out.println("sheet: " + png);
            } else {
                for (Picture p : pictures) {
                    Path png = outDir.resolve(String.format(Locale.ROOT, "%s-%.3fs.png", stem, p.requestedUs / 1e6));
                    write(p.posted.image(matrix), png);
                    out.println(describe(p, matrix, png));
                }
            }
            out.flush();
            return 0;
        }
    }

    private static String describe(Picture p, int matrix, Path png) {
        String time = p.timeUs == NOPTS ? "no time" : String.format(Locale.ROOT, "%.3f s", p.timeUs / 1e6);
        String format = p.posted.formatName()
                + (p.posted.format == Posted.YV12 ? ", " + p.posted.matrixName(matrix) + " for viewing" : "");
        return String.format(Locale.ROOT, "%.3f s: picture at %s, %dx%d, aspect %.6f, posted %s stride %d%s%s",
                p.requestedUs / 1e6, time, p.width, p.height, p.aspect / 1e6, format, p.posted.stride,
                p.posted.toneMapped ? ", tone-mapped for an SDR screen" : "",
                png != null ? " -> " + png : "");
    }

    private static Map<String, Object> firstVideo(List<Map<String, Object>> streams, Path file) throws Failure {
        for (Map<String, Object> s : streams)
            if ("video".equals(s.get("type"))) return s;
        throw new Failure(file + ": no video stream");
    }

    private static int number(Map<String, Object> m, String key, int otherwise) {
        return m.get(key) instanceof Long v ? (int) (long) v : otherwise;
    }

    /**
     * For each time, the first picture at or after it (a picture without a time counts as after). Only the
     * video stream is selected; the packet buffer grows when the engine answers "too large".
     */
    static List<Picture> grab(Opened in, int stream, long[] timesUs) throws Failure {
        return grab(in, stream, timesUs, 0, true);
    }

    /**
     * The same with the decoder's deinterlacing in {@code deinterlace} (VideoCodec.nDeinterlace's mode), and for
     * an SDR screen when {@code sdr} (VideoCodec.nDisplay).
     */
    static List<Picture> grab(Opened in, int stream, long[] timesUs, int deinterlace, boolean sdr) throws Failure {
        int streams = Opened.streams(in.describe()).size();
        for (int i = 0; i < streams; i++) Demuxer.nSelect(in.handle, i, i == stream);
        long codec = VideoCodec.nOpen(in.handle, stream);
        if (codec == 0) throw new Failure(in.file + ": the engine cannot decode stream " + stream);
        if (deinterlace != 0 && VideoCodec.nDeinterlace(codec, deinterlace) != 0) {
            VideoCodec.nClose(codec);
            throw new Failure(in.file + ": the engine refuses deinterlacing mode " + deinterlace);
        }
        // A PNG is an SDR picture: HDR pictures are tone-mapped for it unless asked not to be.
        if (sdr && VideoCodec.nDisplay(codec, VideoCodec.DISPLAY_SDR) != 0) {
            VideoCodec.nClose(codec);
            throw new Failure(in.file + ": the engine cannot tone-map for an SDR screen");
        }
        Reader r = null;
        Surface surface = new Surface();
        try {
            r = new Reader(in, stream, codec, deinterlace);
            List<Picture> out = new ArrayList<>();
            for (long t : timesUs) {
                long[] meta = new long[4];
                long frame = r.pictureAt(t, meta);
                int drawn;
                try {
                    drawn = VideoCodec.nRender(codec, frame, surface);
                    if (drawn < 1)
                        throw new Failure(in.file + ": the engine drew nothing for the picture at " + t / 1e6 + " s");
                } finally {
                    VideoCodec.nFree(frame);
                }
                out.add(new Picture(t, meta[0], (int) meta[1], (int) meta[2], meta[3], Posted.of(surface, drawn == 2)));
            }
            return out;
        } finally {
            if (r != null) r.close();
            VideoCodec.nClose(codec);
        }
    }

    /** The read, send and receive loop of one stream. */
    private static final class Reader {
        final Opened in;
        final int stream;
        final long codec;
        final int deinterlace;
        int capacity = 1 << 20;
        ByteBuffer buffer;

        Reader(Opened in, int stream, long codec, int deinterlace) throws Failure {
            this.deinterlace = deinterlace;
            this.in = in;
            this.stream = stream;
            this.codec = codec;
            buffer = NativeLib.nAlloc(capacity);
            if (buffer == null) throw new Failure("cannot map a " + capacity + "-byte packet buffer");
        }

        /** The first picture at or after t as a frame handle (the caller frees it), its metadata in meta. */
        long pictureAt(long t, long[] meta) throws Failure {
            for (long back = 0;; back = back == 0 ? 1_000_000 : 2 * back) {
                long target = Math.max(0, t - back);
                if (Demuxer.nSeek(in.handle, target, -1) < 0) throw new Failure(in.file + ": " + in.error());
                VideoCodec.nFlush(codec);
                long frame = decode(t, meta, true);
                if (frame != AGAIN) return frame;
                if (target == 0) return fromStart(t, meta);
            }
        }

        /** The same from a fresh demuxer and decoder that read the file from its start, without a seek. */
        private long fromStart(long t, long[] meta) throws Failure {
            try (Opened fresh = Opened.open(in.file)) {
                int streams = Opened.streams(fresh.describe()).size();
                for (int i = 0; i < streams; i++) Demuxer.nSelect(fresh.handle, i, i == stream);
                long other = VideoCodec.nOpen(fresh.handle, stream);
                if (other == 0) throw new Failure(in.file + ": the engine cannot decode stream " + stream);
                if (deinterlace != 0) VideoCodec.nDeinterlace(other, deinterlace);
                // A frame handle outlives its decoder: it holds its picture by reference.
                Reader r = new Reader(fresh, stream, other, deinterlace);
                try {
                    return r.decode(t, meta, false);
                } finally {
                    r.close();
                    VideoCodec.nClose(other);
                }
            }
        }

        private static final long AGAIN = -1;

        /**
         * Decodes from the first key frame on to the first picture at or after t. AGAIN when {@code mayRetry}
         * and that key frame comes after t, or none comes at all.
         */
        private long decode(long t, long[] meta, boolean mayRetry) throws Failure {
            long[] info = new long[5];
            boolean drained = false, key = false;
            for (;;) {
                long frame = take(t, meta);
                if (frame != 0) return frame;
                if (drained) break;
                int n = Demuxer.nRead(in.handle, buffer, capacity, info);
                if (n == -1) throw new Failure(in.file + ": " + in.error());
                if (n < -1) {
                    grow(-n);
                    continue;
                }
                if (n == 0) {
                    if (!key && mayRetry) return AGAIN;
                    // End of input: drain the decoder for its last pictures.
                    VideoCodec.nSend(codec, buffer, 0, 0, false);
                    drained = true;
                    continue;
                }
                if (info[0] != stream) continue;
                boolean decodingTime = info[1] == NOPTS;
                long time = decodingTime ? info[2] : info[1];
                if (!key) {
                    if (info[4] == 0) continue;
                    key = true;
                    if (mayRetry && time != NOPTS && time > t) return AGAIN;
                }
                for (;;) {
                    int s = VideoCodec.nSend(codec, buffer, n, time, decodingTime);
                    if (s == 0) break;
                    if (s < 0) throw new Failure(in.file + ": the decoder refused a packet at " + time / 1e6 + " s");
                    // Full: take its pictures first, then the same packet again.
                    long ready = take(t, meta);
                    if (ready != 0) return ready;
                }
            }
            throw new Failure(String.format(Locale.ROOT, "%s: no picture at or after %.3f s", in.file, t / 1e6));
        }

        /** The first ready picture at or after t; earlier ones are freed. 0 when none is ready. */
        private long take(long t, long[] meta) {
            for (;;) {
                long frame = VideoCodec.nReceive(codec, meta);
                if (frame == 0) return 0;
                if (meta[0] == NOPTS || meta[0] >= t) return frame;
                VideoCodec.nFree(frame);
            }
        }

        private void grow(int need) throws Failure {
            int grown = (int) Math.min(Integer.MAX_VALUE, Math.max(need, 2L * capacity));
            NativeLib.nFree(buffer);
            buffer = NativeLib.nAlloc(grown);
            if (buffer == null) throw new Failure("cannot map a " + grown + "-byte packet buffer");
            capacity = grown;
        }

        void close() {
            if (buffer != null) NativeLib.nFree(buffer);
            buffer = null;
        }
    }

    /** Twelve pictures in a grid, each scaled to its display aspect and labelled with its time. */
    static BufferedImage sheet(List<Picture> pictures, int matrix) {
        int cellH = 0;
        int[] heights = new int[pictures.size()];
        for (int i = 0; i < pictures.size(); i++) {
            Picture p = pictures.get(i);
            double display = p.width * (p.aspect / 1e6) / p.height;
            heights[i] = (int) Math.max(1, Math.round(THUMB_WIDTH / display));
            cellH = Math.max(cellH, heights[i]);
        }
        int gap = 8;
        int rows = (pictures.size() + SHEET_COLUMNS - 1) / SHEET_COLUMNS;
        BufferedImage sheet = new BufferedImage(gap + SHEET_COLUMNS * (THUMB_WIDTH + gap), gap + rows * (cellH + gap),
                BufferedImage.TYPE_INT_RGB);
        Graphics2D g = sheet.createGraphics();
        g.setColor(new Color(0x20, 0x20, 0x20));
        g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        for (int i = 0; i < pictures.size(); i++) {
            Picture p = pictures.get(i);
            int x = gap + (i % SHEET_COLUMNS) * (THUMB_WIDTH + gap);
            int y = gap + (i / SHEET_COLUMNS) * (cellH + gap) + (cellH - heights[i]) / 2;
            g.drawImage(p.posted.image(matrix), x, y, THUMB_WIDTH, heights[i], null);
            String label = p.timeUs == NOPTS ? "-" : String.format(Locale.ROOT, "%.3f s", p.timeUs / 1e6);
            int w = Label.width(label) + 2 * Label.SCALE * 2, h = (Label.ROWS + 4) * Label.SCALE;
            int ly = y + heights[i] - h - 4;
            g.setColor(new Color(0, 0, 0, 170));
            g.fillRect(x + 4, ly, w, h);
            g.setColor(Color.WHITE);
            Label.draw(g, label, x + 4 + 2 * Label.SCALE, ly + 2 * Label.SCALE);
        }
        g.dispose();
        return sheet;
    }

    /**
     * Time labels in a small pixel font of their own: the JDK's font rasteriser is not needed (nor fonts on
     * the machine), and it makes JNI calls that the JVM's -Xcheck:jni reports.
     */
    public static final class Label {
        public static final int COLUMNS = 5, ROWS = 7, SCALE = 2;
        private static final String CHARS = "0123456789.s-";
        private static final String[] GLYPHS = {
            "01110100011001110101110011000101110", "00100011000010000100001000010001110",
            "01110100010000100010001000100011111", "11111000100010000010000011000101110",
            "00010001100101010010111110001000010", "11111100001111000001000011000101110",
            "00110010001000011110100011000101110", "11111000010001000100010000100001000",
            "01110100011000101110100011000101110", "01110100011000101111000010001001100",
            "00000000000000000000000000110001100", "00000000000111010000011100000111110",
            "00000000000000011111000000000000000",
        };

        public static int width(String text) {
            return text.length() * (COLUMNS + 1) * SCALE - SCALE;
        }

        /** Draws {@code text} into the chart's pixels with its top left corner at (x, y). */
        public static void draw(Chart g, String text, int x, int y, int rgb) {
            for (int c = 0; c < text.length(); c++, x += (COLUMNS + 1) * SCALE) {
                int k = CHARS.indexOf(text.charAt(c));
                if (k < 0) continue; // a space
                for (int r = 0; r < ROWS; r++)
                    for (int col = 0; col < COLUMNS; col++)
                        if (GLYPHS[k].charAt(r * COLUMNS + col) == '1') g.fill(x + col * SCALE, y + r * SCALE, SCALE, SCALE, rgb);
            }
        }

        public static void draw(Graphics2D g, String text, int x, int y) {
            for (int c = 0; c < text.length(); c++, x += (COLUMNS + 1) * SCALE) {
                int k = CHARS.indexOf(text.charAt(c));
                if (k < 0) continue; // a space
                for (int r = 0; r < ROWS; r++)
                    for (int col = 0; col < COLUMNS; col++)
                        if (GLYPHS[k].charAt(r * COLUMNS + col) == '1')
                            g.fillRect(x + col * SCALE, y + r * SCALE, SCALE, SCALE);
            }
        }
    }

    private static void write(BufferedImage image, Path png) throws Failure {
        try {
            if (!ImageIO.write(image, "png", png.toFile())) throw new Failure(png + ": no PNG writer");
        } catch (IOException e) {
            throw new Failure(png + ": " + e.getMessage());
        }
    }
}
