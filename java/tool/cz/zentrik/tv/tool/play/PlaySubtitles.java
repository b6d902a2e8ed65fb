package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.direct.Subtitles;
import java.nio.ByteBuffer;

/**
 * Subtitles: the reader feeds the renderer ({@code Subtitles.nFeed}) as packets come; the picture for a time is
 * composited ({@code Subtitles.nRender}) at each presented picture's time by the video thread, or without
 * video by a thread of its own that ticks every 40 ms of the clock.
 */
final class PlaySubtitles {
    static final long NOPTS = PlayRules.NOPTS;
    /** The subtitle picture is composited this often when there is no video to time it. */
    static final long TICK_US = 40_000;

    private final PlayState st;
    /** What the bitmap holds after the last composite: 1 a subtitle picture, 2 nothing. */
    private int last = 2;

    PlaySubtitles(PlayState st) {
        this.st = st;
    }

    /** The reader's packet of the subtitle stream; {@code info} as {@code Demuxer.nRead} filled it. */
    void feed(ByteBuffer buffer, int size, long[] info) {
        PlayStats stats = st.stats;
        Subtitles.nFeed(st.subs, buffer, size, info[1], info[3]);
        stats.subtitlePackets++;
        if (info[1] != NOPTS) {
            long end = info[1] + (info[3] > 0 ? info[3] : 5_000_000);
            synchronized (st) {
                if (stats.lastSubtitleEndUs == NOPTS || end > stats.lastSubtitleEndUs) stats.lastSubtitleEndUs = end;
                if (stats.lastSubtitleStartUs == NOPTS || info[1] > stats.lastSubtitleStartUs) stats.lastSubtitleStartUs = info[1];
                st.notifyAll();
            }
        }
    }

    /** Composites the subtitle picture at ptsUs; 1 when one is showing (the bitmap holds it). */
    int composite(long ptsUs, int[] bounds) {
        PlayStats stats = st.stats;
        synchronized (st) {
            if (st.subtitleReset) {
                st.subtitleReset = false;
                last = 2;
            }
        }
        int r = Subtitles.nRender(st.subs, ptsUs / 1000, st.bitmap, bounds);
        if (r == 1) {
            stats.subtitleDrawn++;
            boolean empty = bounds[2] <= bounds[0] || bounds[3] <= bounds[1];
            if (!empty) {
                stats.subtitleShown++;
                synchronized (st) {
                    st.timeline.subtitle(st.playedAt(ptsUs), ptsUs);
                }
            }
            last = empty ? 2 : 1;
        } else if (r == 2) {
            last = 2;
        }
        // 0: nothing changed, the bitmap still holds what the last composite left.
        return last;
    }

    /** Without video: the subtitle picture every 40 ms of the clock, up to the end of the last subtitle. */
    void tick() throws InterruptedException {
        PlayStats stats = st.stats;
        int[] bounds = new int[4];
        for (;;) {
            int g = st.generation();
            long t = NOPTS;
            for (;;) {
                synchronized (st) {
                    if (!st.current(g)) break;
                    if (t == NOPTS) {
                        PlayStats.Seek s = st.lastSeek();
                        t = s == null ? st.fromUs : s.targetUs;
                    }
                    // Done at the range's end, or once the reader is through and the last subtitle is over.
                    long lastEnd = stats.lastSubtitleEndUs;
                    boolean sound = st.audioOn && !st.audioDone;
                    boolean over = t >= st.toUs || (st.readerEof && (lastEnd == NOPTS || t > lastEnd));
                    if (over && !(sound && t < st.toUs)) {
                        st.finish(g, false);
                        break;
                    }
                    long lastStart = stats.lastSubtitleStartUs;
                    if (!st.readerEof && (lastStart == NOPTS || lastStart <= t)) {
                        // Every subtitle starting at or before t must be fed before t is composited: wait
                        // until the reader has fed one that starts later. With sound the reader also feeds
                        // the audio queue, which waits for this thread, so then t follows the clock alone.
                        if (!sound) {
                            st.pause(20_000);
                            continue;
                        }
                    }
                    st.videoUs = t;
                    st.notifyAll();
                    long now = System.nanoTime();
                    if (st.realtime && st.anchorUs == NOPTS && !sound) {
                        st.anchorUs = t;
                        st.anchorNanos = now;
                    }
                    long clock = st.clock(now);
                    if (clock < t) {
                        st.pause(st.realtime && clock != NOPTS ? Math.min(t - clock, 50_000) : st.realtime ? 10_000 : 0);
                        continue;
                    }
                    if (st.audio == 0) st.landed(t);
                    st.advance(t);
                }
                int sub = composite(t, bounds);
                int slot = st.sheetSlot(t);
                if (slot >= 0) st.keepShot(slot, t, null, sub);
                if (st.screen != null)
                    st.screen.picture(t, null, 0, st.matrix, sub == 1 ? st.bitmap.pixels : null, sub == 1 ? st.bitmap.stride : 0,
                            st.pictureWidth, st.pictureHeight);
                t += TICK_US;
            }
            synchronized (st) {
                if (st.stopping) return;
            }
        }
    }
}
