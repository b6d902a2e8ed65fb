package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import cz.zentrik.tv.tool.HostSource;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Comparator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/** The Subtitles native methods at the JNI boundary: fonts from attachments, arguments the host gets wrong, and the bitmap. */
class SubtitlesNativeTest {
    static final String FONT = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    static final String FAMILY = "Noto Sans";
    // subs.mkv: 2 ASS, 3 SubRip, 4 DVD subtitles, 5 the NotoSans attachment.
    static final int SUBRIP = 3;
    static final int DVD = 4;
    static final int FONT_ATTACHMENT = 5;

    static ByteBuffer packet(String text) {
        byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
        ByteBuffer b = ByteBuffer.allocateDirect(bytes.length);
        b.put(bytes);
        return b;
    }

    /** An instance with an open SubRip track from subs.mkv; the demuxer is closed again. */
    static long subRipInstance(String defaultFont, boolean attachmentFont) {
        long h = Subtitles.nCreate(defaultFont, FAMILY);
        assertNotEquals(0, h);
        HostSource source = Media.source("subs.mkv");
        long d = Media.open(source, "subs.mkv");
        try {
            if (attachmentFont) Subtitles.nAddFont(h, "NotoSans-Regular.ttf", d, FONT_ATTACHMENT);
            Subtitles.nFontsReady(h, defaultFont, FAMILY);
            assertTrue(Subtitles.nOpenTrack(h, d, SUBRIP, 0, 0));
        } finally {
            Demuxer.nClose(d);
        }
        return h;
    }

    @Test
    void fontsComeFromTheAttachmentAndNeverFromTheSystem() {
        // No default font file: text shows only with the attachment's font,
        // which libass keeps after the demuxer is gone.
        for (boolean attached : new boolean[] {true, false}) {
            long h = subRipInstance("/nonexistent/font.ttf", attached);
            Subtitles.nFeed(h, packet("Hello"), 5, 1_000_000, 2_000_000);
            int[] bounds = new int[4];
            int result = Subtitles.nRender(h, 1500, new Bitmap(640, 360), bounds);
            if (attached) {
                assertEquals(1, result);
                assertTrue(bounds[0] < bounds[2] && bounds[1] < bounds[3], "drawn box");
            } else {
                assertEquals(2, result, "nothing to draw with");
            }
            Subtitles.nClose(h);
        }
    }

    @Test
    void systemFontsDrawWhatNoOtherFontCan() throws IOException {
        // No default font file and no attachment: nothing to draw with, until
        // a folder with a font is named.
        Path folder = Files.createTempDirectory("znt-fonts");
        Path cache = Files.createTempDirectory("znt-fonts-cache");
        try {
            Files.createSymbolicLink(folder.resolve("NotoSerif-Regular.ttf"),
                    Path.of("/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf"));
            long h = subRipInstance("/nonexistent/font.ttf", false);
            Subtitles.nFeed(h, packet("Hello"), 5, 1_000_000, 2_000_000);
            Bitmap bitmap = new Bitmap(640, 360);
            int[] bounds = new int[4];
            assertEquals(2, Subtitles.nRender(h, 1500, bitmap, bounds));
            assertEquals(-1, Subtitles.nSystemFonts(h, "relative/folder", cache.toString()));
            assertEquals(-1, Subtitles.nSystemFonts(h, folder.toString(), null));
            assertEquals(0, Subtitles.nSystemFonts(h, folder.resolve("missing").toString(), cache.toString()));
            assertEquals(0, Subtitles.nRender(h, 1500, bitmap, bounds));
            assertEquals(1, Subtitles.nSystemFonts(h, folder.toString(), cache.toString()));
            assertEquals(1, Subtitles.nRender(h, 1500, bitmap, bounds));
            assertTrue(bounds[0] < bounds[2] && bounds[1] < bounds[3], "drawn box");
            // Off again: nothing to draw with.
            assertEquals(0, Subtitles.nSystemFonts(h, null, null));
            assertEquals(2, Subtitles.nRender(h, 1500, bitmap, bounds));
            assertEquals(-1, Subtitles.nSystemFonts(0, folder.toString(), cache.toString()));
            Subtitles.nClose(h);
        } finally {
            for (Path root : new Path[] {folder, cache}) {
                try (Stream<Path> all = Files.walk(root)) {
                    for (Path p : all.sorted(Comparator.reverseOrder()).toList()) {
                        Files.delete(p);
                    }
                }
            }
        }
    }

    @Test
    void feedNeverReadsPastTheBuffer() {
        long h = subRipInstance(FONT, false);
        Bitmap bitmap = new Bitmap(320, 240);
        int[] bounds = new int[4];
        assertEquals(2, Subtitles.nRender(h, 1500, bitmap, bounds));
        // A size beyond the capacity, a negative one, a heap buffer, no buffer: dropped.
        Subtitles.nFeed(h, packet("abc"), 4096, 1_000_000, 2_000_000);
        Subtitles.nFeed(h, packet("abc"), -1, 1_000_000, 2_000_000);
        Subtitles.nFeed(h, ByteBuffer.wrap("abc".getBytes(StandardCharsets.UTF_8)), 3, 1_000_000, 2_000_000);
        Subtitles.nFeed(h, null, 3, 1_000_000, 2_000_000);
        assertEquals(0, Subtitles.nRender(h, 1500, bitmap, bounds));
        // The same bytes with their true size are taken.
        Subtitles.nFeed(h, packet("abc"), 3, 1_000_000, 2_000_000);
        assertEquals(1, Subtitles.nRender(h, 1500, bitmap, bounds));
        Subtitles.nClose(h);
    }

