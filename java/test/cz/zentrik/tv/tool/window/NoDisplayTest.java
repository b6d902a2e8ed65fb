package cz.zentrik.tv.tool.window;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.Main;
import cz.zentrik.tv.tool.common.Failure;
import java.awt.GraphicsEnvironment;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** {@code play --window} without a display (the tool's test run is headless): one line, exit 2, nothing made. */
class NoDisplayTest {
    @TempDir
    Path dir;

    @Test
    void oneLineAndExitTwo() {
        assertTrue(GraphicsEnvironment.isHeadless(), "the tool's tests run headless");
        Path out = dir.resolve("out");
        ByteArrayOutputStream o = new ByteArrayOutputStream(), e = new ByteArrayOutputStream();
        Failure f = assertThrows(Failure.class, () -> Main.run(new String[] {"play", "--window", "--out", out.toString()},
                new PrintStream(o, true, StandardCharsets.UTF_8), new PrintStream(e, true, StandardCharsets.UTF_8)));
        assertEquals(PlayWindow.NO_DISPLAY, f.exitCode);
        assertTrue(f.getMessage().startsWith("play --window needs a display: "), f.getMessage());
        assertFalse(f.getMessage().contains("\n"));
        assertEquals("", o.toString(StandardCharsets.UTF_8) + e.toString(StandardCharsets.UTF_8));
        assertFalse(Files.exists(out), "nothing else is done");
    }
}
