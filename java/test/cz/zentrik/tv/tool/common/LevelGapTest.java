package cz.zentrik.tv.tool.common;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import org.junit.jupiter.api.Test;

/** The loud/quiet gap of blocks of known level, in both sample formats, with silence and a format change. */
class LevelGapTest {
    /** {@code seconds} of a full-period square wave of amplitude {@code a} (its RMS is a), interleaved. */
    static ByteBuffer square(double a, double seconds, int rate, int channels, boolean floating) {
        int frames = (int) Math.round(seconds * rate);
        ByteBuffer b = ByteBuffer.allocate(frames * channels * (floating ? 4 : 2)).order(ByteOrder.nativeOrder());
        for (int i = 0; i < frames * channels; i++) {
            double v = (i / channels) % 2 == 0 ? a : -a;
            if (floating) b.putFloat((float) v);
            else b.putShort((short) Math.round(v * 32768));
        }
        return b.flip();
    }

    @Test
    void theGapLiesBetweenTheLoudAndTheQuietBlocksAndSilenceIsLeftOut() {
        for (boolean floating : new boolean[] {true, false}) {
            LevelGap g = new LevelGap();
            // 4 s at -40 dBFS (stereo, 48 kHz), 4 s of silence, 2 s at -20 dBFS (mono, 44.1 kHz).
            for (ByteBuffer b : new ByteBuffer[] {square(0.01, 4, 48000, 2, floating), square(0, 4, 48000, 2, floating)})
                g.add(b, 0, b.limit(), 48000, 2, floating);
            ByteBuffer loud = square(0.1, 2, 44100, 1, floating);
            g.add(loud, 0, loud.limit(), 44100, 1, floating);
            assertEquals(-20, g.percentile(0.95), 0.05);
            assertEquals(-40, g.percentile(0.10), floating ? 0.05 : 0.2);
            assertEquals(20, g.gapDb(), 0.2);
            assertTrue(g.describe().startsWith("loud/quiet gap 20.0 dB"), g.describe());
        }
        assertTrue(new LevelGap().describe().contains("not measured"));
    }
}
