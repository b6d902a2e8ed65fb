package cz.zentrik.tv.tool.command;

import android.graphics.Bitmap;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.Subtitles;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Opened;
import cz.zentrik.tv.tool.common.SystemFonts;
import cz.zentrik.tv.tool.common.Teletext;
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
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeSet;
import javax.imageio.ImageIO;

/**
 * Composites the subtitle picture of one stream through the engine, as the player does: the container's
 * font attachments go to the renderer, every packet of the stream is fed, and the picture for each asked
 * time is drawn into a bitmap with {@code Subtitles.nRender}, then written as a PNG.
 */
public final class Subs {
    /** The renderer's default font: never one of the test media's attachments. */
    static final String DEFAULT_FONT = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    static final String DEFAULT_FAMILY = "Noto Sans";
    /** Picture size assumed for a bitmap stream that declares none (a DVB page). */
    static final int DEFAULT_TRACK_WIDTH = 720, DEFAULT_TRACK_HEIGHT = 576;
    private static final long NOPTS = Long.MIN_VALUE;

    /** One composite: the engine's result (0 unchanged, 1 drawn, 2 nothing to show) and the picture. */
    record Shot(long ms, int result, int[] bounds, byte[] rgba) {
        boolean shown() {
            return result == 1;
        }
    }

    /** The file's subtitle stream opened in a renderer, every packet fed. */
    static final class Session implements AutoCloseable {
        final Opened in;
        final int stream;
        final String codec;
        final int width, height;
        /** Start times of the stream's packets, milliseconds, ascending, without repeats. */
        final List<Long> starts = new ArrayList<>();
        /** The video rectangle inside the bitmap, when the file has a video stream. */
        final int[] video;
        /** The video stream's description, or null. */
        Map<String, Object> videoStream;
        long subs;
        private final Bitmap bitmap;
        private final int[] bounds = new int[4];
        private final int[] lastBounds = new int[4];
        private int lastResult = 2;

        private Session(Opened in, int stream, String codec, int width, int height, int[] video) {
            this.in = in;
            this.stream = stream;
            this.codec = codec;
            this.width = width;
            this.height = height;
            this.video = video;
            this.bitmap = new Bitmap(width, height);
        }

        /**
         * Opens {@code file}, picks its subtitle stream ({@code stream}, or the first), and feeds all its
         * packets. {@code size} is the bitmap's width and height, null for the video's size (1280x720 without
         * video). Without {@code attachments} the renderer gets none of the file's fonts.
         */
        static Session open(Path file, Integer stream, int[] size, double scale, boolean attachments,
                Path systemFonts) throws Failure {
            return open(file, stream, size, scale, attachments, systemFonts, null);
        }

        /**
         * The same, or with {@code captions} (1 to 4) the caption track of that channel CC1 to CC4, fed with the
         * caption data of every picture of the video stream.
         */
        static Session open(Path file, Integer stream, int[] size, double scale, boolean attachments,
                Path systemFonts, Integer captions) throws Failure {
            return open(file, stream, size, scale, attachments, systemFonts, captions, null);
        }

