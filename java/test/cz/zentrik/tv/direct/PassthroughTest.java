package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.Test;

/**
 * The Passthrough methods as a host drives them: which streams it packs, the arguments the host can get wrong,
 * and a whole AC-3 stream through the JNI glue against FFmpeg's own program.
 */
class PassthroughTest {
    private static final String AC3 = "audio-ac3.mkv";

    @Test
    void theClassDeclaresExactlyTheseNativeMethods() {
        Set<String> names = new TreeSet<>();
        for (Method m : Passthrough.class.getDeclaredMethods())
            if (Modifier.isNative(m.getModifiers())) names.add(m.getName());
        assertEquals(Set.of("nKnown", "nOpen", "nFormat", "nWrite", "nCopy", "nFlush", "nClose"), names);
    }

    @Test
    void packsDolbyAndDtsAndRefusesTheRest() {
        long d = Media.open(Media.source(AC3), AC3);
        try {
            assertTrue(Passthrough.nKnown(d, 0));
            assertFalse(Passthrough.nKnown(d, 1));
            assertFalse(Passthrough.nKnown(d, -1));
        } finally {
            Demuxer.nClose(d);
        }
        // AAC, H.264: neither packs; the open says so with 0.
        long h = Media.open(Media.source("h264.mkv"), "h264.mkv");
        try {
            for (int stream = 0; stream < 2; stream++) {
                assertFalse(Passthrough.nKnown(h, stream));
                assertEquals(0, Passthrough.nOpen(h, stream, true));
            }
        } finally {
            Demuxer.nClose(h);
        }
        assertFalse(Passthrough.nKnown(0, 0));
        assertEquals(0, Passthrough.nOpen(0, 0, false));
        Passthrough.nClose(0);
        Passthrough.nFlush(0);
        Passthrough.nCopy(0, ByteBuffer.allocateDirect(4), 4);
        assertEquals(-1, Passthrough.nFormat(0, new int[3]));
        assertEquals(-1, Passthrough.nWrite(0, ByteBuffer.allocateDirect(4), 4, 0, new long[4]));
    }

    /** Every burst of the stream, as the host copies them out; checks each burst's block values. */
    private static byte[] packAll(long d, long p, ByteBuffer packet, ByteBuffer out) {
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        long[] info = new long[5];
        long[] block = {-7, -7, -7, -7};
        byte[] bytes = new byte[out.capacity()];
        int n;
        while ((n = Demuxer.nRead(d, packet, packet.capacity(), info)) > 0) {
            if (info[0] != 0) continue;
            int r = Passthrough.nWrite(p, packet, n, info[1], block);
            assertEquals(6144, r);
            assertArrayEquals(new long[] {32000, info[1], 48000, 2}, block);
            Passthrough.nCopy(p, out, r);
            out.get(0, bytes, 0, r);
            all.write(bytes, 0, r);
        }
        return all.toByteArray();
    }

    @Test
    void aWholeStreamThroughTheGlue() throws Exception {
        long d = Media.open(Media.source(AC3), AC3);
        long p = Passthrough.nOpen(d, 0, false);
        try {
            assertNotEquals(0, p);
            int[] format = {-7, -7, -7, -7};
            assertEquals(0, Passthrough.nFormat(p, format));
            assertArrayEquals(new int[] {48000, 2, 13, -7}, format);
            assertEquals(-1, Passthrough.nFormat(p, new int[2]));
            assertEquals(-1, Passthrough.nFormat(p, null));

            ByteBuffer packet = ByteBuffer.allocateDirect(1 << 16);
            ByteBuffer out = ByteBuffer.allocateDirect(1 << 16);
            byte[] bytes = packAll(d, p, packet, out);
            assertEquals(0, bytes.length % 6144);
            // Each burst: the IEC 61937 preamble in 16-bit little-endian words,
            // data type 1 (AC-3).
            ByteBuffer words = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
            for (int at = 0; at < bytes.length; at += 6144) {
                assertEquals((short) 0xF872, words.getShort(at));
                assertEquals((short) 0x4E1F, words.getShort(at + 2));
                assertEquals(1, words.getShort(at + 4) & 0x7f);
            }
            String reference = System.getProperty("znt.ffmpeg", "");
            if (!reference.isEmpty()) {
                Path file = Files.createTempFile("passthrough", ".spdif");
                try {
                    ProcessBuilder b = new ProcessBuilder(reference, "-nostdin", "-v", "error", "-y", "-i",
                            Media.path(AC3).toString(), "-map", "0:a", "-c:a", "copy", "-f", "spdif", file.toString());
                    // The program finds its own libraries beside its folder.
                    b.environment().put("LD_LIBRARY_PATH", Path.of(reference).getParent().resolveSibling("lib").toString());
                    Process run = b.inheritIO().start();
                    assertEquals(0, run.waitFor());
                    assertTrue(Arrays.equals(Files.readAllBytes(file), bytes), "the reference's bytes");
                } finally {
                    Files.delete(file);
                }
            }

            // A seek: flushed, the packer takes the stream from where it landed.
            assertTrue(Demuxer.nSeek(d, 1_000_000, 0) >= 0);
            Passthrough.nFlush(p);
            assertTrue(packAll(d, p, packet, out).length > 0);

            // Arguments the host can get wrong: nothing packed, nothing left to copy.
            long[] block = {-7, -7, -7, -7};
            assertEquals(-1, Passthrough.nWrite(p, packet, 100, 0, new long[3]));
            assertEquals(-1, Passthrough.nWrite(p, packet, packet.capacity() + 1, 0, block));
            assertEquals(-1, Passthrough.nWrite(p, ByteBuffer.allocate(16), 16, 0, block));
            assertEquals(-1, Passthrough.nWrite(p, null, 0, 0, block));
            assertArrayEquals(new long[] {-7, -7, -7, -7}, block);
            out.put(0, (byte) 0x5a);
            Passthrough.nCopy(p, out, 6144);
            assertEquals(0x5a, out.get(0));
            Passthrough.nCopy(p, ByteBuffer.allocate(8), 8);
        } finally {
            Passthrough.nClose(p);
            Demuxer.nClose(d);
        }
    }
}
