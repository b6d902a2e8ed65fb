package cz.zentrik.tv.tool.window;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.play.Play;
import cz.zentrik.tv.tool.play.PlayOptions;
import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.event.KeyEvent;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.function.Predicate;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * {@code play --window} on a real display (the window run starts Xvfb for it): the bundled sample plays in the
 * window, key presses go to it through the X server (java.awt.Robot), and screenshots of the screen are
 * checked pixel for pixel against the picture the engine posted at that time with the subtitle composite over
 * it. The screenshots are written to the folder named by znt.window.shots (else the test's own).
 */
@Tag("window")
class PlayWindowTest {
    @TempDir
    Path dir;

    Robot robot;
    PlayWindow window;
    Path shots;

    @Test
    void playsSeeksPausesStepsAndQuits() throws Exception {
        assertFalse(GraphicsEnvironment.isHeadless(), "the window run gives the JVM a display");
        shots = Path.of(System.getProperty("znt.window.shots", dir.resolve("shots").toString()));
        Files.createDirectories(shots);
        Path sample = Path.of(System.getProperty("znt.sample", "samples/sample.mkv"));
        Path out = dir.resolve("out");
        PlayOptions o = PlayOptions.parse(new String[] {"--window", "--out", out.toString(), sample.toString()});
        window = PlayWindow.open("zntplay test");
        window.keepShown();
        robot = new Robot();
        robot.setAutoDelay(10);
        ByteArrayOutputStream report = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        int[] code = {-1};
        Thread run = new Thread(() -> {
            try {
                code[0] = Play.run(o, new PrintStream(report, true, StandardCharsets.UTF_8),
                        new PrintStream(err, true, StandardCharsets.UTF_8), window);
            } catch (Exception e) {
                code[0] = -2;
                e.printStackTrace();
            }
        });
        assertTimeoutPreemptively(Duration.ofSeconds(120), () -> {
            run.start();
            PlayWindow.Shown s = await(x -> x.ptsUs() >= 500_000);
            // The pointer over the window: without a window manager the keyboard follows it.
            Rectangle at = window.windowOnScreen();
            robot.mouseMove(at.x + at.width / 2, at.y + at.height / 2);
            assertTrue(window.statusShown(), "the status line is on by default");
            press(KeyEvent.VK_I);
            waitFor(() -> !window.statusShown());
            press(KeyEvent.VK_SPACE);
            waitFor(() -> window.status().contains("PAUSED"));
            PlayWindow.Shown paused = settled();
            assertTrue(paused.ptsUs() >= s.ptsUs());
            assertNotNull(paused.subtitle(), "the sample's subtitles show from its start");
            BufferedImage pausedShot = same(paused, "paused");
            // The subtitle is in the screenshot: it differs from the bare picture where the subtitle is.
            assertTrue(differing(pausedShot, paused.posted().image(paused.matrix())) > 500);

            press(KeyEvent.VK_S);
            PlayWindow.Shown step = await(x -> x.ptsUs() != paused.ptsUs());
            assertEquals(paused.ptsUs() + 40_000, step.ptsUs(), "one picture on (25 a second)");
            same(settled(), "step");

            // 10 s on stops a second short of the end: the key frame at 4.021 s; still paused.
            press(KeyEvent.VK_RIGHT);
            PlayWindow.Shown landed = await(x -> x.ptsUs() == 4_021_000);
            same(settled(), "seek-forward");
            assertEquals(landed.ptsUs(), window.shown().ptsUs(), "paused after the seek");

            press(KeyEvent.VK_LEFT);
            await(x -> x.ptsUs() == 21_000);
            same(settled(), "seek-back");

            // The status line back on; full screen scales the picture to fit, centred.
            press(KeyEvent.VK_I);
            waitFor(window::statusShown);
            Thread.sleep(400);
            robot.waitForIdle();
            ImageIO.write(robot.createScreenCapture(window.windowOnScreen()), "png", shots.resolve("status.png").toFile());
            press(KeyEvent.VK_F);
            Rectangle screen = GraphicsEnvironment.getLocalGraphicsEnvironment().getDefaultScreenDevice().getDefaultConfiguration().getBounds();
            waitFor(() -> screen.equals(quiet(window::windowOnScreen)));
            waitFor(() -> {
                Rectangle p = quiet(window::pictureOnScreen);
                return p != null && p.width == screen.width || p != null && p.height == screen.height;
            });
            Thread.sleep(300);
            ImageIO.write(robot.createScreenCapture(screen), "png", shots.resolve("full-screen.png").toFile());
            press(KeyEvent.VK_F);
            waitFor(() -> {
                Rectangle p = quiet(window::pictureOnScreen);
                return p != null && p.width == 640 && p.height == 360;
            });

            // Resumed: it plays on.
            press(KeyEvent.VK_SPACE);
            await(x -> x.ptsUs() >= 600_000);
            press(KeyEvent.VK_Q);
            run.join();
        });
        assertEquals(0, code[0], err.toString(StandardCharsets.UTF_8));
        assertNull(window.windowOnScreen(), "the window is gone");
        String r = report.toString(StandardCharsets.UTF_8);
        var handles = java.util.regex.Pattern.compile("(\\d+) created, (\\d+) closed").matcher(r);
        assertTrue(handles.find(), r);
        assertEquals(handles.group(1), handles.group(2), r);
        for (String f : List.of("report.txt", "timeline.png", "sheet.png")) assertTrue(Files.exists(out.resolve(f)), f);
    }

    /**
     * A picture drawn for an HDR screen (10-bit BT.2020 PQ words), fed to the window as the video thread feeds it:
     * on the desktop it is shown tone-mapped, and the status line says so.
     */
    @Test
    void hdrScreenPictureShownToneMapped() throws Exception {
        shots = Path.of(System.getProperty("znt.window.shots", dir.resolve("shots").toString()));
        Files.createDirectories(shots);
        window = PlayWindow.open("zntplay test: HDR");
        window.keepShown();
        robot = new Robot();
        try {
            int w = 256, h = 64, stride = 256;
            byte[] words = new byte[stride * h * 4];
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // A PQ ramp from black to 10000 cd/m²; the lower half in BT.2020 green only.
                    int v = x * 1023 / (w - 1), r = y < h / 2 ? v : 0, b = r;
                    int word = r | v << 10 | b << 20 | 3 << 30, at = (y * stride + x) * 4;
                    for (int k = 0; k < 4; k++) words[at + k] = (byte) (word >>> (8 * k));
                }
            android.view.Surface surface = new android.view.Surface();
            surface.postedBytes = words;
            surface.postedWidth = w;
            surface.postedHeight = h;
            surface.postedStride = stride;
            surface.postedFormat = android.view.Surface.FORMAT_RGBA_1010102;
            surface.posted = 1;
            window.status("HDR test");
            window.picture(0, Posted.of(surface), android.view.Surface.DATASPACE_BT2020_PQ, 9, null, 0, w, h);
            waitFor(() -> quiet(window::pictureOnScreen) != null && quiet(window::pictureOnScreen).width == w);
            Thread.sleep(400);
            robot.waitForIdle();
            assertTrue(window.pictureNote().contains("TONE-MAPPED"), window.pictureNote());
            ImageIO.write(robot.createScreenCapture(window.windowOnScreen()), "png", shots.resolve("hdr-status.png").toFile());
            window.press(KeyEvent.VK_I);
            waitFor(() -> !window.statusShown());
            Thread.sleep(300);
            PlayWindow.Shown s = window.shown();
            BufferedImage shot = same(s, "hdr");
            // Not the code values as they are: the ramp's mid-grey (PQ code 512, about 93 cd/m²) comes out brighter.
            assertTrue((shot.getRGB(128, 0) & 255) > 140, Integer.toHexString(shot.getRGB(128, 0)));
        } finally {
            window.close();
        }
    }

    void press(int key) {
        robot.keyPress(key);
        robot.keyRelease(key);
    }

    /** Waits for a shown picture that matches. */
    PlayWindow.Shown await(Predicate<PlayWindow.Shown> p) throws InterruptedException {
        PlayWindow.Shown[] s = new PlayWindow.Shown[1];
        waitFor(() -> (s[0] = window.shown()) != null && p.test(s[0]));
        return s[0];
    }

    /**
     * The shown picture once nothing has changed for a while (paused), with the screen painted. On a loaded
     * machine a picture decided on before the pause may still be on its way: two quiet spells in a row.
     */
    PlayWindow.Shown settled() throws InterruptedException {
        PlayWindow.Shown last = window.shown();
        for (int quiet = 0; quiet < 2;) {
            Thread.sleep(300);
            robot.waitForIdle();
            PlayWindow.Shown now = window.shown();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        return last;
    }

    /** Takes a screenshot of the picture and checks it is the shown picture pixel for pixel; keeps it as NAME.png. */
    BufferedImage same(PlayWindow.Shown s, String name) throws Exception {
        Rectangle at = window.pictureOnScreen();
        assertEquals(new Rectangle(at.x, at.y, s.width(), s.height()), at, "drawn at its own size");
        BufferedImage shot = robot.createScreenCapture(at);
        ImageIO.write(shot, "png", shots.resolve(name + ".png").toFile());
        BufferedImage want = s.image();
        ImageIO.write(want, "png", shots.resolve(name + "-posted.png").toFile());
        assertEquals(0, differing(shot, want), name + ": the screenshot is the posted picture with its subtitle");
        return shot;
    }

    static int differing(BufferedImage a, BufferedImage b) {
        assertEquals(a.getWidth(), b.getWidth());
        assertEquals(a.getHeight(), b.getHeight());
        int n = 0;
        for (int y = 0; y < a.getHeight(); y++)
            for (int x = 0; x < a.getWidth(); x++)
                if ((a.getRGB(x, y) & 0xffffff) != (b.getRGB(x, y) & 0xffffff)) n++;
        return n;
    }

    interface Call<T> {
        T get() throws Exception;
    }

    static <T> T quiet(Call<T> c) {
        try {
            return c.get();
        } catch (Exception e) {
            return null;
        }
    }

    static void waitFor(java.util.function.BooleanSupplier c) throws InterruptedException {
        long end = System.nanoTime() + 20_000_000_000L;
        while (!c.getAsBoolean()) {
            if (System.nanoTime() > end) throw new AssertionError("timed out");
            Thread.sleep(10);
        }
    }

}
