package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.zip.CRC32;

/** Packets as Demuxer.nRead hands them out, and the NAL unit views that compare them with ffprobe's. */
final class Reads {
    private Reads() {}

    static final int CAPACITY = 4 << 20;

    /** The next packet, or null at the end of the input; anything else fails the test. */
    static Probe.Packet next(long h, ByteBuffer buffer) {
        long[] info = new long[5];
        int n = Demuxer.nRead(h, buffer, buffer.capacity(), info);
        if (n == 0) return null;
        assertTrue(n > 0, () -> "nRead " + n + ": " + Demuxer.nError(h));
        byte[] data = new byte[n];
        buffer.get(0, data);
        return new Probe.Packet((int) info[0], info[1], info[2], info[3], info[4] == 1, data);
    }

    static List<Probe.Packet> readAll(long h) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(CAPACITY);
        List<Probe.Packet> out = new ArrayList<>();
        for (Probe.Packet p; (p = next(h, buffer)) != null; ) out.add(p);
        return out;
    }

    static List<Probe.Packet> ofStream(List<Probe.Packet> packets, int stream) {
        return packets.stream().filter(p -> p.stream() == stream).toList();
    }

    static long crc(byte[] data) {
        CRC32 c = new CRC32();
        c.update(data);
        return c.getValue();
    }

    /** One line per packet for messages: stream, times, key flag, size and checksum. */
    static String show(Probe.Packet p) {
        return String.format("[s%d pts %d dts %d dur %d %s %d bytes crc %08x]", p.stream(), p.pts(), p.dts(),
                p.duration(), p.key() ? "key" : "-", p.data().length, crc(p.data()));
    }

    /** NAL units of start-code (Annex B) data, without their start codes and trailing zero bytes. */
    static List<byte[]> annexB(byte[] d) {
        List<byte[]> out = new ArrayList<>();
        int start = -1;
        for (int i = 0; i + 2 < d.length; i++) {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
                if (start >= 0) out.add(trimZeros(d, start, i));
                start = i + 3;
                i += 2;
            }
        }
        if (start >= 0) out.add(trimZeros(d, start, d.length));
        return out;
    }

    /** NAL units of length-prefixed (avcC/hvcC style) data. */
    static List<byte[]> lengthPrefixed(byte[] d, int lengthSize) {
        List<byte[]> out = new ArrayList<>();
        int i = 0;
        while (i + lengthSize <= d.length) {
            int n = 0;
            for (int k = 0; k < lengthSize; k++) n = n << 8 | (d[i + k] & 0xff);
            i += lengthSize;
            if (n > d.length - i) throw new AssertionError("NAL length " + n + " runs past the packet");
            out.add(trimZeros(d, i, i + n));
            i += n;
        }
        return out;
    }

    /** Parameter sets of an avcC record: its SPS then its PPS. */
    static List<byte[]> avcC(byte[] x) {
        List<byte[]> out = new ArrayList<>();
        int i = 5;
        for (int set = 0; set < 2; set++) {
            int count = set == 0 ? x[i++] & 0x1f : x[i++] & 0xff;
            for (int k = 0; k < count; k++) {
                int n = (x[i] & 0xff) << 8 | (x[i + 1] & 0xff);
                out.add(Arrays.copyOfRange(x, i + 2, i + 2 + n));
                i += 2 + n;
            }
        }
        return out;
    }

    /** NAL units of an hvcC record's arrays, in order. */
    static List<byte[]> hvcC(byte[] x) {
        List<byte[]> out = new ArrayList<>();
        int arrays = x[22] & 0xff;
        int i = 23;
        for (int a = 0; a < arrays; a++) {
            int count = (x[i + 1] & 0xff) << 8 | (x[i + 2] & 0xff);
            i += 3;
            for (int k = 0; k < count; k++) {
                int n = (x[i] & 0xff) << 8 | (x[i + 1] & 0xff);
                out.add(Arrays.copyOfRange(x, i + 2, i + 2 + n));
                i += 2 + n;
            }
        }
        return out;
    }

    static int h264Type(byte[] nal) {
        return nal[0] & 0x1f;
    }

    static int hevcType(byte[] nal) {
        return (nal[0] >> 1) & 0x3f;
    }

    private static byte[] trimZeros(byte[] d, int from, int to) {
        while (to > from && d[to - 1] == 0) to--;
        return Arrays.copyOfRange(d, from, to);
    }
}
