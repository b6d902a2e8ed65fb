package cz.zentrik.tv.tool.play;

import android.view.Surface;
import cz.zentrik.tv.direct.Subtitles;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.chart.Posted;
import java.nio.ByteBuffer;
import java.util.List;

/**
 * The video thread: {@code VideoCodec.nSend}/{@code nReceive} of the queued packets, each picture held until
 * the clock reaches its time, then presented with {@code nRender} on the stand-in surface with the subtitle
 * picture of its time, or dropped when it is too late; hurry mode while pictures run late.
 */
final class PlayVideo {
    static final long NOPTS = PlayRules.NOPTS;
    /** Packets sent whose durations are remembered, for the end of the picture they become. */
    private static final int DURATIONS = 64;

    private final PlayState st;
    private final PlaySubtitles subtitles;
    /** The last picture's time and end in the current run, for spotting jumps. */
    private long lastPictureUs = NOPTS, lastPictureEndUs = NOPTS;
    /** Time spent in the decoder since the last picture came out. */
    private long decodeNanos;
    private final long[] sentPts = new long[DURATIONS], sentDuration = new long[DURATIONS];
    private int sent;

    PlayVideo(PlayState st, PlaySubtitles subtitles) {
        this.st = st;
        this.subtitles = subtitles;
    }

    void run() throws InterruptedException {
        PlayStats stats = st.stats;
        long[] meta = new long[4];
        int[] bounds = new int[4];
        // A size below 1 starts the drain; the buffer is not read, but the call still takes a real one.
        ByteBuffer drain = ByteBuffer.allocateDirect(16);
        for (;;) {
            int g = st.generation();
            // Read again each run: the window may change the stream between runs.
            long video = st.video;
            PlayLane.Packet pending = null;
            boolean drained = false;
            int fullWithoutOutput = 0;
            lastPictureUs = NOPTS;
            decodeNanos = 0;
            for (;;) {
                synchronized (st) {
                    if (!st.current(g)) break;
                }
                long t0 = System.nanoTime();
                long frame = VideoCodec.nReceive(video, meta);
                decodeNanos += System.nanoTime() - t0;
                if (frame != 0) {
                    stats.handles.frames.incrementAndGet();
                    stats.handles.open();
                    stats.decoded++;
                    fullWithoutOutput = 0;
                    boolean more = picture(g, frame, meta, bounds);
                    decodeNanos = 0;
                    if (!more) {
                        st.finish(g, false);
                        break;
                    }
                    continue;
                }
                if (drained) {
                    st.finish(g, false);
                    break;
                }
                if (pending == null) {
                    pending = st.take(st.videoLane, g);
                    if (pending == null) {
                        synchronized (st) {
                            if (st.stopping || st.gen != g) break;
                        }
                        // End of the stream: drain the decoder for the pictures it still holds.
                        VideoCodec.nSend(video, drain, 0, 0, false);
                        drained = true;
                        continue;
                    }
                }
                boolean decodingTime = pending.pts == NOPTS;
                t0 = System.nanoTime();
                long time = decodingTime ? pending.dts : pending.pts;
                int r = st.trims
                        ? VideoCodec.nSendTrimmed(video, pending.data, pending.size, time, decodingTime, pending.discard != 0)
                        : VideoCodec.nSend(video, pending.data, pending.size, time, decodingTime);
                decodeNanos += System.nanoTime() - t0;
                if (r == 1) {
                    // Full: the pictures come first, then the same packet again. A decoder that says full
                    // yet gives no picture would spin here; after a few rounds the packet is given up.
                    if (++fullWithoutOutput < 64) continue;
                    stats.videoErrors++;
                }
                if (r < 0) stats.videoErrors++;
                else if (r != 1) {
                    remember(pending.pts, pending.duration);
                    stats.trimmed.video(pending.discard);
                }
                stats.videoPackets++;
                fullWithoutOutput = 0;
                st.recycle(st.videoLane, pending);
                pending = null;
            }
            st.recycle(st.videoLane, pending);
            synchronized (st) {
                if (st.stopping) return;
            }
        }
    }

    private void remember(long pts, long duration) {
        if (pts == NOPTS || duration <= 0) return;
        sentPts[sent % DURATIONS] = pts;
        sentDuration[sent % DURATIONS] = duration;
        sent++;
    }

    /** The duration of the packet that carried the picture at {@code pts}, or 0 when it is not known. */
    private long duration(long pts) {
        for (int i = 0; i < Math.min(sent, DURATIONS); i++)
            if (sentPts[i] == pts) return sentDuration[i];
        return 0;
    }

