package cz.zentrik.tv.tool.command;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.view.Surface;
import cz.zentrik.tv.tool.Main;
import cz.zentrik.tv.tool.ToolTest;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.common.Failure;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class FramesTest {
    static String run(String... args) throws Failure {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        Main.run(args, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(new ByteArrayOutputStream()));
        return out.toString(StandardCharsets.UTF_8);
    }

    /** A 4x2 YV12 buffer of stride 16 as a surface would post it, each 2x2 block one Y'CbCr colour. */
    static Posted yv12(int[][] blocks) throws Exception {
        int stride = 16, height = 2, c = Posted.chromaStride(stride);
        byte[] b = new byte[stride * height + 2 * c];
        Arrays.fill(b, (byte) 0xAB);
        for (int k = 0; k < blocks.length; k++) {
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 2; x++) b[y * stride + 2 * k + x] = (byte) blocks[k][0];
            b[stride * height + c + k] = (byte) blocks[k][1]; // U after V
            b[stride * height + k] = (byte) blocks[k][2];
        }
        Surface s = new Surface();
        s.posted = 1;
        s.postedWidth = 2 * blocks.length;
        s.postedHeight = height;
        s.postedStride = stride;
        s.postedFormat = Posted.YV12;
        s.postedBytes = b;
        return Posted.of(s);
    }

    static void assertRgb(int want, int got, String what) {
        for (int shift = 0; shift <= 16; shift += 8) {
            int w = want >> shift & 0xFF, g = got >> shift & 0xFF;
            assertTrue(Math.abs(w - g) <= 2, what + String.format(": want %06x, got %06x", want, got & 0xFFFFFF));
        }
    }

    @Test
    void yv12IsViewedWithTheMatrixTheEngineWouldChoose() throws Exception {
        Object[][] rule = {
            {Posted.SPC_UNSPECIFIED, 719, "BT.601"}, {Posted.SPC_UNSPECIFIED, 720, "BT.709"},
            {Posted.SPC_BT709, 240, "BT.709"}, {Posted.SPC_BT2020_NCL, 240, "BT.2020"},
            {Posted.SPC_BT2020_CL, 2160, "BT.2020"}, {5, 1080, "BT.601"}, {0, 1080, "BT.601"},
        };
        for (Object[] c : rule) assertEquals(c[2], Posted.matrixName((int) c[0], (int) c[1]), Arrays.toString(c));
        // Limited-range 75% red and blue in each matrix: U and V told apart, left and right, top and bottom kept.
        Object[][] cases = {
            {5, new int[][] {{65, 100, 212}, {35, 212, 114}}},
            {Posted.SPC_BT709, new int[][] {{51, 109, 212}, {28, 212, 120}}},
            {Posted.SPC_BT2020_NCL, new int[][] {{59, 104, 212}, {26, 212, 121}}},
        };
        for (Object[] c : cases) {
            String what = "matrix " + c[0];
            BufferedImage img = yv12((int[][]) c[1]).image((int) c[0]);
            assertEquals(4, img.getWidth(), what);
            assertEquals(2, img.getHeight(), what);
            assertRgb(0xBF0000, img.getRGB(0, 1), what + ", red");
            assertRgb(0x0000BF, img.getRGB(3, 0), what + ", blue");
        }
    }

    /** The first picture of a file as Debian's ffmpeg converts it to RGB, its own way. */
    static int[] ffmpegRgb(Path file, int width, int height) throws Exception {
        Process p = new ProcessBuilder("ffmpeg", "-nostdin", "-v", "error", "-i", file.toString(), "-frames:v", "1",
                "-f", "rawvideo", "-pix_fmt", "rgb24", "-").redirectError(ProcessBuilder.Redirect.DISCARD).start();
        byte[] raw;
        try (InputStream in = p.getInputStream()) {
            raw = in.readAllBytes();
        }
        assertEquals(0, p.waitFor());
        assertEquals(width * height * 3, raw.length);
        int[] rgb = new int[width * height];
        for (int i = 0; i < rgb.length; i++)
            rgb[i] = (raw[3 * i] & 0xFF) << 16 | (raw[3 * i + 1] & 0xFF) << 8 | (raw[3 * i + 2] & 0xFF);
        return rgb;
    }

    static double meanDifference(BufferedImage img, int[] rgb, boolean flipped) {
        int w = img.getWidth(), h = img.getHeight();
        long sum = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int a = img.getRGB(x, flipped ? h - 1 - y : y), b = rgb[y * w + x];
                for (int shift = 0; shift <= 16; shift += 8) sum += Math.abs((a >> shift & 0xFF) - (b >> shift & 0xFF));
            }
        return sum / (3.0 * w * h);
    }

    @Test
    void pngsShowThePictureAsAnotherDecoderSeesIt(@TempDir Path dir) throws Exception {
        // Copied (h264.mkv) and converted from full range (mjpeg.avi) on the way to the surface.
        for (String name : List.of("h264.mkv", "mjpeg.avi")) {
            Path file = ToolTest.media(name);
            String out = run("frames", "--at", "0", "--out", dir.toString(), file.toString());
            String stem = name.substring(0, name.indexOf('.'));
            Path png = dir.resolve(stem + "-0.000s.png");
            assertTrue(out.contains("0.000 s: picture at 0.0") && out.contains(", 320x240,") && out.contains("-> " + png), out);
            BufferedImage img = ImageIO.read(png.toFile());
            int[] want = ffmpegRgb(file, 320, 240);
            double same = meanDifference(img, want, false), flipped = meanDifference(img, want, true);
            assertTrue(same < 3, name + ": mean difference " + same);
            assertTrue(flipped > 20, name + ": upside down differs by only " + flipped);
        }
    }

    @Test
    void framesAtTimesAndASheet(@TempDir Path dir) throws Exception {
        Path file = ToolTest.media("switch.ts");
        String out = run("frames", "--at", "0.5,1.5", "--out", dir.toString(), file.toString());
        // The stream switches from 320x240 to 176x144 after its first second.
        assertTrue(out.contains("0.500 s: picture at 0.5") && out.contains(", 320x240,"), out);
        assertTrue(out.contains("1.500 s: picture at 1.5") && out.contains(", 176x144,"), out);
        assertEquals(176, ImageIO.read(dir.resolve("switch-1.500s.png").toFile()).getWidth());

        out = run("frames", "--sheet", "--out", dir.toString(), ToolTest.media("mpeg2.ts").toString());
        assertEquals(Frames.SHEET_PICTURES + 2, out.split("\n").length, out);
        BufferedImage sheet = ImageIO.read(dir.resolve("mpeg2-sheet.png").toFile());
        // Four columns of 320-pixel pictures; 352x288 with 16:11 pixels is 16:9, 180 high at 320 wide.
        assertEquals(8 + 4 * (320 + 8), sheet.getWidth());
        assertEquals(8 + 3 * (180 + 8), sheet.getHeight());

        // Five pictures in 0.2 s: the sheet's later times come after the last picture starts, and it is the one
        // showing then (a time asked for with --at past the end still fails: failuresAreOneLine).
        out = run("frames", "--sheet", "--out", dir.toString(), ToolTest.media("bt709.mkv").toString());
        assertEquals(Frames.SHEET_PICTURES + 2, out.split("\n").length, out);
        assertTrue(out.contains("0.150 s: picture at 0.160 s,") && out.contains("0.183 s: picture at 0.160 s,"), out);
        assertTrue(Files.exists(dir.resolve("bt709-sheet.png")));
    }

    @Test
    void deinterlacedFieldPicturesComeHalfAFrameApart(@TempDir Path dir) throws Exception {
        // 25 interlaced frames a second: at field rate a picture starts every 20 ms.
        Path file = ToolTest.media("h264-tff.ts");
        String out = run("frames", "--at", "0.22", "--deinterlace", "field", "--out", dir.toString(), file.toString());
        assertTrue(out.contains("0.220 s: picture at 0.220 s, 320x240,"), out);
        out = run("frames", "--at", "0.22", "--out", dir.toString(), file.toString());
        assertTrue(out.contains("0.220 s: picture at 0.240 s, 320x240,"), out);
        out = run("frames", "--at", "0.22", "--deinterlace", "frame", "--out", dir.toString(), file.toString());
        assertTrue(out.contains("0.220 s: picture at 0.240 s, 320x240,"), out);
    }

    @Test
    void hdrPicturesAreToneMappedUnlessAskedNotTo(@TempDir Path dir) throws Exception {
        // HDR10+ (PQ, BT.2020): the engine's tone mapping for an SDR screen by default, a BT.709 picture.
        Path file = ToolTest.media("hdr10plus.mkv");
        String sdr = run("frames", "--out", dir.resolve("sdr").toString(), file.toString());
        assertTrue(sdr.contains("posted YV12, BT.709 for viewing stride 320, tone-mapped for an SDR screen ->"), sdr);
        String asIs = run("frames", "--display", "as-is", "--out", dir.resolve("as-is").toString(), file.toString());
        assertTrue(asIs.contains("posted YV12, BT.2020 for viewing stride 320 ->"), asIs);
        BufferedImage mapped = ImageIO.read(dir.resolve("sdr/hdr10plus-0.000s.png").toFile());
        BufferedImage plain = ImageIO.read(dir.resolve("as-is/hdr10plus-0.000s.png").toFile());
        int[] rgb = plain.getRGB(0, 0, 320, 240, null, 0, 320);
        assertTrue(meanDifference(mapped, rgb, false) > 10, "tone mapping changed little");
        // SDR pictures are drawn as they always were.
        String h264 = run("frames", "--out", dir.toString(), ToolTest.media("h264.mkv").toString());
        assertFalse(h264.contains("tone-mapped"), h264);
    }

    @Test
    void toneMapCacheFolderKeepsTheTable(@TempDir Path dir) throws Exception {
        Path cache = Files.createDirectory(dir.resolve("cache"));
        run("frames", "--tonemap-cache", cache.toString(), "--out", dir.toString(),
                ToolTest.media("hdr10.mkv").toString());
        try (var files = Files.list(cache)) {
            List<String> names = files.map(p -> p.getFileName().toString()).toList();
            assertEquals(1, names.size(), names.toString());
            assertTrue(names.get(0).matches("tonemap-[0-9a-f]{8}\\.lut"), names.toString());
        }
    }

    @Test
    void hdrScreenPicturesAre16BitPngsTaggedWithCicpAndRawBuffers(@TempDir Path dir) throws Exception {
        // PQ and HLG for an HDR screen: the posted 10-bit words as they are (--raw), and a 16-bit PNG of the
        // same values whose cICP chunk (right after IHDR) says BT.2020, the transfer, RGB, full range.
        Object[][] cases = {{"hdr10.mkv", 163971072, "PQ", 16}, {"hlg.mkv", 168165376, "HLG", 18}};
        for (Object[] c : cases) {
            Path file = ToolTest.media((String) c[0]);
            String stem = ((String) c[0]).replace(".mkv", "");
            String png = run("frames", "--display", "hdr", "--out", dir.toString(), file.toString());
            String raw = run("frames", "--display", "hdr", "--raw", "--out", dir.toString(), file.toString());
            String line = "posted RGBA_1010102 stride 320 dataspace " + c[1] + ", drawn for an HDR screen (BT.2020 " + c[2]
                    + ") -> ";
            assertTrue(png.contains(line + dir.resolve(stem + "-0.000s.png")), png);
            assertTrue(raw.contains(line + dir.resolve(stem + "-0.000s.raw")), raw);
            byte[] words = Files.readAllBytes(dir.resolve(stem + "-0.000s.raw"));
            assertEquals(320 * 240 * 4, words.length);
            byte[] bytes = Files.readAllBytes(dir.resolve(stem + "-0.000s.png"));
            assertEquals("cICP", new String(bytes, 37, 4, StandardCharsets.US_ASCII));
            assertEquals(List.of(9, (Integer) c[3], 0, 1), List.of((int) bytes[41], (int) bytes[42], (int) bytes[43], (int) bytes[44]));
            java.util.zip.CRC32 crc = new java.util.zip.CRC32();
            crc.update(bytes, 37, 8);
            assertEquals((int) crc.getValue(), java.nio.ByteBuffer.wrap(bytes, 45, 4).getInt());
            BufferedImage image = ImageIO.read(dir.resolve(stem + "-0.000s.png").toFile());
            assertEquals(16, image.getColorModel().getComponentSize(0));
            int opaque = 0;
            for (int i = 0; i < 320 * 240; i++) {
                int word = (words[4 * i] & 0xFF) | (words[4 * i + 1] & 0xFF) << 8 | (words[4 * i + 2] & 0xFF) << 16
                        | (words[4 * i + 3] & 0xFF) << 24;
                if (word >>> 30 == 3) opaque++;
                int x = i % 320, y = i / 320;
                for (int band = 0; band < 3; band++) {
                    int v10 = word >>> (10 * band) & 0x3FF;
                    assertEquals(v10 << 6 | v10 >> 4, image.getRaster().getSample(x, y, band), "pixel " + i + " band " + band);
                }
            }
            assertEquals(320 * 240, opaque, "the top bits of every word say opaque");
        }
        // SDR pictures on an HDR screen: as they always were, no dataspace said.
        String h264 = run("frames", "--display", "hdr", "--out", dir.toString(), ToolTest.media("h264.mkv").toString());
        assertTrue(h264.contains("posted YV12") && !h264.contains("dataspace") && !h264.contains("HDR"), h264);
    }

    @Test
    void failuresAreOneLine(@TempDir Path dir) throws Exception {
        String h264 = ToolTest.media("h264.mkv").toString();
        Path notDir = Files.write(dir.resolve("file"), new byte[1]);
        Object[][] cases = {
            {new String[] {"frames", "--at", "99", "--out", dir.toString(), h264}, 1, "no picture at or after 99.000 s"},
            {new String[] {"frames", "--out", notDir.resolve("x").toString(), h264}, 1, "cannot make the folder"},
            {new String[] {"frames", "--at", "soon"}, 2, "--at wants times"},
            {new String[] {"frames", "--at", "-1"}, 2, "--at wants times"},
            {new String[] {"frames", "--sheet", "--at", "1"}, 2, "leave out --at"},
            {new String[] {"frames", "--seek", "1"}, 2, "belong to info and packets"},
            {new String[] {"packets", "--sheet"}, 2, "belong to frames"},
            {new String[] {"frames", "--deinterlace", "bob"}, 2, "--deinterlace wants off, frame or field"},
            {new String[] {"packets", "--deinterlace", "field"}, 2, "--deinterlace belongs to frames"},
            {new String[] {"frames", "--display", "hdr10"}, 2, "--display wants sdr, as-is or hdr"},
            {new String[] {"frames", "--sheet", "--raw"}, 2, "leave out --sheet"},
            {new String[] {"packets", "--raw"}, 2, "--raw belongs to info and frames"},
            {new String[] {"info", "--display", "sdr"}, 2, "--display belongs to frames and play"},
            {new String[] {"frames", "--tonemap-cache", notDir.toString(), h264}, 1, "not a folder the engine can write"},
            {new String[] {"info", "--tonemap-cache", dir.toString()}, 2, "--tonemap-cache belongs to frames"},
        };
        for (Object[] c : cases) {
            String[] args = (String[]) c[0];
            Failure f = assertThrows(Failure.class, () -> run(args), Arrays.toString(args));
            assertEquals(c[1], f.exitCode, Arrays.toString(args));
            assertTrue(f.getMessage().contains((String) c[2]), f.getMessage());
            if (f.exitCode == 1) assertFalse(f.getMessage().contains("\n"), f.getMessage());
        }
    }
}