        /**
         * The same, or with {@code teletext} that page (100 to 899, 0 for the first subtitle page declared) of
         * the teletext stream ({@code stream}, or the first), fed every packet of the stream.
         */
        static Session open(Path file, Integer stream, int[] size, double scale, boolean attachments,
                Path systemFonts, Integer captions, Integer teletext) throws Failure {
            Opened in = Opened.open(file);
            Session s = null;
            boolean ok = false;
            try {
                List<Map<String, Object>> streams = Opened.streams(in.describe());
                int index = captions != null ? Captions.videoStream(streams)
                        : teletext != null && stream == null ? Teletext.stream(streams) : pick(file, streams, stream);
                if (index < 0)
                    throw new Failure(file + (teletext != null ? ": no teletext stream" : ": no video stream, so no captions"));
                Map<String, Object> video = null;
                for (Map<String, Object> st : streams)
                    if ("video".equals(st.get("type")) && number(st, "width") > 0 && number(st, "height") > 0) {
                        video = st;
                        break;
                    }
                int w = size != null ? size[0] : video != null ? number(video, "width") : 1280;
                int h = size != null ? size[1] : video != null ? number(video, "height") : 720;
                int[] place = null;
                if (video != null) place = fit(number(video, "width"), number(video, "height"), w, h);
                String codec = captions != null ? "captions CC" + captions
                        : String.valueOf(streams.get(index).get("codec")) + (teletext != null ? " page " + teletext : "");
                s = new Session(in, index, codec, w, h, place);
                s.videoStream = video;
                s.subs = Subtitles.nCreate(DEFAULT_FONT, DEFAULT_FAMILY);
                if (s.subs == 0) throw new Failure("the engine could not make a subtitle renderer");
                if (systemFonts != null) SystemFonts.use(s.subs, systemFonts);
                for (Map<String, Object> st : streams)
                    if (attachments && "attachment".equals(st.get("type")))
                        Subtitles.nAddFont(s.subs, String.valueOf(st.getOrDefault("file", "")), in.handle,
                                number(st, "index"));
                Subtitles.nFontsReady(s.subs, DEFAULT_FONT, DEFAULT_FAMILY);
                if (place != null)
                    Subtitles.nPlace(s.subs, place[0], place[1], place[2], place[3], number(video, "width"),
                            number(video, "height"));
                if (scale != 1.0) Subtitles.nScale(s.subs, scale);
                if (captions != null) {
                    if (!Subtitles.nOpenCaptions(s.subs, captions, Captions.FONT, Captions.FAMILY))
                        throw new Failure(file + ": the engine cannot open a caption track for CC" + captions);
                    s.feedCaptions();
                } else if (teletext != null) {
                    if (!Subtitles.nOpenTeletext(s.subs, in.handle, index, teletext))
                        throw new Failure(file + ": the engine cannot open teletext page " + teletext + " of stream "
                                + index);
                    s.feed();
                } else {
                    if (!Subtitles.nOpenTrack(s.subs, in.handle, index, DEFAULT_TRACK_WIDTH, DEFAULT_TRACK_HEIGHT))
                        throw new Failure(
                                file + ": the engine cannot open subtitle stream " + index + " (" + s.codec + ")");
                    s.feed();
                }
                ok = true;
                return s;
            } finally {
                if (!ok) {
                    if (s != null) s.close();
                    else in.close();
                }
            }
        }

        /**
         * Feeds every picture's caption data to the caption track; the times to draw by default are one a
         * second, from the first picture's.
         */
        private void feedCaptions() throws Failure {
            long[] last = {NOPTS};
            services = Captions.decode(in, stream, -1, (data, size, timeUs) -> {
                Subtitles.nFeedCaptions(subs, data, size, timeUs);
                long ms = timeUs == NOPTS ? 0 : timeUs / 1000;
                if (last[0] == NOPTS || ms >= last[0] + 1000) {
                    starts.add(ms);
                    last[0] = ms;
                }
            });
        }

        /** Caption services the video stream carries (captions only). */
        int services;

        /** Reads every packet of the track's stream and feeds it to the renderer. */
        private void feed() throws Failure {
            int count = Opened.streams(in.describe()).size();
            for (int i = 0; i < count; i++) Demuxer.nSelect(in.handle, i, i == stream);
            int capacity = 1 << 20;
            ByteBuffer buffer = NativeLib.nAlloc(capacity);
            if (buffer == null) throw new Failure("cannot map a " + capacity + "-byte packet buffer");
            TreeSet<Long> times = new TreeSet<>();
            long[] info = new long[5];
            try {
                for (;;) {
                    int r = Demuxer.nRead(in.handle, buffer, capacity, info);
                    if (r == 0) break;
                    if (r == -1) throw new Failure(in.file + ": " + in.error());
                    if (r < 0) {
                        NativeLib.nFree(buffer);
                        capacity = Math.max(-r, 2 * capacity);
                        buffer = NativeLib.nAlloc(capacity);
                        if (buffer == null) throw new Failure("cannot map a " + capacity + "-byte packet buffer");
                        continue;
                    }
                    if (info[0] != stream) continue;
                    Subtitles.nFeed(subs, buffer, r, info[1], info[3]);
                    times.add(info[1] == NOPTS ? 0 : info[1] / 1000);
                }
            } finally {
                if (buffer != null) NativeLib.nFree(buffer);
            }
            starts.addAll(times);
        }

