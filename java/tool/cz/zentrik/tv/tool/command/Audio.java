package cz.zentrik.tv.tool.command;

import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.LevelGap;
import cz.zentrik.tv.tool.common.Opened;
import cz.zentrik.tv.tool.common.ProgressLine;
import cz.zentrik.tv.tool.common.TrimCount;
import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;

/**
 * Plays one audio stream through the engine the way the player does (only that stream selected,
 * {@code Demuxer.nRead}, {@code AudioCodec.nDecode} and {@code nCopy} into direct buffers) and writes the PCM as
 * WAV: 16-bit or 32-bit float, the engine's channel count and rate. When the rate or the channel count changes
 * in mid-stream the change is reported and the rest goes to a new file next to the first (NAME-2.wav, ...).
 */
public final class Audio {
    private static final int FIRST_PACKET_BUFFER = 1 << 16;
    private static final int FIRST_PCM_BUFFER = 1 << 16;
    private static final long NOPTS = Long.MIN_VALUE;

    /** Speaker names of the engine's output layouts (FFmpeg's defaults for 4, 6 and 8 channels). */
    private static final Map<Integer, String[]> NAMES = Map.of(1, new String[] {"C"}, 2, new String[] {"L", "R"},
            4, new String[] {"L", "R", "C", "BC"}, 6, new String[] {"L", "R", "C", "LFE", "BL", "BR"},
            8, new String[] {"L", "R", "C", "LFE", "BL", "BR", "SL", "SR"});

    /** One WAV file: its PCM first goes to a scratch file beside it, then through javax.sound's WAV writer. */
    public static final class Wav {
        final Path path;
        public final int rate, channels;
        final boolean floating;
        final double[] peak;
        long frames;
        private final Path scratch;
        private final FileChannel pcm;

        public Wav(Path path, int rate, int channels, boolean floating) throws IOException {
            this.path = path;
            this.rate = rate;
            this.channels = channels;
            this.floating = floating;
            this.peak = new double[channels];
            Path dir = path.toAbsolutePath().getParent();
            scratch = Files.createTempFile(dir, "." + path.getFileName(), ".pcm");
            pcm = FileChannel.open(scratch, StandardOpenOption.WRITE);
        }

        int frameBytes() {
            return channels * (floating ? 4 : 2);
        }

        /** Appends the first {@code bytes} bytes of {@code data} (whole sample frames). */
        public void add(ByteBuffer data, int bytes) throws IOException {
            // The engine writes samples in the machine's order: little-endian on every target, as WAV wants.
            ByteBuffer view = data.duplicate().order(ByteOrder.nativeOrder());
            view.clear().limit(bytes);
            int samples = bytes / (floating ? 4 : 2);
            for (int i = 0; i < samples; i++) {
                double v = floating ? Math.abs(view.getFloat(i * 4)) : Math.abs(view.getShort(i * 2) / 32768.0);
                int c = i % channels;
                if (v > peak[c]) peak[c] = v;
            }
            while (view.hasRemaining()) pcm.write(view);
            frames += bytes / frameBytes();
        }

        public void finish() throws IOException {
            pcm.close();
            AudioFormat format = floating
                    ? new AudioFormat(AudioFormat.Encoding.PCM_FLOAT, rate, 32, channels, frameBytes(), rate, false)
                    : new AudioFormat(AudioFormat.Encoding.PCM_SIGNED, rate, 16, channels, frameBytes(), rate, false);
            try (InputStream in = new BufferedInputStream(Files.newInputStream(scratch));
                    AudioInputStream stream = new AudioInputStream(in, format, frames)) {
                AudioSystem.write(stream, AudioFileFormat.Type.WAVE, path.toFile());
            } finally {
                Files.deleteIfExists(scratch);
            }
        }

        public void discard() {
            try {
                pcm.close();
                Files.deleteIfExists(scratch);
            } catch (IOException ignored) {
                // Only scratch data is lost.
            }
        }

        double seconds() {
            return (double) frames / rate;
        }

        /** The one-line summary: duration, format and the peak of every channel in dBFS. */
        String summary() {
            StringBuilder b = new StringBuilder(String.format(Locale.ROOT, "%s: %.3f s, %d Hz, %s, %s; peak dBFS",
                    path, seconds(), rate, channels(channels), floating ? "32-bit float" : "16-bit"));
            String[] names = NAMES.get(channels);
            for (int c = 0; c < channels; c++) {
                b.append(' ').append(names != null ? names[c] : Integer.toString(c + 1)).append(' ');
                b.append(peak[c] > 0 ? String.format(Locale.ROOT, "%.1f", 20 * Math.log10(peak[c])) : "-inf");
            }
            return b.toString();
        }
    }

