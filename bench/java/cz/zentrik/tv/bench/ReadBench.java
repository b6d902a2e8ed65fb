package cz.zentrik.tv.bench;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.tool.common.FileSource;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * Every packet of a file read through the engine, the way the player reads: a file source streaming from
 * disk, {@code Demuxer.nRead} into one direct buffer that grows when a packet does not fit.
 *
 * <pre>ReadBench [--native PROGRAM] [--cycles N] FILE</pre>
 *
 * Alone it times the engine's passes only. With {@code --native}, the path of native_read, it starts that
 * program with {@code --serve} and interleaves its passes with its own: each cycle runs one pass of every
 * reader (native "file", a plain FFmpeg loop, "core", the engine's core over a C file source, and "transfer", the
 * same core reading through a transfer buffer the way the host's source is read, then the JVM), starting with a different reader each
 * cycle, so that neighbouring passes of different readers meet the same machine. Three untimed cycles warm up
 * the page cache, the JIT and the allocators. Only the read loops are timed, by the wall clock and by the
 * reading thread's CPU time; opening and closing are not.
 */
public final class ReadBench {
    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
    private static final int WARM_CYCLES = 3;

    private static ByteBuffer buffer;
    private static int capacity;

    private ReadBench() {}

    /** One timed pass: packets and bytes delivered, wall and CPU seconds. */
    record Pass(long packets, long bytes, double seconds, double cpuSeconds) {
        double rate() {
            return packets / seconds;
        }

        double cpuRate() {
            return packets / cpuSeconds;
        }
    }

    public static void main(String[] args) throws Exception {
        String nativeProgram = null;
        int cycles = 30;
        Path file = null;
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--native" -> nativeProgram = args[++i];
                case "--cycles" -> cycles = Math.max(1, Integer.parseInt(args[++i]));
                default -> file = Path.of(args[i]);
            }
        }
        if (file == null) {
            System.err.println("usage: ReadBench [--native PROGRAM] [--cycles N] FILE");
            System.exit(2);
        }
        capacity = 1 << 20;
        buffer = NativeLib.nAlloc(capacity);

        List<String> readers = new ArrayList<>();
        Bench.Server server = null;
        if (nativeProgram != null) {
            readers.addAll(List.of("file", "core", "transfer"));
            server = new Bench.Server(nativeProgram, file.toString());
        }
        readers.add("jvm");
        int n = readers.size();
        List<List<Pass>> passes = new ArrayList<>();
        for (int k = 0; k < n; k++) passes.add(new ArrayList<>());

        for (int c = -WARM_CYCLES; c < cycles; c++) {
            Pass[] cycle = new Pass[n];
            for (int j = 0; j < n; j++) {
                int k = Math.floorMod(c + j, n);
                String reader = readers.get(k);
                cycle[k] = reader.equals("jvm") ? jvmPass(file) : nativePass(reader, server);
            }
            for (int k = 0; k < n; k++) {
                if (cycle[k].packets != cycle[0].packets || cycle[k].bytes != cycle[0].bytes) {
                    fail("the readers disagree: " + readers.get(0) + " " + cycle[0] + ", " + readers.get(k) + " "
                            + cycle[k]);
                }
            }
            if (c < 0) continue;
            for (int k = 0; k < n; k++) passes.get(k).add(cycle[k]);
        }
        if (server != null) server.close();
        NativeLib.nFree(buffer);
        report(file, readers, passes);
    }

    private static void report(Path file, List<String> readers, List<List<Pass>> passes) {
        int n = readers.size();
        int jvm = n - 1;
        Pass first = passes.get(0).get(0);
        System.out.println(String.format(Locale.ROOT, "%s: %d packets, %d bytes per pass; %d cycles", file,
                first.packets, first.bytes, passes.get(0).size()));
        System.out.println(String.format(Locale.ROOT, "%-8s %12s %12s %12s %14s %14s", "reader", "median pk/s",
                "best pk/s", "cpu pk/s", "jvm/reader", "jvm/reader cpu"));
        List<String> figures = new ArrayList<>();
        for (int k = 0; k < n; k++) {
            List<Pass> mine = passes.get(k);
            double[] rates = mine.stream().mapToDouble(Pass::rate).toArray();
            double[] cpu = mine.stream().mapToDouble(Pass::cpuRate).toArray();
            String ratio = "", cpuRatio = "";
            if (k != jvm) {
                // Ratios of passes of the same cycle, then their median: slow drifts of the machine cancel.
                double[] r = new double[mine.size()], rc = new double[mine.size()];
                for (int i = 0; i < mine.size(); i++) {
                    r[i] = passes.get(jvm).get(i).rate() / mine.get(i).rate();
                    rc[i] = passes.get(jvm).get(i).cpuRate() / mine.get(i).cpuRate();
                }
                ratio = String.format(Locale.ROOT, "%.3f", Bench.median(r));
                cpuRatio = String.format(Locale.ROOT, "%.3f", Bench.median(rc));
                // Judged by CPU time, the steadier figure on a shared machine. Against "transfer" (the core
                // read the way the host's source is read, 131072-byte requests into a transfer buffer and a
                // copy, no JVM: the engine's own I/O shape) this is the host round trip's cost; against
                // FFmpeg's own file I/O the transfer buffer's copy stays in, hence the lower floor. "core" (one
                // pread per request, no transfer buffer) only splits the cost in the table: transfer/core is
                // the transfer buffer's share.
                String name = "read jvm/" + readers.get(k);
                double floor = readers.get(k).equals("file") ? 0.9 : 0.95;
                if (!readers.get(k).equals("core")) {
                    figures.add(Bench.figure(name, Bench.median(rc), Bench.median(r), Bench.median(rc), true, floor));
                }
            }
            System.out.println(String.format(Locale.ROOT, "%-8s %12.0f %12.0f %12.0f %14s %14s", readers.get(k),
                    Bench.median(rates), Arrays.stream(rates).max().orElse(0), Bench.median(cpu), ratio, cpuRatio));
        }
        figures.forEach(System.out::println);
    }

    private static void fail(String why) {
        Bench.fail("ReadBench", why);
    }

    private static Pass nativePass(String kind, Bench.Server server) throws IOException {
        String[] f = server.pass(kind);
        return new Pass(Long.parseLong(f[0]), Long.parseLong(f[1]), Double.parseDouble(f[2]),
                Double.parseDouble(f[3]));
    }

    /**
     * One {@code Demuxer.nRead}: the packet's size, 0 at the end, or -2 when the buffer was grown for a packet
     * that is read again next. A method of its own so that the JIT compiles it within the warm-up cycles: a loop
     * that runs only a few passes stays in HotSpot's interpreter, whose calls into native code cost more than a
     * small packet's read, and no player's loop on a TV runs that way.
     */
    private static int readOne(long h, long[] info) {
        int r = Demuxer.nRead(h, buffer, capacity, info);
        if (r >= 0) return r;
        if (r == -1) fail(Demuxer.nError(h));
        // The engine keeps the packet until a buffer of -r bytes asks for it again.
        NativeLib.nFree(buffer);
        capacity = Math.max(-r, 2 * capacity);
        buffer = NativeLib.nAlloc(capacity);
        if (buffer == null) fail("cannot map " + capacity + " bytes");
        return -2;
    }

    private static Pass jvmPass(Path file) throws IOException {
        try (FileSource source = new FileSource(file)) {
            long h = Demuxer.nCreate(source);
            if (h == 0) fail("nCreate failed");
            try {
                if (Demuxer.nOpen(h, file.toString()) != 0) fail(file + ": " + Demuxer.nError(h));
                long[] info = new long[5];
                long packets = 0, bytes = 0;
                long t0 = System.nanoTime();
                long c0 = THREADS.getCurrentThreadCpuTime();
                for (;;) {
                    int r = readOne(h, info);
                    if (r > 0) {
                        packets++;
                        bytes += r;
                    } else if (r == 0) {
                        break;
                    }
                }
                long wall = System.nanoTime() - t0;
                long cpu = THREADS.getCurrentThreadCpuTime() - c0;
                return new Pass(packets, bytes, wall / 1e9, cpu / 1e9);
            } finally {
                Demuxer.nClose(h);
            }
        }
    }
}
