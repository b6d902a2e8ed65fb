package cz.zentrik.tv.tool.play;

import android.graphics.Bitmap;
import android.view.Surface;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.common.Opened;
import java.io.PrintStream;
import java.nio.file.Path;

/**
 * The state the parts of {@code play} share, and its one lock: this object's monitor guards every field below
 * "guarded", and every wait and notify of playback is on it. The set-up fields are written by {@link PlayOpen}
 * before the threads start and only read while they run.
 *
 * <p>The engine's rule that calls on one demuxer or decoder handle must not overlap is kept by ownership: the
 * reader alone calls the demuxer, the audio thread the audio decoder, the video thread the video decoder; for
 * a seek the main thread first parks all three at a safe point (outside any engine call) and only then seeks
 * and flushes. Only {@code Demuxer.nAbort} and the subtitle methods (the renderer has its own lock) are called
 * from more than one thread.
 */
final class PlayState {
    static final long NOPTS = PlayRules.NOPTS;

    final PlayOptions o;
    final Path file;
    final PrintStream out, err;
    final boolean realtime;
    /** The file's trims go with the packets to the decoders (not with --no-trims). */
    final boolean trims;
    final PlayStats stats = new PlayStats();
    final PlayTimeline timeline = new PlayTimeline();
    final PlaySheet sheet = new PlaySheet(stats.sheetTimes);

    // Set up by PlayOpen; read-only while the threads run.
    Opened in;
    long audio, video, subs;
    /** The audio handle is a Passthrough packer, not an AudioCodec. */
    boolean passthrough;
    int pictureWidth, pictureHeight, matrix = 2;
    Surface surface;
    Bitmap bitmap;
    /** Where the video thread takes each picture's caption data; null unless captions are on. */
    java.nio.ByteBuffer captionData;
    /** The range asked for (toUs is Long.MAX_VALUE without --to), and the range's end as far as it is known. */
    long fromUs, toUs, spanEndUs;
    /** The window the pictures are shown in ({@code --window}); null for the contact sheet alone. */
    PlayScreen screen;
    /**
     * The sound output whose play position is the clock ({@code --window} with decoded sound); null otherwise.
     * Replaced by the null output by the audio thread when the device's line cannot be opened.
     */
    volatile PlaySound sound;

    // Guarded.
    int gen;
    boolean pausing, stopping, closed;
    int workers, parked;
    final PlayLane videoLane = new PlayLane(PlayLane.VIDEO_QUEUE), audioLane = new PlayLane(PlayLane.AUDIO_QUEUE);
    boolean readerEof;
    boolean audioOn, videoOn, audioDone, videoDone;
    long writtenUs = NOPTS, anchorUs = NOPTS, anchorNanos, audioBlockedUs = NOPTS, videoUs = NOPTS;
    long genStartUs = NOPTS, positionUs = NOPTS;
    /** Set by a seek: the thread that composites subtitles starts again from a blank picture. */
    boolean subtitleReset;
    /**
     * Paused by the viewer: the clock stands at heldUs (NOPTS: no time yet), and steps pictures may still be
     * presented, each moving it to its own time.
     */
    boolean held;
    long heldUs = NOPTS;
    int steps;
    /** The last presented picture's time, its lateness against the clock and the decoder time it took. */
    long shownUs = NOPTS, lastLateUs = NOPTS, lastDecodeNanos;
    Throwable crash;

    PlayState(PlayOptions o, PrintStream out, PrintStream err) {
        this.o = o;
        this.file = o.file;
        this.out = out;
        this.err = err;
        this.realtime = o.realtime;
        this.trims = !o.noTrims;
        stats.file = file;
        stats.realtime = realtime;
        stats.toGiven = o.toUs != Long.MAX_VALUE;
    }

    /** Stops playback from any thread; a blocking read returns at its next I/O call. */
    synchronized void abort() {
        // nAbort only sets the demuxer's abort flag, so it may run beside the reader's nRead; it must not
        // run after nClose, which is why closing takes this lock too.
        if (in != null && !closed) Demuxer.nAbort(in.handle);
        stopping = true;
        notifyAll();
    }

    /** Parks while a seek is under way. Called with the monitor held, at a point outside any engine call. */
    void park() throws InterruptedException {
        if (!pausing) return;
        parked++;
        notifyAll();
        while (pausing && !stopping) wait();
        parked--;
    }

    /** Whether generation {@code g} still runs: no seek since, no stop. Parks first if a seek is waiting. */
    boolean current(int g) throws InterruptedException {
        park();
        return !stopping && gen == g;
    }

    /** Waits with the monitor held until notified or {@code micros} have passed (0: until notified). */
    void pause(long micros) throws InterruptedException {
        if (micros <= 0) wait();
        else wait(Math.max(1, micros / 1000));
    }

    synchronized int generation() {
        return gen;
    }

    /**
     * The master clock: the sound played so far, or without sound the wall clock (real time) or no limit.
     * Called with the monitor held.
     */
    long clock(long nowNanos) {
        if (held) return heldUs;
        PlaySound out = sound;
        if (out != null && audioOn && !audioDone) return out.clockUs();
        if (audioOn && !audioDone) {
            if (realtime) return PlayRules.played(writtenUs, anchorUs, anchorNanos, nowNanos);
            // Without real time the sound "plays" as it is written; a blocked audio thread holds the next
            // PCM at audioBlockedUs, which is where the clock goes next.
            return Math.max(writtenUs, audioBlockedUs);
        }
        if (!realtime) return Long.MAX_VALUE;
        return PlayRules.played(NOPTS, anchorUs, anchorNanos, nowNanos);
    }

