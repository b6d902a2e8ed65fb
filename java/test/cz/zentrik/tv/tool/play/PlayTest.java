package cz.zentrik.tv.tool.play;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.ToolTest;
import cz.zentrik.tv.tool.common.Failure;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The play command over real files through the engine: its figures against an independent decode by
 * ffprobe, and its behaviour on files that lack a kind of stream, lack a decoder, or break off.
 */
class PlayTest {
    @TempDir
    Path dir;

    /** One finished run: its exit code, its statistics, and what it printed. */
    record Run(int code, PlayStats stats, String out, String err) {
        String report() {
            return out;
        }
    }

    Run play(String... args) throws Exception {
        List<String> a = new ArrayList<>(List.of("--out", dir.toString()));
        a.addAll(Arrays.asList(args));
        PlayOptions o = PlayOptions.parse(a.toArray(new String[0]));
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        Play p = new Play(o, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8));
        int code = assertTimeoutPreemptively(Duration.ofSeconds(120), () -> p.run());
        return new Run(code, p.stats(), out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    /** Every handle the run created was closed again. */
    static void allClosed(Run r) {
        PlayStats.Handles h = r.stats.handles;
        assertEquals(h.created.get(), h.closed.get(), r.report());
        assertTrue(r.report().contains(h.created.get() + " created, " + h.closed.get() + " closed"));
    }

    static List<String> ffprobe(String... args) throws IOException, InterruptedException {
        String ffprobe = System.getProperty("znt.ffprobe");
        if (ffprobe == null) throw new IllegalStateException("system property znt.ffprobe not set");
        List<String> cmd = new ArrayList<>(List.of(ffprobe, "-v", "error"));
        cmd.addAll(Arrays.asList(args));
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD);
        pb.environment().put("LD_LIBRARY_PATH", Path.of(ffprobe).toAbsolutePath().getParent().resolveSibling("lib").toString());
        pb.environment().remove("LD_PRELOAD");
        Process proc = pb.start();
        List<String> lines = new String(proc.getInputStream().readAllBytes(), StandardCharsets.UTF_8).lines().toList();
        assertEquals(0, proc.waitFor(), "ffprobe " + cmd);
        return lines;
    }

    /** Pictures of the first video stream as FFmpeg's own decoder counts them. */
    static long pictures(Path file) throws Exception {
        return Long.parseLong(ffprobe("-select_streams", "v:0", "-count_frames", "-show_entries", "stream=nb_read_frames",
                "-of", "csv=p=0", file.toString()).get(0).trim());
    }

    /** The first audio stream's length in seconds as FFmpeg's own decoder gives it: its samples by its rate. */
    static double audioSeconds(Path file) throws Exception {
        long samples = 0;
        for (String line : ffprobe("-select_streams", "a:0", "-show_entries", "frame=nb_samples", "-of", "csv=p=0", file.toString()))
            samples += Long.parseLong(line.trim());
        long rate = Long.parseLong(ffprobe("-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of", "csv=p=0",
                file.toString()).get(0).trim());
        return samples / (double) rate;
    }

    static double wavSeconds(Path wav) throws Exception {
        try (AudioInputStream in = AudioSystem.getAudioInputStream(wav.toFile())) {
            AudioFormat f = in.getFormat();
            assertEquals(2, f.getChannels(), "the sink is stereo: 5.1 is downmixed");
            assertEquals(16, f.getSampleSizeInBits());
            return in.getFrameLength() / (double) f.getSampleRate();
        }
    }

    // Without real time nothing may be dropped: every picture a plain decode gives is presented, and the
    // sound written is the whole stream, to within one AAC frame (the decoder keeps its priming samples).
    @Test
    void playsEveryPictureAndTheWholeSoundWithSubtitles() throws Exception {
        Path file = ToolTest.media("play-sample.mkv");
        Run r = play(file.toString());
        assertEquals(0, r.code, r.err);
        PlayStats s = r.stats;
        assertEquals(pictures(file), s.presented, r.report());
        assertEquals(s.decoded, s.presented);
        assertEquals(0, s.dropped);
        assertEquals(0, s.hurryNanos);
        assertEquals(audioSeconds(file), wavSeconds(dir.resolve("audio.wav")), 1024 / 48000.0 + 1e-6);
        // The ASS track's four pictures: the serif title (a font only the file carries), the title with a
        // bottom line, the title alone, the title with the turned line.
        assertEquals(4, s.subtitleShown, r.report());
        // The sound leads the picture by less than one AAC frame at each presentation.
        assertTrue(s.offsetCount == s.presented && s.offsetWorstUs < 21_334, r.report());
        BufferedImage sheet = ImageIO.read(dir.resolve("sheet.png").toFile());
        assertEquals(4 * 328 + 8, sheet.getWidth());
        assertEquals(3 * (180 + 8) + 8, sheet.getHeight());
        assertTrue(Files.readString(dir.resolve("report.txt")).contains("pictures:  125 decoded, 125 presented, 0 dropped"));
        allClosed(r);
    }

