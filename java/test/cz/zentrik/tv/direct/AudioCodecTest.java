package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.HostSource;
import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The AudioCodec methods as the host drives them: which streams have a decoder, the arguments the host can get
 * wrong, how much nCopy writes, and damaged or cut input. What the decoded sound is, is compared with an
 * independent decode elsewhere.
 */
class AudioCodecTest {
    /** A demuxer over a file's bytes with a decoder for one stream, and the direct buffers the player keeps. */
    static final class Player implements AutoCloseable {
        final long demuxer;
        final long codec;
        final int stream;
        final ByteBuffer packet = ByteBuffer.allocateDirect(1 << 20);
        final long[] info = new long[5];
        final int[] format = {-7, -7};

        Player(HostSource source, int stream, boolean downmix, boolean floatOutput) {
            this.stream = stream;
            demuxer = Media.open(source, "input");
            codec = AudioCodec.nOpen(demuxer, stream, downmix, floatOutput);
            if (codec == 0) Demuxer.nClose(demuxer);
            assertNotEquals(0, codec, "nOpen");
        }

        Player(String file, boolean downmix, boolean floatOutput) {
            this(Media.source(file), 0, downmix, floatOutput);
        }

        /** The next packet of the stream at the start of {@link #packet}: its bytes, or null at the end. */
        byte[] next() {
            for (;;) {
                int n = Demuxer.nRead(demuxer, packet, packet.capacity(), info);
                if (n <= 0) return null;
                if (info[0] != stream) continue;
                byte[] data = new byte[n];
                packet.get(0, data);
                return data;
            }
        }

        /** nDecode of these bytes from the start of {@link #packet}. */
        int decode(byte[] data) {
            packet.put(0, data);
            return AudioCodec.nDecode(codec, packet, data.length, format);
        }

        /** What nCopy writes into a direct buffer of {@code count} bytes. */
        byte[] copy(int count) {
            ByteBuffer out = ByteBuffer.allocateDirect(count);
            AudioCodec.nCopy(codec, out, count);
            byte[] pcm = new byte[count];
            out.get(0, pcm);
            return pcm;
        }

        @Override
        public void close() {
            AudioCodec.nClose(codec);
            Demuxer.nClose(demuxer);
        }
    }

    @Test
    void everyStreamKindButAttachmentsHasADecoderAndIndexesOutOfRangeHaveNone() {
        List<Probe.Stream> streams = Probe.of("subs.mkv").streams;
        assertEquals(List.of("attachment", "audio", "subtitle", "video"),
                streams.stream().map(Probe.Stream::type).distinct().sorted().toList());
        long d = Media.open(Media.source("subs.mkv"), "subs.mkv");
        try {
            for (Probe.Stream s : streams)
                assertEquals(!s.type().equals("attachment"), AudioCodec.nKnown(d, s.index()), s.index() + " " + s.type());
            int count = streams.size();
            for (int index : new int[] {-1, count, count + 1, Integer.MIN_VALUE, Integer.MAX_VALUE})
                assertFalse(AudioCodec.nKnown(d, index), "index " + index);
            assertFalse(AudioCodec.nKnown(0, 0), "no demuxer");
            // nOpen agrees: nothing to open without a decoder or a stream.
            assertEquals("attachment", streams.get(count - 1).type());
            for (int index : new int[] {-1, count, count - 1})
                assertEquals(0, AudioCodec.nOpen(d, index, false, false), "index " + index);
            assertEquals(0, AudioCodec.nOpen(0, 0, false, false), "no demuxer");
        } finally {
            Demuxer.nClose(d);
        }
    }

    @Test
    void badArgumentsAreRefusedAndLoseNothing() {
        // Handle 0: every method answers without touching anything.
        ByteBuffer some = ByteBuffer.allocateDirect(1 << 16);
        assertEquals(-1, AudioCodec.nDecode(0, some, 100, new int[2]));
        AudioCodec.nCopy(0, some, 100);
        AudioCodec.nFlush(0);
        AudioCodec.nClose(0);

        try (Player p = new Player("audio-ac3.mkv", false, false)) {
            byte[] data = p.next();
            int size = data.length;
            p.packet.put(0, data);
            int[] one = new int[1];
            record Case(String what, ByteBuffer buffer, int size, int[] format) {}
            for (Case c : new Case[] {
                    new Case("null buffer", null, size, p.format),
                    new Case("buffer not direct", ByteBuffer.allocate(1 << 16), size, p.format),
                    new Case("size beyond the buffer's capacity", p.packet.slice(0, size - 1), size, p.format),
                    new Case("negative size", p.packet, -5, p.format),
                    // Not the end of the stream: an empty packet with data is refused by FFmpeg rather than
                    // taken as the signal to drain.
                    new Case("empty packet", p.packet, 0, p.format),
                    new Case("null format array", p.packet, size, null),
                    new Case("format array of one element", p.packet, size, one)})
                assertEquals(-1, AudioCodec.nDecode(p.codec, c.buffer, c.size, c.format), c.what);
            assertEquals(0, one[0], "a short array is left alone");
            assertArrayEquals(new int[] {-7, -7}, p.format, "nothing decoded, nothing said");

            // The same packet, properly passed, still decodes: the refusals lost nothing.
            int n = p.decode(data);
            assertEquals(1536 * 6 * 2, n);
            assertArrayEquals(new int[] {48000, 6}, p.format);
            // nCopy with a null or non-direct destination does nothing.
            AudioCodec.nCopy(p.codec, null, n);
            AudioCodec.nCopy(p.codec, ByteBuffer.allocate(n), n);
        }
    }

