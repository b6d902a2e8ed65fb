package cz.zentrik.tv.bench;

import android.view.Surface;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.common.FileSource;
import cz.zentrik.tv.tool.HostSource;
import cz.zentrik.tv.tool.common.Json;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Random;

/**
 * What a viewer waits for, through the JVM and the engine the way {@code play} does it, against a plain FFmpeg
 * program doing the same work (native_view, started with {@code --serve} and driven in alternation):
 *
 * <ul>
 *   <li>{@code first}: from {@code Demuxer.nCreate}/{@code nOpen} over a {@link FileSource} to the first
 *       picture posted to the stand-in {@link Surface} by {@code VideoCodec.nRender}: description, the first
 *       video stream chosen and the others dropped, the decoder opened, packets sent and pictures taken until
 *       one comes out. Closing is not timed.
 *   <li>{@code seek}: on an opened file (not timed), for each of 20 seeded target times {@code Demuxer.nSeek},
 *       {@code VideoCodec.nFlush}, packets from the first key packet on decoded up to the first picture at or
 *       after the target, drawn with {@code nRender}.
 * </ul>
 *
 * <pre>ViewBench --native PROGRAM --kind first|seek [--cycles N] [--seed S] [--label L] FILE</pre>
 *
 * <p>Both sides run in long-lived processes, so neither the JVM's start and class loading nor the native
 * program's start is timed; each cycle runs one first pass of each side, or each of the 20 seeks on both
 * sides, alternating which goes first, after untimed warm-up cycles. Both sides keep their file open from
 * one seek to the next. Timing is by the wall clock and by the CPU time of the whole process (decoder threads
 * included); ratios engine/native are medians of per-cycle ratios of the times (lower is better). For
 * {@code first} an untimed pass on each side counts the reads: the engine's host reads (a {@link HostSource}
 * over the same bytes, which counts them) and FFmpeg's own file reads; the two must draw the same first
 * picture, byte for byte.
 */
public final class ViewBench {
    private static final int SEEKS = 20;
    private static final long NOPTS = Long.MIN_VALUE;

    private static final Path TASKS = Path.of("/proc/self/task");

    /**
     * CPU time of the whole process in nanoseconds, from every live thread's schedstat: the JVM's own process
     * CPU time counts in 10 ms ticks here, too coarse for passes of tens of milliseconds. Threads that end
     * between two readings drop out; none of the timed work ends a thread.
     */
    /** What one reading of {@link #cpuNanos} itself counts, taken off the readings that end a pass. */
    private static long cpuCost;

    /** Measures {@link #cpuCost}: the median of many readings taken back to back. */
    private static void calibrate() {
        double[] d = new double[201];
        for (int i = 0; i < d.length; i++) {
            long a = cpuNanos();
            d[i] = cpuNanos() - a;
        }
        cpuCost = (long) Bench.median(d);
    }

    private static long cpuNanos() {
        long sum = 0;
        try (DirectoryStream<Path> tasks = Files.newDirectoryStream(TASKS)) {
            for (Path t : tasks) {
                try {
                    String s = Files.readString(t.resolve("schedstat"));
                    sum += Long.parseLong(s.substring(0, s.indexOf(' ')));
                } catch (IOException | RuntimeException e) {
                    // The thread ended while the folder was read.
                }
            }
        } catch (IOException e) {
            fail("cannot read " + TASKS + ": " + e.getMessage());
        }
        return sum;
    }

    private ViewBench() {}

    /** Stages of a first pass, each ending where the one after begins. */
    private static final String[] STAGES = {"open", "decoder", "picture", "drawn"};

    /**
     * One timed pass: wall and CPU seconds, the picture times it landed on, and for a first pass the wall
     * seconds of its stages: open (to the end of the stream analysis, the engine's with its description),
     * decoder (the stream chosen and its decoder opened), picture (decoded), drawn (posted or copied).
     */
    record Pass(double seconds, double cpuSeconds, long[] pictures, double[] stages) {}