        /**
         * The picture at {@code ms}. Times must not go backwards by more than the engine keeps (it drops
         * bitmap subtitles that ended two minutes before the time drawn).
         */
        Shot render(long ms) {
            int r = Subtitles.nRender(subs, ms, bitmap, bounds);
            // 0: nothing changed, so the bitmap still holds the last picture and its bounds.
            if (r == 0) r = lastResult;
            else {
                lastResult = r;
                System.arraycopy(bounds, 0, lastBounds, 0, 4);
            }
            byte[] rgba = r == 1 ? bitmap.pixels.clone() : new byte[bitmap.pixels.length];
            return new Shot(ms, r, r == 1 ? lastBounds.clone() : new int[4], rgba);
        }

        int stride() {
            return bitmap.stride;
        }

        @Override
        public void close() {
            if (subs != 0) Subtitles.nClose(subs);
            subs = 0;
            in.close();
        }
    }

    private Subs() {}

    /**
     * The command: one PNG per time in {@code atMs}, or per packet start when it is null (skipping times
     * with nothing to show). {@code bare} writes the subtitle picture alone, with its transparency;
     * otherwise it is laid over the video picture the engine presents at that time (as the {@code frames}
     * command draws it, scaled into the video's place in the bitmap), or over a checkerboard when the file
     * has no video, with the bounds drawn as a thin box when {@code box}.
     */
    public static int run(Path file, Integer stream, long[] atMs, int[] size, double scale, boolean attachments,
            Path systemFonts, Path outDir, boolean box, boolean bare, PrintStream out) throws Failure {
        return run(file, stream, null, null, atMs, size, scale, attachments, systemFonts, outDir, box, bare, out);
    }

    /**
     * The same for the caption track of channel {@code captions} (1 to 4) when it is not null, or for page
     * {@code teletext} of a teletext stream (0 for the first subtitle page) when that is not null.
     */
    public static int run(Path file, Integer stream, Integer captions, Integer teletext, long[] atMs, int[] size,
            double scale, boolean attachments, Path systemFonts, Path outDir, boolean box, boolean bare,
            PrintStream out) throws Failure {
        try {
            Files.createDirectories(outDir);
        } catch (IOException e) {
            throw new Failure(outDir + ": cannot make the folder (" + e.getMessage() + ")");
        }
        try (Session s = Session.open(file, stream, size, scale, attachments, systemFonts, captions, teletext)) {
            boolean all = atMs == null;
            long[] times = all ? s.starts.stream().mapToLong(Long::longValue).toArray() : atMs.clone();
            Arrays.sort(times);
            out.println(String.format(Locale.ROOT, "%s: stream %d (%s), %d packet times, %dx%d%s", file, s.stream,
                    s.codec, s.starts.size(), s.width, s.height,
                    s.video != null ? String.format(Locale.ROOT, ", video at %d,%d %dx%d", s.video[0], s.video[1],
                            s.video[2], s.video[3]) : ""));
            if (captions != null) out.println("captions in the video stream: " + Captions.services(s.services));
            String stem = file.getFileName().toString().replaceFirst("\\.[^.]*$", "");
            List<BufferedImage> frames = bare || s.videoStream == null ? null : videoPictures(file, s, times, out);
            int written = 0;
            for (int k = 0; k < times.length; k++) {
                long ms = times[k];
                Shot shot = s.render(ms);
                if (all && !shot.shown()) {
                    out.println(String.format(Locale.ROOT, "%10.3f s  nothing shown", ms / 1e3));
                    continue;
                }
                BufferedImage under = frames != null ? onBlack(frames.get(k), s.video, s.width, s.height)
                        : checkerboard(s.width, s.height);
                BufferedImage image = bare ? bare(shot.rgba, s.width, s.height, s.stride())
                        : over(under, shot.rgba, s.stride());
                if (box && shot.shown()) box(image, shot.bounds);
                Path png = outDir.resolve(String.format(Locale.ROOT, "%s-%s-%07d.png", stem,
                        captions != null ? "cc" + captions : "s" + s.stream, ms));
                try {
                    if (!ImageIO.write(image, "png", png.toFile())) throw new IOException("no PNG writer");
                } catch (IOException e) {
                    throw new Failure(png + ": " + e.getMessage());
                }
                written++;
                int[] b = shot.bounds;
                out.println(String.format(Locale.ROOT, "%10.3f s  %s  %s", ms / 1e3,
                        shot.shown() ? String.format(Locale.ROOT, "bounds %d,%d-%d,%d", b[0], b[1], b[2], b[3])
                                : "nothing shown",
                        png));
            }
            out.println(written + " PNG" + (written == 1 ? "" : "s") + " in " + outDir);
            return 0;
        }
    }

