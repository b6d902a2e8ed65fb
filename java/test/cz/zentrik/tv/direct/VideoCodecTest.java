package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.view.Surface;
import cz.zentrik.tv.host.HostLog;
import cz.zentrik.tv.tool.HostSource;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Consumer;
import org.junit.jupiter.api.Test;

/**
 * The VideoCodec methods as the host drives them: the send protocol, drain, flush, bad arguments, and the
 * binding of a Surface: the window asked for once per binding, the YV12 attempt and the RGBX fallback, the
 * geometry and the surface line.
 */
class VideoCodecTest {
    /** The video packets (stream 0) of a file. */
    static List<Probe.Packet> videoPackets(String file) {
        long d = Media.open(Media.source(file), file);
        try {
            return Reads.ofStream(Reads.readAll(d), 0);
        } finally {
            Demuxer.nClose(d);
        }
    }

    /** A decoder for stream 0 of a file, with the demuxer it came from already closed. */
    static long openVideo(String file) {
        long d = Media.open(Media.source(file), file);
        try {
            long v = VideoCodec.nOpen(d, 0);
            assertNotEquals(0, v, "nOpen " + file);
            return v;
        } finally {
            Demuxer.nClose(d);
        }
    }

    /** What came out of a decoder: the metadata of every picture, in order. */
    static final class Out {
        final List<long[]> frames = new ArrayList<>();

        /** Takes every picture that is ready. */
        void take(long v) {
            for (;;) {
                long[] meta = new long[4];
                long f = VideoCodec.nReceive(v, meta);
                if (f == 0) return;
                frames.add(meta);
                VideoCodec.nFree(f);
            }
        }
    }

    /** Sends one packet the way the host does: on 1, take output and send the same bytes again. */
    static int send(long v, ByteBuffer buffer, Probe.Packet p, Out out) {
        buffer.put(0, p.data());
        for (;;) {
            int r = VideoCodec.nSend(v, buffer, p.data().length, p.pts(), false);
            if (r != 1) return r;
            out.take(v);
        }
    }

