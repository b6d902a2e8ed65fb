package cz.zentrik.tv.tool.play;

import java.nio.ByteBuffer;
import java.util.function.LongSupplier;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioSystem;
import javax.sound.sampled.LineUnavailableException;
import javax.sound.sampled.SourceDataLine;

/**
 * The sound output of {@code play --window}: 16-bit PCM into a javax.sound line, or, on a machine without a
 * sound device, into a null output that plays at the wall clock's pace. What it has played is the clock the
 * pictures follow: each write is marked with the media time of its first frame, and the output's play position
 * is turned back into media time through those marks.
 *
 * <p>Written (and flushed, reopened) by the audio thread alone, or by the main thread while the audio thread is
 * parked; the clock and pause calls come from any thread. This object's monitor guards the marks and the
 * output's state.
 */
public abstract class PlaySound {
    static final long NOPTS = PlayRules.NOPTS;
    /** What the output buffers ahead of what it plays. */
    static final long BUFFER_US = 200_000;
    private static final int MARKS = 256;

    private final long[] markFrame = new long[MARKS], markUs = new long[MARKS];
    private int marks;
    /** Frames written since the output was opened or flushed, counted from the play position at that moment. */
    private long writtenFrames;
    private int rate, channels;
    private boolean paused;
    private byte[] chunk = new byte[0];

    /** The sound device's line, or null when there is none (with the reason in {@code why[0]}). */
    public static PlaySound device(String[] why) {
        try {
            // Probe once at the common format: a machine without a device has no line for any format.
            AudioFormat f = new AudioFormat(48000, 16, 2, true, false);
            if (!AudioSystem.isLineSupported(new javax.sound.sampled.DataLine.Info(SourceDataLine.class, f))) {
                why[0] = "no sound device";
                return null;
            }
            return new Line();
        } catch (RuntimeException | LinkageError e) {
            why[0] = "no sound device (" + e.getMessage() + ")";
            return null;
        }
    }

    /** The null output, paced by {@code nanos} (System::nanoTime, or a test's clock). */
    public static PlaySound none(LongSupplier nanos) {
        return new Null(nanos);
    }

    /** The output's name for the status line and the report. */
    public abstract String name();

    // The output itself, called with the monitor held.
    abstract void openOutput(int rate, int channels) throws LineUnavailableException;
    /** Bytes that can be written now without blocking. */
    abstract int freeBytes();
    abstract void writeOutput(byte[] b, int len);
    /** Frames played since the output was opened. */
    abstract long playedFrames();
    abstract void stopOutput();
    abstract void startOutput();
    abstract void flushOutput();
    abstract void closeOutput();

    /**
     * Writes as much of {@code len} bytes of {@code pcm} from {@code off} as fits now, at media time
     * {@code startUs} for the first of them; returns the bytes taken (0 when the output is full). Opens the
     * output, or opens it again, at a change of rate or channels.
     */
    synchronized int write(ByteBuffer pcm, int off, int len, long startUs, int rate, int channels) throws LineUnavailableException {
        if (rate != this.rate || channels != this.channels) {
            if (this.rate != 0) closeOutput();
            this.rate = 0;
            openOutput(rate, channels);
            this.rate = rate;
            this.channels = channels;
            writtenFrames = playedFrames();
            marks = 0;
            if (!paused) startOutput();
        }
        int frameBytes = channels * 2;
        int n = Math.min(len, freeBytes()) / frameBytes * frameBytes;
        if (n <= 0) return 0;
        if (chunk.length < n) chunk = new byte[Math.max(n, 1 << 16)];
        pcm.duplicate().position(off).limit(off + n).get(chunk, 0, n);
        if (startUs != NOPTS) {
            // A mark per write would do; one where the times part is enough, and keeps old ones longer.
            long expected = marks == 0 ? NOPTS : markUs[(marks - 1) % MARKS]
                    + (writtenFrames - markFrame[(marks - 1) % MARKS]) * 1_000_000 / rate;
            if (expected == NOPTS || Math.abs(expected - startUs) > 1000) {
                markFrame[marks % MARKS] = writtenFrames;
                markUs[marks % MARKS] = startUs;
                marks++;
            }
        }
        writeOutput(chunk, n);
        writtenFrames += n / frameBytes;
        return n;
    }

