package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Packets from Demuxer.nRead against ffprobe's reading of the same files. */
class DemuxerReadTest {
    /** The bitstream filter a stream's packets pass through. */
    enum Filter {
        NONE, H264, HEVC, MPEG4
    }

    /** The filter that a stream with these codec parameters gets: avcC/hvcC records and every MPEG-4 part 2. */
    static Filter filterOf(Probe.Stream s) {
        byte[] x = s.extradata();
        return switch (s.codec()) {
            case "mpeg4" -> Filter.MPEG4;
            case "h264" -> x.length >= 1 && x[0] == 1 ? Filter.H264 : Filter.NONE;
            case "hevc" -> x.length >= 4 && !(x[0] == 0 && x[1] == 0 && (x[2] == 0 || x[2] == 1)) ? Filter.HEVC
                    : Filter.NONE;
            default -> Filter.NONE;
        };
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "h264.mp4, H264", // avcC
        "rotate.mp4, H264",
        "h264.mkv, H264",
        "h264-start.mkv, H264",
        "subs.mkv, H264", // with ASS, SubRip and DVD subtitle packets
        "h264.ts, NONE", // start codes
        "late.ts, NONE",
        "hevc.mkv, HEVC", // hvcC, with 5.1 AC-3
        "hevc.ts, NONE", // start codes in packets and extradata
        "hevc-short.mkv, NONE", // 3 bytes of extradata beginning with 1
        "mpeg4.avi, MPEG4", // unpacked already: the filter changes nothing
        "raw300k.mkv, NONE",
    })
    void everyStreamMatchesFfprobe(String file, Filter videoFilter) {
        Probe probe = Probe.of(file);
        assertEquals(videoFilter, filterOf(probe.streams.get(0)), "the corpus file's video stream");
        long h = Media.open(Media.source(file), file);
        try {
            List<Probe.Packet> got = Reads.readAll(h);
            for (Probe.Stream s : probe.streams) {
                List<Probe.Packet> want = probe.packetsOf(s.index());
                List<Probe.Packet> have = Reads.ofStream(got, s.index());
                assertEquals(want.size(), have.size(), file + " stream " + s.index() + " packet count");
                for (int i = 0; i < want.size(); i++) {
                    comparePacket(probe, s, want.get(i), have.get(i), file + " stream " + s.index() + " packet " + i);
                }
                compareExtradata(s, Demuxer.nExtradata(h, s.index()), file + " stream " + s.index());
            }
            assertEquals(probe.packets.size(), got.size(), file + ": packets of streams ffprobe does not list");
        } finally {
            Demuxer.nClose(h);
        }
    }

    static void comparePacket(Probe probe, Probe.Stream s, Probe.Packet want, Probe.Packet have, String where) {
        int i = s.index();
        assertEquals(probe.micros(i, want.pts()), have.pts(), where + " pts");
        assertEquals(probe.micros(i, want.dts()), have.dts(), where + " dts");
        // ffprobe prints a duration of 0 as N/A.
        long duration = want.duration() == Probe.NOPTS ? 0 : probe.microsDuration(i, want.duration());
        assertEquals(duration, have.duration(), where + " duration");
        assertEquals(want.key(), have.key(), where + " key flag");
        switch (filterOf(s)) {
            case NONE, MPEG4 -> assertArrayEquals(want.data(), have.data(), where + " bytes");
            case H264, HEVC -> compareAnnexB(s, want.data(), have.data(), where);
        }
    }

    /**
     * A converted packet carries the container's NAL units behind start codes. The filter may put the
     * configuration record's units (parameter sets, and for HEVC also its SEI) in front, and must do so before
     * every IDR/IRAP picture so that decoding can start there.
     */
    static void compareAnnexB(Probe.Stream s, byte[] stored, byte[] delivered, String where) {
        boolean hevc = s.codec().equals("hevc");
        byte[] x = s.extradata();
        int lengthSize = (hevc ? x[21] & 3 : x[4] & 3) + 1;
        assertTrue(delivered.length > 4 && delivered[0] == 0 && delivered[1] == 0
                && (delivered[2] == 1 || delivered[2] == 0 && delivered[3] == 1), where + " starts with a start code");
        Set<Integer> parameterSets = hevc ? Set.of(32, 33, 34) : Set.of(7, 8);
        List<byte[]> record = hevc ? Reads.hvcC(x) : Reads.avcC(x);
        List<String> want = new ArrayList<>(), have = new ArrayList<>();
        Set<Integer> deliveredSets = new HashSet<>();
        boolean random = false;
        for (byte[] nal : Reads.lengthPrefixed(stored, lengthSize)) {
            int type = hevc ? Reads.hevcType(nal) : Reads.h264Type(nal);
            random |= hevc ? type >= 16 && type <= 21 : type == 5;
            if (!parameterSets.contains(type) && !inRecord(record, nal)) want.add(nalName(type, nal));
        }
        for (byte[] nal : Reads.annexB(delivered)) {
            int type = hevc ? Reads.hevcType(nal) : Reads.h264Type(nal);
            if (parameterSets.contains(type)) deliveredSets.add(type);
            else if (!inRecord(record, nal)) have.add(nalName(type, nal));
        }
        assertEquals(want, have, where + " NAL units");
        if (random) assertEquals(parameterSets, deliveredSets, where + " parameter sets before a random access point");
    }

    private static boolean inRecord(List<byte[]> record, byte[] nal) {
        for (byte[] r : record) if (r.length == nal.length && Arrays.equals(r, nal)) return true;
        return false;
    }

    private static String nalName(int type, byte[] nal) {
        return String.format("type %d, %d bytes, crc %08x", type, nal.length, Reads.crc(nal));
    }

    /** Filtered H.264/HEVC streams give the record's parameter sets behind start codes; others their own bytes. */
    static void compareExtradata(Probe.Stream s, byte[] got, String where) {
        switch (filterOf(s)) {
            case H264, HEVC -> {
                assertNotNull(got, where + " extradata");
                assertTrue(got[0] == 0 && got[1] == 0, where + " extradata begins with a start code");
                List<byte[]> sets = filterOf(s) == Filter.H264 ? Reads.avcC(s.extradata()) : Reads.hvcC(s.extradata());
                assertEquals(sets.stream().map(n -> nalName(0, n)).toList(),
                        Reads.annexB(got).stream().map(n -> nalName(0, n)).toList(), where + " extradata NAL units");
            }
            default -> {
                if (s.extradata().length == 0) assertNull(got, where + " extradata");
                else assertArrayEquals(s.extradata(), got, where + " extradata");
            }
        }
    }

    @Test
    void packedBFramesComeOutAsTheUnpackedFrames() {
        Probe packed = Probe.of("mpeg4-packed.avi");
        Probe plain = Probe.of("mpeg4.avi");
        assertEquals(plain.packets.size(), packed.packets.size());
        int differing = 0;
        for (int i = 0; i < plain.packets.size(); i++)
            if (!Arrays.equals(plain.packets.get(i).data(), packed.packets.get(i).data())) differing++;
        assertTrue(differing > plain.packets.size() / 2, "the corpus file really is packed");

        long h = Media.open(Media.source("mpeg4-packed.avi"), "mpeg4-packed.avi");
        try {
            List<Probe.Packet> got = Reads.readAll(h);
            assertEquals(packed.packets.size(), got.size());
            for (int i = 0; i < got.size(); i++) {
                Probe.Packet want = packed.packets.get(i), have = got.get(i);
                String where = "packet " + i;
                // Each output packet keeps the timing of the chunk it came out of.
                assertEquals(packed.micros(0, want.pts()), have.pts(), where + " pts");
                assertEquals(packed.micros(0, want.dts()), have.dts(), where + " dts");
                assertEquals(want.key(), have.key(), where + " key flag");
                assertArrayEquals(plain.packets.get(i).data(), have.data(), where + " bytes");
            }
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void startTimeIsSubtractedExceptFromMatroska() {
        Probe ts = Probe.of("h264.ts");
        // The muxer starts at 1.4 s; AAC priming puts the first packets a little later.
        assertTrue(ts.startTime >= 1_400_000 && ts.startTime < 1_500_000, "the TS start time " + ts.startTime);
        Probe.Packet first = firstOfStream("h264.ts", 0);
        assertTrue(first.pts() >= 0 && first.pts() < 200_000, "first video pts near 0: " + Reads.show(first));

        Probe mkv = Probe.of("h264-start.mkv");
        assertTrue(mkv.startTime > 1_000_000, "a Matroska file that starts late: " + mkv.startTime);
        first = firstOfStream("h264-start.mkv", 0);
        Probe.Stream v = mkv.streams.get(0);
        long raw = Probe.rescale(mkv.packetsOf(0).get(0).pts(), v.tbNum() * 1_000_000, v.tbDen());
        assertEquals(raw, first.pts(), "Matroska times unchanged");
        assertTrue(first.pts() >= mkv.startTime);
    }

    private static Probe.Packet firstOfStream(String file, int stream) {
        long h = Media.open(Media.source(file), file);
        try {
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            for (Probe.Packet p; (p = Reads.next(h, buffer)) != null; ) if (p.stream() == stream) return p;
            throw new AssertionError("no packet of stream " + stream);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void aStreamAddedAfterTheOpenHasNoSlotUntilItAppears() {
        // ffprobe, opening with the same analysis limits, lists the video stream only.
        assertEquals(1, Probe.of("late.ts").streams.size());
        long h = Media.open(Media.source("late.ts"), "late.ts");
        try {
            Demuxer.nSelect(h, 1, true); // no such slot yet: ignored
            assertNull(Demuxer.nExtradata(h, 1));
            List<Probe.Packet> got = Reads.readAll(h);
            assertEquals(Probe.of("late.ts").packets.size(), got.size());
            assertTrue(got.stream().allMatch(p -> p.stream() == 0), "late stream stays unselected");
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void aStreamAddedAfterTheOpenIsDroppedUntilSelected() {
        Probe late = Probe.of("late.ts");
        Probe part = Probe.of("late-part2.ts");
        int audio = 1;
        assertEquals("audio", part.streams.get(audio).type());
        List<Probe.Packet> audioWant = part.packetsOf(audio);
        Probe.Stream a = part.streams.get(audio);
        long firstAudio = Probe.rescale(audioWant.get(0).pts(), a.tbNum() * 1_000_000, a.tbDen()) - late.subtracted();

        long h = Media.open(Media.source("late.ts"), "late.ts");
        try {
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            // Read well past the audio stream's first packets without selecting it.
            for (Probe.Packet p; ; ) {
                p = Reads.next(h, buffer);
                assertNotNull(p, "end before the audio stream");
                assertEquals(0, p.stream(), "unselected late stream delivered: " + Reads.show(p));
                if (p.dts() > firstAudio + 500_000) break;
            }
            Demuxer.nSelect(h, audio, true);
            List<Probe.Packet> got = Reads.ofStream(Reads.readAll(h), audio);
            assertFalse(got.isEmpty(), "selected late stream delivers");
            assertTrue(got.size() < audioWant.size(), "packets before the selection were dropped");
            // What is delivered is the rest of the audio stream, unchanged. A stream that FFmpeg adds while
            // reading gets no timestamps interpolated for the frames after the first of each PES packet, so
            // only the times that arrive are compared.
            int skip = audioWant.size() - got.size(), timed = 0;
            for (int i = 0; i < got.size(); i++) {
                Probe.Packet want = audioWant.get(skip + i), have = got.get(i);
                assertArrayEquals(want.data(), have.data(), "audio packet " + (skip + i));
                if (have.pts() != Probe.NOPTS) {
                    timed++;
                    assertEquals(Probe.rescale(want.pts(), a.tbNum() * 1_000_000, a.tbDen()) - late.subtracted(),
                            have.pts(), "audio packet " + (skip + i) + " pts");
                }
            }
            assertTrue(timed > 0, "some late audio packets carry times");
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void withEveryStreamDeselectedReadingRunsToTheEnd() {
        long h = Media.open(Media.source("subs.mkv"), "subs.mkv");
        try {
            for (int i = 0; i < Probe.of("subs.mkv").streams.size(); i++) Demuxer.nSelect(h, i, false);
            long[] info = {-7, -7, -7, -7, -7};
            assertEquals(0, Demuxer.nRead(h, ByteBuffer.allocateDirect(1 << 20), 1 << 20, info));
            assertArrayEquals(new long[] {-7, -7, -7, -7, -7}, info, "nothing written at the end");
            assertEquals(0, Demuxer.nRead(h, ByteBuffer.allocateDirect(16), 16, info), "still at the end");
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void aPacketTooLargeIsAnnouncedUntilABufferFitsIt() {
        byte[] want = Probe.of("raw300k.mkv").packets.get(0).data();
        assertEquals(300_000, want.length);
        long h = Media.open(Media.source("raw300k.mkv"), "raw300k.mkv");
        try {
            ByteBuffer small = ByteBuffer.allocateDirect(262_144);
            for (int i = 0; i < small.capacity(); i++) small.put(i, (byte) 0x5a);
            long[] info = {-7, -7, -7, -7, -7};
            for (int attempt = 0; attempt < 2; attempt++) {
                assertEquals(-300_000, Demuxer.nRead(h, small, small.capacity(), info));
                assertArrayEquals(new long[] {-7, -7, -7, -7, -7}, info);
                for (int i = 0; i < small.capacity(); i++) assertEquals(0x5a, small.get(i), "byte " + i + " written");
            }
            ByteBuffer fits = ByteBuffer.allocateDirect(300_000);
            assertEquals(300_000, Demuxer.nRead(h, fits, 300_000, info));
            byte[] got = new byte[300_000];
            fits.get(0, got);
            assertArrayEquals(want, got);
            assertEquals(0, info[0]);
            assertEquals(0, info[1], "first frame");
            assertEquals(1, info[4]);
            // The next frame is a new packet, again too large.
            assertEquals(-300_000, Demuxer.nRead(h, small, small.capacity(), info));
        } finally {
            Demuxer.nClose(h);
        }
    }
}
