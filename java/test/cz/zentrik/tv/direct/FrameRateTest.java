package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import android.view.Surface;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The rates the engine asks of the window while frame-rate matching is on, against the independent reference
 * (tests/reference/frame_rate.py over the reference build's ffmpeg and ffprobe): the same rates in the same order,
 * each asked once its stretch of pictures has begun and soon after.
 */
class FrameRateTest {
    /** One rate asked, or one stretch of the reference: the rate and the time from the first picture, seconds. */
    record Asked(double fps, double at) {}

    record Case(String file, int deinterlace) {}

    static final List<Case> CASES = List.of(new Case("rate-23976.mkv", 0), new Case("rate-23976.mp4", 0),
            new Case("rate-24.mkv", 0), new Case("rate-24.mp4", 0), new Case("rate-25.ts", 0),
            new Case("rate-2997.ts", 0), new Case("rate-50.mkv", 0), new Case("rate-5994.mp4", 0),
            new Case("rate-1080i25.ts", 2), new Case("rate-1080i25.ts", 1), new Case("rate-vfr.mp4", 0),
            new Case("rate-rounded.mkv", 0), new Case("rate-join.ts", 0));

    /** Plays the file's video through the engine with matching on, every picture drawn. */
    static List<Asked> engine(Case c, Surface surface) {
        List<Probe.Packet> packets = VideoCodecTest.videoPackets(c.file);
        long v = VideoCodecTest.openVideo(c.file);
        List<Asked> asked = new ArrayList<>();
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        long[] meta = new long[4];
        long first = Long.MIN_VALUE;
        try {
            assertEquals(0, VideoCodec.nDeinterlace(v, c.deinterlace));
            assertEquals(2, VideoCodec.nMatchRate(v, VideoCodec.MATCH_RATE_ALWAYS), "the stand-in is Android 12");
            for (int i = 0; i <= packets.size(); i++) {
                int r = 1;
                while (r == 1) {
                    if (i < packets.size()) {
                        Probe.Packet p = packets.get(i);
                        buffer.put(0, p.data());
                        r = VideoCodec.nSend(v, buffer, p.data().length, p.pts(), false);
                    } else {
                        r = VideoCodec.nSend(v, buffer, 0, 0, false) == 0 ? 0 : -1;
                    }
                    long f;
                    while ((f = VideoCodec.nReceive(v, meta)) != 0) {
                        if (first == Long.MIN_VALUE) first = meta[0];
                        int before = surface.frameRates.size();
                        assertEquals(1, VideoCodec.nRender(v, f, surface));
                        for (int k = before; k < surface.frameRates.size(); k++)
                            asked.add(new Asked(surface.frameRates.get(k).fps(), (meta[0] - first) / 1e6));
                        VideoCodec.nFree(f);
                    }
                }
            }
            double settled = VideoCodec.nPresentedRate(v);
            assertEquals(asked.get(asked.size() - 1).fps, settled, 1e-3, c.file + ": the rate settled on");
        } finally {
            VideoCodec.nClose(v);
        }
        return asked;
    }

    static List<Asked> reference(Case c) throws IOException, InterruptedException {
        String ffmpeg = System.getProperty("znt.ffmpeg", "");
        Path script = Path.of(System.getProperty("znt.reference")).resolve("frame_rate.py");
        List<String> cmd = new ArrayList<>(List.of("python3", script.toString(), ffmpeg,
                Path.of(ffmpeg).resolveSibling("ffprobe").toString(), Media.path(c.file).toString()));
        if (c.deinterlace != 0) cmd.add(c.deinterlace == 2 ? "field" : "frame");
        ProcessBuilder b = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT);
        // The programs find their own libraries beside their folder.
        b.environment().put("LD_LIBRARY_PATH", Path.of(ffmpeg).getParent().resolveSibling("lib").toString());
        Process run = b.start();
        String out = new String(run.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, run.waitFor(), "frame_rate.py " + c.file);
        List<Asked> rates = new ArrayList<>();
        for (String line : out.strip().split("\n")) {
            String[] f = line.split(" ");
            rates.add(new Asked(Double.parseDouble(f[0]), Double.parseDouble(f[1])));
        }
        return rates;
    }

    /**
     * The glue's bindings: a zero handle; the request cleared on the old Surface's window when another Surface is
     * bound, and on nRelease; the new window asked at once; off by default, and nothing asked while off.
     */
    @Test
    void aRequestFollowsTheWindowItWasMadeOn() {
        assertEquals(-1, VideoCodec.nMatchRate(0, VideoCodec.MATCH_RATE_ALWAYS));
        assertEquals(0f, VideoCodec.nPresentedRate(0));
        List<Probe.Packet> packets = VideoCodecTest.videoPackets("rate-25.ts");
        long v = VideoCodecTest.openVideo("rate-25.ts");
        Surface a = new Surface(), b = new Surface();
        a.skipBytes = b.skipBytes = true;
        ByteBuffer buffer = ByteBuffer.allocateDirect(Reads.CAPACITY);
        long[] meta = new long[4];
        int shown = 0;
        try {
            assertEquals(-1, VideoCodec.nMatchRate(v, 3), "an unknown strategy");
            for (Probe.Packet p : packets) {
                buffer.put(0, p.data());
                int r;
                do {
                    r = VideoCodec.nSend(v, buffer, p.data().length, p.pts(), false);
                    long f;
                    while ((f = VideoCodec.nReceive(v, meta)) != 0) {
                        shown++;
                        if (shown == 20) assertEquals(2, VideoCodec.nMatchRate(v, VideoCodec.MATCH_RATE_SEAMLESS));
                        if (shown == 40) VideoCodec.nRelease(v);
                        assertEquals(1, VideoCodec.nRender(v, f, shown < 30 || shown >= 40 ? a : b));
                        VideoCodec.nFree(f);
                    }
                } while (r == 1);
            }
            assertTrue(shown > 50, shown + " pictures");
            assertEquals(25f, VideoCodec.nPresentedRate(v));
            assertEquals(2, VideoCodec.nMatchRate(v, VideoCodec.MATCH_RATE_OFF), "off: what the platform takes");
        } finally {
            VideoCodec.nClose(v);
        }
        // a: asked at the 20th picture, cleared when b was bound; bound again after nRelease, asked again and
        // cleared when matching went off. b: asked when bound, cleared by nRelease.
        assertEquals(List.of(25f, 0f, 25f, 0f), a.frameRates.stream().map(Surface.FrameRate::fps).toList());
        assertEquals(List.of(25f, 0f), b.frameRates.stream().map(Surface.FrameRate::fps).toList());
        for (Surface.FrameRate r : a.frameRates) assertEquals(0, r.strategy(), "seamless only");
        assertEquals(0, a.liveWindows + b.liveWindows);
    }

    @Test
    void theRatesAskedAreTheReferences() throws Exception {
        assumeFalse(System.getProperty("znt.ffmpeg", "").isEmpty(), "no reference build here");
        for (Case c : CASES) {
            String what = c.file + (c.deinterlace == 0 ? "" : c.deinterlace == 2 ? " at field rate" : " at frame rate");
            Surface surface = new Surface();
            surface.skipBytes = true;
            List<Asked> asked = engine(c, surface);
            List<Asked> expected = reference(c);
            // Closing the decoder clears the request.
            assertEquals(asked.size() + 1, surface.frameRates.size(), what);
            assertEquals(0, surface.frameRates.get(asked.size()).fps(), what + ": cleared at the end");
            assertEquals(expected.size(), asked.size(), what + ": " + asked + " against " + expected);
            for (int i = 0; i < asked.size(); i++) {
                Asked a = asked.get(i), e = expected.get(i);
                assertEquals(e.fps, a.fps, 1e-3, what + " rate " + i);
                // Known from the stream within a third of a second, from the
                // pictures' times within two; a change holds a second first.
                assertTrue(a.at >= e.at && a.at <= e.at + 2.2, what + " asked at " + a.at + " for " + e.at);
            }
            for (Surface.FrameRate r : surface.frameRates) {
                assertEquals(1, r.compatibility(), "a fixed-rate source");
                assertEquals(1, r.strategy(), "always");
            }
        }
    }
}
