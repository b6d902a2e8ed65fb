package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Closed captions as the host carries them: VideoCodec hands a received picture's caption data out, the host
 * feeds it to a caption track of Subtitles and composites it; arguments the host gets wrong.
 */
class CaptionsTest {
    static final String MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    static final String MONO_FAMILY = "DejaVu Sans Mono";

    /** One picture's caption data: its time and bytes. */
    record Picture(long timeUs, byte[] data) {}

    /** Decodes stream 0 with caption export on (or off), taking every picture's data; the services last. */
    static List<Picture> decode(String file, boolean on, int[] services) {
        List<Probe.Packet> packets = VideoCodecTest.videoPackets(file);
        long v = VideoCodecTest.openVideo(file);
        List<Picture> out = new ArrayList<>();
        ByteBuffer packet = ByteBuffer.allocateDirect(Reads.CAPACITY);
        ByteBuffer cc = ByteBuffer.allocateDirect(8192);
        try {
            if (on) VideoCodec.nCaptions(v, true);
            for (int i = 0; i <= packets.size(); i++) {
                for (;;) {
                    int r;
                    if (i < packets.size()) {
                        Probe.Packet p = packets.get(i);
                        packet.put(0, p.data());
                        r = VideoCodec.nSend(v, packet, p.data().length, p.pts(), false);
                    } else {
                        r = VideoCodec.nSend(v, packet, 0, 0, false);
                    }
                    take(v, cc, out);
                    if (r != 1) break;
                }
            }
            services[0] = VideoCodec.nCaptionServices(v);
        } finally {
            VideoCodec.nClose(v);
        }
        return out;
    }

    static void take(long v, ByteBuffer cc, List<Picture> out) {
        for (;;) {
            long[] meta = new long[4];
            long f = VideoCodec.nReceive(v, meta);
            if (f == 0) return;
            long[] info = {-1, -1};
            int n = VideoCodec.nCaptionData(v, f, cc, cc.capacity(), info);
            if (n > 0) {
                assertEquals(meta[0], info[0]);
                assertEquals(n, info[1]);
                byte[] data = new byte[n];
                cc.get(0, data);
                out.add(new Picture(info[0], data));
            } else {
                assertEquals(0, n);
                assertArrayEquals(new long[] {-1, -1}, info, "info untouched without data");
            }
            VideoCodec.nFree(f);
        }
    }