    /**
     * One decoded picture: waits for its time, then presents it with the subtitle picture of that time, or
     * drops it when it is too late. Frees the frame handle in every case. False once past the range's end.
     */
    private boolean picture(int g, long frame, long[] meta, int[] bounds) throws InterruptedException {
        PlayStats stats = st.stats;
        long pts = meta[0];
        try {
            if (pts != NOPTS && pts < st.fromUs) {
                stats.early++;
                return true;
            }
            if (pts != NOPTS && pts >= st.toUs) return false;
            long endUs = NOPTS;
            if (pts != NOPTS) {
                // Pictures come out in time order, each where the one before ends; a jump of a second or more
                // from there (or back) within one run is damage. At one picture a second the next one starts
                // a second after the last one, and that is no jump.
                if (lastPictureUs != NOPTS && (pts - lastPictureEndUs >= 1_000_000 || lastPictureUs - pts >= 1_000_000))
                    st.gap(lastPictureEndUs, pts);
                // Without a packet duration (Matroska often has none) a picture lasts as long as the one before.
                long d = duration(pts);
                if (d <= 0 && lastPictureUs != NOPTS && pts > lastPictureUs) d = pts - lastPictureUs;
                endUs = pts + Math.max(0, d);
                lastPictureUs = pts;
                lastPictureEndUs = endUs;
            }
            long lateUs;
            boolean measured;
            synchronized (st) {
                st.videoUs = pts;
                st.notifyAll();
                for (;;) {
                    if (!st.current(g)) return true;
                    long now = System.nanoTime();
                    if (st.realtime && st.anchorUs == NOPTS && !(st.audioOn && !st.audioDone) && pts != NOPTS) {
                        // No sound to follow: the wall clock starts at the first picture.
                        st.anchorUs = pts;
                        st.anchorNanos = now;
                    }
                    long clock = st.clock(now);
                    PlayRules.Action a = PlayRules.picture(pts, clock, st.realtime);
                    if (a == PlayRules.Action.WAIT && st.held && st.steps > 0) {
                        // One picture forward while paused: the clock moves to it.
                        st.steps--;
                        st.heldUs = pts;
                        a = PlayRules.Action.PRESENT;
                    }
                    if (a == PlayRules.Action.WAIT) {
                        st.pause(st.realtime && clock != NOPTS ? Math.min(pts - clock, 50_000) : st.realtime ? 10_000 : 0);
                        continue;
                    }
                    lateUs = pts == NOPTS || clock == Long.MAX_VALUE || clock == NOPTS ? 0 : clock - pts;
                    measured = st.audioOn && !st.audioDone && pts != NOPTS;
                    hurry(lateUs, now, pts);
                    if (a == PlayRules.Action.DROP) {
                        stats.dropped++;
                        st.timeline.dropped(st.playedAt(pts), pts);
                        return true;
                    }
                    if (measured) {
                        stats.offsetCount++;
                        stats.offsetSumUs += lateUs;
                        stats.offsetWorstUs = Math.max(stats.offsetWorstUs, Math.abs(lateUs));
                    }
                    break;
                }
            }
            int slot = st.sheetSlot(pts);
            st.surface.skipBytes = slot < 0 && st.screen == null;
            int drawn = VideoCodec.nRender(st.video, frame, st.surface);
            if (st.o.matchRate > 0) ratesAsked(st, pts);
            if (drawn >= 1) stats.presented++;
            else stats.videoErrors++;
            if (drawn == 2) stats.toneMapped++;
            if (drawn == VideoCodec.RENDERED_HDR) stats.hdrDrawn++;
            if (st.captionData != null) captions(frame);
            int sub = st.subs != 0 && pts != NOPTS ? subtitles.composite(pts, bounds) : 0;
            Posted posted = slot >= 0 || st.screen != null ? Posted.of(st.surface, drawn) : null;
            if (slot >= 0) st.keepShot(slot, pts, posted, sub);
            if (st.screen != null && drawn >= 1)
                st.screen.picture(pts, posted, st.surface.postedDataspace, st.matrix, sub == 1 ? st.bitmap.pixels : null, sub == 1 ? st.bitmap.stride : 0,
                        st.pictureWidth, st.pictureHeight);
            synchronized (st) {
                st.advance(pts);
                st.landed(pts);
                if (endUs != NOPTS && (stats.lastPictureEndUs == NOPTS || endUs > stats.lastPictureEndUs))
                    stats.lastPictureEndUs = endUs;
                st.shownUs = pts;
                st.lastLateUs = measured ? lateUs : NOPTS;
                st.lastDecodeNanos = decodeNanos;
                st.timeline.presented(st.playedAt(pts), pts, measured ? lateUs : NOPTS, decodeNanos, st.videoLane.items.size(),
                        st.audioLane.items.size());
            }
            return true;
        } finally {
            VideoCodec.nFree(frame);
            stats.handles.framesFreed.incrementAndGet();
            stats.handles.close();
        }
    }

    /**
     * The frame-rate calls the window got while the picture at {@code pts} was drawn (NOPTS: as the decoder
     * closed), into the report and the timeline.
     */
    static void ratesAsked(PlayState st, long pts) {
        PlayStats stats = st.stats;
        List<Surface.FrameRate> calls = st.surface.frameRates;
        synchronized (calls) {
            if (calls.size() == stats.ratesAsked.size()) return;
            synchronized (st) {
                for (int i = stats.ratesAsked.size(); i < calls.size(); i++) {
                    Surface.FrameRate c = calls.get(i);
                    stats.ratesAsked.add(new PlayStats.RateAsked(c.fps(), pts, c.timeNanos() - stats.startNanos));
                    if (pts != PlayRules.NOPTS) st.timeline.rate(st.playedAt(pts), c.fps());
                }
            }
        }
    }

    private final long[] captionInfo = new long[2];

    /** The picture's caption data to the caption track, before the picture's composite. */
    private void captions(long frame) {
        PlayStats stats = st.stats;
        int n = VideoCodec.nCaptionData(st.video, frame, st.captionData, st.captionData.capacity(), captionInfo);
        if (n <= 0) return;
        Subtitles.nFeedCaptions(st.subs, st.captionData, n, captionInfo[0]);
        stats.captionPictures++;
        stats.captionServices = VideoCodec.nCaptionServices(st.video);
    }

    /** Hurry on while pictures run late, off once one is on time again; only in real time. */
    private void hurry(long lateUs, long now, long pts) {
        PlayStats stats = st.stats;
        if (!st.realtime) return;
        boolean next = PlayRules.hurry(stats.hurrying, lateUs);
        if (next == stats.hurrying) return;
        VideoCodec.nHurry(st.video, next);
        if (next) stats.hurryOnNanos = now;
        else stats.hurryNanos += now - stats.hurryOnNanos;
        stats.hurrying = next;
        st.timeline.hurry(st.playedAt(pts), next);
    }
}
