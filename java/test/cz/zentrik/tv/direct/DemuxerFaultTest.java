package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.host.HostLog;
import cz.zentrik.tv.tool.HostSource;
import java.nio.ByteBuffer;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Reading and seeking when the host, the file or the caller misbehaves. */
class DemuxerFaultTest {
    private static final int BIG = 1 << 20;

    private static int readOne(long h, ByteBuffer buf, long[] info) {
        return Demuxer.nRead(h, buf, buf.capacity(), info);
    }

    @Test
    void neverWritesPastTheRealBufferWhateverCapacityIsClaimed() {
        long h = Media.open(Media.source("raw300k.mkv"), "raw300k.mkv");
        try {
            ByteBuffer small = ByteBuffer.allocateDirect(1024);
            long[] info = new long[5];
            assertEquals(-300000, Demuxer.nRead(h, small, Integer.MAX_VALUE, info));
            for (int i = 0; i < 1024; i++) assertEquals(0, small.get(i));
            ByteBuffer big = ByteBuffer.allocateDirect(300000);
            assertEquals(300000, readOne(h, big, info));
            assertEquals(0, info[0]);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void bufferWithoutAnAddressIsAnError() {
        long h = Media.open(Media.source("h264.mkv"), "h264.mkv");
        try {
            assertEquals(-1, Demuxer.nRead(h, ByteBuffer.allocate(BIG), BIG, new long[5]));
            assertTrue(Demuxer.nError(h).startsWith("read: "), Demuxer.nError(h));
            // Nothing was lost: the first packet still comes.
            assertTrue(readOne(h, ByteBuffer.allocateDirect(BIG), new long[5]) > 0);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void failingHostReadMidStreamIsReportedAndASeekRecovers() {
        HostSource src = Media.source("h264.ts");
        src.maxChunk = 4096;
        long h = Media.open(src, "h264.ts");
        try {
            ByteBuffer buf = ByteBuffer.allocateDirect(BIG);
            long[] info = new long[5];
            src.failFromCall = src.readCalls + 1;
            int r;
            int packets = 0;
            while ((r = readOne(h, buf, info)) > 0) packets++;
            assertEquals(-1, r, "after " + packets + " packets");
            assertTrue(Demuxer.nError(h).startsWith("read: "), Demuxer.nError(h));
            src.failFromCall = 0;
            assertEquals(0, Demuxer.nSeek(h, 0, -1));
            assertTrue(readOne(h, buf, info) > 0, Demuxer.nError(h));
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void truncatedFileReadsWhatIsThereThenEnds() throws Exception {
        byte[] cut = Media.truncated("h264.ts", 60000);
        long h = Media.open(new HostSource(cut), "cut.ts");
        try {
            ByteBuffer buf = ByteBuffer.allocateDirect(BIG);
            long[] info = new long[5];
            int r;
            int packets = 0;
            while ((r = readOne(h, buf, info)) > 0) packets++;
            assertEquals(0, r);
            assertTrue(packets > 0);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void abortFromAnotherThreadEndsReadingAndSeeking() throws Exception {
        HostSource src = Media.source("h264.ts");
        src.maxChunk = 188;
        long h = Media.open(src, "h264.ts");
        try {
            src.readDelayMillis = 2;
            ByteBuffer buf = ByteBuffer.allocateDirect(BIG);
            CompletableFuture<Integer> reading = CompletableFuture.supplyAsync(() -> {
                long[] info = new long[5];
                int r;
                while ((r = readOne(h, buf, info)) > 0) {}
                return r;
            });
            Thread.sleep(50);
            Demuxer.nAbort(h);
            int r = reading.get(30, TimeUnit.SECONDS);
            assertTrue(r <= 0, "result " + r);
            assertEquals(-1, Demuxer.nSeek(h, 1_000_000, -1));
            assertTrue(Demuxer.nError(h).startsWith("seek: "), Demuxer.nError(h));
            // What FFmpeg had buffered may still come out, but the host is
            // never asked for another byte.
            int calls = src.readCalls;
            long[] info = new long[5];
            while (readOne(h, buf, info) > 0) {}
            assertEquals(calls, src.readCalls);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void indexesOutOfRangeAreRefusedNotFollowed() {
        long h = Media.open(Media.source("h264.mkv"), "h264.mkv");
        try {
            for (int bad : new int[] {-1, 2, 1000, Integer.MIN_VALUE}) {
                assertNull(Demuxer.nExtradata(h, bad));
                Demuxer.nSelect(h, bad, false);
            }
            HostLog.take();
            assertEquals(-1, Demuxer.nSeek(h, 0, 2));
            assertEquals("seek: Invalid argument", Demuxer.nError(h));
            assertEquals(List.of(new HostLog.Entry(HostLog.INFO, "ZentrikTV.Native", "seek 0 ms: -22, index -1 entries"),
                                 new HostLog.Entry(HostLog.WARN, "ZentrikTV.Native", "seek: Invalid argument")),
                    HostLog.take());
            // Both streams are still selected and deliver.
            assertTrue(readOne(h, ByteBuffer.allocateDirect(BIG), new long[5]) > 0);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @ParameterizedTest
    @CsvSource({"-1999, -1", "1999, 1", "2000000, 2000", "-50000000, -50000", "999000000, 999000"})
    void everySeekLogsOneInfoLineInMilliseconds(long timeUs, long loggedMs) {
        long h = Media.open(Media.source("h264.mkv"), "h264.mkv");
        try {
            HostLog.take();
            int r = Demuxer.nSeek(h, timeUs, -1);
            List<HostLog.Entry> mine =
                    HostLog.take().stream().filter(e -> e.tag().equals("ZentrikTV.Native")).toList();
            assertEquals(HostLog.INFO, mine.get(0).priority());
            assertEquals("seek " + loggedMs + " ms: " + (r == 0 ? "0" : mine.get(0).text().split(" ")[3].replace(",", ""))
                    + ", index -1 entries", mine.get(0).text());
            assertEquals(r == 0 ? 1 : 2, mine.size());
            // Wherever the seek went, reading goes on or ends cleanly.
            int got = readOne(h, ByteBuffer.allocateDirect(BIG), new long[5]);
            assertTrue(got >= 0, Demuxer.nError(h));
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void seekLogsTheStreamsIndexSize() {
        long h = Media.open(Media.source("h264.mkv"), "h264.mkv");
        try {
            HostLog.take();
            assertEquals(0, Demuxer.nSeek(h, 2_000_000, 0));
            String line = HostLog.take().get(0).text();
            assertTrue(line.matches("seek 2000 ms: \\d+, index [1-9]\\d* entries"), line);
        } finally {
            Demuxer.nClose(h);
        }
    }

    @Test
    void methodsOnAnInstanceThatNeverOpenedFail() {
        long h = Demuxer.nCreate(Media.source("h264.mkv"));
        try {
            assertNull(Demuxer.nDescribe(h));
            assertNull(Demuxer.nExtradata(h, 0));
            Demuxer.nSelect(h, 0, false);
            assertEquals(-1, Demuxer.nRead(h, ByteBuffer.allocateDirect(16), 16, new long[5]));
            assertEquals(-1, Demuxer.nSeek(h, 0, -1));
            assertTrue(Demuxer.nError(h).startsWith("seek: "));
        } finally {
            Demuxer.nClose(h);
        }
    }
}