    static Out decodeAll(long v, List<Probe.Packet> packets) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        Out out = new Out();
        for (Probe.Packet p : packets) {
            assertEquals(0, send(v, buffer, p, out), Reads.show(p));
            out.take(v);
        }
        assertEquals(0, VideoCodec.nSend(v, buffer, 0, 0, false), "drain");
        out.take(v);
        return out;
    }

    @Test
    void decodesEveryPictureAndLogsItsThreads() {
        List<Probe.Packet> packets = videoPackets("h264.mp4");
        HostLog.take();
        long v = openVideo("h264.mp4");
        assertTrue(HostLog.take().stream().anyMatch(e -> e.priority() == HostLog.INFO
                && e.tag().equals("ZentrikTV.Native") && e.text().matches("software picture: h264, \\d+ threads")));
        try {
            Out out = decodeAll(v, packets);
            assertEquals(packets.size(), out.frames.size());
            long last = Long.MIN_VALUE;
            for (long[] m : out.frames) {
                assertTrue(m[0] > last, "presentation times rise");
                last = m[0];
                assertArrayEquals(new long[] {320, 240, 1000000}, new long[] {m[1], m[2], m[3]});
            }
        } finally {
            VideoCodec.nClose(v);
        }
    }

    @Test
    void aDrainedDecoderTakesPacketsAgainOnlyAfterFlush() {
        List<Probe.Packet> packets = videoPackets("h264.mkv");
        long v = openVideo("h264.mkv");
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        try {
            Out out = new Out();
            for (Probe.Packet p : packets.subList(0, 10)) send(v, buffer, p, out);
            assertEquals(0, VideoCodec.nSend(v, buffer, -1, 0, false), "a negative size drains too");
            out.take(v);
            assertEquals(10, out.frames.size(), "the drain gives back every picture");
            // Drained: a real packet is answered 0 and not decoded.
            for (int i = 0; i < 3; i++) assertEquals(0, send(v, buffer, packets.get(0), out));
            out.take(v);
            assertEquals(10, out.frames.size());

            VideoCodec.nFlush(v);
            Out again = decodeAll(v, packets.subList(0, 10));
            assertEquals(10, again.frames.size(), "after a flush the decoder starts over");
        } finally {
            VideoCodec.nClose(v);
        }
    }

    @Test
    void aFullDecoderAnswersOneAndTakesTheSamePacketAfterOutputIsTaken() {
        List<Probe.Packet> packets = videoPackets("h264.mkv");
        long v = openVideo("h264.mkv");
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        try {
            Out out = new Out();
            int full = -1;
            for (int i = 0; i < packets.size() && full < 0; i++) {
                buffer.put(0, packets.get(i).data());
                int r = VideoCodec.nSend(v, buffer, packets.get(i).data().length, packets.get(i).pts(), false);
                if (r == 1) full = i;
                else assertEquals(0, r);
            }
            assertTrue(full >= 0, "a decoder that is never read fills up");
            out.take(v);
            assertTrue(out.frames.size() > 0);
            for (Probe.Packet p : packets.subList(full, packets.size())) assertEquals(0, send(v, buffer, p, out));
            assertEquals(0, VideoCodec.nSend(v, buffer, 0, 0, false));
            out.take(v);
            assertEquals(packets.size(), out.frames.size(), "no packet was lost by the answer 1");
        } finally {
            VideoCodec.nClose(v);
        }
    }

    @Test
    void sizesBeyondTheBufferAndBuffersWithoutAddressAreRefused() {
        List<Probe.Packet> packets = videoPackets("h264.mkv");
        byte[] key = packets.get(0).data();
        long v = openVideo("h264.mkv");
        try {
            ByteBuffer exact = ByteBuffer.allocateDirect(key.length);
            exact.put(0, key);
            assertEquals(-1, VideoCodec.nSend(v, exact, key.length + 1, 0, false), "one byte past the capacity");
            assertEquals(-1, VideoCodec.nSend(v, ByteBuffer.wrap(key), key.length, 0, false), "a heap buffer");
            assertEquals(-1, VideoCodec.nSend(v, null, key.length, 0, false));
            assertEquals(0, VideoCodec.nSend(v, exact, key.length, 0, false), "the whole buffer is fine");
            assertEquals(0, VideoCodec.nSend(v, null, 0, 0, false), "a drain needs no buffer");
            Out out = new Out();
            out.take(v);
            assertEquals(1, out.frames.size());
        } finally {
            VideoCodec.nClose(v);
        }
    }

    @Test
    void zeroHandlesAndANullSurfaceDoNothing() {
        long[] meta = {7, 7, 7, 7};
        assertEquals(0, VideoCodec.nOpen(0, 0));
        assertEquals(-1, VideoCodec.nSend(0, ByteBuffer.allocateDirect(16), 16, 0, false));
        assertEquals(0, VideoCodec.nReceive(0, meta));
        assertArrayEquals(new long[] {7, 7, 7, 7}, meta);
        VideoCodec.nFree(0);
        VideoCodec.nHurry(0, true);
        VideoCodec.nFlush(0);
        VideoCodec.nRelease(0);
        assertEquals(-1, VideoCodec.nDisplay(0, VideoCodec.DISPLAY_SDR));
        VideoCodec.nClose(0);
        Surface s = new Surface();
        assertEquals(0, VideoCodec.nRender(0, 0, s));

        long v = openVideo("h264.mkv");
        try {
            assertEquals(0, VideoCodec.nReceive(v, meta), "nothing decoded yet");
            assertArrayEquals(new long[] {7, 7, 7, 7}, meta, "the array is written only with a picture");
            ByteBuffer b = ByteBuffer.allocateDirect(Reads.CAPACITY);
            send(v, b, videoPackets("h264.mkv").get(0), new Out());
            VideoCodec.nSend(v, b, 0, 0, false);
            long f = VideoCodec.nReceive(v, meta);
            assertNotEquals(0, f);
            assertEquals(0, VideoCodec.nReceive(v, null), "no array: the picture stays unasked");
            assertEquals(0, VideoCodec.nRender(v, 0, s));
            assertEquals(0, VideoCodec.nRender(v, f, null));
            assertEquals(0, s.windows, "nothing asked of the platform");
            assertEquals(1, VideoCodec.nRender(v, f, s));
            assertEquals(0, VideoCodec.nRender(v, f, null), "a null surface leaves the binding alone");
            assertEquals(1, VideoCodec.nRender(v, f, s));
            assertEquals(1, s.windows);
            VideoCodec.nRelease(v);
            assertEquals(0, s.liveWindows, "nRelease gives the window back");
            VideoCodec.nRelease(v);
            assertEquals(1, VideoCodec.nRender(v, f, s), "the same surface binds anew");
            assertEquals(2, s.windows);
            assertEquals(1, s.liveWindows);
            VideoCodec.nFree(f);
        } finally {
            VideoCodec.nClose(v);
        }
        assertEquals(0, s.liveWindows, "nClose gives the window back");
    }

    /** nDeinterlace from the host: the three modes, a refused one, and field pictures through nReceive. */
    @Test
    void deinterlacingGivesFieldPicturesAndOffGivesTheFrames() {
        assertEquals(-1, VideoCodec.nDeinterlace(0, 2), "no decoder");
        List<Probe.Packet> packets = videoPackets("h264-tff.ts");
        long v = openVideo("h264-tff.ts");
        try {
            for (int mode : new int[] {-1, 3}) assertEquals(-1, VideoCodec.nDeinterlace(v, mode), "mode " + mode);
            assertEquals(0, VideoCodec.nDeinterlace(v, 2));
            Out fields = decodeAll(v, packets);
            assertEquals(2 * packets.size(), fields.frames.size(), "a picture per field");
            for (int i = 1; i < fields.frames.size(); i++) {
                assertEquals(20000, fields.frames.get(i)[0] - fields.frames.get(i - 1)[0], "half a frame apart");
            }
            VideoCodec.nFlush(v);
            assertEquals(0, VideoCodec.nDeinterlace(v, 1));
            assertEquals(packets.size(), decodeAll(v, packets).frames.size(), "a picture per frame");
            VideoCodec.nFlush(v);
            assertEquals(0, VideoCodec.nDeinterlace(v, 0));
            Out off = decodeAll(v, packets);
            assertEquals(packets.size(), off.frames.size());
            for (int i = 0; i < off.frames.size(); i++) {
                assertEquals(fields.frames.get(2 * i)[0], off.frames.get(i)[0], "each frame at its first field's time");
            }
        } finally {
            VideoCodec.nClose(v);
        }
    }

    /** Damaged packets in the first two seconds: answered 0 or -1, and the intact rest decodes whole. */
    @Test
    void damagedPacketsDoNotStopTheDecoding() {
        List<Probe.Packet> packets = videoPackets("h264.mkv");
        long v = openVideo("h264.mkv");
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        Random random = new Random(7);
        Out out = new Out();
        try {
            for (int i = 0; i < packets.size(); i++) {
                Probe.Packet p = packets.get(i);
                byte[] d = p.data().clone();
                if (p.pts() < 2_000_000) {
                    switch (i % 5) {
                        case 1 -> { // bytes flipped all over
                            for (int k = 5; k < d.length; k += 3) d[k] ^= (byte) random.nextInt(256);
                        }
                        case 2 -> d = Arrays.copyOf(d, Math.max(1, d.length / 3)); // cut short
                        case 3 -> random.nextBytes(d); // noise, no start code
                        default -> {}
                    }
                }
                int r = send(v, buffer, new Probe.Packet(p.stream(), p.pts(), p.dts(), p.duration(), p.key(), d), out);
                assertTrue(r == 0 || r == -1, "packet " + i + ": " + r);
                out.take(v);
            }
            assertEquals(0, VideoCodec.nSend(v, buffer, 0, 0, false));
            out.take(v);
            long intact = packets.stream().filter(p -> p.pts() >= 2_000_000).count();
            assertEquals(intact, out.frames.stream().filter(m -> m[0] >= 2_000_000).count(),
                    "every picture from the first intact key frame on");
        } finally {
            VideoCodec.nClose(v);
        }
    }

    /** A file cut in the middle: the pictures of the packets that are there, then the end. */
    @Test
    void aTruncatedFileDecodesWhatIsThere() throws Exception {
        byte[] half = Media.truncated("h264.mkv", (int) (Files.size(Media.path("h264.mkv")) / 2));
        long d = Demuxer.nCreate(new HostSource(half));
        assertEquals(0, Demuxer.nOpen(d, "half.mkv"));
        long v = VideoCodec.nOpen(d, 0);
        assertNotEquals(0, v);
        List<Probe.Packet> packets;
        try {
            packets = Reads.ofStream(Reads.readAll(d), 0);
        } finally {
            Demuxer.nClose(d);
        }
        try {
            assertTrue(packets.size() > 10);
            Out out = decodeAll(v, packets);
            assertTrue(out.frames.size() >= packets.size() - 1, out.frames.size() + " of " + packets.size());
        } finally {
            VideoCodec.nClose(v);
        }
    }

    /** A resolution switch in a transport stream: each picture is posted at its own size, geometry set on change only. */
    @Test
    void aResolutionSwitchSetsTheGeometryAgain() {
        List<Probe.Packet> packets = videoPackets("switch.ts");
        long v = openVideo("switch.ts");
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        Surface surface = new Surface();
        List<String> sizes = new ArrayList<>();
        HostLog.take();
        try {
            for (int i = 0; i <= packets.size(); i++) {
                if (i < packets.size()) {
                    buffer.put(0, packets.get(i).data());
                    while (VideoCodec.nSend(v, buffer, packets.get(i).data().length, packets.get(i).pts(), false) == 1)
                        render(v, surface, sizes);
                } else {
                    assertEquals(0, VideoCodec.nSend(v, buffer, 0, 0, false));
                }
                render(v, surface, sizes);
            }
        } finally {
            VideoCodec.nClose(v);
        }
        assertEquals(50, sizes.size());
        assertEquals(List.of("320x240", "176x144"), sizes.stream().distinct().toList());
        assertEquals(25, sizes.indexOf("176x144"), "the switch comes after the first second");
        assertEquals(2, surface.geometryCalls);
        assertEquals(List.of("surface 320x240 stride 320 format 0x32315659"), surfaceLines(), "not again on a new size");
        assertEquals(0, surface.overruns);
        assertEquals(0, surface.liveWindows);
    }

    /** A decoder of h264.mkv holding its first picture (320x240), for the presentation cases. */
    static final class Shown implements AutoCloseable {
        final long v = openVideo("h264.mkv");
        final long frame;

        Shown() {
            ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
            long[] meta = new long[4];
            long f = 0;
            for (Probe.Packet p : videoPackets("h264.mkv")) {
                buffer.put(0, p.data());
                VideoCodec.nSend(v, buffer, p.data().length, p.pts(), false);
                if ((f = VideoCodec.nReceive(v, meta)) != 0) break;
            }
            frame = f;
            assertNotEquals(0, frame, "no picture");
            assertArrayEquals(new long[] {320, 240}, new long[] {meta[1], meta[2]});
        }

        int render(Surface s) {
            return VideoCodec.nRender(v, frame, s);
        }

        @Override
        public void close() {
            VideoCodec.nFree(frame);
            VideoCodec.nClose(v);
        }
    }

    /** A Surface that keeps every buffer posted, steered as given. */
    static Surface surface(Consumer<Surface> steer) {
        Surface s = new Surface();
        s.keepPosted = true;
        steer.accept(s);
        return s;
    }

    /** A fresh buffer is all 0xAB: nothing was drawn into it. */
    static boolean untouched(Surface.Posted p) {
        for (byte b : p.bytes())
            if (b != (byte) 0xAB) return false;
        return true;
    }

    /**
     * What the first two calls on a new binding do when the window fails in one way: the result, whether the
     * binding fell back to RGBX (its geometry then asks for RGBX, and the second call asks for nothing new), and the
     * buffers the first call posted, each with its format and whether it was drawn into.
     */
    @Test
    void aWindowThatFailsFallsBackOrRefusesAndTheBindingKeepsItsFormat() {
        final int yv12 = Surface.FORMAT_YV12, rgbx = Surface.FORMAT_RGBX_8888, rgb565 = Surface.FORMAT_RGB_565;
        record Buffer(int format, boolean drawn) {}
        record Case(String what, Consumer<Surface> steer, int result, boolean fallback, List<Buffer> buffers,
                int nextResult) {}
        Case[] cases = {
            new Case("no window", s -> s.noWindow = true, 0, false, List.of(), 0),
            new Case("YV12 lock fails", s -> s.formats = new int[] {rgbx}, 1, true, List.of(new Buffer(rgbx, true)), 1),
            new Case("RGBX lock fails too", s -> s.failLocks = -1, 0, true, List.of(), 0),
            new Case("another format reported", s -> s.reportFormat = rgbx, 1, true,
                    List.of(new Buffer(rgbx, false), new Buffer(rgbx, true)), 1),
            new Case("stride below the width", s -> s.reportStride = 304, 0, true,
                    List.of(new Buffer(yv12, false), new Buffer(rgbx, false)), 0),
            new Case("RGBX buffer of 2 bytes a pixel", s -> s.reportFormat = rgb565, 0, true,
                    List.of(new Buffer(rgb565, false), new Buffer(rgb565, false)), 0),
            new Case("YV12 buffer shorter than the picture", s -> s.reportHeight = 120, 0, false,
                    List.of(new Buffer(yv12, false)), 0),
            new Case("RGBX buffer shorter than the picture", s -> {
                s.formats = new int[] {rgbx};
                s.reportHeight = 239;
            }, 0, true, List.of(new Buffer(rgbx, false)), 0),
        };
        for (Case c : cases) {
            try (Shown shown = new Shown()) {
                Surface s = surface(c.steer);
                assertEquals(c.result, shown.render(s), c.what);
                int format = c.fallback ? rgbx : s.noWindow ? 0 : yv12;
                assertEquals(format, s.geometryFormat, c.what + ": the format the binding ended with");
                List<Buffer> got = s.postedBuffers.stream().map(p -> new Buffer(p.format(), !untouched(p))).toList();
                assertEquals(c.buffers, got, c.what);
                int geometry = s.geometryCalls;
                assertEquals(c.nextResult, shown.render(s), c.what + ": second call");
                assertEquals(1, s.windows, c.what + ": the window is asked for once per binding");
                assertEquals(geometry, s.geometryCalls, c.what + ": the second call keeps the format the first ended with");
                assertEquals(format, s.geometryFormat, c.what);
                assertEquals(0, s.overruns, c.what);
            }
        }
    }

    @Test
    void aNewBindingTriesYv12AgainAndGivesTheOldWindowBack() {
        try (Shown shown = new Shown()) {
            Surface rgbOnly = surface(s -> s.formats = new int[] {Surface.FORMAT_RGBX_8888});
            Surface any = surface(s -> {});
            assertEquals(1, shown.render(rgbOnly));
            assertEquals(Surface.FORMAT_RGBX_8888, rgbOnly.postedFormat);

            assertEquals(1, shown.render(any));
            assertEquals(Surface.FORMAT_YV12, any.postedFormat, "YV12 again on the new binding");
            assertEquals(0, rgbOnly.liveWindows, "the old window is given back");

            // Released, then the same Surface object: a binding of its own.
            shown.render(rgbOnly);
            VideoCodec.nRelease(shown.v);
            assertEquals(0, rgbOnly.liveWindows);
            int geometry = rgbOnly.geometryCalls;
            assertEquals(1, shown.render(rgbOnly));
            assertEquals(3, rgbOnly.windows);
            assertEquals(geometry + 2, rgbOnly.geometryCalls, "YV12 tried again, then RGBX");
            assertEquals(Surface.FORMAT_RGBX_8888, rgbOnly.geometryFormat);
        }
    }

    /**
     * swscale's RGB writers fill rows in blocks of 16 pixels, past a picture's width up to the next multiple of
     * 16: a buffer whose rows leave no room for that is posted as it was locked, and the call answers 0.
     */
    @Test
    void rgbxRowsWithoutRoomForTheLastBlockAreRefused() {
        long v = openVideo("vp9-odd.webm");
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        Out none = new Out();
        long[] meta = new long[4];
        long f = 0;
        try {
            for (Probe.Packet p : videoPackets("vp9-odd.webm")) {
                send(v, buffer, p, none);
                if ((f = VideoCodec.nReceive(v, meta)) != 0) break;
            }
            assertNotEquals(0, f);
            assertEquals(317, meta[1], "a width that is no multiple of 16");
            int[][] cases = {{336, 1}, {320, 1}, {319, 0}, {317, 0}};
            for (int[] c : cases) {
                Surface s = surface(x -> {
                    x.formats = new int[] {Surface.FORMAT_RGBX_8888};
                    x.reportStride = c[0];
                });
                assertEquals(c[1], VideoCodec.nRender(v, f, s), "stride " + c[0]);
                assertEquals(1, s.postedBuffers.size());
                assertEquals(Surface.FORMAT_RGBX_8888, s.postedFormat);
                assertEquals(c[1] == 0, untouched(s.postedBuffers.get(0)), "stride " + c[0]);
                assertEquals(0, s.overruns, "stride " + c[0]);
                VideoCodec.nRelease(v);
            }
        } finally {
            VideoCodec.nFree(f);
            VideoCodec.nClose(v);
        }
    }

    static List<String> surfaceLines() {
        return HostLog.take().stream()
                .filter(e -> e.priority() == HostLog.INFO && e.tag().equals("ZentrikTV.Native")
                        && e.text().startsWith("surface "))
                .map(HostLog.Entry::text)
                .toList();
    }

    @Test
    void geometryIsSetOnceAndTheSurfaceLineLoggedOncePerInstance() {
        HostLog.take();
        Surface s = surface(x -> {});
        try (Shown shown = new Shown()) {
            assertEquals(1, shown.render(s));
            assertArrayEquals(new int[] {1, 320, 240, Surface.FORMAT_YV12},
                    new int[] {s.geometryCalls, s.geometryWidth, s.geometryHeight, s.geometryFormat});
            assertEquals(List.of("surface 320x240 stride 320 format 0x32315659"), surfaceLines());
            assertEquals(1, shown.render(s));
            assertEquals(1, s.geometryCalls, "the same picture size: no new geometry");
            assertEquals(1, shown.render(surface(x -> x.formats = new int[] {Surface.FORMAT_RGBX_8888})));
            assertEquals(List.of(), surfaceLines(), "once in the life of the instance, whatever surfaces follow");
        }
        s.reportStride = 336;
        try (Shown fresh = new Shown()) {
            assertEquals(1, fresh.render(s));
            assertEquals(List.of("surface 320x240 stride 336 format 0x32315659"), surfaceLines());
        }
    }

    /** Renders every picture that is ready, checking that each went out at its own size. */
    static void render(long v, Surface surface, List<String> sizes) {
        long[] meta = new long[4];
        for (long f; (f = VideoCodec.nReceive(v, meta)) != 0; ) {
            assertEquals(1, VideoCodec.nRender(v, f, surface));
            VideoCodec.nFree(f);
            assertEquals(meta[1], surface.postedWidth);
            assertEquals(meta[2], surface.postedHeight);
            assertEquals(meta[1], surface.geometryWidth);
            assertEquals(Surface.FORMAT_YV12, surface.postedFormat);
            sizes.add(meta[1] + "x" + meta[2]);
        }
    }
}