    // Seeks park every thread, seek and flush; each must resume at a key frame at or before its target.
    @Test
    void seeksLandAtOrBeforeTheirTargets() throws Exception {
        Path file = ToolTest.media("play-sample.mkv");
        List<Long> keys = new ArrayList<>();
        for (String line : ffprobe("-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0",
                file.toString()))
            if (line.contains("K")) keys.add(new BigDecimal(line.split(",")[0]).movePointRight(6).longValueExact());
        Run r = play("--seeks", "6", "--seed", "5", file.toString());
        assertEquals(0, r.code, r.err);
        assertEquals(6, r.stats.seeks.size());
        for (PlayStats.Seek s : r.stats.seeks) {
            assertTrue(!s.failed && s.keyFirst, r.report());
            long key = keys.stream().filter(k -> k <= s.targetUs).max(Long::compare).orElseThrow();
            assertEquals(key, s.landedUs, "seek to " + s.targetUs + "\n" + r.report());
        }
        assertTrue(r.report().contains("seeks:     6 done, 6 landed at or before the target within"), r.report());
        assertEquals(0, r.stats.dropped);
        allClosed(r);
    }

    // A file with no usable video decoder still plays its sound and subtitles, and says so.
    /** --match-rate: each rate asked of the window, in the report; none without it. */
    @Test
    void matchRateReportsEachRateAsked() throws Exception {
        Path file = ToolTest.media("rate-join.ts");
        Run r = play("--match-rate", "always", file.toString());
        assertEquals(0, r.code, r.err);
        List<Float> asked = r.stats.ratesAsked.stream().map(PlayStats.RateAsked::fps).toList();
        assertEquals(List.of(25f, 50f, 0f), asked, r.report());
        assertEquals(2, r.stats.matchRate, "the stand-in takes both strategies");
        assertEquals(50f, r.stats.presentedRate);
        assertTrue(r.report().contains("  asked 50.000 at the picture of 7.160 s, "), r.report());
        assertTrue(r.report().contains("  asked 0 (cleared) as the decoder closed, "), r.report());

        Run off = play(file.toString());
        assertEquals(0, off.code, off.err);
        assertTrue(off.stats.ratesAsked.isEmpty());
        assertTrue(!off.report().contains("frame rate:"), off.report());
    }

    @Test
    void playsTheSoundWhenTheVideoCannotBeDecoded() throws Exception {
        Path file = ToolTest.media("play-nodecoder.mkv");
        Run r = play(file.toString());
        assertEquals(0, r.code, r.err);
        assertTrue(r.err.contains("VideoCodec.nOpen returned 0); playing the sound only"), r.err);
        assertTrue(r.report().contains("NOT PLAYED"), r.report());
        assertEquals(0, r.stats.decoded);
        assertEquals(audioSeconds(file), wavSeconds(dir.resolve("audio.wav")), 1024 / 48000.0 + 1e-6);
        assertTrue(r.stats.subtitleShown > 0);
        allClosed(r);
    }

