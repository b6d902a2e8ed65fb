package cz.zentrik.tv.tool.command;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.tool.Main;
import cz.zentrik.tv.tool.ToolTest;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Opened;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The host tool's audio command: the WAV it writes holds exactly the engine's PCM, in the engine's format. */
class AudioToolTest {
    record Run(int code, String out, String err) {}

    static Run run(String... args) throws Failure {
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        int code = Main.run(args, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        return new Run(code, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    /** All PCM the engine gives for stream {@code index}, decoded here packet by packet with the file's trims. */
    static byte[] enginePcm(Path file, int index, boolean downmix, boolean floating) throws Failure {
        return enginePcm(file, index, downmix, floating, true);
    }

    static byte[] enginePcm(Path file, int index, boolean downmix, boolean floating, boolean trims) throws Failure {
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        try (Opened in = Opened.open(file)) {
            long codec = AudioCodec.nOpen(in.handle, index, downmix, floating);
            assertTrue(codec != 0);
            try {
                ByteBuffer packet = ByteBuffer.allocateDirect(1 << 20), pcm = ByteBuffer.allocateDirect(1 << 20);
                long[] info = new long[8];
                int[] format = new int[2];
                for (int r; (r = Demuxer.nRead(in.handle, packet, packet.capacity(), info)) != 0;) {
                    assertTrue(r > 0, "nRead " + r);
                    if (info[0] != index) continue;
                    int n = trims ? AudioCodec.nDecodeTrimmed(codec, packet, r, format, info[5] != 0, info[6], info[7])
                            : AudioCodec.nDecode(codec, packet, r, format);
                    if (n <= 0) continue;
                    AudioCodec.nCopy(codec, pcm, n);
                    byte[] b = new byte[n];
                    pcm.get(0, b);
                    all.writeBytes(b);
                }
            } finally {
                AudioCodec.nClose(codec);
            }
        }
        return all.toByteArray();
    }

    static String peaks(byte[] pcm, int channels, boolean floating) {
        ByteBuffer b = ByteBuffer.wrap(pcm).order(ByteOrder.LITTLE_ENDIAN);
        double[] peak = new double[channels];
        int size = floating ? 4 : 2;
        for (int i = 0; i < pcm.length / size; i++) {
            double v = Math.abs(floating ? b.getFloat(i * size) : b.getShort(i * size) / 32768.0);
            peak[i % channels] = Math.max(peak[i % channels], v);
        }
        StringBuilder s = new StringBuilder();
        for (double p : peak) s.append(' ').append(p > 0 ? String.format(Locale.ROOT, "%.1f", 20 * Math.log10(p)) : "-inf");
        return s.toString();
    }

    @ParameterizedTest
    @CsvSource({"audio-ac3.mkv, 0, true, false, 2", "audio-ac3.mkv, 0, false, true, 6", "audio-3ch.mkv, 0, false, false, 4",
        "audio-mono.m4a, 0, true, true, 1", "subs.mkv, 1, false, false, 2"})
    void theWavHoldsTheEnginesPcm(String media, int index, boolean downmix, boolean floating, int channels,
            @TempDir Path dir) throws Exception {
        Path file = ToolTest.media(media), wav = dir.resolve("out.wav");
        String[] args = {"audio", "--out", wav.toString(), file.toString()};
        if (downmix) args = append(args, "--downmix");
        if (floating) args = append(args, "--float");
        Run r = run(args);
        assertEquals(0, r.code);

        try (AudioInputStream in = AudioSystem.getAudioInputStream(wav.toFile())) {
            AudioFormat f = in.getFormat();
            assertEquals(floating ? AudioFormat.Encoding.PCM_FLOAT : AudioFormat.Encoding.PCM_SIGNED, f.getEncoding());
            assertEquals(floating ? 32 : 16, f.getSampleSizeInBits());
            assertEquals(channels, f.getChannels());
            assertFalse(f.isBigEndian());
            byte[] data = in.readAllBytes();
            byte[] want = enginePcm(file, index, downmix, floating);
            assertTrue(want.length > 0);
            assertArrayEquals(want, data);
            double seconds = (double) data.length / f.getFrameSize() / f.getSampleRate();
            // One line: where, how long, the format, and the peak of each channel in dBFS.
            String line = r.out.strip();
            assertFalse(line.contains("\n"), line);
            assertTrue(line.startsWith(wav + String.format(Locale.ROOT, ": %.3f s, %d Hz, ", seconds, (int) f.getSampleRate())), line);
            String got = line.substring(line.indexOf("peak dBFS") + 9).replaceAll(" [A-Z]+ ", " ");
            assertEquals(peaks(data, channels, floating), got, line);
        }
    }

    @Test
    void theFilesTrimsAreCutUnlessNoTrims(@TempDir Path dir) throws Exception {
        // An MP3 with a LAME tag: 1105 samples of delay at the start and 875 of padding at the end.
        Path file = ToolTest.media("trims-lame.mp3");
        for (boolean trims : new boolean[] {true, false}) {
            Path wav = dir.resolve(trims + ".wav");
            String[] args = {"audio", "--out", wav.toString(), file.toString()};
            if (!trims) args = append(args, "--no-trims");
            Run r = run(args);
            assertEquals(0, r.code, r.err);
            try (AudioInputStream in = AudioSystem.getAudioInputStream(wav.toFile())) {
                assertArrayEquals(enginePcm(file, 0, false, false, trims), in.readAllBytes());
                assertEquals(trims ? 44100 : 40 * 1152, in.getFrameLength());
            }
            assertTrue(r.err.contains(trims ? "the file's trims removed 1980 samples (44.9 ms)"
                    : "--no-trims: the file asks to cut 1980 samples"), r.err);
        }
    }

    @Test
    void aChangeOfRateAndChannelsStartsANewFile(@TempDir Path dir) throws Exception {
        Path wav = dir.resolve("rate.wav");
        Run r = run("audio", "--out", wav.toString(), ToolTest.media("audio-rate.ac3").toString());
        assertEquals(0, r.code);
        Path second = dir.resolve("rate-2.wav");
        assertTrue(r.err.contains("changes from 44100 Hz, 1 channel to 48000 Hz, 2 channels; going on in " + second), r.err);
        assertEquals(2, r.out.strip().split("\n").length, r.out);
        int[][] want = {{44100, 1}, {48000, 2}};
        Path[] files = {wav, second};
        for (int k = 0; k < 2; k++) {
            try (AudioInputStream in = AudioSystem.getAudioInputStream(files[k].toFile())) {
                assertEquals(want[k][0], (int) in.getFormat().getSampleRate());
                assertEquals(want[k][1], in.getFormat().getChannels());
                // About a second each; AC-3 frames are 1536 samples.
                assertEquals(1.0, in.getFrameLength() / (double) want[k][0], 0.05);
                assertEquals(0, in.getFrameLength() % 1536);
            }
        }
        try (var left = Files.list(dir)) {
            assertEquals(2, left.count(), "no scratch files left behind");
        }
    }

    /** The gap the dynamic range line of {@code audio --night} or {@code --full-range} reports, in dB. */
    static double reportedGap(Run r, String mode) {
        var m = java.util.regex.Pattern.compile("dynamic range: " + mode + "; loud/quiet gap ([0-9.]+) dB").matcher(r.out());
        assertTrue(m.find(), r.out());
        return Double.parseDouble(m.group(1));
    }

    @Test
    void nightModeWritesTheEnginesNightSoundAndReportsTheGap(@TempDir Path dir) throws Exception {
        Path file = ToolTest.media("night-film.mkv");
        Path night = dir.resolve("night.wav"), full = dir.resolve("full.wav"), plain = dir.resolve("plain.wav");
        Run n = run("audio", "--downmix", "--night", "--out", night.toString(), file.toString());
        Run f = run("audio", "--downmix", "--full-range", "--out", full.toString(), file.toString());
        Run p = run("audio", "--downmix", "--out", plain.toString(), file.toString());
        assertEquals(0, n.code() + f.code() + p.code());
        assertFalse(p.out().contains("dynamic range"), p.out());
        assertTrue(reportedGap(n, "night") <= reportedGap(f, "full range") * 2 / 3, n.out() + f.out());
        // An AAC stream has no compression to take off: full range is the plain decode.
        try (AudioInputStream a = AudioSystem.getAudioInputStream(full.toFile());
                AudioInputStream b = AudioSystem.getAudioInputStream(plain.toFile());
                AudioInputStream c = AudioSystem.getAudioInputStream(night.toFile())) {
            byte[] fb = a.readAllBytes(), pb = b.readAllBytes(), nb = c.readAllBytes();
            assertArrayEquals(pb, fb);
            assertEquals(pb.length, nb.length);
            assertFalse(Arrays.equals(pb, nb));
        }
    }

    @Test
    void wrongStreamsAndOptionsFail(@TempDir Path dir) throws Exception {
        String out = dir.resolve("x.wav").toString();
        String video = ToolTest.media("h264.mkv").toString();
        Object[][] cases = {
            {new String[] {"audio", "--out", out, "--stream", "0", video}, 1, "stream 0 is video, not audio"},
            {new String[] {"audio", "--out", out, "--stream", "7", video}, 1, "no stream 7"},
            {new String[] {"audio", "--out", out, ToolTest.media("raw300k.mkv").toString()}, 1, "no audio stream"},
            {new String[] {"audio", "--stream", "x"}, 2, "--stream wants"},
            {new String[] {"audio", "--stream", "1,2"}, 2, "--stream wants one"},
            {new String[] {"audio", "--raw"}, 2, "audio takes"},
            {new String[] {"info", "--downmix"}, 2, "belong to audio"},
            {new String[] {"packets", "--out", out}, 2, "belong to audio"},
            {new String[] {"audio", "--passthrough", "--out", out, video}, 1, "aac does not pack for passthrough"},
            {new String[] {"audio", "--passthrough", "--float"}, 2, "leave out --float"},
            {new String[] {"audio", "--dts-hd"}, 2, "--dts-hd goes with --passthrough"},
            {new String[] {"info", "--passthrough"}, 2, "belong to audio"},
            {new String[] {"audio", "--night", "--full-range"}, 2, "one or the other"},
            {new String[] {"info", "--night"}, 2, "belong to audio"},
            {new String[] {"audio", "--passthrough", "--full-range"}, 2, "leave out --night"},
        };
        for (Object[] c : cases) {
            String[] args = (String[]) c[0];
            Failure f = assertThrows(Failure.class, () -> run(args), Arrays.toString(args));
            assertEquals(c[1], f.exitCode, Arrays.toString(args));
            assertTrue(f.getMessage().contains((String) c[2]), f.getMessage());
        }
        try (var left = Files.list(dir)) {
            assertEquals(0, left.count(), "nothing written");
        }
    }

    @Test
    void passthroughWritesThePackedStreamRawAndPrintsTheFormat(@TempDir Path dir) throws Exception {
        Path file = ToolTest.media("pass-truehd.mkv"), out = dir.resolve("out.spdif");
        Run r = run("audio", "--passthrough", "--out", out.toString(), file.toString());
        assertEquals(0, r.code());
        assertTrue(r.out().startsWith("device: AudioTrack 192000 Hz, 8 channels, encoding 13 (IEC 61937)\n"), r.out());
        assertTrue(r.out().contains(": 0.980 s of sound in 49 bursts, 3010560 bytes; 1200 packets"), r.out());
        byte[] bytes = Files.readAllBytes(out);
        assertEquals(3010560, bytes.length);
        String reference = System.getProperty("znt.ffmpeg", "");
        if (!reference.isEmpty()) {
            Path ref = dir.resolve("ref.spdif");
            ProcessBuilder b = new ProcessBuilder(reference, "-nostdin", "-v", "error", "-y", "-i", file.toString(), "-map",
                    "0:a", "-c:a", "copy", "-f", "spdif", ref.toString());
            // The program finds its own libraries beside its folder.
            b.environment().put("LD_LIBRARY_PATH", Path.of(reference).getParent().resolveSibling("lib").toString());
            Process p = b.inheritIO().start();
            assertEquals(0, p.waitFor());
            assertArrayEquals(Files.readAllBytes(ref), bytes);
        }
    }

    private static String[] append(String[] a, String s) {
        String[] b = Arrays.copyOf(a, a.length + 1);
        b[a.length] = s;
        return b;
    }
}