    @Test
    void copyIsClampedToThePcmAndTheDestination() {
        try (Player p = new Player("audio-ac3.mkv", true, false)) {
            int n = p.decode(p.next());
            assertTrue(n > 0);
            byte[] pcm = p.copy(n);
            // A destination of the given capacity at the start of a larger block: what lies past the bytes
            // copied must keep its marker bytes.
            ByteBuffer block = ByteBuffer.allocateDirect(4 * n);
            record Case(String what, int capacity, int count, int copied) {}
            for (Case c : new Case[] {
                    new Case("count within both", 2 * n, n / 2, n / 2),
                    new Case("count beyond the PCM", 2 * n, n + 1000, n),
                    new Case("count beyond the capacity", n / 3, n, n / 3),
                    new Case("negative count", 2 * n, -1, 0),
                    new Case("zero capacity", 0, n, 0)}) {
                fill(block, (byte) 0xA5);
                AudioCodec.nCopy(p.codec, block.slice(0, c.capacity), c.count);
                byte[] got = new byte[block.capacity()];
                block.get(0, got);
                assertArrayEquals(Arrays.copyOf(pcm, c.copied), Arrays.copyOf(got, c.copied), c.what);
                for (int i = c.copied; i < got.length; i++) assertEquals((byte) 0xA5, got[i], c.what + ": byte " + i);
            }

            // After a refused decode there is nothing to copy.
            assertEquals(-1, AudioCodec.nDecode(p.codec, p.packet, 10, new int[1]));
            fill(block, (byte) 0xA5);
            AudioCodec.nCopy(p.codec, block, n);
            for (int i = 0; i < block.capacity(); i++) assertEquals((byte) 0xA5, block.get(i), "byte " + i);
        }
    }

    private static void fill(ByteBuffer b, byte value) {
        for (int i = 0; i < b.capacity(); i++) b.put(i, value);
    }

    /** Every fourth packet overwritten with noise or cut short: answered -1 or decoded, and the rest decodes. */
    @ParameterizedTest
    @ValueSource(strings = {"audio-aac.mp4", "audio-ac3.mkv", "audio-eac3.mkv", "audio-mp3.mp3", "audio-flac.flac",
            "audio-opus.webm", "audio-71.mkv"})
    void damagedPacketsAreRefusedOrConcealedAndDecodingGoesOn(String file) {
        try (Player p = new Player(file, true, false)) {
            Random random = new Random(7);
            int goodAfter = 0, refused = 0;
            byte[] data;
            for (int i = 0; (data = p.next()) != null; i++) {
                boolean damage = i % 4 == 1;
                if (damage && i % 8 == 1) {
                    for (int k = 2; k < data.length; k += 1 + random.nextInt(3)) data[k] = (byte) random.nextInt(256);
                } else if (damage) {
                    data = Arrays.copyOf(data, data.length / 3 + 1);
                }
                int r = p.decode(data);
                assertTrue(r >= -1, "packet " + i + ": " + r);
                if (r > 0) assertEquals(0, r % (p.format[1] * 2), "packet " + i + ": whole samples");
                if (r < 0) refused++;
                if (!damage && i > 1 && r > 0) goodAfter++;
            }
            assertTrue(goodAfter > 3, goodAfter + " intact packets decoded, " + refused + " refused");
        }
    }

    /** A file cut at two thirds: its packets decode, then reading ends. */
    @ParameterizedTest
    @ValueSource(strings = {"audio-ac3.mkv", "audio-mp3.mp3", "audio-flac.flac", "audio-opus.webm"})
    void aTruncatedFileEndsCleanly(String file) throws Exception {
        byte[] all = Media.truncated(file, Integer.MAX_VALUE);
        byte[] cut = Arrays.copyOf(all, all.length * 2 / 3 + 17);
        try (Player p = new Player(new HostSource(cut), 0, false, true)) {
            long bytes = 0;
            for (byte[] data; (data = p.next()) != null; ) {
                int r = p.decode(data);
                assertTrue(r >= -1, "result " + r);
                if (r > 0) bytes += r;
            }
            assertTrue(bytes > 0);
        }
    }
}
