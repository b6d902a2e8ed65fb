package cz.zentrik.tv.bench;

import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.tool.common.FileSource;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * A file's audio decoded and converted the way the player does it: a file source streaming from disk,
 * {@code Demuxer.nRead} into a direct buffer, {@code AudioCodec.nDecode}, then {@code AudioCodec.nCopy} of every
 * packet's PCM into a direct buffer of the host.
 *
 * <pre>AudioBench --native PROGRAM [--cycles N] [--downmix] [--float] [--night] [--name NAME] FILE</pre>
 *
 * PROGRAM is native_audio, started with {@code --serve}; each cycle runs one of its passes and one pass of the
 * engine from here, back to back, alternating which goes first. Three untimed cycles warm up the page cache, the
 * JIT and the allocators. Only the read, decode and copy loops are timed, by the wall clock and by the reading
 * thread's CPU time; the ratios are medians of the per-cycle ratios. With {@code --name} it ends with the figure
 * line of the benchmark convention, judged by CPU time. {@code --night} decodes in night mode
 * ({@code AudioCodec.nDynamicRange} 1), and the native loop applies the same compression directly.
 */
public final class AudioBench {
    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
    private static final int WARM_CYCLES = 3;

    private static ByteBuffer packet, pcm;
    private static int packetCapacity, pcmCapacity;

    private AudioBench() {}

    record Pass(long packets, long bytes, double seconds, double cpuSeconds) {}

    /** The seconds of sound the last engine pass gave (from its format array: rate and channels). */
    private static double soundSeconds;