    // What a file has is played: video only, sound only, subtitles only.
    @Test
    void playsWhatTheFileHas() throws Exception {
        String file = ToolTest.media("play-sample.mkv").toString();
        Run video = play("--no-audio", "--no-subs", file);
        assertEquals(0, video.code, video.err);
        assertEquals(125, video.stats.presented);
        assertTrue(video.report().contains("a/v offset: not measured"));
        assertTrue(!Files.exists(dir.resolve("audio.wav")));

        Run sound = play(ToolTest.media("audio-ac3.mkv").toString());
        assertEquals(0, sound.code, sound.err);
        assertEquals(2.0, wavSeconds(dir.resolve("audio.wav")), 0.05);
        assertEquals(0, sound.stats.presented);

        Run subs = play("--no-video", "--no-audio", file);
        assertEquals(0, subs.code, subs.err);
        // Four subtitle pictures; one more when the ticker composites an event's time before the reader has fed
        // that event (the feed and the composite race, as they do in a player), which shows it once more.
        long shown = subs.stats.subtitleShown;
        assertTrue(shown >= 4 && shown <= 6, subs.report());
        assertNotNull(ImageIO.read(dir.resolve("sheet.png").toFile()));
        for (Run r : List.of(video, sound, subs)) allClosed(r);
    }

    // Deinterlacing as a TV app asks for it: auto is field rate for the interlaced file (two pictures a frame,
    // every one presented) and leaves a progressive one as it is; off is the frames as decoded.
    @Test
    void deinterlacesAtFieldRateWhereTheStreamIsInterlaced() throws Exception {
        String interlaced = ToolTest.media("mpeg2-576i.ts").toString();
        Run auto = play("--deinterlace", "auto", interlaced);
        assertEquals(0, auto.code, auto.err);
        assertEquals(24, auto.stats.presented, auto.report());
        assertTrue(auto.report().contains("deinterlacing: a picture per field for the pictures flagged interlaced"
                + " (auto; the description says interlaced, top field first); 24 pictures from 12 video packets"),
                auto.report());
        Run off = play(interlaced);
        assertEquals(12, off.stats.presented);
        assertTrue(!off.report().contains("deinterlacing:"), off.report());
        Run frame = play("--deinterlace", "frame", interlaced);
        assertEquals(12, frame.stats.presented);
        Run progressive = play("--deinterlace", "auto", "--no-audio", "--no-subs", ToolTest.media("play-sample.mkv").toString());
        assertEquals(125, progressive.stats.presented, progressive.report());
        for (Run r : List.of(auto, off, frame, progressive)) allClosed(r);
    }

    // A range at wall-clock speed: pictures before the start are decoded (from the key frame before it) but
    // not shown, nothing at or after the end is, and the sound is cut to the range.
    @Test
    void playsARangeInRealTime() throws Exception {
        Run r = play("--realtime", "--from", "1", "--to", "2", ToolTest.media("play-sample.mkv").toString());
        assertEquals(0, r.code, r.err);
        PlayStats s = r.stats;
        // Pictures at 1.021, 1.061, ... 1.981 s: 25 of them, shown or (on a busy machine) dropped; in hurry
        // mode the decoder skips the pictures no other refers to, so then fewer come out at all.
        if (s.hurryNanos == 0) assertEquals(25, s.presented + s.dropped, r.report());
        else assertTrue(s.presented + s.dropped <= 25 && s.presented > 0, r.report());
        assertTrue(s.early >= 25, "the pictures from the key frame at 0 s up to 1 s: " + s.early);
        assertEquals(1.0, wavSeconds(dir.resolve("audio.wav")), 1e-3);
        for (long t : s.sheetTimes)
            if (t != PlayRules.NOPTS) assertTrue(t >= 1_000_000 && t < 2_000_000, Long.toString(t));
        allClosed(r);
    }

    // A file cut short plays up to the cut, then fails with a clear message and exit status 1.
    @Test
    void aTruncatedFilePlaysToTheBreakAndFails() throws Exception {
        byte[] all = Files.readAllBytes(ToolTest.media("play-sample.mkv"));
        Path cut = dir.resolve("cut.mkv");
        // The font attachment comes first in the file: a cut at three quarters lands in the clusters.
        Files.write(cut, Arrays.copyOf(all, all.length * 3 / 4));
        Run r = play(cut.toString());
        assertEquals(1, r.code, r.report());
        assertTrue(r.err.contains("cut short") || r.err.contains("stopped at"), r.err);
        assertTrue(r.stats.presented > 10 && r.stats.presented < 125, r.report());
        allClosed(r);
    }