    @Test
    void nullStringsAndZeroHandles() {
        assertEquals(0, Subtitles.nCreate(null, FAMILY));
        assertEquals(0, Subtitles.nCreate(FONT, null));
        Bitmap bitmap = new Bitmap(16, 16);
        int[] bounds = {-7, -7, -7, -7};
        // Handle 0: nothing happens, the failure values come back.
        Subtitles.nClose(0);
        Subtitles.nAddFont(0, "x", 0, 0);
        Subtitles.nFontsReady(0, FONT, FAMILY);
        Subtitles.nScale(0, 2);
        Subtitles.nPlace(0, 0, 0, 1, 1, 1, 1);
        assertFalse(Subtitles.nOpenTrack(0, 0, 0, 0, 0));
        Subtitles.nCloseTrack(0);
        Subtitles.nFlush(0);
        Subtitles.nFeed(0, packet("abc"), 3, 0, 0);
        assertEquals(0, Subtitles.nRender(0, 0, bitmap, bounds));
        assertArrayEquals(new int[] {-7, -7, -7, -7}, bounds);

        long h = Subtitles.nCreate(FONT, FAMILY);
        HostSource source = Media.source("subs.mkv");
        long d = Media.open(source, "subs.mkv");
        Subtitles.nAddFont(h, null, d, FONT_ATTACHMENT);
        Subtitles.nAddFont(h, "x", 0, FONT_ATTACHMENT);
        Subtitles.nAddFont(h, "x", d, 99);
        Subtitles.nFontsReady(h, null, null);
        // A demuxer handle of 0 or a stream that does not exist: no track,
        // and the one open before is closed.
        assertTrue(Subtitles.nOpenTrack(h, d, DVD, 720, 576));
        assertEquals(2, Subtitles.nRender(h, 0, bitmap, bounds));
        assertEquals(0, Subtitles.nRender(h, 0, bitmap, bounds));
        assertFalse(Subtitles.nOpenTrack(h, d, 99, 720, 576));
        assertEquals(2, Subtitles.nRender(h, 0, bitmap, bounds));
        assertTrue(Subtitles.nOpenTrack(h, d, SUBRIP, 0, 0));
        assertFalse(Subtitles.nOpenTrack(h, 0, SUBRIP, 0, 0));
        Demuxer.nClose(d);
        Subtitles.nFeed(h, packet("gone"), 4, 0, 1_000_000);
        assertEquals(2, Subtitles.nRender(h, 500, bitmap, bounds));
        assertEquals(0, Subtitles.nRender(h, 500, bitmap, null));
        Subtitles.nClose(h);
    }

    @Test
    void bitmapStrideInfoAndLockFailures() {
        long h = subRipInstance(FONT, false);
        Subtitles.nFeed(h, packet("Wide rows"), 9, 0, 5_000_000);
        int stride = 200 * 4 + 36;
        Bitmap bitmap = new Bitmap(200, 100, stride);
        Arrays.fill(bitmap.pixels, (byte) 0x5A);
        int[] bounds = {-7, -7, -7, -7};

        // Failing info: result 0, bounds untouched, the change kept.
        bitmap.failInfo = true;
        assertEquals(0, Subtitles.nRender(h, 1000, bitmap, bounds));
        assertArrayEquals(new int[] {-7, -7, -7, -7}, bounds);
        bitmap.failInfo = false;

        // Failing lock: still 1 with an empty box, and the change is used up.
        bitmap.failLock = true;
        assertEquals(1, Subtitles.nRender(h, 1000, bitmap, bounds));
        assertArrayEquals(new int[4], bounds);
        assertEquals(0, bitmap.lockCount);
        bitmap.failLock = false;
        assertEquals(0, Subtitles.nRender(h, 1000, bitmap, bounds));

        // Drawn into rows wider than the picture: every byte is cleared first
        // (the spare ones too), content stays inside the box and the width.
        Subtitles.nScale(h, 1.0);
        assertEquals(1, Subtitles.nRender(h, 1000, bitmap, bounds));
        assertEquals(1, bitmap.lockCount);
        assertFalse(bitmap.locked);
        assertTrue(bounds[0] >= 0 && bounds[2] <= 200 && bounds[1] >= 0 && bounds[3] <= 100 && bounds[0] < bounds[2]);
        int inside = 0;
        for (int y = 0; y < 100; y++) {
            for (int x = 0; x < stride; x++) {
                byte v = bitmap.pixels[y * stride + x];
                int px = x / 4;
                boolean inBox = px >= bounds[0] && px < bounds[2] && y >= bounds[1] && y < bounds[3];
                if (!inBox) assertEquals(0, v, "byte " + x + " of row " + y);
                else if (v != 0) inside++;
            }
        }
        assertTrue(inside > 0);
        Subtitles.nClose(h);
    }
}
