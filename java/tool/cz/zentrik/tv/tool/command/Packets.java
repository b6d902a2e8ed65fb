package cz.zentrik.tv.tool.command;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.tool.common.EngineLog;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Opened;
import cz.zentrik.tv.tool.common.ProgressLine;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/** Reads every packet of the selected streams and sums them up per stream. */
public final class Packets {
    private static final long NOPTS = Long.MIN_VALUE;
    private static final int FIRST_BUFFER = 1 << 20;

    /** What the read of one stream delivered. */
    public static final class Stream {
        public long packets, bytes, keys;
        /** Packets whose first bytes are a start code (00 00 01 or 00 00 00 01). */
        long startCoded;
        public long firstPts = NOPTS, lastPts = NOPTS;
    }

    public final List<Stream> streams = new ArrayList<>();
    public long packets, bytes, nanos;
    /** The engine's error text when reading stopped on an error, else null. */
    public String error;

    private Packets() {}

    /** The {@code packets} command: optionally seeks, reads the selected streams, prints the summary. */
    public static int command(Path file, Double seekSeconds, int[] only, PrintStream out, PrintStream err) throws Failure {
        EngineLog log = new EngineLog();
        try (Opened in = Opened.open(file)) {
            Map<String, Object> doc = in.describe();
            List<Map<String, Object>> streams = Opened.streams(doc);
            boolean[] selected = new boolean[streams.size()];
            Arrays.fill(selected, true);
            if (only != null) {
                for (int i : only)
                    if (i >= streams.size()) throw new Failure(file + ": no stream " + i + " (" + streams.size() + " streams)");
                Arrays.fill(selected, false);
                for (int i : only) selected[i] = true;
                for (int i = 0; i < selected.length; i++) Demuxer.nSelect(in.handle, i, selected[i]);
            }
            byte[][] extradata = new byte[streams.size()][];
            for (int i = 0; i < extradata.length; i++) extradata[i] = Demuxer.nExtradata(in.handle, i);
            if (seekSeconds != null && Demuxer.nSeek(in.handle, Math.round(seekSeconds * 1e6), -1) < 0)
                throw new Failure(file + ": " + in.error());
            long durationUs = doc.get("duration") instanceof Long d ? d : -1;
            long every = Long.getLong("znt.progress.ms", 1000L) * 1_000_000L;
            Packets p = read(in, durationUs, err, every);
            // Streams the container added while reading (in a transport stream, say) have slots now; the
            // engine leaves them unselected.
            List<Map<String, Object>> after = Opened.streams(in.describe());
            if (after.size() > streams.size()) streams = after;
            out.println(file + ": " + doc.getOrDefault("container", "?")
                    + (durationUs >= 0 ? String.format(Locale.ROOT, ", %.3f s", durationUs / 1e6) : "")
                    + (seekSeconds != null ? String.format(Locale.ROOT, ", read from %.3f s", seekSeconds) : ""));
            p.print(out, streams, selected, extradata);
            out.println(String.format(Locale.ROOT, "read in %.3f s", p.nanos / 1e9));
            log.poll();
            for (String line : log.lines()) out.println(line);
            long end = Long.MIN_VALUE;
            for (int i = 0; i < p.streams.size() && i < streams.size(); i++) {
                Object type = streams.get(i).get("type");
                if ("video".equals(type) || "audio".equals(type)) end = Math.max(end, p.streams.get(i).lastPts);
            }
            // The engine reports a cut-off file as a plain end of input; the container's duration tells.
            if (p.error == null && durationUs > 0 && end != Long.MIN_VALUE && end < durationUs - 1_000_000)
                err.println(String.format(Locale.ROOT, "zntplay: note: packets end at %.3f s, the container says %.3f s",
                        end / 1e6, durationUs / 1e6));
            out.flush();
            if (p.error != null) throw new Failure(file + ": stopped after " + p.packets + " packets: " + p.error);
            return 0;
        }
    }

    /**
     * Reads until the end of the input or an error. Every {@code progressNanos} a line goes to
     * {@code progress} (null for none) when the read has run that long.
     */
    public static Packets read(Opened in, long durationUs, PrintStream progress, long progressNanos) throws Failure {
        return read(in, durationUs, progress, progressNanos, FIRST_BUFFER);
    }

    /** As above, starting with a packet buffer of {@code firstBuffer} bytes. */
    public static Packets read(Opened in, long durationUs, PrintStream progress, long progressNanos, int firstBuffer)
            throws Failure {
        Packets p = new Packets();
        int capacity = firstBuffer;
        ByteBuffer buffer = NativeLib.nAlloc(capacity);
        if (buffer == null) throw new Failure("cannot map a " + capacity + "-byte packet buffer");
        Progress line = new Progress(progress, progressNanos, durationUs);
        long[] info = new long[5];
        long start = System.nanoTime();
        try {
            for (;;) {
                int r = Demuxer.nRead(in.handle, buffer, capacity, info);
                if (r == 0) break;
                if (r == -1) {
                    p.error = in.error();
                    break;
                }
                if (r < 0) {
                    // The engine keeps the packet until a buffer of -r bytes comes back for it.
                    int need = -r;
                    int grown = (int) Math.min(Integer.MAX_VALUE, Math.max(need, 2L * capacity));
                    NativeLib.nFree(buffer);
                    buffer = NativeLib.nAlloc(grown);
                    if (buffer == null) throw new Failure("cannot map a " + grown + "-byte packet buffer");
                    capacity = grown;
                    continue;
                }
                p.add(info, buffer, r);
                line.tick(p, info[1]);
            }
        } finally {
            if (buffer != null) NativeLib.nFree(buffer);
            line.done();
        }
        p.nanos = System.nanoTime() - start;
        return p;
    }

