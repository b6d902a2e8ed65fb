package cz.zentrik.tv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.command.Packets;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Json;
import cz.zentrik.tv.tool.common.Opened;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

public class ToolTest {
    public static Path media(String name) {
        Path p = Path.of(System.getProperty("znt.media", "build/media")).resolve(name);
        if (!Files.exists(p)) throw new IllegalStateException("test media missing: " + p);
        return p;
    }

    /** Per stream, what ffprobe of our FFmpeg build counts in a file. */
    static final class Probed {
        long packets, bytes, keys;
        long firstUs = Long.MAX_VALUE, lastUs = Long.MIN_VALUE;
    }

    static Map<Integer, Probed> ffprobe(Path file) throws IOException, InterruptedException {
        String ffprobe = System.getProperty("znt.ffprobe");
        if (ffprobe == null) throw new IllegalStateException("system property znt.ffprobe not set");
        ProcessBuilder pb = new ProcessBuilder(ffprobe, "-v", "error", "-show_entries",
                "packet=stream_index,pts_time,size,flags", "-of", "csv=p=0", file.toString())
                .redirectError(ProcessBuilder.Redirect.DISCARD);
        pb.environment().put("LD_LIBRARY_PATH", Path.of(ffprobe).toAbsolutePath().getParent().resolveSibling("lib").toString());
        pb.environment().remove("LD_PRELOAD");
        Process proc = pb.start();
        Map<Integer, Probed> out = new HashMap<>();
        try (BufferedReader in = new BufferedReader(new InputStreamReader(proc.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = in.readLine()) != null;) {
                String[] f = line.split(",");
                Probed s = out.computeIfAbsent(Integer.parseInt(f[0]), k -> new Probed());
                s.packets++;
                s.bytes += Long.parseLong(f[2]);
                if (f[3].contains("K")) s.keys++;
                if (!f[1].equals("N/A")) {
                    long us = new BigDecimal(f[1]).movePointRight(6).longValueExact();
                    s.firstUs = Math.min(s.firstUs, us);
                    s.lastUs = Math.max(s.lastUs, us);
                }
            }
        }
        assertEquals(0, proc.waitFor(), "ffprobe " + file);
        return out;
    }

    static String run(String... args) throws Failure {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        Main.run(args, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(new ByteArrayOutputStream()));
        return out.toString(StandardCharsets.UTF_8);
    }

    // A first buffer of 4096 bytes is too small for most video packets, so the read goes through the engine's
    // "too large" answer and a larger buffer many times; the sums must not change.
    @ParameterizedTest
    @ValueSource(ints = {4096, 1 << 20})
    void packetSumsMatchFfprobe(int firstBuffer) throws Exception {
        Path file = media("h264.mkv");
        Map<Integer, Probed> want = ffprobe(file);
        Packets got;
        try (Opened in = Opened.open(file)) {
            got = Packets.read(in, -1, null, 0, firstBuffer);
        }
        assertNull(got.error);
        assertEquals(want.size(), got.streams.size());
        for (Map.Entry<Integer, Probed> e : want.entrySet()) {
            Packets.Stream s = got.stream(e.getKey());
            Probed w = e.getValue();
            String which = "stream " + e.getKey();
            assertEquals(w.packets, s.packets, which);
            assertEquals(w.keys, s.keys, which);
            assertEquals(w.firstUs, s.firstPts, which);
            assertEquals(w.lastUs, s.lastPts, which);
        }
        // Audio passes unfiltered; the avcC video comes out in start-code form, with parameter sets added.
        assertEquals(want.get(1).bytes, got.stream(1).bytes);
        assertTrue(got.stream(0).bytes > want.get(0).bytes);
        assertEquals("annex-b", Packets.form("h264", got.stream(0)));
    }

    @Test
    void infoPrettyAndRawAreTheSameDocument() throws Exception {
        String path = media("h264.mkv").toString();
        String raw = run("info", "--raw", path);
        String pretty = run("info", path);
        assertFalse(raw.contains("\n"));
        assertTrue(pretty.endsWith("}\n") && pretty.contains("\n  \"streams\": [\n"), pretty);
        assertEquals(Json.parse(raw.getBytes(StandardCharsets.UTF_8)), Json.parse(pretty.getBytes(StandardCharsets.UTF_8)));
    }

    @Test
    void badFilesAndArgumentsFailWithOneLineNotAStackTrace(@TempDir Path dir) throws Exception {
        byte[] noise = new byte[20000];
        new Random(7).nextBytes(noise);
        Path garbage = Files.write(dir.resolve("noise.mkv"), noise);
        Path empty = Files.write(dir.resolve("empty.mkv"), new byte[0]);
        Object[][] cases = {
            {new String[] {"info", garbage.toString()}, 1, "open: "},
            {new String[] {"packets", empty.toString()}, 1, "open: "},
            {new String[] {"info", dir.resolve("missing.mkv").toString()}, 1, "no such file"},
            {new String[] {"packets", dir.toString()}, 1, "is a directory"},
            {new String[] {"packets", "--streams", "9", media("h264.mkv").toString()}, 1, "no stream 9"},
            {new String[] {"packets", "--seek", "soon"}, 2, "--seek wants seconds"},
            {new String[] {"packets", "--streams", "0,-1"}, 2, "--streams wants"},
            {new String[] {"packets", "--seek"}, 2, "--seek wants a value"},
            {new String[] {"info", "--bogus=1"}, 2, "unknown option --bogus"},
            {new String[] {"info", "--seek", "1"}, 2, "belong to packets"},
            {new String[] {"frob"}, 2, "unknown command"},
            {new String[] {"info", "a", "b"}, 2, "one FILE"},
            {new String[] {}, 2, "no command"},
        };
        for (Object[] c : cases) {
            String[] args = (String[]) c[0];
            Failure f = assertThrows(Failure.class, () -> run(args), Arrays.toString(args));
            assertEquals(c[1], f.exitCode, Arrays.toString(args));
            assertTrue(f.getMessage().contains((String) c[2]), f.getMessage());
            if (f.exitCode == 1) assertFalse(f.getMessage().contains("\n"), f.getMessage());
        }
    }

    // A conversion filter the engine could not set up is named for its stream, as the engine's log says; a
    // stream whose filter works gets no such line.
    @Test
    void packetsNameTheFiltersTheEngineRefused() throws Exception {
        String refused = run("packets", media("h264-refused.mkv").toString());
        assertTrue(refused.contains("\nstream 0: the engine refused its conversion filter h264_mp4toannexb (its log says so)"),
                refused);
        assertTrue(refused.matches("(?s).*\n +0 +video +h264 .* length-prefixed\n.*"), refused);
        String whole = run("packets", media("h264.mkv").toString());
        assertFalse(whole.contains("refused"), whole);
    }

    @Test
    void aCutOffFileIsReadToItsEndAndNoted(@TempDir Path dir) throws Exception {
        byte[] whole = Files.readAllBytes(media("h264.mkv"));
        Path cut = Files.write(dir.resolve("cut.mkv"), Arrays.copyOf(whole, whole.length / 2));
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        int rc = Main.run(new String[] {"packets", cut.toString()}, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        assertEquals(0, rc);
        assertTrue(err.toString(StandardCharsets.UTF_8).contains("note: packets end at"), err.toString(StandardCharsets.UTF_8));
        assertTrue(out.toString(StandardCharsets.UTF_8).contains("\n   all "), out.toString(StandardCharsets.UTF_8));
    }
}