    /** The media time playing now, or NOPTS before anything has played since the output was opened or flushed. */
    public synchronized long clockUs() {
        if (marks == 0 || rate == 0) return NOPTS;
        return at(Math.min(playedFrames(), writtenFrames));
    }

    /** The media time of the frame at {@code played}, from the last mark at or before it. */
    private long at(long played) {
        int first = Math.max(0, marks - MARKS);
        int i = marks - 1;
        while (i > first && markFrame[i % MARKS] > played) i--;
        long f = markFrame[i % MARKS];
        if (played < f) return markUs[i % MARKS];
        return markUs[i % MARKS] + (played - f) * 1_000_000 / rate;
    }

    /** Whether everything written has played. */
    public synchronized boolean drained() {
        return rate == 0 || playedFrames() >= writtenFrames;
    }

    public synchronized void pause(boolean on) {
        if (on == paused) return;
        paused = on;
        if (rate == 0) return;
        if (on) stopOutput();
        else startOutput();
    }

    /** Drops what was written and not played (a seek); the clock has no time until the next write. */
    public synchronized void flush() {
        if (rate == 0) return;
        flushOutput();
        writtenFrames = playedFrames();
        marks = 0;
    }

    public synchronized void close() {
        if (rate != 0) closeOutput();
        rate = 0;
        marks = 0;
    }

    /** A javax.sound line of the default mixer. */
    private static final class Line extends PlaySound {
        private SourceDataLine line;

        @Override
        public String name() {
            return "sound device";
        }

        @Override
        void openOutput(int rate, int channels) throws LineUnavailableException {
            AudioFormat f = new AudioFormat(rate, 16, channels, true, false);
            line = AudioSystem.getSourceDataLine(f);
            line.open(f, (int) (rate * BUFFER_US / 1_000_000) * channels * 2);
        }

        @Override
        int freeBytes() {
            return line.available();
        }

        @Override
        void writeOutput(byte[] b, int len) {
            line.write(b, 0, len);
        }

        @Override
        long playedFrames() {
            return line.getLongFramePosition();
        }

        @Override
        void stopOutput() {
            line.stop();
        }

        @Override
        void startOutput() {
            line.start();
        }

        @Override
        void flushOutput() {
            line.flush();
        }

        @Override
        void closeOutput() {
            line.close();
            line = null;
        }
    }

    /**
     * No device: the frames "play" at the wall clock's pace from the moment there are any, stop where the written
     * ones end (an underrun), and hold while paused; a flush drops the unplayed ones as a line does.
     */
    static final class Null extends PlaySound {
        private final LongSupplier nanos;
        private int frameRate, frameBytes;
        private long capacityFrames, written, playedBase, runSince;
        private boolean running;

        Null(LongSupplier nanos) {
            this.nanos = nanos;
        }

        @Override
        public String name() {
            return "no sound device, wall clock";
        }

        private long position() {
            if (!running || runSince == Long.MIN_VALUE) return playedBase;
            long at = playedBase + (nanos.getAsLong() - runSince) * frameRate / 1_000_000_000L;
            return Math.min(written, at);
        }

        @Override
        void openOutput(int rate, int channels) {
            frameRate = rate;
            frameBytes = channels * 2;
            capacityFrames = rate * BUFFER_US / 1_000_000;
            written = playedBase = 0;
            runSince = Long.MIN_VALUE;
            running = false;
        }

        @Override
        int freeBytes() {
            return (int) Math.max(0, capacityFrames - (written - position())) * frameBytes;
        }

        @Override
        void writeOutput(byte[] b, int len) {
            long p = position();
            if (p >= written) {
                // Empty: it starts playing the new frames now.
                playedBase = p;
                runSince = nanos.getAsLong();
            }
            written += len / frameBytes;
        }

        @Override
        long playedFrames() {
            return position();
        }

        @Override
        void stopOutput() {
            playedBase = position();
            running = false;
        }

        @Override
        void startOutput() {
            playedBase = position();
            runSince = nanos.getAsLong();
            running = true;
        }

        @Override
        void flushOutput() {
            written = playedBase = position();
            runSince = nanos.getAsLong();
        }

        @Override
        void closeOutput() {
            running = false;
        }
    }
}
