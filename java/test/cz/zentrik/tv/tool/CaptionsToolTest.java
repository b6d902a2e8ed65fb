package cz.zentrik.tv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.common.Failure;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The tool's closed captions: {@code info --captions} and {@code subs --captions [CCn]}. */
class CaptionsToolTest {
    @Test
    void infoSaysWhichCaptionsTheVideoCarries() throws Exception {
        String[][] cases = {{"captions-h264.ts", "captions: CC1, CC3"}, {"captions-mpeg2.ts", "captions: CC1, CC3"},
                {"captions-708.ts", "captions: CEA-708 only (not shown: no CEA-708 decoder)"},
                {"h264.mp4", "captions: none"}};
        for (String[] c : cases) {
            String out = ToolTest.run("info", "--captions", ToolTest.media(c[0]).toString());
            assertTrue(out.strip().endsWith(c[1]), c[0] + ": " + out);
        }
        assertTrue(!ToolTest.run("info", ToolTest.media("captions-h264.ts").toString()).contains("captions:"));
    }

    @Test
    void subsDrawsTheChannelAsked(@TempDir Path dir) throws Exception {
        String out = ToolTest.run("subs", "--captions", "CC3", "--at", "0.5,2", "--size", "640x360", "--bare",
                "--out", dir.toString(), ToolTest.media("captions-h264.ts").toString());
        assertTrue(out.contains("captions in the video stream: CC1, CC3"), out);
        assertTrue(out.contains("0.500 s  nothing shown"), out);
        assertTrue(out.contains("2.000 s  bounds "), out);
        try (Stream<Path> pngs = Files.list(dir)) {
            assertEquals(2, pngs.count());
        }
        BufferedImage shown = ImageIO.read(dir.resolve("captions-h264-cc3-0002000.png").toFile());
        int opaque = 0;
        for (int y = 0; y < shown.getHeight(); y++)
            for (int x = 0; x < shown.getWidth(); x++)
                if ((shown.getRGB(x, y) >>> 24) == 255) opaque++;
        assertTrue(opaque > 1000, "the caption's box: " + opaque + " opaque pixels");
        assertThrows(Failure.class, () -> ToolTest.run("subs", "--captions=CC5", ToolTest.media("captions-h264.ts").toString()));
        assertThrows(Failure.class,
                () -> ToolTest.run("subs", "--captions", "--stream", "0", ToolTest.media("captions-h264.ts").toString()));
    }

    @Test
    void playShowsTheCaptionsAndCountsThem(@TempDir Path dir) throws Exception {
        ToolTest.run("play", "--captions", "--no-audio", "--out", dir.toString(),
                ToolTest.media("captions-h264.ts").toString());
        String report = Files.readString(dir.resolve("report.txt"));
        java.util.regex.Matcher m = java.util.regex.Pattern.compile(
                "captions:  CC1, caption lines shown (\\d+) \\(composites drawn \\d+\\), caption data of 270 pictures"
                        + " fed; in the video: CC1, CC3").matcher(report);
        assertTrue(m.find(), report);
        // Pop-on, three roll-up lines typed as they come, paint-on: many updates, each a composite.
        assertTrue(Integer.parseInt(m.group(1)) >= 5, report);
        assertThrows(Failure.class, () -> ToolTest.run("play", "--captions", "--no-subs",
                ToolTest.media("captions-h264.ts").toString()));
    }
}