    /**
     * The video pictures the engine presents at the times, through a demuxer and decoder of their own; null
     * (with a note) when the engine cannot decode the video, so the subtitles go over a checkerboard.
     */
    private static List<BufferedImage> videoPictures(Path file, Session s, long[] times, PrintStream out) {
        long[] us = new long[times.length];
        for (int k = 0; k < us.length; k++) us[k] = Math.max(0, times[k]) * 1000;
        int matrix = number(s.videoStream, "matrix");
        try (Opened video = Opened.open(file)) {
            List<BufferedImage> images = new ArrayList<>();
            for (Frames.Picture p : Frames.grab(video, number(s.videoStream, "index"), us))
                images.add(p.posted().image(matrix < 0 ? Posted.SPC_UNSPECIFIED : matrix));
            return images;
        } catch (Failure f) {
            out.println("note: no video under the subtitles (" + f.getMessage() + ")");
            return null;
        }
    }

    /** The video picture scaled into its rectangle of a black w x h bitmap. */
    static BufferedImage onBlack(BufferedImage picture, int[] place, int w, int h) {
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.drawImage(picture, place[0], place[1], place[2], place[3], null);
        g.dispose();
        return image;
    }

    /**
     * The subtitle stream to show: the one asked for, which must be a subtitle; else the first one marked
     * default, else the first.
     */
    static int pick(Path file, List<Map<String, Object>> streams, Integer asked) throws Failure {
        if (asked != null) {
            if (asked >= streams.size())
                throw new Failure(file + ": no stream " + asked + " (" + streams.size() + " streams)");
            if (!"subtitle".equals(streams.get(asked).get("type")))
                throw new Failure(
                        file + ": stream " + asked + " is " + streams.get(asked).get("type") + ", not subtitle");
            return asked;
        }
        int first = -1;
        for (int i = 0; i < streams.size(); i++) {
            if (!"subtitle".equals(streams.get(i).get("type"))) continue;
            if (Boolean.TRUE.equals(streams.get(i).get("default"))) return i;
            if (first < 0) first = i;
        }
        if (first < 0) throw new Failure(file + ": no subtitle stream");
        return first;
    }

    /** The largest rectangle of the video's shape centred in a w x h bitmap: x, y, width, height. */
    static int[] fit(int videoWidth, int videoHeight, int w, int h) {
        long byWidth = (long) w * videoHeight, byHeight = (long) h * videoWidth;
        int vw = w, vh = h;
        if (byWidth > byHeight) vw = (int) Math.round((double) h * videoWidth / videoHeight);
        else vh = (int) Math.round((double) w * videoHeight / videoWidth);
        return new int[] {(w - vw) / 2, (h - vh) / 2, vw, vh};
    }