    final List<Wav> files = new ArrayList<>();
    long packets, refused;
    /** What the file's trims remove (or would, with --no-trims). */
    final TrimCount trimmed = new TrimCount();
    /** The engine's error text when reading stopped on an error, else null. */
    String error;
    /** The loud/quiet gap of everything written. */
    final LevelGap gap = new LevelGap();

    private Audio() {}

    /** The {@code audio} command: writes the WAV file(s) and prints one summary line per file. */
    public static int command(Path file, Integer stream, boolean floating, boolean downmix, boolean trims, int range,
            Path out, PrintStream stdout, PrintStream err) throws Failure {
        if (out == null) {
            String name = file.getFileName().toString();
            int dot = name.lastIndexOf('.');
            out = Path.of((dot > 0 ? name.substring(0, dot) : name) + ".wav");
        }
        try (Opened in = Opened.open(file)) {
            Map<String, Object> doc = in.describe();
            List<Map<String, Object>> streams = Opened.streams(doc);
            int index = audioStream(file, streams, stream);
            Object codec = streams.get(index).get("codec");
            if (!AudioCodec.nKnown(in.handle, index))
                throw new Failure(file + ": stream " + index + ": no decoder for " + codec);
            long durationUs = doc.get("duration") instanceof Long d ? d : -1;
            long every = Long.getLong("znt.progress.ms", 1000L) * 1_000_000L;
            Audio a = play(in, index, floating, downmix, trims, range, out, err, every, durationUs);
            for (Wav w : a.files) stdout.println(w.summary());
            if (range != 0) stdout.println("dynamic range: " + LevelGap.mode(range) + "; " + a.gap.describe());
            int rate = TrimCount.rateOf(streams.get(index));
            if (a.trimmed.samples > 0)
                err.println(trims ? "zntplay: note: the file's trims removed " + a.trimmed.describeSamples(rate)
                        : "zntplay: note: --no-trims: the file asks to cut " + a.trimmed.describeSamples(rate));
            if (a.files.isEmpty()) stdout.println(file + ": stream " + index + " gave no sound; nothing written");
            if (a.refused > 0)
                err.println("zntplay: note: the decoder refused " + a.refused + " of " + a.packets + " packets");
            stdout.flush();
            if (a.error != null)
                throw new Failure(file + ": stopped after " + a.packets + " packets: " + a.error);
            return 0;
        }
    }

    /** The stream asked for, which must be audio, or the first audio stream. */
    static int audioStream(Path file, List<Map<String, Object>> streams, Integer stream) throws Failure {
        int index = stream != null ? stream : -1;
        if (index < 0) {
            for (int i = 0; i < streams.size() && index < 0; i++)
                if ("audio".equals(streams.get(i).get("type"))) index = i;
            if (index < 0) throw new Failure(file + ": no audio stream");
        } else if (index >= streams.size()) {
            throw new Failure(file + ": no stream " + index + " (" + streams.size() + " streams)");
        } else if (!"audio".equals(streams.get(index).get("type"))) {
            throw new Failure(file + ": stream " + index + " is " + streams.get(index).get("type") + ", not audio");
        }
        return index;
    }