    public static void main(String[] args) throws Exception {
        String nativeProgram = null, kind = null, label = null;
        int cycles = 30;
        long seed = 18;
        Path file = null;
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--native" -> nativeProgram = args[++i];
                case "--kind" -> kind = args[++i];
                case "--cycles" -> cycles = Math.max(1, Integer.parseInt(args[++i]));
                case "--seed" -> seed = Long.parseLong(args[++i]);
                case "--label" -> label = args[++i];
                default -> file = Path.of(args[i]);
            }
        }
        if (file == null || nativeProgram == null || !("first".equals(kind) || "seek".equals(kind))) {
            System.err.println("usage: ViewBench --native PROGRAM --kind first|seek [--cycles N] [--seed S] [--label L] FILE");
            System.exit(2);
        }
        if (label == null) label = kind + " " + file.getFileName();
        Bench.Server server = new Bench.Server(nativeProgram);
        calibrate();
        long[] targets = "seek".equals(kind) ? targets(file, seed) : null;
        List<Pass> engine = new ArrayList<>(), plain = new ArrayList<>();
        List<Double> seekRatios = new ArrayList<>(), seekCpuRatios = new ArrayList<>();
        Seeker seeker = targets == null ? null : new Seeker(file);
        // First passes are short, and the JIT compiles the Java side's loops over the first few dozen of them
        // (its threads' CPU time would count in the engine's). Seek cycles are long (20 decodes of up to a
        // key-frame interval each): one warms up well enough.
        int warm = targets == null ? 20 : 1;
        for (int c = -warm; c < cycles; c++) {
            Pass e, n;
            if (seeker != null) {
                // Side by side seek by seek, so that the load of a shared machine changes little between the two.
                double[] sum = new double[4];
                long[] landedE = new long[targets.length], landedN = new long[targets.length];
                for (int i = 0; i < targets.length; i++) {
                    Pass one, other;
                    if (((c + i) & 1) == 0) {
                        one = seeker.seek(targets[i]);
                        other = nativePass(server, "seek " + file + " " + targets[i]);
                    } else {
                        other = nativePass(server, "seek " + file + " " + targets[i]);
                        one = seeker.seek(targets[i]);
                    }
                    sum[0] += one.seconds;
                    sum[1] += one.cpuSeconds;
                    sum[2] += other.seconds;
                    sum[3] += other.cpuSeconds;
                    landedE[i] = one.pictures[0];
                    landedN[i] = other.pictures[0];
                    if (c >= 0) {
                        seekRatios.add(one.seconds / other.seconds);
                        seekCpuRatios.add(one.cpuSeconds / other.cpuSeconds);
                    }
                }
                e = new Pass(sum[0], sum[1], landedE, null);
                n = new Pass(sum[2], sum[3], landedN, null);
            } else if ((c & 1) == 0) {
                e = firstPass(file);
                n = nativePass(server, "first " + file);
            } else {
                n = nativePass(server, "first " + file);
                e = firstPass(file);
            }
            if (!Arrays.equals(e.pictures, n.pictures))
                fail("the sides landed on different pictures: engine " + Arrays.toString(e.pictures) + ", native "
                        + Arrays.toString(n.pictures));
            if (c < 0) continue;
            engine.add(e);
            plain.add(n);
        }
        if (seeker != null) seeker.close();
        String counts = targets == null ? reads(file, server) : null;
        server.close();

        int k = engine.size();
        double[] wall = new double[k], cpu = new double[k];
        for (int i = 0; i < k; i++) {
            wall[i] = engine.get(i).seconds / plain.get(i).seconds;
            cpu[i] = engine.get(i).cpuSeconds / plain.get(i).cpuSeconds;
        }
        String per = targets == null ? "" : " for " + targets.length + " seeks";
        System.out.println(String.format(Locale.ROOT, "%s: %d cycles, times%s", file, k, per));
        for (String side : List.of("native", "engine")) {
            List<Pass> p = side.equals("engine") ? engine : plain;
            double[] s = p.stream().mapToDouble(Pass::seconds).toArray();
            System.out.println(String.format(Locale.ROOT, "  %-7s %8.2f ms wall (median; best %.2f), %8.2f ms CPU", side,
                    1e3 * Bench.median(s), 1e3 * Arrays.stream(s).min().orElse(0),
                    1e3 * Bench.median(p.stream().mapToDouble(Pass::cpuSeconds).toArray())));
        }
        if (targets == null) {
            StringBuilder b = new StringBuilder("  stages, median ms native/engine:");
            for (int i = 0; i < STAGES.length; i++) {
                final int at = i;
                b.append(String.format(Locale.ROOT, " %s %.2f/%.2f", STAGES[i],
                        1e3 * Bench.median(plain.stream().mapToDouble(p -> p.stages[at]).toArray()),
                        1e3 * Bench.median(engine.stream().mapToDouble(p -> p.stages[at]).toArray())));
            }
            System.out.println(b);
        }
        if (counts != null) System.out.println(counts);
        if (!seekRatios.isEmpty())
            System.out.println(String.format(Locale.ROOT, "  single seeks: engine/native %.3f wall, %.3f CPU (medians of %d)",
                    Bench.median(seekRatios.stream().mapToDouble(Double::doubleValue).toArray()),
                    Bench.median(seekCpuRatios.stream().mapToDouble(Double::doubleValue).toArray()), seekRatios.size()));
        double w = Bench.median(wall), cp = Bench.median(cpu);
        System.out.println(String.format(Locale.ROOT,
                "  engine/native %.3f wall (min %.3f, max %.3f), %.3f CPU (medians of per-cycle ratios)", w,
                Arrays.stream(wall).min().orElse(0), Arrays.stream(wall).max().orElse(0), cp));
        System.out.println(String.format(Locale.ROOT, "RESULT %s: ratio %.3f (wall %.3f, CPU %.3f), target <= 1.1: %s", label,
                w, w, cp, w <= 1.1 ? "met" : "missed"));
    }

    private static void fail(String why) {
        Bench.fail("ViewBench", why);
    }

    private static Pass nativePass(Bench.Server server, String request) throws IOException {
        String[] f = server.pass(request);
        if (request.startsWith("seek ")) {
            if (f.length != 3) fail("native_view answered " + String.join(" ", f));
            return new Pass(Double.parseDouble(f[0]), Double.parseDouble(f[1]), new long[] {Long.parseLong(f[2])}, null);
        }
        if (request.startsWith("first ")) {
            if (f.length != 3 + STAGES.length) fail("native_view answered " + String.join(" ", f));
            double[] stages = new double[STAGES.length];
            for (int i = 0; i < stages.length; i++) stages[i] = Double.parseDouble(f[3 + i]);
            return new Pass(Double.parseDouble(f[0]), Double.parseDouble(f[1]), new long[] {Long.parseLong(f[2])}, stages);
        }
        long[] pictures = new long[f.length - 2];
        for (int i = 2; i < f.length; i++) pictures[i - 2] = Long.parseLong(f[i]);
        return new Pass(Double.parseDouble(f[0]), Double.parseDouble(f[1]), pictures, null);
    }

    /**
     * SEEKS times drawn from the seed over the file's duration from 3 s to a second before its end. Not
     * earlier: in MPEG-TS a timestamp seek to the start lands past the first key frame (FFmpeg's search by
     * timestamps, on both sides alike), and the frames command then opens the file afresh, which is no seek.
     */
    private static long[] targets(Path file, long seed) throws IOException {
        long duration;
        try (FileSource source = new FileSource(file)) {
            Opened in = Opened.open(file, source);
            try {
                duration = in.doc.get("duration") instanceof Long d ? d : 0;
            } finally {
                in.close();
            }
        }
        if (duration < 5_000_000) fail(file + ": too short to seek in");
        Random r = new Random(seed);
        long[] t = new long[SEEKS];
        for (int i = 0; i < t.length; i++) t[i] = 3_000_000 + (long) (r.nextDouble() * (duration - 4_000_000));
        return t;
    }

    /** A demuxer opened and described, its first video stream alone selected, with a decoder for it. */
    private static final class Opened {
        final long handle;
        final Map<String, Object> doc;
        int video = -1;
        long codec;

        private Opened(long handle, Map<String, Object> doc) {
            this.handle = handle;
            this.doc = doc;
        }

        static Opened open(Path file, Object source) {
            long h = Demuxer.nCreate(source);
            if (h == 0) fail("nCreate failed");
            if (Demuxer.nOpen(h, file.toString()) != 0) {
                String why = Demuxer.nError(h);
                Demuxer.nClose(h);
                fail(file + ": " + why);
            }
            Map<String, Object> doc = null;
            try {
                if (Json.parse(Demuxer.nDescribe(h)) instanceof Map<?, ?> m) {
                    @SuppressWarnings("unchecked")
                    Map<String, Object> d = (Map<String, Object>) m;
                    doc = d;
                }
            } catch (Json.SyntaxError e) {
                fail(file + ": the description is not JSON: " + e.getMessage());
            }
            if (doc == null) fail(file + ": the description is not a JSON object");
            return new Opened(h, doc);
        }

        /** Chooses the first video stream, drops the others, and opens its decoder. */
        void decoder(Path file) {
            List<?> streams = doc.get("streams") instanceof List<?> l ? l : List.of();
            for (int i = 0; i < streams.size() && video < 0; i++)
                if (streams.get(i) instanceof Map<?, ?> s && "video".equals(s.get("type"))) video = i;
            if (video < 0) fail(file + ": no video stream");
            for (int i = 0; i < streams.size(); i++) Demuxer.nSelect(handle, i, i == video);
            codec = VideoCodec.nOpen(handle, video);
            if (codec == 0) fail(file + ": VideoCodec.nOpen failed");
        }

        void close() {
            if (codec != 0) VideoCodec.nClose(codec);
            Demuxer.nClose(handle);
        }
    }

    /** Packets in, pictures out: the read, send and receive loop, with the packet buffer play starts with. */
    private static final class Decode {
        final Opened in;
        final long[] info = new long[5], meta = new long[4];
        int capacity = 1 << 20;
        ByteBuffer buffer;

        Decode(Opened in) {
            this.in = in;
            buffer = NativeLib.nAlloc(capacity);
            if (buffer == null) fail("cannot map a packet buffer");
        }

        /** What {@link #picture} answers when the seek landed too late. */
        static final long AGAIN = -1;

        /**
         * The first picture at or after {@code atUs} (any picture for NOPTS) as a frame handle, its time in
         * meta[0]. With {@code keyFirst}, packets before the first key packet are skipped, and the answer is
         * AGAIN when that key packet comes after {@code atUs} or none comes at all.
         */
        long picture(long atUs, boolean keyFirst) {
            boolean key = !keyFirst, drained = false;
            for (;;) {
                long frame = take(atUs);
                if (frame != 0) return frame;
                if (drained) fail("no picture at or after " + atUs + " us");
                int n = Demuxer.nRead(in.handle, buffer, capacity, info);
                if (n == -1) fail("read: " + Demuxer.nError(in.handle));
                if (n < -1) {
                    NativeLib.nFree(buffer);
                    capacity = Math.max(-n, 2 * capacity);
                    buffer = NativeLib.nAlloc(capacity);
                    if (buffer == null) fail("cannot map " + capacity + " bytes");
                    continue;
                }
                if (n == 0) {
                    if (!key) return AGAIN;
                    VideoCodec.nSend(in.codec, buffer, 0, 0, false);
                    drained = true;
                    continue;
                }
                if (info[0] != in.video || (!key && info[4] == 0)) continue;
                boolean dts = info[1] == NOPTS;
                long time = dts ? info[2] : info[1];
                if (!key) {
                    key = true;
                    if (time != NOPTS && time > atUs) return AGAIN;
                }
                for (;;) {
                    int s = VideoCodec.nSend(in.codec, buffer, n, time, dts);
                    if (s != 1) break;
                    frame = take(atUs);
                    if (frame != 0) return frame;
                }
            }
        }

        /**
         * The first picture at or after {@code atUs} after a seek, as the frames command finds it: backward to
         * the time, and when that lands past the key frame before it (an MPEG-TS timestamp seek can), again from
         * a second earlier, then twice as far each time.
         */
        long seek(long atUs) {
            for (long back = 0;; back = back == 0 ? 1_000_000 : 2 * back) {
                long from = Math.max(0, atUs - back);
                if (Demuxer.nSeek(in.handle, from, -1) < 0) fail("seek: " + Demuxer.nError(in.handle));
                VideoCodec.nFlush(in.codec);
                long frame = picture(atUs, true);
                if (frame != AGAIN) return frame;
                if (from == 0) fail("no key frame before " + atUs + " us");
            }
        }

        private long take(long atUs) {
            for (;;) {
                long frame = VideoCodec.nReceive(in.codec, meta);
                if (frame == 0 || atUs == NOPTS || meta[0] == NOPTS || meta[0] >= atUs) return frame;
                VideoCodec.nFree(frame);
            }
        }

        void close() {
            NativeLib.nFree(buffer);
        }
    }

    private static Pass firstPass(Path file) throws IOException {
        long c0 = cpuNanos(), t0 = System.nanoTime();
        long[] at = new long[STAGES.length];
        FileSource source = new FileSource(file);
        Opened in = Opened.open(file, source);
        at[0] = System.nanoTime();
        Decode d = null;
        long frame = 0;
        try {
            in.decoder(file);
            Surface surface = new Surface();
            surface.skipBytes = true;
            d = new Decode(in);
            at[1] = System.nanoTime();
            frame = d.picture(NOPTS, false);
            at[2] = System.nanoTime();
            if (VideoCodec.nRender(in.codec, frame, surface) != 1) fail(file + ": nothing drawn");
            at[3] = System.nanoTime();
            long c1 = cpuNanos() - cpuCost;
            double[] stages = new double[STAGES.length];
            for (int i = 0; i < stages.length; i++) stages[i] = (at[i] - (i == 0 ? t0 : at[i - 1])) / 1e9;
            return new Pass((at[3] - t0) / 1e9, (c1 - c0) / 1e9, new long[] {d.meta[0]}, stages);
        } finally {
            if (frame != 0) VideoCodec.nFree(frame);
            if (d != null) d.close();
            in.close();
            source.close();
        }
    }

    /** A file opened through the engine as play opens it (not timed), for one timed seek at a time. */
    private static final class Seeker {
        final FileSource source;
        final Opened in;
        final Decode d;
        final Surface surface = new Surface();

        Seeker(Path file) throws IOException {
            source = new FileSource(file);
            in = Opened.open(file, source);
            in.decoder(file);
            surface.skipBytes = true;
            d = new Decode(in);
        }

        /** The seek to the first picture at or after {@code atUs}, drawn. */
        Pass seek(long atUs) {
            long c0 = cpuNanos(), t0 = System.nanoTime();
            long frame = d.seek(atUs);
            try {
                if (VideoCodec.nRender(in.codec, frame, surface) != 1) fail("nothing drawn for " + atUs + " us");
            } finally {
                VideoCodec.nFree(frame);
            }
            long t1 = System.nanoTime(), c1 = cpuNanos() - cpuCost;
            return new Pass((t1 - t0) / 1e9, (c1 - c0) / 1e9, new long[] {d.meta[0]}, null);
        }

        void close() throws IOException {
            d.close();
            in.close();
            source.close();
        }
    }

    /** FNV-1a over the YV12 picture last posted to the surface, rows without padding, as native_view hashes. */
    private static long hash(Surface s) {
        byte[] b = s.postedBytes;
        int w = s.postedWidth, h = s.postedHeight, stride = s.postedStride;
        int c = ((stride + 1) / 2 + 15) / 16 * 16, cw = (w + 1) / 2, ch = (h + 1) / 2;
        long x = 0xcbf29ce484222325L;
        int[][] planes = {{0, stride, w, h}, {stride * h, c, cw, ch}, {stride * h + c * ch, c, cw, ch}};
        for (int[] p : planes)
            for (int y = 0; y < p[3]; y++)
                for (int i = 0; i < p[2]; i++) x = (x ^ (b[p[0] + y * p[1] + i] & 0xff)) * 0x100000001b3L;
        return x;
    }

    /** The reads each side makes to open the file and to reach its first picture, not timed. */
    private static String reads(Path file, Bench.Server server) throws IOException {
        HostSource source = HostSource.of(file);
        Opened in = Opened.open(file, source);
        long openReads = source.readCalls, openBytes = source.bytesServed;
        Decode d = null;
        Surface surface = new Surface();
        try {
            in.decoder(file);
            d = new Decode(in);
            long frame = d.picture(NOPTS, false);
            try {
                if (VideoCodec.nRender(in.codec, frame, surface) != 1) fail(file + ": nothing drawn");
            } finally {
                VideoCodec.nFree(frame);
            }
        } finally {
            if (d != null) d.close();
            in.close();
        }
        String[] f = server.pass("count " + file);
        if (surface.postedFormat != Surface.FORMAT_YV12 || !f[4].equals(String.format(Locale.ROOT, "%016x", hash(surface))))
            fail(file + ": the sides drew different first pictures");
        long nOpenReads = Long.parseLong(f[0]), nOpenBytes = Long.parseLong(f[1]);
        return String.format(Locale.ROOT,
                "  reads to open: engine %d host reads, %d bytes; FFmpeg's file I/O %d reads, %d bytes (%.1f times the engine's reads)%n"
                        + "  reads to the first picture: engine %d, %d bytes; FFmpeg's file I/O %d, %s bytes",
                openReads, openBytes, nOpenReads, nOpenBytes, (double) nOpenReads / Math.max(1, openReads), source.readCalls,
                source.bytesServed, Long.parseLong(f[2]), f[3]);
    }
}
