package cz.zentrik.tv.tool.play;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import cz.zentrik.tv.tool.chart.Posted;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * {@code play --window}'s main loop with a scripted screen in place of the window (no display needed): pause
 * holds the clock, a step shows exactly the next picture, a paused seek shows where it lands, the stream keys
 * change the subtitle track through "off", and quitting closes every handle and writes the outputs. Without a
 * sound device the sound goes to the null output, so its path plays here too.
 */
class PlayControlTest {
    @BeforeAll
    static void atTheFilesOwnSpeed() {
        // These runs play in real time and time the viewer's keys against the pictures; under emulation the
        // decoder runs many times slower than the file's own speed, so pictures are dropped as late and a
        // step or a seek lands elsewhere than a viewer's would.
        assumeFalse(Boolean.getBoolean("znt.emulated"), "real-time playback under emulation");
    }

    @TempDir
    Path dir;

    /** Records what it is shown; the test feeds its commands. */
    static final class Scripted implements PlayScreen {
        record Shot(long ptsUs, boolean picture, boolean subtitle, int width) {}

        final List<Shot> shots = new ArrayList<>();
        final LinkedBlockingQueue<Key> keys = new LinkedBlockingQueue<>();
        volatile String status = "";
        volatile boolean closed;

        @Override
        public synchronized void picture(long ptsUs, Posted posted, int dataspace, int matrix, byte[] subtitle, int stride, int width, int height) {
            shots.add(new Shot(ptsUs, posted != null, subtitle != null, posted != null ? posted.width : 0));
            notifyAll();
        }

        @Override
        public void status(String line) {
            status = line;
        }

        @Override
        public Key next(long millis) throws InterruptedException {
            return keys.poll(millis, TimeUnit.MILLISECONDS);
        }

        @Override
        public void close() {
            closed = true;
        }

        synchronized int count() {
            return shots.size();
        }

        synchronized Shot last() {
            return shots.isEmpty() ? null : shots.get(shots.size() - 1);
        }

        /** Waits until a picture after the first {@code from} matches. */
        synchronized Shot await(int from, Predicate<Shot> p) throws InterruptedException {
            long end = System.nanoTime() + 20_000_000_000L;
            for (;;) {
                for (int i = from; i < shots.size(); i++)
                    if (p.test(shots.get(i))) return shots.get(i);
                long left = end - System.nanoTime();
                if (left <= 0) throw new AssertionError("no such picture; shown: " + shots.subList(from, shots.size()));
                wait(Math.max(1, left / 1_000_000));
            }
        }

        void send(Command c, long us) {
            keys.add(new Key(c, us));
        }
    }

    @Test
    void pauseStepSeekStreamsAndQuit() throws Exception {
        Path sample = Path.of(System.getProperty("znt.sample", "samples/sample.mkv"));
        PlayOptions o = PlayOptions.parse(new String[] {"--window", "--out", dir.toString(), sample.toString()});
        assertTrue(o.realtime, "a window plays at the file's speed");
        Scripted screen = new Scripted();
        Played played = play(o, screen, () -> {
            // Playing: the subtitle of the sample shows over its pictures from the start.
            Scripted.Shot s = screen.await(0, x -> x.ptsUs() >= 400_000);
            assertTrue(s.picture() && s.subtitle(), s.toString());

            screen.send(PlayScreen.Command.PAUSE, 0);
            waitFor(() -> screen.status.contains("PAUSED"));
            // A picture decided on before the pause may still be on its way.
            Thread.sleep(500);
            int held = screen.count();
            Scripted.Shot paused = screen.last();
            Thread.sleep(400);
            assertEquals(held, screen.count(), "the clock holds while paused");

            // Each step is exactly the next picture (25 per second).
            screen.send(PlayScreen.Command.STEP, 0);
            Scripted.Shot step1 = screen.await(held, x -> true);
            assertEquals(paused.ptsUs() + 40_000, step1.ptsUs());
            screen.send(PlayScreen.Command.STEP, 0);
            Scripted.Shot step2 = screen.await(held + 1, x -> true);
            assertEquals(paused.ptsUs() + 80_000, step2.ptsUs());
            Thread.sleep(300);
            assertEquals(held + 2, screen.count(), "still paused after the steps");

            // A seek 10 s on stops a second short of the end (5.021 s), paused: the picture where it lands shows,
            // the key frame at or before the target (the sample's are at 0.021, 2.021 and 4.021 s).
            int before = screen.count();
            screen.send(PlayScreen.Command.SEEK, 10_000_000);
            Scripted.Shot landed = screen.await(before, x -> true);
            assertEquals(4_021_000, landed.ptsUs());
            Thread.sleep(300);
            assertEquals(before + 1, screen.count(), "a paused seek shows one picture");

            // Subtitle streams go round: ass (3), then the DVD track (4), then off.
            // Each change seeks to the picture showing, which shows again.
            for (String now : List.of(" s4 dvd_subtitle", " s-")) {
                before = screen.count();
                screen.send(PlayScreen.Command.NEXT_SUBTITLES, 0);
                assertEquals(landed.ptsUs(), screen.await(before, x -> true).ptsUs());
                waitFor(() -> screen.status.contains(now));
            }
            // One audio stream, one video stream: nothing to change to.
            screen.send(PlayScreen.Command.NEXT_AUDIO, 0);
            screen.send(PlayScreen.Command.NEXT_VIDEO, 0);

            // Back past the start lands on the first picture; resumed, playback goes on from there.
            before = screen.count();
            screen.send(PlayScreen.Command.SEEK, -60_000_000);
            Scripted.Shot first = screen.await(before, x -> true);
            assertEquals(21_000, first.ptsUs());
            assertTrue(!first.subtitle(), "subtitles off");
            screen.send(PlayScreen.Command.PAUSE, 0);
            screen.await(before, x -> x.ptsUs() >= 300_000);
        });
        assertTrue(screen.closed);
        String e = played.err();
        assertEquals(1, e.lines().filter(l -> l.contains("the wall clock paces playback")).count(), e);
        PlayStats stats = played.play().stats();
        assertEquals(stats.handles.created.get(), stats.handles.closed.get());
        assertEquals(stats.handles.frames.get(), stats.handles.framesFreed.get());
        // The two seek keys, and one for each change of subtitle track.
        assertEquals(4, stats.seeks.size());
        assertNotNull(stats.soundOutput);
        assertNotEquals(0, stats.presented);
        for (String f : List.of("report.txt", "timeline.png", "sheet.png", "audio.wav")) assertTrue(Files.exists(dir.resolve(f)), f);
    }

