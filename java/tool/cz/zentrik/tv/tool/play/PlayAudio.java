package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Passthrough;
import cz.zentrik.tv.tool.common.TrimCount;
import java.nio.ByteBuffer;

/**
 * The audio thread, which drives the master clock: {@code AudioCodec.nDecode}/{@code nCopy} of the queued packets,
 * stereo 16-bit, into the sink (the WAV file); the sound played so far is the clock the pictures follow.
 */
final class PlayAudio {
    static final long NOPTS = PlayRules.NOPTS;

    private final PlayState st;
    private final PlayWav wav;
    /** Set by {@link #next} when it met the stop: the thread ends. */
    private boolean stopped;

    PlayAudio(PlayState st, PlayWav wav) {
        this.st = st;
        this.wav = wav;
    }

    void run() throws InterruptedException {
        if (st.passthrough) {
            runPassthrough();
            return;
        }
        PlayStats stats = st.stats;
        int[] format = new int[2];
        ByteBuffer pcm = ByteBuffer.allocateDirect(1 << 16);
        for (;;) {
            int g = st.generation();
            // Read again each run: the window may change the stream between runs.
            long audio = st.audio;
            long baseUs = NOPTS, frames = 0;
            int rate = 0;
            stats.trimmed.flush();
            for (;;) {
                PlayLane.Packet p = next(g);
                if (p == null) {
                    if (stopped) return;
                    break;
                }
                int n = st.trims
                        ? AudioCodec.nDecodeTrimmed(audio, p.data, p.size, format, p.discard != 0, p.skipStart, p.skipEnd)
                        : AudioCodec.nDecode(audio, p.data, p.size, format);
                long cut = stats.trimmed.audio(p.discard, p.skipStart, p.skipEnd,
                        TrimCount.samplesOf(p.duration, stats.describedRate));
                long pts = p.pts;
                // Cut at its start, the packet's sound begins that much after its time.
                if (st.trims && cut > 0 && pts != NOPTS && stats.describedRate > 0)
                    pts += cut * 1_000_000 / stats.describedRate;
                st.recycle(st.audioLane, p);
                stats.audioPackets++;
                if (n < 0) {
                    stats.audioErrors++;
                    continue;
                }
                if (n == 0 || format[0] < 1 || format[1] < 1) continue;
                if (pcm.capacity() < n) pcm = ByteBuffer.allocateDirect(Math.max(n, 2 * pcm.capacity()));
                AudioCodec.nCopy(audio, pcm, n);
                int bytesPerFrame = format[1] * 2;
                long count = n / bytesPerFrame;
                // The decoder's output carries no time: it continues from the first packet's time, and
                // starts again from a packet's own time where the two part by more than a small gap.
                long startUs = baseUs == NOPTS ? NOPTS : baseUs + frames * 1_000_000 / rate;
                if (baseUs == NOPTS || rate != format[0] || (pts != NOPTS && Math.abs(pts - startUs) > 200_000)) {
                    if (baseUs != NOPTS && pts != NOPTS) st.gap(startUs, pts);
                    baseUs = pts != NOPTS ? pts : startUs != NOPTS ? startUs : 0;
                    frames = 0;
                    rate = format[0];
                    startUs = baseUs;
                }
                frames += count;
                long endUs = baseUs + frames * 1_000_000 / rate;
                if (endUs <= st.fromUs) continue;
                if (startUs >= st.toUs) {
                    st.finish(g, true);
                    break;
                }
                if (!play(g, startUs, endUs)) break;
                long skip = startUs < st.fromUs ? (st.fromUs - startUs) * rate / 1_000_000 : 0;
                long keep = endUs > st.toUs ? Math.max(0, (st.toUs - startUs) * rate / 1_000_000) : count;
                if (keep > skip && stats.range != null)
                    stats.gap.add(pcm, (int) (skip * bytesPerFrame), (int) ((keep - skip) * bytesPerFrame), format[0],
                            format[1], false);
                if (wav != null && keep > skip)
                    wav.write(pcm, (int) (skip * bytesPerFrame), (int) ((keep - skip) * bytesPerFrame), format[0], format[1], stats);
                if (st.sound != null && keep > skip
                        && !sound(g, pcm, (int) (skip * bytesPerFrame), (int) ((keep - skip) * bytesPerFrame),
                                startUs + skip * 1_000_000 / rate, format[0], format[1]))
                    break;
                stats.audioChunks++;
            }
        }
    }

