package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Seeking checked against a straight read of the same file: after a seek, each stream must continue with a run
 * of the packets the straight read gave (same times, flags and bytes), and the video stream must start that run
 * with the last key frame at or before the target (or with its first packet, when the target lies before it).
 *
 * <p>MPEG-TS has no index: FFmpeg seeks it by a binary search over the timestamps of every PES packet, key frame
 * or not, so there the run may begin with any frame; the time bound still holds.
 */
class DemuxerSeekTest {
    private static final long[] TARGETS = {0, 1_300_000, 2_500_000, 3_900_000, 1_000_000};
    private static final int AFTER = 48;

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"h264.mp4", "h264.mkv", "h264.ts", "hevc.mkv", "hevc.ts", "mpeg4-packed.avi", "subs.mkv"})
    void readingResumesFromAKeyFrameAtOrBeforeTheTarget(String file) {
        long h = Media.open(Media.source(file), file);
        try {
            List<Probe.Packet> straight = Reads.readAll(h);
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            for (long target : TARGETS) {
                for (int stream : new int[] {0, -1}) {
                    String where = file + " seek to " + target + " by stream " + stream;
                    assertEquals(0, Demuxer.nSeek(h, target, stream), where + ": " + Demuxer.nError(h));
                    checkResume(straight, readSome(h, buffer, AFTER), 0, target, where);
                }
            }
        } finally {
            Demuxer.nClose(h);
        }
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"h264.mkv", "h264.ts", "mpeg4-packed.avi"})
    void aSeekAfterTheEndMakesReadingDeliverAgain(String file) {
        long h = Media.open(Media.source(file), file);
        try {
            List<Probe.Packet> straight = Reads.readAll(h);
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            assertEquals(0, Demuxer.nRead(h, buffer, buffer.capacity(), new long[5]), "still at the end");
            assertEquals(0, Demuxer.nSeek(h, 1_000_000, -1), Demuxer.nError(h));
            checkResume(straight, readSome(h, buffer, AFTER), 0, 1_000_000, file);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"h264.mkv", "hevc.mkv", "h264.ts"})
    void aSeekDropsThePacketHeldForALargerBuffer(String file) {
        long h = Media.open(Media.source(file), file);
        try {
            List<Probe.Packet> straight = Reads.readAll(h);
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            assertEquals(0, Demuxer.nSeek(h, 2_000_000, 0));
            Probe.Packet afterSeek = Reads.next(h, buffer);

            assertEquals(0, Demuxer.nSeek(h, 0, -1));
            int held = Demuxer.nRead(h, buffer, 1, new long[5]);
            assertTrue(held < -1, "first packet held: " + held);
            assertEquals(0, Demuxer.nSeek(h, 2_000_000, 0));
            Probe.Packet next = Reads.next(h, buffer);
            assertNotNull(next);
            assertEquals(Reads.show(afterSeek), Reads.show(next), "the packet at the new position, not the held one");
            assertFalse(same(straight.get(0), next), "not the first packet of the file");
        } finally {
            Demuxer.nClose(h);
        }
    }

    private static List<Probe.Packet> readSome(long h, ByteBuffer buffer, int n) {
        List<Probe.Packet> out = new ArrayList<>();
        for (Probe.Packet p; out.size() < n && (p = Reads.next(h, buffer)) != null; ) out.add(p);
        return out;
    }

    private static void checkResume(List<Probe.Packet> straight, List<Probe.Packet> after, int video, long target,
            String where) {
        List<Probe.Packet> v = Reads.ofStream(after, video);
        assertFalse(v.isEmpty(), where + ": no video after the seek");
        Probe.Packet first = v.get(0);
        if (!where.contains(".ts")) assertTrue(first.key(), where + ": video resumes with " + Reads.show(first));
        long t = first.dts() != Probe.NOPTS ? first.dts() : first.pts();
        assertTrue(t <= target || same(first, Reads.ofStream(straight, video).get(0)),
                where + ": video resumes after the target with " + Reads.show(first));
        // Nor too early: no later key frame (in MPEG-TS no later frame at all) lies wholly before the target.
        List<Probe.Packet> all = Reads.ofStream(straight, video);
        int at = runAt(all, v);
        boolean ts = where.contains(".ts");
        for (int j = at + 1; at >= 0 && j < all.size(); j++) {
            Probe.Packet p = all.get(j);
            assertFalse((p.key() || ts) && Math.max(p.pts(), p.dts()) <= target,
                    where + ": resumed at " + Reads.show(first) + " though " + Reads.show(p) + " is nearer");
        }
        for (int s : after.stream().map(Probe.Packet::stream).distinct().toList()) {
            List<Probe.Packet> got = Reads.ofStream(after, s);
            assertTrue(runAt(Reads.ofStream(straight, s), got) >= 0, where + ": stream " + s + " after the seek is no run of the straight read:\n"
                    + got.stream().limit(6).map(Reads::show).collect(Collectors.joining("\n")));
        }
    }

    /** Where `run` occurs in `all` as consecutive packets, or -1. */
    private static int runAt(List<Probe.Packet> all, List<Probe.Packet> run) {
        for (int j = 0; j + run.size() <= all.size(); j++) {
            boolean match = true;
            for (int k = 0; k < run.size() && match; k++) match = same(all.get(j + k), run.get(k));
            if (match) return j;
        }
        return -1;
    }

    /**
     * Matroska stores no decoding times: FFmpeg infers them from the presentation times through a reorder window
     * that starts empty after a seek, so the first few packets have none. Missing ones are not compared.
     */
    private static boolean same(Probe.Packet a, Probe.Packet b) {
        boolean dts = a.dts() == b.dts() || a.dts() == Probe.NOPTS || b.dts() == Probe.NOPTS;
        return a.stream() == b.stream() && a.pts() == b.pts() && dts && a.duration() == b.duration()
                && a.key() == b.key() && Arrays.equals(a.data(), b.data());
    }
}
