package cz.zentrik.tv.tool.command;

import android.view.Surface;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.chart.Chart;
import cz.zentrik.tv.tool.chart.HdrPng;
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

    /**
     * The {@code frames} command: one PNG per time, or with {@code sheet} one contact sheet, for the screen
     * {@code display} (VideoCodec.nDisplay's kind); with {@code raw}, each posted buffer's bytes as they are
     * instead of a PNG.
     */
    public static int run(Path file, double[] atSeconds, boolean sheet, int display, boolean raw, Path outDir,
            int deinterlace, PrintStream out) throws Failure {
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
            // The container's duration runs to the end of the last picture (or of a longer stream), so a sheet's
            // later times may come after the last picture starts: that picture is the one showing then.
            List<Picture> pictures = grab(in, index, times, deinterlace, display, sheet);
            if (sheet) {
                Path png = outDir.resolve(stem + "-sheet.png");
                int transfer = sheetTransfer(pictures);
                if (transfer < 0) write(sheet(pictures, matrix), png);
                else write(hdrSheet(pictures, matrix, transfer), transfer, png);
                for (Picture p : pictures) out.println(describe(p, matrix, null, false));
                out.println("sheet: " + png + (transfer < 0 ? "" : ", 16-bit BT.2020 " + HdrPng.transferName(transfer)));
            } else {
                for (Picture p : pictures) {
                    String name = String.format(Locale.ROOT, "%s-%.3fs", stem, p.requestedUs / 1e6);
                    Path to = outDir.resolve(name + (raw ? ".raw" : ".png"));
                    if (raw) write(p.posted.bytes(), to);
                    else if (p.posted.hdr) write(HdrPng.image(p.posted), HdrPng.transfer(p.posted.dataspace), to);
                    else write(p.posted.image(matrix), to);
                    out.println(describe(p, matrix, to, raw));
                }
            }
            out.flush();
            return 0;
        }
    }

    private static String describe(Picture p, int matrix, Path png, boolean raw) {
        String time = p.timeUs == NOPTS ? "no time" : String.format(Locale.ROOT, "%.3f s", p.timeUs / 1e6);
        String format = p.posted.formatName()
                + (p.posted.format == Posted.YV12 ? ", " + p.posted.matrixName(matrix) + " for viewing" : "");
        String drawn = p.posted.toneMapped ? ", tone-mapped for an SDR screen"
                : p.posted.hdr ? ", drawn for an HDR screen (BT.2020 " + HdrPng.transferName(HdrPng.transfer(p.posted.dataspace)) + ")"
                : "";
        // The dataspace is said where it was set, and for the raw bytes always: they mean nothing without it.
        String dataspace = raw || p.posted.dataspace != 0 ? " dataspace " + p.posted.dataspace : "";
        return String.format(Locale.ROOT, "%.3f s: picture at %s, %dx%d, aspect %.6f, posted %s stride %d%s%s%s",
                p.requestedUs / 1e6, time, p.width, p.height, p.aspect / 1e6, format, p.posted.stride, dataspace,
                drawn, png != null ? " -> " + png : "");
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
        return grab(in, stream, timesUs, 0, VideoCodec.DISPLAY_SDR, false);
    }

    /**
     * The same with the decoder's deinterlacing in {@code deinterlace} (VideoCodec.nDeinterlace's mode), for the
     * screen {@code display} (VideoCodec.nDisplay's kind); with {@code orLast}, a time after the stream's last
     * picture gets that picture instead of a failure.
     */
    static List<Picture> grab(Opened in, int stream, long[] timesUs, int deinterlace, int display, boolean orLast)
            throws Failure {
        int streams = Opened.streams(in.describe()).size();
        for (int i = 0; i < streams; i++) Demuxer.nSelect(in.handle, i, i == stream);
        long codec = VideoCodec.nOpen(in.handle, stream);
        if (codec == 0) throw new Failure(in.file + ": the engine cannot decode stream " + stream);
        if (deinterlace != 0 && VideoCodec.nDeinterlace(codec, deinterlace) != 0) {
            VideoCodec.nClose(codec);
            throw new Failure(in.file + ": the engine refuses deinterlacing mode " + deinterlace);
        }
        // A plain PNG is an SDR picture: HDR pictures are tone-mapped for it unless asked otherwise.
        if (display != VideoCodec.DISPLAY_AS_IS && VideoCodec.nDisplay(codec, display) != 0) {
            VideoCodec.nClose(codec);
            throw new Failure(in.file + ": the engine cannot draw for screen kind " + display);
        }
        Reader r = null;
        Surface surface = new Surface();
        try {
            r = new Reader(in, stream, codec, deinterlace, orLast);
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
                out.add(new Picture(t, meta[0], (int) meta[1], (int) meta[2], meta[3], Posted.of(surface, drawn)));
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
        final boolean orLast;
        int capacity = 1 << 20;
        ByteBuffer buffer;
        // With orLast: the latest picture before the time asked for, held while decode() looks further.
        long kept;
        long[] keptMeta;

        Reader(Opened in, int stream, long codec, int deinterlace, boolean orLast) throws Failure {
            this.deinterlace = deinterlace;
            this.orLast = orLast;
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
                Reader r = new Reader(fresh, stream, other, deinterlace, orLast);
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
         * Decodes from the first key frame on to the first picture at or after t (with orLast, the stream's last
         * picture when none comes at or after t). AGAIN when {@code mayRetry} and that key frame comes after t,
         * or none comes at all.
         */
        private long decode(long t, long[] meta, boolean mayRetry) throws Failure {
            try {
                return decodeOrKept(t, meta, mayRetry);
            } finally {
                if (kept != 0) VideoCodec.nFree(kept);
                kept = 0;
            }
        }

        private long decodeOrKept(long t, long[] meta, boolean mayRetry) throws Failure {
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
            if (kept != 0) {
                System.arraycopy(keptMeta, 0, meta, 0, meta.length);
                long last = kept;
                kept = 0;
                return last;
            }
            throw new Failure(String.format(Locale.ROOT, "%s: no picture at or after %.3f s", in.file, t / 1e6));
        }

        /** The first ready picture at or after t; earlier ones are freed. 0 when none is ready. */
        private long take(long t, long[] meta) {
            for (;;) {
                long frame = VideoCodec.nReceive(codec, meta);
                if (frame == 0) return 0;
                if (meta[0] == NOPTS || meta[0] >= t) return frame;
                if (orLast) {
                    if (kept != 0) VideoCodec.nFree(kept);
                    kept = frame;
                    keptMeta = meta.clone();
                } else {
                    VideoCodec.nFree(frame);
                }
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

    /** Where each picture of a sheet goes: twelve in a grid, each scaled to its display aspect. */
    record Layout(int width, int height, int[] x, int[] y, int[] h) {
        static final int GAP = 8;

        static Layout of(List<Picture> pictures) {
            int n = pictures.size(), cellH = 0;
            int[] heights = new int[n], xs = new int[n], ys = new int[n];
            for (int i = 0; i < n; i++) {
                Picture p = pictures.get(i);
                double display = p.width * (p.aspect / 1e6) / p.height;
                heights[i] = (int) Math.max(1, Math.round(THUMB_WIDTH / display));
                cellH = Math.max(cellH, heights[i]);
            }
            for (int i = 0; i < n; i++) {
                xs[i] = GAP + (i % SHEET_COLUMNS) * (THUMB_WIDTH + GAP);
                ys[i] = GAP + (i / SHEET_COLUMNS) * (cellH + GAP) + (cellH - heights[i]) / 2;
            }
            int rows = (n + SHEET_COLUMNS - 1) / SHEET_COLUMNS;
            return new Layout(GAP + SHEET_COLUMNS * (THUMB_WIDTH + GAP), GAP + rows * (cellH + GAP), xs, ys, heights);
        }
    }

    private static String label(Picture p) {
        return p.timeUs == NOPTS ? "-" : String.format(Locale.ROOT, "%.3f s", p.timeUs / 1e6);
    }

    /** Twelve pictures in a grid, each scaled to its display aspect and labelled with its time. */
    static BufferedImage sheet(List<Picture> pictures, int matrix) {
        Layout l = Layout.of(pictures);
        BufferedImage sheet = new BufferedImage(l.width, l.height, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = sheet.createGraphics();
        g.setColor(new Color(0x20, 0x20, 0x20));
        g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        for (int i = 0; i < pictures.size(); i++) {
            Picture p = pictures.get(i);
            int x = l.x[i], y = l.y[i];
            g.drawImage(p.posted.image(matrix), x, y, THUMB_WIDTH, l.h[i], null);
            String label = label(p);
            int w = Label.width(label) + 2 * Label.SCALE * 2, h = (Label.ROWS + 4) * Label.SCALE;
            int ly = y + l.h[i] - h - 4;
            g.setColor(new Color(0, 0, 0, 170));
            g.fillRect(x + 4, ly, w, h);
            g.setColor(Color.WHITE);
            Label.draw(g::fillRect, label, x + 4 + 2 * Label.SCALE, ly + 2 * Label.SCALE);
        }
        g.dispose();
        return sheet;
    }

    /** The transfer of a sheet with a picture drawn for an HDR screen (the first one's), or -1 for none. */
    static int sheetTransfer(List<Picture> pictures) {
        for (Picture p : pictures)
            if (p.posted.hdr) return HdrPng.transfer(p.posted.dataspace);
        return -1;
    }

    /**
     * The same as a 16-bit BT.2020 picture of {@code transfer}: the pictures drawn for an HDR screen scaled
     * from their code values, the others (SDR, or HDR of the other transfer, tone-mapped) put into it as SDR
     * at reference white.
     */
    static BufferedImage hdrSheet(List<Picture> pictures, int matrix, int transfer) {
        Layout l = Layout.of(pictures);
        BufferedImage sheet = HdrPng.image(l.width, l.height);
        short[] s = HdrPng.samples(sheet);
        short[] grey = HdrPng.fromSdr(0x202020, transfer), black = HdrPng.fromSdr(0, transfer),
                white = HdrPng.fromSdr(0xFFFFFF, transfer);
        fill(s, l.width, 0, 0, l.width, l.height, grey);
        for (int i = 0; i < pictures.size(); i++) {
            Picture p = pictures.get(i);
            int x = l.x[i], y = l.y[i], h = l.h[i];
            boolean hdr = p.posted.hdr && HdrPng.transfer(p.posted.dataspace) == transfer;
            BufferedImage src = hdr ? HdrPng.image(p.posted) : p.posted.image(matrix);
            short[] hs = hdr ? HdrPng.samples(src) : null;
            int sw = src.getWidth(), sh = src.getHeight();
            for (int ty = 0; ty < h; ty++)
                for (int tx = 0; tx < THUMB_WIDTH; tx++) {
                    // The nearest source pixel to the thumbnail pixel's centre.
                    int sx = Math.min(sw - 1, (int) ((tx + 0.5) * sw / THUMB_WIDTH));
                    int sy = Math.min(sh - 1, (int) ((ty + 0.5) * sh / h));
                    int o = ((y + ty) * l.width + x + tx) * 3;
                    if (hdr) System.arraycopy(hs, (sy * sw + sx) * 3, s, o, 3);
                    else System.arraycopy(HdrPng.fromSdr(src.getRGB(sx, sy), transfer), 0, s, o, 3);
                }
            String label = label(p);
            int w = Label.width(label) + 2 * Label.SCALE * 2, lh = (Label.ROWS + 4) * Label.SCALE;
            int ly = y + h - lh - 4;
            fill(s, l.width, x + 4, ly, w, lh, black);
            Label.draw((fx, fy, fw, fh) -> fill(s, l.width, fx, fy, fw, fh, white), label, x + 4 + 2 * Label.SCALE,
                    ly + 2 * Label.SCALE);
        }
        return sheet;
    }

    private static void fill(short[] s, int width, int x, int y, int w, int h, short[] rgb) {
        int height = s.length / 3 / width;
        for (int row = Math.max(0, y); row < Math.min(height, y + h); row++)
            for (int col = Math.max(0, x); col < Math.min(width, x + w); col++)
                System.arraycopy(rgb, 0, s, (row * width + col) * 3, 3);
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

        /** Fills an opaque rectangle of w by h pixels from (x, y) in whatever is drawn into. */
        public interface Fill {
            void fill(int x, int y, int w, int h);
        }

        /** Draws {@code text} into the chart's pixels with its top left corner at (x, y). */
        public static void draw(Chart g, String text, int x, int y, int rgb) {
            draw((fx, fy, fw, fh) -> g.fill(fx, fy, fw, fh, rgb), text, x, y);
        }

        public static void draw(Fill g, String text, int x, int y) {
            for (int c = 0; c < text.length(); c++, x += (COLUMNS + 1) * SCALE) {
                int k = CHARS.indexOf(text.charAt(c));
                if (k < 0) continue; // a space
                for (int r = 0; r < ROWS; r++)
                    for (int col = 0; col < COLUMNS; col++)
                        if (GLYPHS[k].charAt(r * COLUMNS + col) == '1')
                            g.fill(x + col * SCALE, y + r * SCALE, SCALE, SCALE);
            }
        }
    }

    /** A 16-bit image as a PNG with its cICP chunk. */
    private static void write(BufferedImage image, int transfer, Path png) throws Failure {
        try {
            write(HdrPng.encode(image, transfer), png);
        } catch (IOException e) {
            throw new Failure(png + ": " + e.getMessage());
        }
    }

    private static void write(byte[] bytes, Path to) throws Failure {
        try {
            Files.write(to, bytes);
        } catch (IOException e) {
            throw new Failure(to + ": " + e.getMessage());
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