    /**
     * The next audio and video streams of a file with two of each: the new decoder takes over where the picture
     * showing is, a video stream of another size posts pictures of its size, and every handle of the old and new
     * streams is closed in the end.
     */
    @Test
    void nextAudioAndVideoStream() throws Exception {
        PlayOptions o = PlayOptions.parse(new String[] {"--window", "--out", dir.toString(),
                cz.zentrik.tv.tool.ToolTest.media("play-streams.mkv").toString()});
        Scripted screen = new Scripted();
        Played played = play(o, screen, () -> {
            assertEquals(320, screen.await(0, x -> x.ptsUs() >= 200_000).width());
            waitFor(() -> screen.status.contains("v0 h264 a2 aac"));
            screen.send(PlayScreen.Command.NEXT_AUDIO, 0);
            waitFor(() -> screen.status.contains("v0 h264 a3 aac"));
            int before = screen.count();
            screen.send(PlayScreen.Command.NEXT_VIDEO, 0);
            waitFor(() -> screen.status.contains("v1 h264 a3 aac"));
            Scripted.Shot small = screen.await(before, x -> x.width() == 160);
            // It goes on from about where it was: the key frame at or before the picture showing.
            assertTrue(small.ptsUs() < 1_200_000, String.valueOf(small.ptsUs()));
            screen.await(before, x -> x.width() == 160 && x.ptsUs() >= small.ptsUs() + 200_000);
            // Round again to the first of each.
            screen.send(PlayScreen.Command.NEXT_VIDEO, 0);
            screen.send(PlayScreen.Command.NEXT_AUDIO, 0);
            waitFor(() -> screen.status.contains("v0 h264 a2 aac"));
            int again = screen.count();
            screen.await(again, x -> x.width() == 320);
        });
        PlayStats stats = played.play().stats();
        assertEquals(stats.handles.created.get(), stats.handles.closed.get());
        assertEquals(stats.handles.frames.get(), stats.handles.framesFreed.get());
        assertEquals(4, stats.seeks.size(), "one seek for each change");
    }

    /** What the viewer does on the scripted screen while a run plays. */
    interface Script {
        void run() throws Exception;
    }

    /** A finished run: the player (for its statistics) and what it wrote to its error stream. */
    record Played(Play play, String err) {}

    /**
     * Plays with {@code o} on a thread of its own while {@code script} drives {@code screen} from this one, then
     * quits (also when the script fails, so that the run ends) and waits for the run, all within 90 s; the run's
     * exit code must be 0.
     */
    static Played play(PlayOptions o, Scripted screen, Script script) {
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        Play p = new Play(o, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8),
                screen);
        int[] code = {-1};
        assertTimeoutPreemptively(Duration.ofSeconds(90), () -> {
            Thread run = new Thread(() -> {
                try {
                    code[0] = p.run();
                } catch (Exception e) {
                    code[0] = -2;
                }
            });
            run.start();
            try {
                script.run();
            } finally {
                screen.send(PlayScreen.Command.QUIT, 0);
                run.join();
            }
        });
        assertEquals(0, code[0], err.toString(StandardCharsets.UTF_8));
        return new Played(p, err.toString(StandardCharsets.UTF_8));
    }

    static void waitFor(java.util.function.BooleanSupplier c) throws InterruptedException {
        long end = System.nanoTime() + 20_000_000_000L;
        while (!c.getAsBoolean()) {
            if (System.nanoTime() > end) throw new AssertionError("timed out");
            Thread.sleep(10);
        }
    }
}
