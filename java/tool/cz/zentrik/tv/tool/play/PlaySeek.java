package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.Passthrough;
import cz.zentrik.tv.direct.Subtitles;
import cz.zentrik.tv.direct.VideoCodec;

/**
 * Seeking, from the main thread: every worker parked outside the engine ({@link PlayState#park}), then
 * {@code Demuxer.nSeek} and the flush of both decoders and the renderer, the queues emptied, and playback
 * resumed at the new place as a new generation.
 */
final class PlaySeek {
    private PlaySeek() {}

    static void seek(PlayState st, long targetUs) throws InterruptedException {
        seek(st, targetUs, null);
    }

    /**
     * The same, with {@code parked} run once every worker is parked and before the seek: a change of stream
     * swaps its handles there, and the seek's flushes start the new stream where the old one was.
     */
    static void seek(PlayState st, long targetUs, Runnable parked) throws InterruptedException {
        PlayStats stats = st.stats;
        long at;
        synchronized (st) {
            st.pausing = true;
            st.notifyAll();
            while (st.parked < st.workers && !st.stopping) st.wait();
            if (st.stopping) return;
            stats.playedUs += st.span();
            at = stats.playedUs;
        }
        if (parked != null) parked.run();
        PlayStats.Seek s = new PlayStats.Seek(targetUs);
        s.atPlayedUs = at;
        s.failed = Demuxer.nSeek(st.in.handle, targetUs, -1) < 0;
        if (st.audio != 0 && st.passthrough) Passthrough.nFlush(st.audio);
        else if (st.audio != 0) AudioCodec.nFlush(st.audio);
        if (st.video != 0) VideoCodec.nFlush(st.video);
        if (st.subs != 0) Subtitles.nFlush(st.subs);
        PlaySound out = st.sound;
        if (out != null) out.flush();
        synchronized (st) {
            stats.seeks.add(s);
            st.timeline.seek(at, targetUs, s.failed);
            st.videoLane.clear();
            st.audioLane.clear();
            st.readerEof = false;
            stats.readError = null;
            st.writtenUs = st.anchorUs = st.audioBlockedUs = st.videoUs = PlayRules.NOPTS;
            st.genStartUs = st.positionUs = st.shownUs = PlayRules.NOPTS;
            st.audioDone = st.videoDone = false;
            stats.lastSubtitleEndUs = stats.lastSubtitleStartUs = PlayRules.NOPTS;
            st.subtitleReset = true;
            if (st.held) {
                // Paused: the picture where the seek lands is shown, and the clock waits there.
                st.heldUs = PlayRules.NOPTS;
                st.steps = 1;
            }
            st.gen++;
            st.pausing = false;
            st.notifyAll();
        }
    }
}
