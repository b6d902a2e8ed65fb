package cz.zentrik.tv.tool.command;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import cz.zentrik.tv.tool.Main;
import cz.zentrik.tv.tool.ToolTest;
import cz.zentrik.tv.tool.common.Failure;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The text compositor against reference pictures (tests/reference/subs, made by this tool's {@code subs --bare}
 * and looked at when they were made), and the {@code subs} command itself.
 */
class SubsTest {
    /**
     * Largest difference in any channel of a premultiplied pixel: the PNG keeps straight alpha, and the round
     * trip moves a channel by 1 at most.
     */
    static final int TOLERANCE = 1;
    /**
     * libass itself does not draw bit for bit alike on every architecture: on 64-bit ARM its outline and shadow
     * coverage differs from x86's (where the references are made) at a few edge pixels by up to 3 of 255, with
     * nothing of ours involved, and a composite of those layers moves a channel there by up to 10. So a few
     * isolated values may differ by up to EDGE_TOLERANCE; a placement, a blend or a colour gone wrong moves
     * hundreds.
     */
    static final int EDGE_VALUES = 16, EDGE_TOLERANCE = 16;

    static Path references() {
        return Path.of(System.getProperty("znt.reference", "tests/reference")).resolve("subs");
    }

    /** One line of cases.txt. */
    record Case(String name, String media, int stream, long ms, int width, int height, double scale,
            boolean attachments) {
        @Override
        public String toString() {
            return name;
        }
    }

    static List<Case> cases() throws IOException {
        List<Case> out = new ArrayList<>();
        for (String line : Files.readAllLines(references().resolve("cases.txt"), StandardCharsets.UTF_8)) {
            if (line.isBlank() || line.startsWith("#")) continue;
            String[] f = line.trim().split("\\s+");
            String[] size = f[4].split("x");
            double scale = 1.0;
            boolean attachments = true;
            for (int i = 5; i < f.length; i++) {
                if (f[i].startsWith("--scale=")) scale = Double.parseDouble(f[i].substring(8));
                else if (f[i].equals("--no-attachments")) attachments = false;
                else throw new IllegalStateException("cases.txt: unknown option " + f[i]);
            }
            out.add(new Case(f[0], f[1], Integer.parseInt(f[2]), Math.round(Double.parseDouble(f[3]) * 1000),
                    Integer.parseInt(size[0]), Integer.parseInt(size[1]), scale, attachments));
        }
        return out;
    }

    static Stream<Case> referenceCases() throws IOException {
        return cases().stream();
    }

