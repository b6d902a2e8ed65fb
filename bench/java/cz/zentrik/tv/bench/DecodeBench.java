package cz.zentrik.tv.bench;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.common.FileSource;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * Every picture of a file's first video stream decoded through the engine the way the player decodes:
 * {@code Demuxer.nRead} (only the video stream selected) into one direct buffer, {@code VideoCodec.nSend},
 * {@code nReceive} and {@code nFree} of every picture, nothing drawn.
 *
 * <pre>DecodeBench --native PROGRAM [--cycles N] FILE</pre>
 *
 * PROGRAM is native_decode, started with {@code --serve}: a plain FFmpeg loop over the same packets with a
 * decoder of the same thread count. Each cycle runs one pass of each, alternating which goes first; two
 * untimed cycles warm up. Only the decode loops are timed, by the wall clock and by the CPU time of the whole
 * process (the decoder's threads included; on a busy machine waiting for a core does not count there); the
 * ratios jvm/native are medians of the per-cycle ratios of frames per second.
 */
public final class DecodeBench {
    private static final int WARM_CYCLES = 2;
    private static final long NOPTS = Long.MIN_VALUE;

    private static ByteBuffer buffer;
    private static int capacity;

    private DecodeBench() {}

    record Pass(long frames, double seconds, double cpuSeconds) {
        double rate() {
            return frames / seconds;
        }

        double cpuRate() {
            return frames / cpuSeconds;
        }
    }

    private static final com.sun.management.OperatingSystemMXBean OS =
            (com.sun.management.OperatingSystemMXBean) java.lang.management.ManagementFactory.getOperatingSystemMXBean();

    public static void main(String[] args) throws Exception {
        String nativeProgram = null;
        int cycles = 10;
        Path file = null;
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--native" -> nativeProgram = args[++i];
                case "--cycles" -> cycles = Math.max(1, Integer.parseInt(args[++i]));
                default -> file = Path.of(args[i]);
            }
        }
        if (file == null || nativeProgram == null) {
            System.err.println("usage: DecodeBench --native PROGRAM [--cycles N] FILE");
            System.exit(2);
        }
        capacity = 1 << 20;
        buffer = NativeLib.nAlloc(capacity);
        Bench.Server server = new Bench.Server(nativeProgram, file.toString());
        List<Pass> jvm = new ArrayList<>(), plain = new ArrayList<>();
        for (int c = -WARM_CYCLES; c < cycles; c++) {
            Pass j, n;
            if ((c & 1) == 0) {
                j = jvmPass(file);
                n = nativePass(server);
            } else {
                n = nativePass(server);
                j = jvmPass(file);
            }
            if (j.frames != n.frames) fail("the loops disagree: jvm " + j.frames + " frames, native " + n.frames);
            if (c < 0) continue;
            jvm.add(j);
            plain.add(n);
        }
        server.close();
        NativeLib.nFree(buffer);
        double[] ratios = new double[jvm.size()], cpuRatios = new double[jvm.size()];
        for (int i = 0; i < ratios.length; i++) {
            ratios[i] = jvm.get(i).rate() / plain.get(i).rate();
            cpuRatios[i] = jvm.get(i).cpuRate() / plain.get(i).cpuRate();
        }
        System.out.println(String.format(Locale.ROOT, "%s: %d frames per pass; %d cycles", file, jvm.get(0).frames,
                jvm.size()));
        for (String side : List.of("native", "jvm")) {
            List<Pass> p = side.equals("jvm") ? jvm : plain;
            System.out.println(String.format(Locale.ROOT,
                    "  %-7s %8.1f frames/s (median), %8.1f best, %8.1f per CPU second", side,
                    Bench.median(p.stream().mapToDouble(Pass::rate).toArray()), p.stream().mapToDouble(Pass::rate).max().orElse(0),
                    Bench.median(p.stream().mapToDouble(Pass::cpuRate).toArray())));
        }
        System.out.println(String.format(Locale.ROOT,
                "  jvm/native %.3f wall (min %.3f, max %.3f), %.3f cpu (medians of per-cycle ratios)", Bench.median(ratios),
                Arrays.stream(ratios).min().orElse(0), Arrays.stream(ratios).max().orElse(0), Bench.median(cpuRatios)));
    }

    private static void fail(String why) {
        Bench.fail("DecodeBench", why);
    }

    private static Pass nativePass(Bench.Server server) throws IOException {
        String[] f = server.pass("pass");
        return new Pass(Long.parseLong(f[0]), Double.parseDouble(f[1]), Double.parseDouble(f[2]));
    }

    private static int firstVideo(long demuxer) {
        // The description is JSON; the first "type":"video" stream's index is all that is needed here.
        String doc = new String(Demuxer.nDescribe(demuxer), StandardCharsets.UTF_8);
        int at = doc.indexOf("\"type\":\"video\"");
        if (at < 0) fail("no video stream");
        int index = doc.lastIndexOf("\"index\":", at);
        return Integer.parseInt(doc.substring(index + 8, doc.indexOf(',', index)));
    }

    private static Pass jvmPass(Path file) throws IOException {
        try (FileSource source = new FileSource(file)) {
            long h = Demuxer.nCreate(source);
            if (h == 0) fail("nCreate failed");
            long codec = 0;
            try {
                if (Demuxer.nOpen(h, file.toString()) != 0) fail(file + ": " + Demuxer.nError(h));
                int video = firstVideo(h);
                for (int i = 0; i < 64; i++) Demuxer.nSelect(h, i, i == video);
                codec = VideoCodec.nOpen(h, video);
                if (codec == 0) fail("VideoCodec.nOpen failed");
                long[] info = new long[5], meta = new long[4];
                long frames = 0;
                long t0 = System.nanoTime();
                long c0 = OS.getProcessCpuTime();
                for (;;) {
                    int r = Demuxer.nRead(h, buffer, capacity, info);
                    if (r == 0) break;
                    if (r == -1) fail(file + ": " + Demuxer.nError(h));
                    if (r < 0) {
                        NativeLib.nFree(buffer);
                        capacity = Math.max(-r, 2 * capacity);
                        buffer = NativeLib.nAlloc(capacity);
                        if (buffer == null) fail("cannot map " + capacity + " bytes");
                        continue;
                    }
                    boolean dts = info[1] == NOPTS;
                    long time = dts ? info[2] : info[1];
                    for (;;) {
                        int s = VideoCodec.nSend(codec, buffer, r, time, dts);
                        for (long f; (f = VideoCodec.nReceive(codec, meta)) != 0; frames++) VideoCodec.nFree(f);
                        if (s != 1) break;
                    }
                }
                VideoCodec.nSend(codec, buffer, 0, 0, false);
                for (long f; (f = VideoCodec.nReceive(codec, meta)) != 0; frames++) VideoCodec.nFree(f);
                return new Pass(frames, (System.nanoTime() - t0) / 1e9, (OS.getProcessCpuTime() - c0) / 1e9);
            } finally {
                VideoCodec.nClose(codec);
                Demuxer.nClose(h);
            }
        }
    }
}
