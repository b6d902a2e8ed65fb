package cz.zentrik.tv.tool.common;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.Locale;

/**
 * The loud/quiet gap of a sound: its level in blocks of 400 ms (RMS over every channel, dBFS), blocks below
 * -70 dBFS (silence) left out, and the gap between the loud blocks (the 95th percentile) and the quiet ones (the
 * 10th). Unweighted and ungated otherwise, unlike EBU R128's loudness range, which measures 3 s windows of
 * K-weighted loudness and drops those more than 20 LU below the programme's loudness.
 */
public final class LevelGap {
    static final double BLOCK_SECONDS = 0.4, SILENCE_DB = -70;

    private double[] levels = new double[64];
    private int count;
    private double sum;
    private long samples, blockSamples;

    /** Takes {@code bytes} bytes of interleaved PCM from {@code offset} of {@code data}, as the engine writes it. */
    public void add(ByteBuffer data, int offset, int bytes, int rate, int channels, boolean floating) {
        ByteBuffer view = data.duplicate().order(ByteOrder.nativeOrder());
        long block = Math.max(1, Math.round(BLOCK_SECONDS * rate)) * channels;
        if (block != blockSamples) {
            // A change of rate or channels ends the block under way.
            end();
            blockSamples = block;
        }
        int size = floating ? 4 : 2;
        for (int i = offset; i + size <= offset + bytes; i += size) {
            double v = floating ? view.getFloat(i) : view.getShort(i) / 32768.0;
            sum += v * v;
            if (++samples == blockSamples) end();
        }
    }

    private void end() {
        if (samples > 0 && samples == blockSamples) {
            double db = 10 * Math.log10(sum / samples + 1e-30);
            if (db >= SILENCE_DB) {
                if (count == levels.length) levels = Arrays.copyOf(levels, 2 * count);
                levels[count++] = db;
            }
        }
        sum = 0;
        samples = 0;
    }

    /** The level below which a fraction {@code p} of the blocks lie (nearest rank); NaN without blocks. */
    public double percentile(double p) {
        if (count == 0) return Double.NaN;
        double[] sorted = Arrays.copyOf(levels, count);
        Arrays.sort(sorted);
        return sorted[(int) Math.min(count - 1, Math.max(0, Math.ceil(p * count) - 1))];
    }

    /** Loud minus quiet in dB; NaN with fewer than two blocks. */
    public double gapDb() {
        return count < 2 ? Double.NaN : percentile(0.95) - percentile(0.10);
    }

    /** The report's words: the gap with the two levels it lies between. */
    public String describe() {
        if (count < 2) return "loud/quiet gap not measured (under a second of sound above -70 dBFS)";
        return String.format(Locale.ROOT, "loud/quiet gap %.1f dB (400 ms levels: loud %.1f dBFS, the 95th percentile;"
                + " quiet %.1f dBFS, the 10th)", gapDb(), percentile(0.95), percentile(0.10));
    }

    /** The words for an {@code AudioCodec.nDynamicRange} mode. */
    public static String mode(int mode) {
        return switch (mode) {
            case 1 -> "night";
            case 2 -> "full range";
            default -> "as the stream gives it";
        };
    }
}