    /** Feeds every picture's data to the caption track through one buffer, which it returns. */
    static ByteBuffer feed(long subs, List<Picture> pictures) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(64);
        for (Picture p : pictures) {
            buffer.put(0, p.data());
            Subtitles.nFeedCaptions(subs, buffer, p.data().length, p.timeUs());
        }
        return buffer;
    }

    @Test
    void captionsOfTheStreamReachTheScreenOnlyWhenAskedFor() {
        int[] services = new int[1];
        assertTrue(decode("captions-h264.ts", false, services).isEmpty());
        assertEquals(0, services[0]);
        List<Picture> pictures = decode("captions-h264.ts", true, services);
        assertEquals(270, pictures.size());
        assertEquals(1 | 4, services[0], "CC1 and CC3");

        long subs = Subtitles.nCreate(SubtitlesNativeTest.FONT, SubtitlesNativeTest.FAMILY);
        assertNotEquals(0, subs);
        try {
            assertTrue(Subtitles.nOpenCaptions(subs, 1, MONO, MONO_FAMILY));
            ByteBuffer buffer = feed(subs, pictures);
            Bitmap bitmap = new Bitmap(640, 360);
            int[] bounds = new int[4];
            assertEquals(2, Subtitles.nRender(subs, 500, bitmap, bounds), "nothing before the pop-on caption");
            assertEquals(1, Subtitles.nRender(subs, 1500, bitmap, bounds));
            assertTrue(bounds[0] < bounds[2] && bounds[3] > 240, "rows 14 and 15");
            assertEquals(0, Subtitles.nRender(subs, 1500, bitmap, bounds));
            assertEquals(2, Subtitles.nRender(subs, 2600, bitmap, bounds));
            // A flush (after a seek) leaves nothing on screen.
            assertEquals(1, Subtitles.nRender(subs, 6400, bitmap, bounds));
            Subtitles.nFlush(subs);
            assertEquals(2, Subtitles.nRender(subs, 6400, bitmap, bounds));
            // A text track in its place takes no caption data.
            Subtitles.nCloseTrack(subs);
            buffer.put(0, pictures.get(30).data());
            Subtitles.nFeedCaptions(subs, buffer, pictures.get(30).data().length, pictures.get(30).timeUs());
            Subtitles.nRender(subs, 1500, bitmap, bounds);
            assertEquals(0, Subtitles.nRender(subs, 1500, bitmap, bounds));
        } finally {
            Subtitles.nClose(subs);
        }
    }

    @Test
    void aStreamWithOnlyCea708DataIsReportedAndShowsNothing() {
        int[] services = new int[1];
        List<Picture> pictures = decode("captions-708.ts", true, services);
        assertEquals(16, services[0]);
        long subs = Subtitles.nCreate(SubtitlesNativeTest.FONT, SubtitlesNativeTest.FAMILY);
        try {
            assertTrue(Subtitles.nOpenCaptions(subs, 1, null, null));
            feed(subs, pictures);
            int[] bounds = new int[4];
            for (long ms : new long[] {0, 1500, 4000, 8500})
                assertNotEquals(1, Subtitles.nRender(subs, ms, new Bitmap(320, 240), bounds));
        } finally {
            Subtitles.nClose(subs);
        }
    }

    @Test
    void argumentsTheHostGetsWrong() {
        long v = VideoCodecTest.openVideo("captions-mpeg2.ts");
        long subs = Subtitles.nCreate(SubtitlesNativeTest.FONT, SubtitlesNativeTest.FAMILY);
        try {
            VideoCodec.nCaptions(0, true);
            assertEquals(0, VideoCodec.nCaptionServices(0));
            VideoCodec.nCaptions(v, true);
            List<Probe.Packet> packets = VideoCodecTest.videoPackets("captions-mpeg2.ts");
            ByteBuffer packet = ByteBuffer.allocateDirect(Reads.CAPACITY);
            long frame = 0;
            long[] meta = new long[4];
            for (int i = 0; frame == 0; i++) {
                packet.put(0, packets.get(i).data());
                assertNotEquals(-1, VideoCodec.nSend(v, packet, packets.get(i).data().length, packets.get(i).pts(), false));
                frame = VideoCodec.nReceive(v, meta);
            }
            ByteBuffer cc = ByteBuffer.allocateDirect(16);
            long[] info = {-1, -1};
            assertEquals(0, VideoCodec.nCaptionData(0, frame, cc, 16, info));
            assertEquals(0, VideoCodec.nCaptionData(v, 0, cc, 16, info));
            assertEquals(0, VideoCodec.nCaptionData(v, frame, cc, 16, null));
            assertEquals(-1, VideoCodec.nCaptionData(v, frame, cc, 32, info), "capacity beyond the buffer");
            assertArrayEquals(new long[] {meta[0], 9}, info);
            assertEquals(-1, VideoCodec.nCaptionData(v, frame, ByteBuffer.allocate(16), 16, info), "not direct");
            assertEquals(-1, VideoCodec.nCaptionData(v, frame, cc, 8, info), "too small");
            assertEquals(0, VideoCodec.nCaptionData(v, frame, cc, 16, new long[1]), "no room for the time and count");
            assertEquals(9, VideoCodec.nCaptionData(v, frame, cc, 16, info), "still there to be handed out");
            assertEquals(0, VideoCodec.nCaptionData(v, frame, cc, 16, info), "handed out once");
            VideoCodec.nFree(frame);

            assertFalse(Subtitles.nOpenCaptions(0, 1, null, null));
            for (int channel : new int[] {0, 5, -1}) assertFalse(Subtitles.nOpenCaptions(subs, channel, null, null));
            assertFalse(Subtitles.nOpenCaptions(subs, 1, "/nonexistent/mono.ttf", MONO_FAMILY));
            assertFalse(Subtitles.nOpenCaptions(subs, 1, MONO, null), "a font without its family");
            assertTrue(Subtitles.nOpenCaptions(subs, 4, null, null));
            Subtitles.nFeedCaptions(0, cc, 9, 0);
            Subtitles.nFeedCaptions(subs, cc, 17, 0);
            Subtitles.nFeedCaptions(subs, null, 9, 0);
            Subtitles.nFeedCaptions(subs, ByteBuffer.allocate(9), 9, 0);
            Subtitles.nFeedCaptions(subs, cc, -1, 0);
            Subtitles.nFeedCaptions(subs, null, 0, Long.MIN_VALUE);
        } finally {
            Subtitles.nClose(subs);
            VideoCodec.nClose(v);
        }
    }
}