    private void add(long[] info, ByteBuffer packet, int size) {
        int index = (int) info[0];
        while (streams.size() <= index) streams.add(new Stream());
        Stream s = streams.get(index);
        s.packets++;
        s.bytes += size;
        packets++;
        bytes += size;
        if (info[4] != 0) s.keys++;
        long pts = info[1];
        if (pts != NOPTS) {
            if (s.firstPts == NOPTS || pts < s.firstPts) s.firstPts = pts;
            if (s.lastPts == NOPTS || pts > s.lastPts) s.lastPts = pts;
        }
        if (size >= 4 && packet.get(0) == 0 && packet.get(1) == 0
                && (packet.get(2) == 1 || (packet.get(2) == 0 && packet.get(3) == 1))) {
            s.startCoded++;
        }
    }

    public Stream stream(int index) {
        return index < streams.size() ? streams.get(index) : new Stream();
    }

    /** The summary table: one row per stream of the description, then the totals. */
    public void print(PrintStream out, List<Map<String, Object>> described, boolean[] selected, byte[][] extradata) {
        String[] head = {"stream", "type", "codec", "packets", "bytes", "first pts", "last pts", "keys", "extradata",
            "packets form"};
        List<String[]> rows = new ArrayList<>();
        rows.add(head);
        int n = Math.max(described.size(), streams.size());
        for (int i = 0; i < n; i++) {
            Map<String, Object> d = i < described.size() ? described.get(i) : Map.of();
            String type = String.valueOf(d.getOrDefault("type", "?"));
            String codec = String.valueOf(d.getOrDefault("codec", "?"));
            Stream s = stream(i);
            boolean on = i < selected.length && selected[i];
            rows.add(new String[] {Integer.toString(i), type, codec, on ? Long.toString(s.packets) : "off",
                Long.toString(s.bytes), seconds(s.firstPts), seconds(s.lastPts), Long.toString(s.keys),
                extradata(i < extradata.length ? extradata[i] : null), form(codec, s)});
        }
        rows.add(new String[] {"all", "", "", Long.toString(packets), Long.toString(bytes), "", "", "", "", ""});
        int[] width = new int[head.length];
        for (String[] row : rows)
            for (int c = 0; c < row.length; c++) width[c] = Math.max(width[c], row[c].length());
        for (String[] row : rows) {
            StringBuilder b = new StringBuilder();
            for (int c = 0; c < row.length; c++) {
                // Text columns to the left, numbers to the right.
                boolean left = c == 1 || c == 2 || c == 8 || c == 9;
                String cell = row[c];
                if (c > 0) b.append("  ");
                if (!left) b.append(" ".repeat(width[c] - cell.length()));
                b.append(cell);
                if (left && c < row.length - 1) b.append(" ".repeat(width[c] - cell.length()));
            }
            out.println(b.toString().stripTrailing());
        }
    }

    /** Size of the configuration bytes the engine hands a decoder, and whether they start with a start code. */
    static String extradata(byte[] x) {
        if (x == null) return "-";
        boolean startCode = x.length >= 4 && x[0] == 0 && x[1] == 0 && (x[2] == 1 || (x[2] == 0 && x[3] == 1));
        return x.length + " B" + (startCode ? ", start code" : x[0] == 1 ? ", record" : "");
    }

    /**
     * For H.264 and HEVC, whether the delivered packets are in start-code (Annex B) form, which is what the
     * engine's conversion filter produces from avcC/hvcC input; "-" for other codecs.
     */
    public static String form(String codec, Stream s) {
        if (!codec.equals("h264") && !codec.equals("hevc")) return "-";
        if (s.packets == 0) return "-";
        if (s.startCoded == s.packets) return "annex-b";
        if (s.startCoded == 0) return "length-prefixed";
        return "mixed (" + s.startCoded + " start-coded)";
    }

    static String seconds(long us) {
        return us == NOPTS ? "-" : String.format(Locale.ROOT, "%.3f", us / 1e6);
    }

    /** A progress line, at most once per interval, overwritten in place on a terminal. */
    private static final class Progress {
        final PrintStream err;
        final ProgressLine line;
        final long interval;
        final long durationUs;
        final long start = System.nanoTime();
        long next;
        int checks;

        Progress(PrintStream err, long interval, long durationUs) {
            this.err = err;
            this.line = err == null ? null : new ProgressLine(err);
            this.interval = interval;
            this.durationUs = durationUs;
            this.next = start + interval;
        }

        void tick(Packets p, long pts) {
            // The clock is read every 64 packets only; that is still many times a second.
            if (err == null || (++checks & 63) != 0) return;
            long now = System.nanoTime();
            if (now < next) return;
            next = now + interval;
            StringBuilder b = new StringBuilder();
            b.append(String.format(Locale.ROOT, "packets: %d read, %.1f MB", p.packets, p.bytes / 1e6));
            if (pts != NOPTS) {
                b.append(String.format(Locale.ROOT, ", at %.1f s", pts / 1e6));
                if (durationUs > 0) b.append(String.format(Locale.ROOT, " of %.1f s", durationUs / 1e6));
            }
            b.append(String.format(Locale.ROOT, ", %.1f s elapsed", (now - start) / 1e9));
            line.show(b);
        }

        void done() {
            if (line != null) line.done();
        }
    }
}
