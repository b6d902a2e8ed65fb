package cz.zentrik.tv.tool.command;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.Passthrough;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Opened;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * {@code audio --passthrough}: packs one audio stream for a receiver the way the player would hand it to an
 * {@code AudioTrack} with {@code ENCODING_IEC61937} ({@code Passthrough.nWrite} and {@code nCopy} of every
 * packet) and writes the packed stream raw, as {@code ffmpeg -f spdif} does. Prints the format a device would
 * open, every change of it, and a summary from the bursts' durations.
 */
public final class AudioPassthrough {
    private static final int FIRST_PACKET_BUFFER = 1 << 16;
    private static final long NOPTS = Long.MIN_VALUE;

    long packets, refused, bursts, bytes, durationUs;
    String error;

    private AudioPassthrough() {}

    static String format(int rate, int channels) {
        return String.format(Locale.ROOT, "%d Hz, %s, encoding %d (IEC 61937)", rate, Audio.channels(channels), 13);
    }

    public static int command(Path file, Integer stream, boolean dtsHd, Path out, PrintStream stdout, PrintStream err)
            throws Failure {
        if (out == null) {
            String name = file.getFileName().toString();
            int dot = name.lastIndexOf('.');
            out = Path.of((dot > 0 ? name.substring(0, dot) : name) + ".spdif");
        }
        try (Opened in = Opened.open(file)) {
            List<Map<String, Object>> streams = Opened.streams(in.describe());
            int index = Audio.audioStream(file, streams, stream);
            if (!Passthrough.nKnown(in.handle, index))
                throw new Failure(file + ": stream " + index + ": " + streams.get(index).get("codec")
                        + " does not pack for passthrough (AC-3, E-AC-3, DTS, TrueHD and MLP do)");
            for (int i = 0; i < streams.size(); i++) Demuxer.nSelect(in.handle, i, i == index);
            long p = Passthrough.nOpen(in.handle, index, dtsHd);
            if (p == 0) throw new Failure(file + ": stream " + index + ": the engine cannot open the packer");
            AudioPassthrough a = new AudioPassthrough();
            try {
                int[] f = new int[3];
                Passthrough.nFormat(p, f);
                stdout.println("device: AudioTrack " + format(f[0], f[1]));
                a.pack(in, index, p, out, f, stdout);
            } finally {
                Passthrough.nClose(p);
            }
            stdout.println(String.format(Locale.ROOT, "%s: %.3f s of sound in %d bursts, %d bytes; %d packets",
                    out, a.durationUs / 1e6, a.bursts, a.bytes, a.packets));
            if (a.refused > 0)
                err.println("zntplay: note: the packer refused " + a.refused + " of " + a.packets + " packets");
            stdout.flush();
            if (a.error != null) throw new Failure(file + ": stopped after " + a.packets + " packets: " + a.error);
            return 0;
        }
    }

    private void pack(Opened in, int index, long p, Path out, int[] format, PrintStream stdout) throws Failure {
        ByteBuffer packet = null;
        ByteBuffer burst = ByteBuffer.allocateDirect(1 << 16);
        try (FileChannel file = FileChannel.open(out, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
                StandardOpenOption.TRUNCATE_EXISTING)) {
            int capacity = FIRST_PACKET_BUFFER;
            packet = alloc(capacity);
            long[] info = new long[5];
            long[] block = new long[4];
            for (;;) {
                int r = Demuxer.nRead(in.handle, packet, capacity, info);
                if (r == 0) break;
                if (r == -1) {
                    error = in.error();
                    break;
                }
                if (r < 0) {
                    NativeLib.nFree(packet);
                    packet = null;
                    capacity = Math.max(-r, 2 * capacity);
                    packet = alloc(capacity);
                    continue;
                }
                if (info[0] != index) continue;
                packets++;
                int n = Passthrough.nWrite(p, packet, r, info[1], block);
                if (n < 0) refused++;
                if (n <= 0) continue;
                if (block[2] != format[0] || block[3] != format[1]) {
                    format[0] = (int) block[2];
                    format[1] = (int) block[3];
                    stdout.println(String.format(Locale.ROOT, "device: at %s the format changes to %s",
                            block[1] == NOPTS ? "?" : String.format(Locale.ROOT, "%.3f s", block[1] / 1e6),
                            format(format[0], format[1])));
                }
                if (burst.capacity() < n) burst = ByteBuffer.allocateDirect(n);
                Passthrough.nCopy(p, burst, n);
                burst.clear().limit(n);
                while (burst.hasRemaining()) file.write(burst);
                bursts++;
                bytes += n;
                durationUs += block[0];
            }
        } catch (IOException e) {
            throw new Failure(out + ": " + e.getMessage());
        } finally {
            if (packet != null) NativeLib.nFree(packet);
        }
    }

    private static ByteBuffer alloc(int size) throws Failure {
        ByteBuffer b = NativeLib.nAlloc(size);
        if (b == null) throw new Failure("cannot map a " + size + "-byte buffer");
        return b;
    }
}
