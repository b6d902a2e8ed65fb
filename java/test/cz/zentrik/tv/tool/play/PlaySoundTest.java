package cz.zentrik.tv.tool.play;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;

/**
 * The window's sound path on the null output, with a clock the test moves: the play position turned back into
 * media time through the marks of each write, across a pause, an underrun, a jump in the sound's times, a
 * flush (a seek) and a change of rate.
 */
class PlaySoundTest {
    static final long NOPTS = PlayRules.NOPTS;
    long now = 1_000_000_000L;
    final PlaySound out = PlaySound.none(() -> now);
    final ByteBuffer pcm = ByteBuffer.allocateDirect(48_000 * 4);

    /** Writes {@code ms} of 48 kHz stereo from {@code startUs}; returns the milliseconds taken. */
    long write(long startUs, long ms, int rate) throws Exception {
        return out.write(pcm, 0, (int) (rate * ms / 1000) * 4, startUs, rate, 2) / 4 * 1000L / rate;
    }

    void advance(long ms) {
        now += ms * 1_000_000L;
    }

    @Test
    void clockFollowsWhatPlayed() throws Exception {
        assertEquals(NOPTS, out.clockUs(), "nothing written");
        // The output holds 200 ms: a longer write is taken in part.
        assertEquals(200, write(1_000_000, 500, 48_000));
        assertEquals(1_000_000, out.clockUs());
        advance(50);
        assertEquals(1_050_000, out.clockUs());
        // Paused, it holds; resumed, it goes on from there.
        out.pause(true);
        advance(500);
        assertEquals(1_050_000, out.clockUs());
        out.pause(false);
        advance(100);
        assertEquals(1_150_000, out.clockUs());
        // Room for what played, and the next write continues the times.
        assertEquals(150, write(1_200_000, 500, 48_000));
        advance(100);
        assertEquals(1_250_000, out.clockUs());
        // An underrun: the clock stops where the written sound ends, and the next write plays from its own time.
        advance(1000);
        assertEquals(1_350_000, out.clockUs());
        assertTrue(out.drained());
        assertEquals(100, write(7_000_000, 100, 48_000));
        advance(40);
        assertEquals(7_040_000, out.clockUs());
        // A flush (a seek) drops what did not play: no time until the next write, which starts the clock again.
        out.flush();
        assertEquals(NOPTS, out.clockUs());
        advance(500);
        assertEquals(100, write(3_000_000, 100, 48_000));
        advance(20);
        assertEquals(3_020_000, out.clockUs());
        // Another rate opens the output again.
        assertEquals(100, write(3_100_000, 100, 44_100));
        advance(30);
        assertEquals(3_130_000, out.clockUs());
        out.close();
        assertEquals(NOPTS, out.clockUs());
    }

    @Test
    void jumpInTheTimesIsMarked() throws Exception {
        // Two writes back to back whose times part: the clock goes from one to the other where the first ends.
        write(0, 40, 48_000);
        write(5_000_000, 40, 48_000);
        advance(20);
        assertEquals(20_000, out.clockUs());
        advance(40);
        assertEquals(5_020_000, out.clockUs());
    }
}