    /** The next packet of generation g in {@code lane}, or null at the end of the stream or when g is over. */
    PlayLane.Packet take(PlayLane lane, int g) throws InterruptedException {
        synchronized (this) {
            for (;;) {
                if (!current(g)) return null;
                PlayLane.Packet p = lane.items.poll();
                if (p != null) {
                    notifyAll();
                    return p;
                }
                if (lane.eof) return null;
                wait();
            }
        }
    }

    void recycle(PlayLane lane, PlayLane.Packet p) {
        synchronized (this) {
            if (p != null) lane.spare.push(p);
        }
    }

    /** Moves the position to {@code us} if that is further on. Called with the monitor held. */
    void advance(long us) {
        if (us == NOPTS) return;
        if (genStartUs == NOPTS) genStartUs = us;
        if (positionUs == NOPTS || us > positionUs) positionUs = us;
    }

    /** What has played since the last seek. Called with the monitor held. */
    long span() {
        return genStartUs == NOPTS || positionUs == NOPTS ? 0 : Math.max(0, positionUs - genStartUs);
    }

    /** The played time so far (all runs between seeks), for the progress line and the timeline. */
    long played() {
        return stats.playedUs + span();
    }

    /**
     * The played time at which media time {@code us} of the current run plays: where a picture belongs on the
     * timeline (the position itself runs ahead with the sound written). Called with the monitor held.
     */
    long playedAt(long us) {
        return stats.playedUs + (genStartUs == NOPTS || us == NOPTS ? span() : Math.max(0, us - genStartUs));
    }

    /** The last seek, or null. Called with the monitor held. */
    PlayStats.Seek lastSeek() {
        return stats.seeks.isEmpty() ? null : stats.seeks.get(stats.seeks.size() - 1);
    }

    /** Presentation resumed at {@code us}: the last seek landed there unless it had landed already. */
    void landed(long us) {
        PlayStats.Seek s = lastSeek();
        if (s != null && s.landedUs == NOPTS) {
            s.landedUs = us;
            timeline.landed(playedAt(us), us);
        }
    }

    /** A jump from {@code fromUs} to {@code toUs} in one stream's times, without a seek to explain it. */
    synchronized void gap(long fromUs, long toUs) {
        stats.gaps++;
        stats.gapUs += Math.abs(toUs - fromUs);
        if (stats.firstGapUs == NOPTS) stats.firstGapUs = fromUs;
        timeline.jump(playedAt(fromUs), fromUs, toUs);
    }

    /** Marks one worker's stream done for generation g and waits for a seek or the stop. */
    synchronized void finish(int g, boolean isAudio) throws InterruptedException {
        if (gen == g) {
            if (isAudio) {
                // From here the clock runs on without the sound.
                PlaySound out = sound;
                if (out != null) {
                    // The output still plays what it holds; the wall clock goes on from where it is now.
                    anchorUs = out.clockUs();
                    anchorNanos = System.nanoTime();
                } else if (realtime) {
                    long now = System.nanoTime();
                    long at = PlayRules.played(writtenUs, anchorUs, anchorNanos, now);
                    anchorUs = at;
                    anchorNanos = now;
                }
                audioDone = true;
            } else {
                videoDone = true;
            }
            notifyAll();
        }
        while (current(g)) wait();
    }

    /**
     * Pauses or resumes the clock at the viewer's word; on resuming the wall clock goes on from where it stood
     * (a step may have moved it). Called with the monitor held.
     */
    void hold(boolean on, long nowNanos) {
        if (on == held) return;
        if (on) {
            // Held at the picture showing, so the pause shows what the viewer paused on: pictures that were due
            // but not yet presented (a late video thread) wait too.
            heldUs = shownUs != NOPTS && videoOn && !videoDone ? shownUs : clock(nowNanos);
            held = true;
        } else {
            held = false;
            steps = 0;
            if (anchorUs != NOPTS && heldUs != NOPTS) {
                anchorUs = heldUs;
                anchorNanos = nowNanos;
            }
        }
        PlaySound out = sound;
        if (out != null) out.pause(on);
        notifyAll();
    }

    /** The end of the contact sheet's range: the range's end, or where playback has got to. */
    long sheetEnd() {
        if (spanEndUs != Long.MAX_VALUE) return spanEndUs;
        return Math.max(fromUs + 1, positionUs == NOPTS ? fromUs + 1 : positionUs + 1);
    }

    /** The contact-sheet slot a picture at {@code pts} fills, or -1 when the sheet does not keep it. */
    int sheetSlot(long pts) {
        return sheet.slot(fromUs, sheetEnd(), pts);
    }

    /**
     * Keeps the picture (null without video) for the sheet and, when one is showing ({@code sub} 1), a copy of
     * the subtitle bitmap. Called from the thread that composites, which alone writes the bitmap.
     */
    void keepShot(int slot, long pts, Posted posted, int sub) {
        byte[] rgba = sub == 1 ? bitmap.pixels.clone() : null;
        sheet.keep(slot, new PlaySheet.Shot(pts, posted, rgba, bitmap != null ? bitmap.stride : 0));
    }
}
