package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import android.graphics.Bitmap;
import android.view.Surface;
import cz.zentrik.tv.tool.HostSource;
import java.lang.reflect.Field;
import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.LongConsumer;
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

    /**
     * Creates records until one has a negative handle; the others are closed. Between attempts a few
     * demuxer records (cheap) are left standing so the heap grows towards high addresses even for
     * records that cost a decoder each.
     */
    private static long negative(LongSupplier create, LongConsumer close) {
        List<Long> made = new ArrayList<>();
        List<Long> padding = new ArrayList<>();
        // Never opened: they need no bytes behind them.
        HostSource nothing = new HostSource(new byte[0]);
        long found = 0;
        try {
            for (int i = 0; i < LIMIT; i++) {
                long h = create.getAsLong();
                assertTrue(h != 0, "creation failed after " + i + " records");
                if (h < 0) {
                    found = h;
                    break;
                }
                made.add(h);
                for (int k = 0; k < 16; k++) padding.add(Demuxer.nCreate(nothing));
            }
        } finally {
            for (long h : made) close.accept(h);
            for (long h : padding) Demuxer.nClose(h);
        }
        assertTrue(found < 0, "no record above 0x80000000 in " + LIMIT);
        return found;
    }

    /** A demuxer with a negative handle, opened on a file. */
    private static long negativeDemuxer(String file) {
        HostSource source = Media.source(file);
        long h = negative(() -> Demuxer.nCreate(source), Demuxer::nClose);
        assertEquals(0, Demuxer.nOpen(h, file), () -> Demuxer.nError(h));
        return h;
    }

    /** The next packet of a stream, copied to the start of the buffer; its size, or 0 at the end. */
    private static int packet(long demuxer, int stream, ByteBuffer buffer, long[] info) {
        for (;;) {
            int n = Demuxer.nRead(demuxer, buffer, buffer.capacity(), info);
            assertTrue(n >= 0, () -> Demuxer.nError(demuxer));
            if (n == 0 || info[0] == stream) return n;
        }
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

    @Test
    void audioCodecWithNegativeHandles() {
        long d = negativeDemuxer("h264.mkv");
        long a = 0;
        try {
            assertTrue(AudioCodec.nKnown(d, 1));
            a = negative(() -> AudioCodec.nOpen(d, 1, true, false), AudioCodec::nClose);
            ByteBuffer buffer = ByteBuffer.allocateDirect(1 << 20);
            ByteBuffer pcm = ByteBuffer.allocateDirect(1 << 20);
            long[] info = new long[5];
            int[] format = new int[2];
            long bytes = 0;
            boolean sound = false;
            for (int i = 0; i < 20; i++) {
                if (i == 10) AudioCodec.nFlush(a);
                int n = packet(d, 1, buffer, info);
                assertTrue(n > 0);
                // Every other packet with its (empty) trims, as a host that carries them sends it.
                int r = i % 2 == 0
                        ? AudioCodec.nDecode(a, buffer, n, format)
                        : AudioCodec.nDecodeTrimmed(a, buffer, n, format, false, 0, 0);
                assertTrue(r >= 0, "packet " + i);
                if (r == 0) continue;
                AudioCodec.nCopy(a, pcm, r);
                for (int k = 0; k < r && !sound; k += 2) sound = pcm.getShort(k) != 0;
                bytes += r;
            }
            assertEquals(2, format[1]);
            assertTrue(format[0] > 0);
            assertTrue(bytes > 0 && sound, "decoded " + bytes + " bytes");
        } finally {
            AudioCodec.nClose(a);
            Demuxer.nClose(d);
        }
    }

    @Test
    void passthroughWithNegativeHandles() {
        long d = negativeDemuxer("audio-ac3.mkv");
        long p = 0;
        try {
            assertTrue(Passthrough.nKnown(d, 0));
            p = negative(() -> Passthrough.nOpen(d, 0, false), Passthrough::nClose);
            int[] format = new int[3];
            assertEquals(0, Passthrough.nFormat(p, format));
            assertArrayEquals(new int[] {48000, 2, 13}, format);
            ByteBuffer buffer = ByteBuffer.allocateDirect(1 << 20);
            ByteBuffer out = ByteBuffer.allocateDirect(1 << 16);
            long[] info = new long[5];
            long[] block = new long[4];
            for (int i = 0; i < 6; i++) {
                if (i == 3) Passthrough.nFlush(p);
                int n = packet(d, 0, buffer, info);
                assertTrue(n > 0);
                assertEquals(6144, Passthrough.nWrite(p, buffer, n, info[1], block));
                assertEquals(info[1], block[1]);
                Passthrough.nCopy(p, out, 6144);
                assertEquals((short) 0x72F8, out.getShort(0));
            }
        } finally {
            Passthrough.nClose(p);
            Demuxer.nClose(d);
        }
    }

    @Test
    void videoCodecWithNegativeHandles() {
        long d = negativeDemuxer("h264.mkv");
        long v = 0;
        Surface surface = new Surface();
        HostSource nothing = new HostSource(new byte[0]);
        List<Long> padding = new ArrayList<>();
        try {
            v = negative(() -> VideoCodec.nOpen(d, 0), VideoCodec::nClose);
            // SDR pictures on an SDR screen: drawn as always, through the widened handle.
            assertEquals(0, VideoCodec.nDisplay(v, VideoCodec.DISPLAY_SDR));
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            long[] info = new long[5];
            int pictures = 0;
            // Picture handles come from the same heap, but first from the chunks the records made
            // on the way up gave back: each pass from the start leaves more records standing
            // until a picture is allocated high as well.
            negativePictures = 0;
            for (int pass = 0; pass < 8 && negativePictures == 0; pass++) {
                if (pass > 0) {
                    for (int k = 0; k < 4096; k++) padding.add(Demuxer.nCreate(nothing));
                    assertTrue(Demuxer.nSeek(d, 0, -1) >= 0, () -> Demuxer.nError(d));
                    VideoCodec.nFlush(v);
                }
                for (int i = 0; i < 30; i++) {
                    if (i == 10) VideoCodec.nHurry(v, true);
                    if (i == 15) VideoCodec.nHurry(v, false);
                    int n = packet(d, 0, buffer, info);
                    assertTrue(n > 0);
                    int r;
                    while ((r = i % 2 == 0
                                    ? VideoCodec.nSend(v, buffer, n, info[1], false)
                                    : VideoCodec.nSendTrimmed(v, buffer, n, info[1], false, false))
                            == 1) pictures += present(v, surface);
                    assertEquals(0, r, "packet " + i);
                    pictures += present(v, surface);
                }
                VideoCodec.nFlush(v);
                assertEquals(0, VideoCodec.nSend(v, buffer, 0, 0, false), "drain");
                pictures += present(v, surface);
                assertTrue(pictures > 0);
            }
            assertTrue(negativePictures > 0, "no picture handle above 0x80000000 among " + pictures);
            assertEquals(pictures, surface.posted);
            assertEquals(0, surface.overruns);
            VideoCodec.nRelease(v);
            assertEquals(0, surface.liveWindows);
        } finally {
            VideoCodec.nClose(v);
            Demuxer.nClose(d);
            for (long h : padding) Demuxer.nClose(h);
        }
    }

    private static int negativePictures;

    /** Takes every ready picture and draws it; how many were drawn. */
    private static int present(long v, Surface surface) {
        int drawn = 0;
        long[] meta = new long[4];
        for (long f; (f = VideoCodec.nReceive(v, meta)) != 0; drawn++) {
            if (f < 0) negativePictures++;
            assertEquals(1, VideoCodec.nRender(v, f, surface));
            VideoCodec.nFree(f);
        }
        return drawn;
    }

    @Test
    void subtitlesWithNegativeHandles() {
        String font = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
        long d = negativeDemuxer("subs.mkv");
        long s = 0;
        try {
            s = negative(() -> Subtitles.nCreate("/nonexistent/font.ttf", "Noto Sans"), Subtitles::nClose);
            // Text shows only with the attachment's font, read through the negative demuxer handle.
            Subtitles.nAddFont(s, "NotoSans-Regular.ttf", d, 5);
            Subtitles.nFontsReady(s, "/nonexistent/font.ttf", "Noto Sans");
            Subtitles.nScale(s, 1.5);
            Subtitles.nPlace(s, 0, 0, 640, 360, 640, 360);
            assertTrue(Subtitles.nOpenTrack(s, d, 3, 0, 0));
            byte[] text = "Hello".getBytes(StandardCharsets.UTF_8);
            ByteBuffer packet = ByteBuffer.allocateDirect(text.length).put(0, text);
            Subtitles.nFeed(s, packet, text.length, 1_000_000, 2_000_000);
            Bitmap bitmap = new Bitmap(640, 360);
            int[] bounds = new int[4];
            assertEquals(1, Subtitles.nRender(s, 1500, bitmap, bounds));
            assertTrue(bounds[0] < bounds[2] && bounds[1] < bounds[3]);
            Subtitles.nFlush(s);
            assertEquals(2, Subtitles.nRender(s, 1500, bitmap, bounds));
            Subtitles.nCloseTrack(s);
            assertTrue(Subtitles.nOpenTrack(s, d, 4, 720, 576));
            assertFalse(Subtitles.nOpenTrack(s, d, 99, 720, 576));
            Subtitles.nFontsReady(s, font, "Noto Sans");
        } finally {
            Subtitles.nClose(s);
            Demuxer.nClose(d);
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