    /** Decodes stream {@code index} of {@code in} to WAV at {@code out}; the files written are in {@code files}. */
    static Audio play(Opened in, int index, boolean floating, boolean downmix, boolean trims, int range, Path out,
            PrintStream progress, long progressNanos, long durationUs) throws Failure {
        int describedRate = TrimCount.rateOf(Opened.streams(in.describe()).get(index));
        for (int i = 0; i < Opened.streams(in.describe()).size(); i++) Demuxer.nSelect(in.handle, i, i == index);
        long codec = AudioCodec.nOpen(in.handle, index, downmix, floating);
        if (codec == 0) throw new Failure(in.file + ": stream " + index + ": the engine cannot open its decoder");
        if (range != 0 && AudioCodec.nDynamicRange(codec, range) != 0) {
            AudioCodec.nClose(codec);
            throw new Failure(in.file + ": stream " + index + ": the engine refused dynamic range mode " + range);
        }
        Audio a = new Audio();
        ByteBuffer packet = null, pcm = null;
        Wav wav = null;
        long start = System.nanoTime(), next = start + progressNanos;
        ProgressLine line = progress == null ? null : new ProgressLine(progress);
        try {
            int packetCapacity = FIRST_PACKET_BUFFER, pcmCapacity = FIRST_PCM_BUFFER;
            packet = alloc(packetCapacity);
            pcm = alloc(pcmCapacity);
            long[] info = new long[8];
            int[] format = new int[2];
            for (;;) {
                int r = Demuxer.nRead(in.handle, packet, packetCapacity, info);
                if (r == 0) break;
                if (r == -1) {
                    a.error = in.error();
                    break;
                }
                if (r < 0) {
                    // The engine keeps the packet until a buffer of -r bytes asks for it again.
                    NativeLib.nFree(packet);
                    packet = null;
                    packetCapacity = Math.max(-r, 2 * packetCapacity);
                    packet = alloc(packetCapacity);
                    continue;
                }
                if (info[0] != index) continue;
                a.packets++;
                int n = trims ? AudioCodec.nDecodeTrimmed(codec, packet, r, format, info[5] != 0, info[6], info[7])
                        : AudioCodec.nDecode(codec, packet, r, format);
                a.trimmed.audio(info[5], info[6], info[7], TrimCount.samplesOf(info[3], describedRate));
                if (n < 0) a.refused++;
                if (n <= 0) continue;
                if (n > pcmCapacity) {
                    NativeLib.nFree(pcm);
                    pcm = null;
                    pcmCapacity = Math.max(n, 2 * pcmCapacity);
                    pcm = alloc(pcmCapacity);
                }
                AudioCodec.nCopy(codec, pcm, n);
                if (wav == null || wav.rate != format[0] || wav.channels != format[1]) {
                    Path path = a.files.isEmpty() && wav == null ? out : numbered(out, a.files.size() + 2);
                    if (wav != null) {
                        if (progress != null) progress.println(String.format(Locale.ROOT,
                                "zntplay: at %s the sound changes from %d Hz, %s to %d Hz, %s; going on in %s",
                                info[1] == NOPTS ? "?" : String.format(Locale.ROOT, "%.3f s", info[1] / 1e6), wav.rate,
                                channels(wav.channels), format[0], channels(format[1]), path));
                        wav.finish();
                        a.files.add(wav);
                        wav = null;
                    }
                    wav = new Wav(path, format[0], format[1], floating);
                }
                wav.add(pcm, n);
                a.gap.add(pcm, 0, n, format[0], format[1], floating);
                if (progress != null && progressNanos > 0 && (a.packets & 63) == 0) {
                    long now = System.nanoTime();
                    if (now >= next) {
                        next = now + progressNanos;
                        line.show(String.format(Locale.ROOT, "audio: %d packets, at %s%s, %.1f s elapsed",
                                a.packets, info[1] == NOPTS ? "?" : String.format(Locale.ROOT, "%.1f s", info[1] / 1e6),
                                durationUs > 0 ? String.format(Locale.ROOT, " of %.1f s", durationUs / 1e6) : "",
                                (now - start) / 1e9));
                    }
                }
            }
            if (wav != null) {
                wav.finish();
                a.files.add(wav);
                wav = null;
            }
        } catch (IOException e) {
            throw new Failure(out + ": " + e.getMessage());
        } finally {
            if (wav != null) wav.discard();
            if (packet != null) NativeLib.nFree(packet);
            if (pcm != null) NativeLib.nFree(pcm);
            AudioCodec.nClose(codec);
            if (line != null) line.done();
        }
        return a;
    }

    public static String channels(int n) {
        return n + (n == 1 ? " channel" : " channels");
    }

    private static ByteBuffer alloc(int size) throws Failure {
        ByteBuffer b = NativeLib.nAlloc(size);
        if (b == null) throw new Failure("cannot map a " + size + "-byte buffer");
        return b;
    }

    /** NAME.wav, n: NAME-n.wav beside it. */
    static Path numbered(Path first, int n) {
        String name = first.getFileName().toString();
        int dot = name.lastIndexOf('.');
        String numbered = dot > 0 ? name.substring(0, dot) + "-" + n + name.substring(dot) : name + "-" + n;
        return first.resolveSibling(numbered);
    }
}
