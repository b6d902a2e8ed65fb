package cz.zentrik.tv.tool;

import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** {@code info --rate}: the first rate the engine settles on, at frame or field rate as asked (play --match-rate: PlayTest). */
class RateToolTest {
    @Test
    void infoSaysTheRateTheWindowWouldBeAskedFor() throws Exception {
        String[][] cases = {{"rate-join.ts", "off", "25.000"}, {"rate-rounded.mkv", "off", "23.976"},
                {"rate-1080i25.ts", "field", "50.000"}, {"rate-1080i25.ts", "frame", "25.000"}};
        for (String[] c : cases) {
            String out = ToolTest.run("info", "--rate", "--deinterlace", c[1], ToolTest.media(c[0]).toString());
            assertTrue(out.strip().endsWith("rate: " + c[2] + " pictures a second, asked of the window with --match-rate"),
                    c[0] + ": " + out);
        }
        assertTrue(!ToolTest.run("info", ToolTest.media("rate-join.ts").toString()).contains("rate:"));
    }
}