    // Garbage over part of the clusters: the demuxer finds its way again after it, so playback reaches the
    // end, but the sound and the pictures jump over the damage; that is reported and the exit status is 1.
    @Test
    void aDamagedFilePlaysOnAndFails() throws Exception {
        byte[] all = Files.readAllBytes(ToolTest.media("play-sample.mkv"));
        java.util.Random random = new java.util.Random(3);
        for (int i = all.length * 8 / 10; i < all.length * 8 / 10 + 20000; i++) all[i] = (byte) random.nextInt(256);
        Path damaged = dir.resolve("damaged.mkv");
        Files.write(damaged, all);
        Run r = play(damaged.toString());
        assertEquals(1, r.code, r.report());
        assertTrue(r.err.contains("the file is damaged"), r.err);
        assertTrue(r.stats.gaps > 0 && r.report().contains("gaps:"), r.report());
        assertTrue(r.stats.presented > 10 && r.stats.presented < 125, r.report());
        allClosed(r);
    }

    // A clean file whose container runs on past its pictures: one picture a second, the last at 11 s lasting
    // 1 s, the container 12.5 s long (its sound, left out here). The pictures end within a second of the
    // container's end, so the file is whole, though the last one starts 1.5 s before it.
    @Test
    void theEndIsWhereTheLastPictureEnds() throws Exception {
        Run r = play("--no-audio", ToolTest.media("play-onefps.mp4").toString());
        assertEquals(0, r.code, r.err + r.report());
        assertEquals(12, r.stats.presented, r.report());
        assertEquals(12_000_000, r.stats.lastPictureEndUs, r.report());
        assertTrue(r.report().startsWith(ToolTest.media("play-onefps.mp4") + ": mov,mp4,m4a,3gp,3g2,mj2, 12.5"), r.report());
        allClosed(r);
    }

    // A decoder that opens but never gives a picture: the report says why instead of naming no reason.
    @Test
    void aDecoderThatGivesNoPictureSaysWhy() throws Exception {
        Failure f = assertThrows(Failure.class, () -> play(ToolTest.media("play-vp9-zeroed.ivf").toString()));
        assertTrue(f.getMessage().contains("nothing could be played"), f.getMessage());
        String report = Files.readString(dir.resolve("report.txt"));
        assertTrue(report.contains("video:     stream 0 vp9 320x240; NOT PLAYED: no picture decoded, "), report);
        assertTrue(report.matches("(?s).*no picture decoded, \\d+ of 25 packets refused.*"), report);
        assertFalse(report.contains("null"), report);
    }

    // Ctrl-C runs interrupt(): the reader is aborted, every thread stops, every handle is closed, and the
    // report covers what was played.
    @Test
    void anInterruptClosesEverythingAndReports() throws Exception {
        PlayOptions o = PlayOptions.parse(new String[] {"--out", dir.toString(), "--realtime",
            ToolTest.media("play-sample.mkv").toString()});
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        Play p = new Play(o, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8));
        Thread ctrlC = new Thread(() -> {
            // Once a second or so has played in real time, as a user pressing Ctrl-C would.
            try {
                while (p.stats().presented < 10) Thread.sleep(10);
            } catch (InterruptedException e) {
                return;
            }
            p.interrupt();
        });
        ctrlC.start();
        int code = assertTimeoutPreemptively(Duration.ofSeconds(60), () -> p.run());
        ctrlC.join();
        assertEquals(130, code);
        assertTrue(p.stats().presented < 125, "stopped early");
        String report = Files.readString(dir.resolve("report.txt"));
        assertTrue(report.contains("pictures:"), report);
        allClosed(new Run(code, p.stats(), out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8)));
    }

    // Night mode: the report says which, with the loud/quiet gap of what was played, a third smaller than at full range.
    @Test
    void nightModeIsReportedWithTheGap() throws Exception {
        String film = ToolTest.media("night-film.mkv").toString();
        Run night = play("--night", film), full = play("--full-range", film), plain = play(film);
        var gap = java.util.regex.Pattern.compile("range:     (night|full range); loud/quiet gap ([0-9.]+) dB");
        var n = gap.matcher(night.report());
        var f = gap.matcher(full.report());
        assertTrue(n.find() && f.find(), night.report() + full.report());
        assertEquals("night", n.group(1));
        assertEquals("full range", f.group(1));
        assertTrue(Double.parseDouble(n.group(2)) <= Double.parseDouble(f.group(2)) * 2 / 3, n.group() + " / " + f.group());
        assertFalse(plain.report().contains("range:"), plain.report());
        allClosed(night);
    }
}
