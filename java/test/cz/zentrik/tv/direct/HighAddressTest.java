package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import cz.zentrik.tv.tool.HostSource;
import java.lang.reflect.Field;
import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.LongSupplier;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * In a 32-bit process a record at or above 0x80000000 reaches Java as a negative handle: such handles
 * must work for every method of their class, and buffers mapped at such addresses must map and unmap
 * cleanly. Records are created until the allocator hands out such an address.
 */
class HighAddressTest {
    private static final int LIMIT = 20000;

    @BeforeAll
    static void only32Bit() {
        assumeTrue("32".equals(System.getProperty("sun.arch.data.model")), "a 64-bit process has no such addresses");
        NativeLib.load();
    }

    /** Creates records until one has a negative handle; the others are closed. */
    private static long negative(LongSupplier create, java.util.function.LongConsumer close) {
        List<Long> made = new ArrayList<>();
        long found = 0;
        try {
            for (int i = 0; i < LIMIT && found == 0; i++) {
                long h = create.getAsLong();
                assertTrue(h != 0, "creation failed after " + i + " records");
                if (h < 0) found = h;
                else made.add(h);
            }
        } finally {
            for (long h : made) close.accept(h);
        }
        assertTrue(found < 0, "no record above 0x80000000 in " + LIMIT);
        return found;
    }

    @Test
    void demuxerWithNegativeHandle() {
        HostSource source = Media.source("h264.mkv");
        long h = negative(() -> Demuxer.nCreate(source), Demuxer::nClose);
        try {
            assertEquals(0, Demuxer.nOpen(h, "h264.mkv"));
            byte[] json = Demuxer.nDescribe(h);
            assertNotNull(json);
            assertTrue(new String(json, java.nio.charset.StandardCharsets.UTF_8).contains("h264"));
            assertNotNull(Demuxer.nExtradata(h, 0));
            Demuxer.nSelect(h, 1, false);
            ByteBuffer buffer = ByteBuffer.allocateDirect(1 << 20);
            long[] info = new long[5];
            int size = Demuxer.nRead(h, buffer, buffer.capacity(), info);
            assertTrue(size > 0, "read " + size + ": " + Demuxer.nError(h));
            assertEquals(0, info[0]);
            assertTrue(Demuxer.nSeek(h, 2_000_000, -1) >= 0, Demuxer.nError(h));
            assertTrue(Demuxer.nRead(h, buffer, buffer.capacity(), info) > 0);
            assertEquals(-1, Demuxer.nSeek(h, 0, 99));
            assertTrue(Demuxer.nError(h).startsWith("seek"));
            Demuxer.nAbort(h);
        } finally {
            Demuxer.nClose(h);
        }
    }

    private static long address(ByteBuffer b) throws ReflectiveOperationException {
        Field f = Buffer.class.getDeclaredField("address");
        f.setAccessible(true);
        return f.getLong(b);
    }

    @Test
    void buffersMappedAboveTheSignBit() throws ReflectiveOperationException {
        List<ByteBuffer> made = new ArrayList<>();
        ByteBuffer high = null;
        try {
            for (int i = 0; i < LIMIT && high == null; i++) {
                ByteBuffer b = NativeLib.nAlloc(65536 + 1);
                assertNotNull(b);
                // The JVM reads the address as an unsigned 32-bit value.
                if ((address(b) & 0xffffffffL) >= 0x80000000L) high = b;
                else made.add(b);
            }
            assertNotNull(high, "no mapping above 0x80000000");
            assertEquals(65537, high.capacity());
            assertEquals(0, address(high) % 4096);
            byte[] pattern = new byte[high.capacity()];
            for (int i = 0; i < pattern.length; i++) pattern[i] = (byte) (i * 7);
            byte[] back = new byte[pattern.length];
            high.put(0, new byte[high.capacity()]);
            high.put(0, pattern).get(0, back);
            assertArrayEquals(pattern, back);
            assertEquals(0, NativeLib.nFree(high));
            high = null;
        } finally {
            if (high != null) NativeLib.nFree(high);
            for (ByteBuffer b : made) assertEquals(0, NativeLib.nFree(b));
        }
    }
}