    private static int number(Map<String, Object> m, String key) {
        return m.get(key) instanceof Long l ? (int) (long) l : -1;
    }

    /** Grey squares of 16 pixels, light and dark, as image editors show transparency. */
    public static BufferedImage checkerboard(int w, int h) {
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        int[] px = Posted.pixels(image);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) px[y * w + x] = ((x >> 4) + (y >> 4)) % 2 == 0 ? 0x9a9a9a : 0x666666;
        return image;
    }

    /** The premultiplied RGBA picture laid over {@code under} (source over). */
    public static BufferedImage over(BufferedImage under, byte[] rgba, int stride) {
        over(Posted.pixels(under), under.getWidth(), under.getHeight(), rgba, stride);
        return under;
    }

    /** The same over {@code px}, packed 0xRRGGBB rows of {@code w} pixels. */
    public static void over(int[] px, int w, int h, byte[] rgba, int stride) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int o = y * stride + 4 * x;
                int a = rgba[o + 3] & 255;
                if (a == 0) continue;
                int bg = px[y * w + x];
                int r = (rgba[o] & 255) + ((bg >> 16 & 255) * (255 - a) + 127) / 255;
                int g = (rgba[o + 1] & 255) + ((bg >> 8 & 255) * (255 - a) + 127) / 255;
                int b = (rgba[o + 2] & 255) + ((bg & 255) * (255 - a) + 127) / 255;
                px[y * w + x] = Math.min(r, 255) << 16 | Math.min(g, 255) << 8 | Math.min(b, 255);
            }
        }
    }

    /** The premultiplied RGBA picture as a PNG-ready image with straight (not premultiplied) alpha. */
    static BufferedImage bare(byte[] rgba, int w, int h, int stride) {
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
        int[] px = Posted.pixels(image);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int o = y * stride + 4 * x;
                int a = rgba[o + 3] & 255;
                int argb = 0;
                if (a != 0) {
                    int r = Math.min(255, ((rgba[o] & 255) * 255 + a / 2) / a);
                    int g = Math.min(255, ((rgba[o + 1] & 255) * 255 + a / 2) / a);
                    int b = Math.min(255, ((rgba[o + 2] & 255) * 255 + a / 2) / a);
                    argb = a << 24 | r << 16 | g << 8 | b;
                }
                px[y * w + x] = argb;
            }
        }
        return image;
    }

    /** Premultiplied RGBA bytes of a PNG written by {@link #bare}: the inverse, up to rounding. */
    static byte[] premultiplied(BufferedImage image) {
        int w = image.getWidth(), h = image.getHeight();
        byte[] out = new byte[w * h * 4];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int argb = image.getRGB(x, y);
                int a = argb >>> 24;
                int o = (y * w + x) * 4;
                out[o] = (byte) (((argb >> 16 & 255) * a + 127) / 255);
                out[o + 1] = (byte) (((argb >> 8 & 255) * a + 127) / 255);
                out[o + 2] = (byte) (((argb & 255) * a + 127) / 255);
                out[o + 3] = (byte) a;
            }
        }
        return out;
    }

    /** A one-pixel magenta frame just inside the bounds (right and bottom exclusive). */
    static void box(BufferedImage image, int[] b) {
        if (b[2] <= b[0] || b[3] <= b[1]) return;
        int rgb = Color.MAGENTA.getRGB();
        for (int x = b[0]; x < b[2]; x++) {
            image.setRGB(x, b[1], rgb);
            image.setRGB(x, b[3] - 1, rgb);
        }
        for (int y = b[1]; y < b[3]; y++) {
            image.setRGB(b[0], y, rgb);
            image.setRGB(b[2] - 1, y, rgb);
        }
    }
}
