package cz.zentrik.tv.tool.play;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;

/** The report and the verdict of play, from statistics filled by hand: no file, no engine, no threads. */
class PlayReportTest {
    static final long NOPTS = PlayRules.NOPTS;

    /** A run over a 12.5 s file with one video and one audio stream that played to its end. */
    static PlayStats played() {
        PlayStats s = new PlayStats();
        s.file = Path.of("f.mp4");
        s.container = "mov,mp4,m4a,3gp,3g2,mj2";
        s.durationUs = 12_500_000;
        s.streams = List.of(Map.of("type", "video", "codec", "h264", "width", 160L, "height", 120L),
                Map.of("type", "audio", "codec", "aac", "channels", 2L, "sampleRate", 48000L));
        s.choice = new PlayRules.Choice(0, 1, -1);
        s.videoOpened = s.audioOpened = true;
        s.decoded = s.presented = 12;
        s.videoPackets = 12;
        s.audioPackets = 600;
        s.samples = 600_000;
        s.rate = 48000;
        s.channels = 2;
        return s;
    }

    static List<String> report(PlayStats s) {
        return PlayReport.lines(s, new PlayReport.Outputs(Path.of("sheet.png"), null, Path.of("timeline.png"), Path.of("report.txt")));
    }

    // The end of the media is where the last picture ends (its time plus its duration) or where the sound
    // ends, whichever is later; more than a second short of the container's length is a file cut short.
    @Test
    void cutShortIsJudgedByWhereTheMediaEnds() {
        long[][] cases = {
            // position at the end, last picture's end, exit status
            {11_000_000, 12_000_000, 0},
            {11_000_000, 11_400_000, 1},
            {11_600_000, NOPTS, 0},
            {11_400_000, NOPTS, 1},
            {12_500_000, 11_000_000, 0},
        };
        for (long[] c : cases) {
            PlayStats s = played();
            s.endUs = c[0];
            s.lastPictureEndUs = c[1];
            PlayReport.Verdict v = PlayReport.verdict(s, 0);
            assertEquals(c[2], v.code(), c[0] + " " + c[1] + ": " + v.message());
            if (v.code() == 1) assertTrue(v.message().contains("the file is cut short"), v.message());
        }
        // A range asked for ends where it ends; a stopped run is not judged.
        PlayStats s = played();
        s.endUs = 3_000_000;
        s.toGiven = true;
        assertEquals(0, PlayReport.verdict(s, 0).code());
        s.toGiven = false;
        s.endUs = NOPTS;
        assertEquals(1, PlayReport.verdict(s, 1).code());
        assertEquals(null, PlayReport.verdict(s, 1).message());
    }

    // A decoder that opened but gave nothing says so, with the packets it refused; one that did not open
    // gives its reason; one that played names the engine.
    @Test
    void streamsThatDidNotPlaySayWhy() {
        PlayStats s = played();
        s.decoded = s.presented = 0;
        s.videoErrors = 7;
        s.audioPackets = 5;
        s.audioErrors = 5;
        s.samples = 0;
        s.rate = 0;
        List<String> r = report(s);
        assertEquals("video:     stream 0 h264 160x120; NOT PLAYED: no picture decoded, 7 of 12 packets refused", r.get(1));
        assertEquals("audio:     stream 1 aac, 2 ch 48000 Hz; NOT PLAYED: no sound decoded, 5 of 5 packets refused", r.get(2));
        assertFalse(String.join("\n", r).contains("null"), String.join("\n", r));

        s = played();
        s.videoOpened = false;
        s.videoNote = "the engine cannot decode it (VideoCodec.nOpen returned 0)";
        r = report(s);
        assertEquals("video:     stream 0 h264 160x120; NOT PLAYED: the engine cannot decode it (VideoCodec.nOpen returned 0)", r.get(1));
        assertEquals("audio:     stream 1 aac, 2 ch 48000 Hz; AudioCodec, downmix to stereo, 16-bit", r.get(2));
        assertEquals("subtitles: none", r.get(3));
    }

    // The last line names every output, the timeline among them; a filter the engine refused has a line.
    @Test
    void theDisplayLineOnlyForANamedScreen() {
        assertFalse(String.join("\n", report(played())).contains("display:"));
        PlayStats s = played();
        s.sdr = true;
        assertTrue(report(s).contains("display:   SDR, no picture needed tone mapping"), String.join("\n", report(s)));
        s.toneMapped = 9;
        assertTrue(report(s).contains("display:   SDR, 9 pictures tone-mapped to BT.709"), String.join("\n", report(s)));
        PlayStats h = played();
        h.hdr = true;
        h.hdrDrawn = 40;
        assertTrue(report(h).contains("display:   HDR, 40 pictures drawn for an HDR screen"), String.join("\n", report(h)));
        h.toneMapped = 3;
        assertTrue(report(h).contains("display:   HDR, 40 pictures drawn for an HDR screen, 3 tone-mapped (the window took no HDR)"),
                String.join("\n", report(h)));
    }

    @Test
    void theOutputsAndTheRefusedFilters() {
        List<String> r = report(played());
        assertEquals("outputs:   sheet.png, (no sound), timeline.png, report.txt", r.get(r.size() - 1));
        assertFalse(String.join("\n", r).contains("filters:"));
        PlayStats s = played();
        s.refused.put(0, "h264_mp4toannexb");
        assertTrue(report(s).contains("filters:   stream 0: the engine refused its conversion filter h264_mp4toannexb "
                + "(its log says so): the packets pass as the container has them"), String.join("\n", report(s)));
    }

    // Passthrough: the sound is the packed bursts' durations; bursts alone count as something played.
    @Test
    void passthroughSoundIsTheBurstsDurations() {
        PlayStats s = played();
        s.streams = List.of(Map.of("type", "video", "codec", "h264", "width", 160L, "height", 120L),
                Map.of("type", "audio", "codec", "truehd", "channels", 6L, "sampleRate", 48000L));
        s.passthrough = true;
        s.samples = 0;
        s.bursts = 49;
        s.burstUs = 980_000;
        s.rate = 192000;
        s.channels = 8;
        List<String> r = report(s);
        assertEquals("audio:     stream 1 truehd, 6 ch 48000 Hz; Passthrough, IEC 61937", r.get(2));
        assertTrue(r.contains("sound:     0.980 s in 49 IEC 61937 bursts (by their durations), 192000 Hz, 8 channels"),
                String.join("\n", r));
        s.presented = 0;
        assertEquals(0, PlayReport.verdict(s, 0).code());
        s.bursts = 0;
        s.audioErrors = s.audioPackets;
        assertTrue(report(s).get(2).endsWith("NOT PLAYED: nothing packed, 600 of 600 packets refused"), report(s).get(2));
        assertEquals(1, PlayReport.verdict(s, 0).code());
    }

    // Deinterlacing: a line only when it was asked for, saying what and counting the pictures.
    @Test
    void deinterlacingIsReportedWithItsPictures() {
        PlayStats s = played();
        assertFalse(report(s).stream().anyMatch(l -> l.startsWith("deinterlacing:")), "not asked, not reported");
        s.deinterlace = "a picture per field for the pictures flagged interlaced (auto; the description says"
                + " interlaced, top field first)";
        s.decoded = s.presented = 24;
        assertTrue(report(s).contains("deinterlacing: " + s.deinterlace + "; 24 pictures from 12 video packets"),
                String.join("\n", report(s)));
    }
}
