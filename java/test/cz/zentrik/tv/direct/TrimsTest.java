package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/**
 * The trims as a host carries them: nRead's longer packet information array, and the values handed back with
 * the packet to nDecodeTrimmed and nSendTrimmed. What the cut sound and pictures are, is compared with
 * FFmpeg's own decode in the C++ tests.
 */
class TrimsTest {
    static final long UNTOUCHED = 0x5a5a5a5a5a5aL;

    /** The first packet's information array, read into an array of {@code length} elements. */
    static long[] firstInfo(String file, int length) {
        long h = Media.open(Media.source(file), file);
        try {
            ByteBuffer buffer = ByteBuffer.allocateDirect(1 << 20);
            long[] info = new long[length];
            Arrays.fill(info, UNTOUCHED);
            assertTrue(Demuxer.nRead(h, buffer, buffer.capacity(), info) > 0);
            return info;
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void theArrayTakesAsManyTrimsAsItHasRoomFor() {
        // trims-aac.mp4's first packet lies before its edit list and skips the 1024 samples of priming.
        long[] five = firstInfo("trims-aac.mp4", 5);
        long[] nine = firstInfo("trims-aac.mp4", 9);
        assertArrayEquals(five, Arrays.copyOf(nine, 5), "the first five are as ever");
        assertArrayEquals(new long[] {1, 1024, 0, UNTOUCHED}, Arrays.copyOfRange(nine, 5, 9));
        assertArrayEquals(new long[] {1}, Arrays.copyOfRange(firstInfo("trims-aac.mp4", 6), 5, 6));
        assertArrayEquals(new long[] {1, 1024}, Arrays.copyOfRange(firstInfo("trims-aac.mp4", 7), 5, 7));
        // A packet without trims says so.
        assertArrayEquals(new long[] {0, 0, 0}, Arrays.copyOfRange(firstInfo("trims-aac.mkv", 8), 5, 8));
    }

    /** The sound of a file's first stream, packet after packet, with its trims or without. */
    static byte[] sound(String file, boolean trims) {
        long demuxer = Media.open(Media.source(file), file);
        long codec = AudioCodec.nOpen(demuxer, 0, false, false);
        assertNotEquals(0, codec);
        ByteBuffer packet = ByteBuffer.allocateDirect(1 << 20);
        ByteBuffer pcm = ByteBuffer.allocateDirect(1 << 20);
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        long[] info = new long[8];
        int[] format = new int[2];
        try {
            for (int n; (n = Demuxer.nRead(demuxer, packet, packet.capacity(), info)) > 0; ) {
                if (info[0] != 0) continue;
                int got = trims
                        ? AudioCodec.nDecodeTrimmed(codec, packet, n, format, info[5] != 0, info[6], info[7])
                        : AudioCodec.nDecode(codec, packet, n, format);
                assertTrue(got >= 0);
                AudioCodec.nCopy(codec, pcm, got);
                byte[] bytes = new byte[got];
                pcm.get(0, bytes);
                out.writeBytes(bytes);
            }
        } finally {
            AudioCodec.nClose(codec);
            Demuxer.nClose(demuxer);
        }
        return out.toByteArray();
    }

    @Test
    void theSoundLosesWhatTheFileSaysToCut() {
        // 44100 samples of stereo 16-bit: the LAME tag's delay and padding cut, and 40 packets of 1152
        // without.
        assertEquals(44100 * 4, sound("trims-lame.mp3", true).length);
        assertEquals(40 * 1152 * 4, sound("trims-lame.mp3", false).length);
    }

    @Test
    void aDiscardedPictureIsDecodedButNotHandedOut() {
        long demuxer = Media.open(Media.source("trims-edit.mp4"), "trims-edit.mp4");
        long codec = VideoCodec.nOpen(demuxer, 0);
        assertNotEquals(0, codec);
        ByteBuffer packet = ByteBuffer.allocateDirect(1 << 20);
        long[] info = new long[8];
        long[] meta = new long[4];
        int packets = 0;
        int discarded = 0;
        int pictures = 0;
        try {
            for (int n; (n = Demuxer.nRead(demuxer, packet, packet.capacity(), info)) > 0; ) {
                if (info[0] != 0) continue;
                packets++;
                if (info[5] != 0) discarded++;
                int r;
                while ((r = VideoCodec.nSendTrimmed(codec, packet, n, info[1], false, info[5] != 0)) == 1) {
                    pictures += drain(codec, meta);
                }
                assertEquals(0, r);
                pictures += drain(codec, meta);
            }
            VideoCodec.nSendTrimmed(codec, packet, 0, 0, false, false);
            pictures += drain(codec, meta);
        } finally {
            VideoCodec.nClose(codec);
            Demuxer.nClose(demuxer);
        }
        assertTrue(discarded > 5, "packets marked discard: " + discarded);
        assertEquals(packets - discarded, pictures);
    }

    static int drain(long codec, long[] meta) {
        int n = 0;
        for (long f; (f = VideoCodec.nReceive(codec, meta)) != 0; n++) VideoCodec.nFree(f);
        return n;
    }
}
