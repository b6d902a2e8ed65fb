package cz.zentrik.tv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.common.Failure;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The tool's teletext: {@code info}'s page lines, {@code subs --teletext [PAGE]}, {@code play --teletext}. */
class TeletextToolTest {
    @Test
    void infoListsThePagesOfEachTeletextStream() throws Exception {
        String out = ToolTest.run("info", ToolTest.media("teletext.ts").toString());
        assertTrue(out.strip().endsWith("teletext stream 0: 100 cze initial page; 888 cze subtitles;"
                + " 777 eng subtitles for the hard of hearing"), out);
        assertTrue(!ToolTest.run("info", ToolTest.media("h264.ts").toString()).contains("teletext"));
    }

    @Test
    void subsDrawsThePageAsked(@TempDir Path dir) throws Exception {
        // 0.5 s: the first page version of 888; 2.0 s: 777 only; 3.5 s: 888 erased.
        String[][] cases = {{"--teletext", "0.500 s  bounds", "3.500 s  nothing shown"},
                {"--teletext=777", "0.500 s  bounds", "2.000 s  nothing shown"},
                {"--teletext=889", "0.500 s  nothing shown", "3.500 s  nothing shown"}};
        for (String[] c : cases) {
            Path out = dir.resolve(c[0].replace("=", "-"));
            String text = ToolTest.run("subs", c[0], "--at", "0.5,2,3.5", "--out", out.toString(),
                    ToolTest.media("teletext.ts").toString());
            assertTrue(text.contains(c[1]) && text.contains(c[2]), c[0] + ": " + text);
        }
        try (Stream<Path> pngs = Files.list(dir.resolve("--teletext"))) {
            assertEquals(3, pngs.count());
        }
        // Without --teletext the stream opens no track, as before.
        assertThrows(Failure.class, () -> ToolTest.run("subs", "--out", dir.toString(),
                ToolTest.media("teletext.ts").toString()));
        assertThrows(Failure.class, () -> ToolTest.run("subs", "--teletext=900", ToolTest.media("teletext.ts").toString()));
        assertThrows(Failure.class, () -> ToolTest.run("subs", "--teletext", ToolTest.media("h264.ts").toString()));
    }

    @Test
    void playShowsThePage(@TempDir Path dir) throws Exception {
        ToolTest.run("play", "--teletext", "888", "--out", dir.toString(), ToolTest.media("teletext.ts").toString());
        String report = Files.readString(dir.resolve("report.txt"));
        assertTrue(report.contains("teletext page 888"), report);
        // The page's three versions at least (the player may composite a version more than once).
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("subtitles: pictures shown (\\d+)").matcher(report);
        assertTrue(m.find() && Integer.parseInt(m.group(1)) >= 3, report);
        assertTrue(report.contains("packets fed 8"), report);
    }
}