    public static void main(String[] args) throws Exception {
        String nativeProgram = null;
        int cycles = 20;
        boolean downmix = false, floating = false, night = false;
        Path file = null;
        String name = null;
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--native" -> nativeProgram = args[++i];
                case "--cycles" -> cycles = Math.max(1, Integer.parseInt(args[++i]));
                case "--downmix" -> downmix = true;
                case "--float" -> floating = true;
                case "--night" -> night = true;
                case "--name" -> name = args[++i];
                default -> file = Path.of(args[i]);
            }
        }
        if (file == null || nativeProgram == null) {
            System.err.println("usage: AudioBench --native PROGRAM [--cycles N] [--downmix] [--float] [--night] [--name NAME] FILE");
            System.exit(2);
        }
        packetCapacity = 1 << 16;
        packet = NativeLib.nAlloc(packetCapacity);
        pcmCapacity = 1 << 16;
        pcm = NativeLib.nAlloc(pcmCapacity);

        Bench.Server server =
                new Bench.Server(nativeProgram, file.toString(), downmix ? "1" : "0", floating ? "1" : "0", night ? "1" : "0");

        List<Pass> natives = new ArrayList<>(), jvms = new ArrayList<>();
        for (int c = -WARM_CYCLES; c < cycles; c++) {
            Pass n, j;
            if ((c & 1) == 0) {
                n = nativePass(server);
                j = jvmPass(file, downmix, floating, night);
            } else {
                j = jvmPass(file, downmix, floating, night);
                n = nativePass(server);
            }
            if (n.packets != j.packets || n.bytes != j.bytes) fail("the loops disagree: native " + n + ", jvm " + j);
            if (c < 0) continue;
            natives.add(n);
            jvms.add(j);
        }
        server.close();
        NativeLib.nFree(packet);
        NativeLib.nFree(pcm);

        int k = natives.size();
        double[] ratio = new double[k], cpuRatio = new double[k], nativeMs = new double[k], jvmMs = new double[k];
        double[] jvmCpuMs = new double[k];
        for (int i = 0; i < k; i++) {
            // Throughput ratio jvm/native of one cycle: the native loop's time over the engine's.
            ratio[i] = natives.get(i).seconds / jvms.get(i).seconds;
            cpuRatio[i] = natives.get(i).cpuSeconds / jvms.get(i).cpuSeconds;
            nativeMs[i] = natives.get(i).seconds * 1e3;
            jvmMs[i] = jvms.get(i).seconds * 1e3;
            jvmCpuMs[i] = jvms.get(i).cpuSeconds * 1e3;
        }
        Pass first = natives.get(0);
        System.out.println(String.format(Locale.ROOT, "%s%s%s%s: %d packets, %d PCM bytes per pass; %d cycles", file,
                downmix ? ", downmix" : "", floating ? ", float" : ", s16", night ? ", night" : "", first.packets,
                first.bytes, k));
        System.out.println(String.format(Locale.ROOT,
                "  native %.1f ms, jvm %.1f ms (medians); jvm/native %.3f, by CPU time %.3f", Bench.median(nativeMs),
                Bench.median(jvmMs), Bench.median(ratio), Bench.median(cpuRatio)));
        if (soundSeconds > 0)
            System.out.println(String.format(Locale.ROOT, "  a second of sound costs the engine %.3f ms of CPU time (%.1f s per pass)",
                    Bench.median(jvmCpuMs) / soundSeconds, soundSeconds));
        if (name != null)
            System.out.println(Bench.figure(name, Bench.median(cpuRatio), Bench.median(ratio), Bench.median(cpuRatio),
                    true, 0.95));
    }

    private static void fail(String why) {
        Bench.fail("AudioBench", why);
    }

    private static Pass nativePass(Bench.Server server) throws IOException {
        String[] f = server.pass("pass");
        return new Pass(Long.parseLong(f[0]), Long.parseLong(f[1]), Double.parseDouble(f[2]),
                Double.parseDouble(f[3]));
    }

    private static final int END = -2, OTHER = -3;

    /**
     * One packet the way the player takes it: read, and when it is the stream's, decode and copy its PCM out.
     * Returns the PCM bytes (0 or -1 from the decoder as they are), {@code END} at the end of the input or
     * {@code OTHER} for a packet of another stream or a buffer grown. A method of its own so that the JIT compiles
     * it within the warm-up cycles: a loop that runs only a few passes stays in HotSpot's interpreter (it is
     * compiled on the stack only after some 60000 turns), whose calls into native code cost more than the
     * engine's own work for a small packet, and no player's loop on a TV runs that way.
     */
    private static int onePacket(long h, long codec, int stream, long[] info, int[] format) {
        int r = Demuxer.nRead(h, packet, packetCapacity, info);
        if (r == 0) return END;
        if (r == -1) fail(Demuxer.nError(h));
        if (r < 0) {
            NativeLib.nFree(packet);
            packetCapacity = Math.max(-r, 2 * packetCapacity);
            packet = NativeLib.nAlloc(packetCapacity);
            return OTHER;
        }
        if (info[0] != stream) return OTHER;
        int n = AudioCodec.nDecode(codec, packet, r, format);
        if (n <= 0) return n;
        if (n > pcmCapacity) {
            NativeLib.nFree(pcm);
            pcmCapacity = Math.max(n, 2 * pcmCapacity);
            pcm = NativeLib.nAlloc(pcmCapacity);
        }
        AudioCodec.nCopy(codec, pcm, n);
        return n;
    }

    private static Pass jvmPass(Path file, boolean downmix, boolean floating, boolean night) throws IOException {
        try (FileSource source = new FileSource(file)) {
            long h = Demuxer.nCreate(source);
            if (h == 0) fail("nCreate failed");
            long codec = 0;
            try {
                if (Demuxer.nOpen(h, file.toString()) != 0) fail(file + ": " + Demuxer.nError(h));
                int stream = -1;
                for (int i = 0; i < 64 && stream < 0; i++) {
                    if (!AudioCodec.nKnown(h, i)) continue;
                    codec = AudioCodec.nOpen(h, i, downmix, floating);
                    if (codec != 0) stream = i;
                }
                if (codec == 0) fail(file + ": no audio stream the engine can decode");
                if (night && AudioCodec.nDynamicRange(codec, AudioCodec.RANGE_NIGHT) != 0) fail("night mode refused");
                long[] info = new long[5];
                int[] format = new int[2];
                long packets = 0, bytes = 0;
                long t0 = System.nanoTime();
                long c0 = THREADS.getCurrentThreadCpuTime();
                for (;;) {
                    int n = onePacket(h, codec, stream, info, format);
                    if (n == END) break;
                    if (n == OTHER) continue;
                    packets++;
                    if (n > 0) bytes += n;
                }
                long wall = System.nanoTime() - t0;
                long cpu = THREADS.getCurrentThreadCpuTime() - c0;
                if (format[0] > 0 && format[1] > 0)
                    soundSeconds = (double) bytes / ((long) format[0] * format[1] * (floating ? 4 : 2));
                return new Pass(packets, bytes, wall / 1e9, cpu / 1e9);
            } finally {
                AudioCodec.nClose(codec);
                Demuxer.nClose(h);
            }
        }
    }
}
