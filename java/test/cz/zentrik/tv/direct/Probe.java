package cz.zentrik.tv.direct;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;

/**
 * What ffprobe of our FFmpeg build (system property znt.ffprobe) reads from a test file: the container's format
 * name and start time, each stream's codec, time base and extradata, and every packet with its raw timestamps and
 * bytes. The open mirrors the engine's: corrupt packets dropped, five seconds of analysis, and for Matroska and
 * MP4 half a second and 2 MiB.
 */
final class Probe {
    static final long NOPTS = Long.MIN_VALUE;

    record Stream(int index, String type, String codec, long tbNum, long tbDen, byte[] extradata) {}

    record Packet(int stream, long pts, long dts, long duration, boolean key, byte[] data) {}

    final String formatName;
    /** Container start time in microseconds, NOPTS when ffprobe has none. */
    final long startTime;

    final List<Stream> streams;
    final List<Packet> packets;

    private static final Map<String, Probe> CACHE = new ConcurrentHashMap<>();

    private Probe(String formatName, long startTime, List<Stream> streams, List<Packet> packets) {
        this.formatName = formatName;
        this.startTime = startTime;
        this.streams = streams;
        this.packets = packets;
    }

    static Probe of(String name) {
        return CACHE.computeIfAbsent(name, Probe::run);
    }

    boolean matroska() {
        return formatName.startsWith("matroska");
    }

    /** What the engine subtracts from packet times. */
    long subtracted() {
        return matroska() || startTime == NOPTS ? 0 : startTime;
    }

    List<Packet> packetsOf(int stream) {
        return packets.stream().filter(p -> p.stream == stream).toList();
    }

    /** A time of stream s in microseconds on the engine's axis, as av_rescale_q rounds it. */
    long micros(int s, long ts) {
        if (ts == NOPTS) return NOPTS;
        return rescale(ts, streams.get(s).tbNum * 1_000_000, streams.get(s).tbDen) - subtracted();
    }

    long microsDuration(int s, long d) {
        return rescale(d, streams.get(s).tbNum * 1_000_000, streams.get(s).tbDen);
    }

    /** a * b / c rounded to nearest, halves away from zero. */
    static long rescale(long a, long b, long c) {
        if (a < 0) return -rescale(-a, b, c);
        return Math.addExact(Math.multiplyExact(a, b), c / 2) / c;
    }

    private static Probe run(String name) {
        Path file = Media.path(name);
        String ffprobe = System.getProperty("znt.ffprobe");
        if (ffprobe == null) throw new IllegalStateException("system property znt.ffprobe not set");
        List<String> cmd = new ArrayList<>(List.of(ffprobe, "-v", "error", "-fflags", "+discardcorrupt"));
        if (name.endsWith(".mkv") || name.endsWith(".mp4")) {
            cmd.addAll(List.of("-analyzeduration", "500000", "-probesize", "2097152"));
        } else {
            cmd.addAll(List.of("-analyzeduration", "5000000"));
        }
        cmd.addAll(List.of("-show_data", "-show_entries",
                "packet=stream_index,pts,dts,duration,flags,data:stream=index,codec_type,codec_name,time_base,"
                        + "extradata:format=format_name,start_time",
                file.toString()));
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD);
        // ffprobe is not on the library path of the JVM's environment, and must not inherit a sanitizer runtime.
        Path lib = Path.of(ffprobe).toAbsolutePath().getParent().resolveSibling("lib");
        pb.environment().put("LD_LIBRARY_PATH", lib.toString());
        pb.environment().remove("LD_PRELOAD");
        try {
            Process p = pb.start();
            Probe probe;
            try (BufferedReader in = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
                probe = parse(in);
            }
            int rc = p.waitFor();
            if (rc != 0) throw new IllegalStateException("ffprobe " + name + " exited with " + rc);
            return probe;
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException(e);
        }
    }

    /** ffprobe's default writer: [SECTION] ... [/SECTION], key=value lines, hex dumps after "data=". */
    private static Probe parse(BufferedReader in) throws IOException {
        List<Stream> streams = new ArrayList<>();
        List<Packet> packets = new ArrayList<>();
        String formatName = null;
        long start = NOPTS;
        Map<String, String> fields = new HashMap<>();
        ByteArrayOutputStream dump = null;
        int depth = 0;
        byte[] data = null;
        for (String line; (line = in.readLine()) != null; ) {
            if (dump != null && line.length() > 10 && line.charAt(8) == ':' && isHex(line.substring(0, 8))) {
                // "00000010: 0001 0203 ...  ascii": up to 16 bytes in groups of two, then the text column.
                int end = Math.min(line.length(), 51);
                for (int i = 10; i + 1 < end; ) {
                    if (line.charAt(i) == ' ') {
                        i++;
                        continue;
                    }
                    dump.write(Character.digit(line.charAt(i), 16) << 4 | Character.digit(line.charAt(i + 1), 16));
                    i += 2;
                }
                continue;
            }
            if (dump != null) {
                // A packet has "data", a stream "extradata": never both.
                data = dump.toByteArray();
                dump = null;
            }
            if (line.startsWith("[/")) {
                // Nested sections (side data) are skipped: only the packet, stream and format fields count.
                if (depth-- > 1) continue;
                switch (line) {
                    case "[/PACKET]" -> packets.add(new Packet(Integer.parseInt(fields.get("stream_index")),
                            time(fields.get("pts")), time(fields.get("dts")), time(fields.get("duration")),
                            fields.get("flags").charAt(0) == 'K', data == null ? new byte[0] : data));
                    case "[/STREAM]" -> {
                        String[] tb = fields.get("time_base").split("/");
                        streams.add(new Stream(Integer.parseInt(fields.get("index")), fields.get("codec_type"),
                                fields.get("codec_name"), Long.parseLong(tb[0]), Long.parseLong(tb[1]),
                                data == null ? new byte[0] : data));
                    }
                    case "[/FORMAT]" -> {
                        formatName = fields.get("format_name");
                        String s = fields.get("start_time");
                        start = s == null || s.equals("N/A") ? NOPTS
                                : new BigDecimal(s).movePointRight(6).longValueExact();
                    }
                    default -> {}
                }
            } else if (line.startsWith("[")) {
                if (depth++ > 0) continue;
                fields.clear();
                data = null;
            } else if (depth == 1) {
                int eq = line.indexOf('=');
                if (eq < 0) continue;
                String key = line.substring(0, eq);
                if ((key.equals("data") || key.equals("extradata")) && eq == line.length() - 1) {
                    dump = new ByteArrayOutputStream();
                } else {
                    fields.put(key, line.substring(eq + 1));
                }
            }
        }
        if (formatName == null) throw new IllegalStateException("ffprobe printed no format");
        streams.sort((a, b) -> Integer.compare(a.index, b.index));
        return new Probe(formatName, start, List.copyOf(streams), List.copyOf(packets));
    }

    private static boolean isHex(String s) {
        for (int i = 0; i < s.length(); i++) if (Character.digit(s.charAt(i), 16) < 0) return false;
        return true;
    }

    private static long time(String s) {
        return s == null || s.equals("N/A") ? NOPTS : Long.parseLong(s);
    }

    static String hex(byte[] b) {
        return HexFormat.of().formatHex(b);
    }
}