    /** The engine's premultiplied RGBA picture for a case, rows packed. */
    static byte[] render(Case c) throws Failure {
        try (Subs.Session s = Subs.Session.open(ToolTest.media(c.media), c.stream, new int[] {c.width, c.height},
                c.scale, c.attachments, null)) {
            Subs.Shot shot = s.render(c.ms);
            assertEquals(1, shot.result(), c.name + ": nothing drawn");
            assertEquals(c.width * 4, s.stride());
            return shot.rgba();
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("referenceCases")
    void textCompositeMatchesItsReference(Case c) throws Exception {
        byte[] actual = render(c);
        BufferedImage ref = ImageIO.read(references().resolve(c.name + ".png").toFile());
        assertEquals(c.width, ref.getWidth(), c.name);
        assertEquals(c.height, ref.getHeight(), c.name);
        byte[] expected = Subs.premultiplied(ref);
        int worst = 0, off = 0, firstX = -1, firstY = -1;
        for (int i = 0; i < actual.length; i++) {
            int d = Math.abs((actual[i] & 255) - (expected[i] & 255));
            if (d > TOLERANCE) {
                if (off++ == 0) {
                    firstX = i / 4 % c.width;
                    firstY = i / 4 / c.width;
                }
            }
            worst = Math.max(worst, d);
        }
        if (off > EDGE_VALUES || worst > EDGE_TOLERANCE) {
            Path dump = Path.of(System.getProperty("java.io.tmpdir"), "znt-subs-" + c.name + ".png");
            ImageIO.write(Subs.bare(actual, c.width, c.height, c.width * 4), "png", dump.toFile());
            fail(String.format(Locale.ROOT,
                    "%s: %d channel values differ by more than %d (worst %d, first at %d,%d; at most " + EDGE_VALUES
                            + " may, by up to " + EDGE_TOLERANCE + "); the engine's picture is %s."
                            + " If the change is intended, remake the references with tests/reference/subs/make.sh"
                            + " and look at them.",
                    c.name, off, TOLERANCE, worst, firstX, firstY, dump));
        }
    }

    @Test
    void fontsComeFromTheAttachmentsOnly() throws Exception {
        // DejaVu Serif is installed on this machine; without the file's attachments the line must fall back
        // to the renderer's default font, not to the system's copy.
        Case with = null, without = null;
        for (Case c : cases()) {
            if (c.name.equals("ass-attached-serif")) with = c;
            if (c.name.equals("ass-serif-no-fonts")) without = c;
        }
        byte[] a = render(with), b = render(without);
        int differ = 0;
        for (int i = 3; i < a.length; i += 4)
            if (a[i] != b[i]) differ++;
        assertTrue(differ > 1000, "the serif line looks the same without its font (" + differ + " pixels differ)");
    }

    static String run(String... args) throws Failure {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        PrintStream p = new PrintStream(out, true, StandardCharsets.UTF_8);
        int code = Main.run(args, p, p);
        assertEquals(0, code);
        return out.toString(StandardCharsets.UTF_8);
    }

    @Test
    void withoutTimesOnePicturePerStartSkippingClears(@TempDir Path dir) throws Exception {
        String out = run("subs", "--size", "480x270", "--out", dir.toString(), ToolTest.media("subs-pgs.mkv").toString());
        // PGS: pictures at 0.5, 2 and 3 s; clears at 1.5 and 4 s.
        List<String> names;
        try (Stream<Path> files = Files.list(dir)) {
            names = files.map(p -> p.getFileName().toString()).sorted().toList();
        }
        assertEquals(List.of("subs-pgs-s0-0000500.png", "subs-pgs-s0-0002000.png", "subs-pgs-s0-0003000.png"), names, out);
        assertEquals(2, out.split("nothing shown", -1).length - 1, out);
        BufferedImage image = ImageIO.read(dir.resolve(names.get(0)).toFile());
        assertEquals(480, image.getWidth());
        assertEquals(270, image.getHeight());
        assertEquals(0xff, image.getRGB(0, 0) >>> 24, "laid over an opaque checkerboard");
    }

    @Test
    void overTheVideoPictureInItsPlace(@TempDir Path dir) throws Exception {
        // subs.mkv: 320x240 video, so in 1280x720 the video sits at 160,0 960x720 with black bars; the
        // default subtitle stream is the DVD one (stream 4).
        String out = run("subs", "--at", "1", "--size", "1280x720", "--out", dir.toString(),
                ToolTest.media("subs.mkv").toString());
        assertTrue(out.contains("stream 4 (dvd_subtitle)") && out.contains("video at 160,0 960x720"), out);
        BufferedImage image = ImageIO.read(dir.resolve("subs-s4-0001000.png").toFile());
        assertEquals(0x000000, image.getRGB(40, 360) & 0xffffff, "black bar left of the video");
        assertEquals(0x000000, image.getRGB(1240, 360) & 0xffffff, "black bar right of the video");
        // testsrc2's colour bars, not the checkerboard's greys.
        int inside = image.getRGB(640, 200) & 0xffffff;
        assertTrue(inside != 0x9a9a9a && inside != 0x666666 && inside != 0, Integer.toHexString(inside));
    }

    @Test
    void boxFramesTheReportedBounds(@TempDir Path dir) throws Exception {
        String out = run("subs", "--at", "0.6", "--size", "640x360", "--box", "--out", dir.toString(),
                ToolTest.media("subs-text.mkv").toString());
        String line = out.lines().filter(l -> l.contains("bounds")).findFirst().orElseThrow();
        String[] b = line.replaceAll(".*bounds (\\d+),(\\d+)-(\\d+),(\\d+).*", "$1 $2 $3 $4").split(" ");
        int left = Integer.parseInt(b[0]), top = Integer.parseInt(b[1]);
        int right = Integer.parseInt(b[2]), bottom = Integer.parseInt(b[3]);
        assertTrue(left < right && top < bottom, line);
        BufferedImage image = ImageIO.read(dir.resolve("subs-text-s0-0000600.png").toFile());
        int magenta = 0xffff00ff;
        assertEquals(magenta, image.getRGB(left, top));
        assertEquals(magenta, image.getRGB(right - 1, bottom - 1));
        assertEquals(magenta, image.getRGB((left + right) / 2, top));
        if (left > 0) assertTrue(image.getRGB(left - 1, (top + bottom) / 2) != magenta, "the frame is one pixel");
    }

    @Test
    void refusals() {
        Path text = ToolTest.media("subs-text.mkv");
        record Refusal(int code, String message, String[] args) {}
        List<Refusal> table = List.of(
                new Refusal(1, "stream 2 is attachment, not subtitle", new String[] {"subs", "--stream", "2", text.toString()}),
                new Refusal(1, "no stream 9", new String[] {"subs", "--stream", "9", text.toString()}),
                new Refusal(1, "no subtitle stream", new String[] {"subs", ToolTest.media("h264.mp4").toString()}),
                new Refusal(2, "--size wants", new String[] {"subs", "--size", "0x10", text.toString()}),
                new Refusal(2, "--size wants", new String[] {"subs", "--size", "640", text.toString()}),
                new Refusal(2, "--at wants", new String[] {"subs", "--at", "1,x", text.toString()}),
                new Refusal(2, "--scale wants", new String[] {"subs", "--scale", "0", text.toString()}),
                new Refusal(2, "belongs to frames and subs", new String[] {"info", "--at", "1", text.toString()}),
                new Refusal(2, "belong to subs", new String[] {"frames", "--box", text.toString()}));
        for (Refusal r : table) {
            Failure f = assertThrows(Failure.class, () -> run(r.args), String.join(" ", r.args));
            assertEquals(r.code, f.exitCode, f.getMessage());
            assertTrue(f.getMessage().contains(r.message), f.getMessage());
        }
    }
}