    /**
     * The audio thread with a Passthrough packer: each burst plays from the time of the first packet it carries
     * for its duration, and the clock follows the bursts. The bursts are copied out as a sink would take them,
     * and dropped.
     */
    private void runPassthrough() throws InterruptedException {
        PlayStats stats = st.stats;
        long[] block = new long[4];
        ByteBuffer burst = ByteBuffer.allocateDirect(1 << 16);
        for (;;) {
            int g = st.generation();
            long packer = st.audio;
            long endUs = NOPTS;
            for (;;) {
                PlayLane.Packet p = next(g);
                if (p == null) {
                    if (stopped) return;
                    break;
                }
                int n = Passthrough.nWrite(packer, p.data, p.size, p.pts, block);
                st.recycle(st.audioLane, p);
                stats.audioPackets++;
                if (n < 0) {
                    stats.audioErrors++;
                    continue;
                }
                if (n == 0) continue;
                if (burst.capacity() < n) burst = ByteBuffer.allocateDirect(n);
                Passthrough.nCopy(packer, burst, n);
                long startUs = block[1] != NOPTS ? block[1] : endUs != NOPTS ? endUs : 0;
                if (endUs != NOPTS && Math.abs(startUs - endUs) > 200_000) st.gap(endUs, startUs);
                endUs = startUs + block[0];
                if (endUs <= st.fromUs) continue;
                if (startUs >= st.toUs) {
                    st.finish(g, true);
                    break;
                }
                if (!play(g, startUs, endUs)) break;
                stats.bursts++;
                stats.burstUs += block[0];
                stats.rate = (int) block[2];
                stats.channels = (int) block[3];
                stats.audioChunks++;
            }
        }
    }

    /**
     * The PCM to the sound output, as fast as it takes it; false when a seek or the stop came first. A device
     * whose line cannot be opened gives way to the null output (said once): the wall clock paces the sound.
     */
    private boolean sound(int g, ByteBuffer pcm, int off, int len, long startUs, int rate, int channels)
            throws InterruptedException {
        int done = 0;
        while (done < len) {
            PlaySound out = st.sound;
            int n;
            try {
                n = out.write(pcm, off + done, len - done, startUs + (long) done / (channels * 2) * 1_000_000 / rate, rate, channels);
            } catch (javax.sound.sampled.LineUnavailableException | RuntimeException e) {
                st.err.println("zntplay: the sound device gives no line (" + e.getMessage() + "): the wall clock paces playback");
                out.close();
                PlaySound none = PlaySound.none(System::nanoTime);
                synchronized (st) {
                    none.pause(st.held);
                    st.sound = none;
                    st.stats.soundOutput = none.name();
                }
                continue;
            }
            done += n;
            if (n > 0) continue;
            synchronized (st) {
                if (!st.current(g)) return false;
                st.pause(5_000);
            }
        }
        return true;
    }

    /**
     * The next audio packet of generation g, or null where its packets end: at the end of the stream (the sound is
     * then finished), at a seek, or at the stop (which sets {@link #stopped}).
     */
    private PlayLane.Packet next(int g) throws InterruptedException {
        PlayLane.Packet p = st.take(st.audioLane, g);
        if (p != null) return p;
        synchronized (st) {
            if (st.stopping) {
                stopped = true;
                return null;
            }
            if (st.gen != g) return null;
        }
        st.finish(g, true);
        return null;
    }

    /**
     * Waits until the sink takes PCM from startUs (the pictures may hold it back), then moves the clock to
     * endUs. False when a seek or the stop came first.
     */
    private boolean play(int g, long startUs, long endUs) throws InterruptedException {
        synchronized (st) {
            for (;;) {
                if (!st.current(g)) {
                    st.audioBlockedUs = NOPTS;
                    return false;
                }
                long now = System.nanoTime();
                long clock = st.clock(now);
                boolean pictures = st.videoOn && !st.videoDone;
                if (PlayRules.audioMayPlay(startUs, clock, st.writtenUs, st.realtime, pictures, st.videoUs)) break;
                st.audioBlockedUs = startUs;
                st.notifyAll();
                st.pause(st.realtime ? Math.min(20_000, startUs - clock - PlayRules.SINK_US + 1000) : 0);
            }
            st.audioBlockedUs = NOPTS;
            long now = System.nanoTime();
            if (st.realtime && (st.anchorUs == NOPTS || PlayRules.played(st.writtenUs, st.anchorUs, st.anchorNanos, now) >= st.writtenUs)) {
                // The sink was empty (first sound, or an underrun): it starts playing this PCM now.
                st.anchorUs = startUs;
                st.anchorNanos = now;
            }
            st.writtenUs = endUs;
            st.advance(Math.max(st.fromUs, Math.min(endUs, st.toUs)));
            if (st.video == 0) st.landed(startUs);
            st.notifyAll();
            return true;
        }
    }
}
