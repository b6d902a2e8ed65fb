package cz.zentrik.tv.bench;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.tool.FileSource;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;

/**
 * Every packet of a file read through the engine, the way the player reads: a file source streaming from
 * disk, {@code Demuxer.nRead} into one direct buffer that grows when a packet does not fit.
 *
 * <pre>ReadBench FILE [PASSES]</pre>
 *
 * Two untimed warm-up passes, then PASSES timed passes (default 5). Only the read loop is timed, by the wall
 * clock and by the reading thread's CPU time; opening and closing are not. Prints one line per pass, then the
 * median and best rates by wall clock and the median by CPU time.
 */
public final class ReadBench {
    private ReadBench() {}

    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
    private static ByteBuffer buffer;
    private static int capacity;

    public static void main(String[] args) throws IOException {
        if (args.length < 1 || args.length > 2) {
            System.err.println("usage: ReadBench FILE [PASSES]");
            System.exit(2);
        }
        Path file = Path.of(args[0]);
        int passes = args.length == 2 ? Math.max(1, Integer.parseInt(args[1])) : 5;
        capacity = 1 << 20;
        buffer = NativeLib.nAlloc(capacity);
        List<Double> rates = new ArrayList<>(), cpuRates = new ArrayList<>();
        int warm = 2;
        for (int p = 1 - warm; p <= passes; p++) {
            long[] r = pass(file);
            if (r == null) System.exit(1);
            if (p < 1) continue; // warm-up: page cache, JIT, allocator
            double seconds = r[2] / 1e9, cpuSeconds = r[3] / 1e9;
            double pps = r[0] / seconds;
            rates.add(pps);
            cpuRates.add(r[0] / cpuSeconds);
            System.out.println(String.format(Locale.ROOT,
                    "jvm pass %d: %d packets, %d bytes, %.4f s, %.4f s cpu, %.0f packets/s", p, r[0], r[1], seconds,
                    cpuSeconds, pps));
        }
        NativeLib.nFree(buffer);
        Collections.sort(rates);
        Collections.sort(cpuRates);
        System.out.println(String.format(Locale.ROOT, "median: %.0f packets/s", rates.get(rates.size() / 2)));
        System.out.println(String.format(Locale.ROOT, "best: %.0f packets/s", rates.get(rates.size() - 1)));
        System.out.println(String.format(Locale.ROOT, "cpu median: %.0f packets/s", cpuRates.get(cpuRates.size() / 2)));
    }

    /** Packets, bytes, wall and CPU nanoseconds of one read through the file, or null on failure. */
    private static long[] pass(Path file) throws IOException {
        try (FileSource source = new FileSource(file)) {
            long h = Demuxer.nCreate(source);
            if (h == 0) {
                System.err.println("ReadBench: nCreate failed");
                return null;
            }
            try {
                if (Demuxer.nOpen(h, file.toString()) != 0) {
                    System.err.println("ReadBench: " + file + ": " + Demuxer.nError(h));
                    return null;
                }
                long[] info = new long[5];
                long packets = 0, bytes = 0;
                long t0 = System.nanoTime();
                long c0 = THREADS.getCurrentThreadCpuTime();
                for (;;) {
                    int r = Demuxer.nRead(h, buffer, capacity, info);
                    if (r > 0) {
                        packets++;
                        bytes += r;
                    } else if (r == 0) {
                        break;
                    } else if (r == -1) {
                        System.err.println("ReadBench: " + file + ": " + Demuxer.nError(h));
                        return null;
                    } else {
                        NativeLib.nFree(buffer);
                        capacity = Math.max(-r, 2 * capacity);
                        buffer = NativeLib.nAlloc(capacity);
                        if (buffer == null) {
                            System.err.println("ReadBench: cannot map " + capacity + " bytes");
                            return null;
                        }
                    }
                }
                long wall = System.nanoTime() - t0;
                return new long[] {packets, bytes, wall, THREADS.getCurrentThreadCpuTime() - c0};
            } finally {
                Demuxer.nClose(h);
            }
        }
    }
}
