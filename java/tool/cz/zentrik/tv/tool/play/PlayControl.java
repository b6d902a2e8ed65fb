package cz.zentrik.tv.tool.play;

import java.util.Locale;
import java.util.Map;

/**
 * The main thread of {@code play --window}: the viewer's commands (pause, seek, step, the next stream, quit) and
 * the status line, until the viewer quits. Playback reaching the end leaves the last picture on the screen, as a
 * player's window does; a seek plays on from there.
 */
final class PlayControl {
    static final long NOPTS = PlayRules.NOPTS;
    static final long STATUS_NANOS = 250_000_000L;

    private final PlayState st;
    private final PlayScreen screen;

    PlayControl(PlayState st) {
        this.st = st;
        this.screen = st.screen;
    }

    /** Returns 0 when the viewer quit, 1 when playback was stopped (Ctrl-C, a crash). */
    int watch() throws InterruptedException {
        PlayStats stats = st.stats;
        long nextStatus = System.nanoTime();
        for (;;) {
            synchronized (st) {
                if (st.stopping) {
                    stats.playedUs += st.span();
                    return 1;
                }
            }
            PlayScreen.Key k = screen.next(50);
            if (k != null && !command(k)) {
                synchronized (st) {
                    stats.playedUs += st.span();
                }
                return 0;
            }
            long now = System.nanoTime();
            if (k != null || now - nextStatus >= 0) {
                screen.status(status(now));
                nextStatus = now + STATUS_NANOS;
            }
        }
    }

    /** Carries out one command; false for quit. */
    private boolean command(PlayScreen.Key k) throws InterruptedException {
        long now = System.nanoTime();
        switch (k.command()) {
            case QUIT -> {
                return false;
            }
            case PAUSE -> {
                synchronized (st) {
                    st.hold(!st.held, now);
                }
            }
            case STEP -> {
                synchronized (st) {
                    st.hold(true, now);
                    st.steps++;
                    st.notifyAll();
                }
            }
            case SEEK -> PlaySeek.seek(st, target(k.seekUs(), now));
            case NEXT_AUDIO -> PlaySwitch.next(st, "audio");
            case NEXT_VIDEO -> PlaySwitch.next(st, "video");
            case NEXT_SUBTITLES -> PlaySwitch.next(st, "subtitle");
        }
        return true;
    }

    /** Where a seek by {@code byUs} from what is showing now goes, within the range played. */
    private long target(long byUs, long now) {
        long at;
        synchronized (st) {
            at = st.shownUs != NOPTS ? st.shownUs : st.clock(now);
            if (at == NOPTS || at == Long.MAX_VALUE) at = st.positionUs != NOPTS ? st.positionUs : st.fromUs;
        }
        long end = st.spanEndUs != Long.MAX_VALUE ? st.spanEndUs : Long.MAX_VALUE;
        long t = at + byUs;
        if (t >= end) t = Math.max(st.fromUs, end - 1_000_000);
        return Math.max(st.fromUs, t);
    }

    /**
     * The status line: position and length, the streams, the A/V offset, pictures dropped, decoder time per
     * picture, the queues, the screen and its tone mapping, the rate asked of it, and where the sound goes.
     */
    String status(long now) {
        PlayStats s = st.stats;
        StringBuilder b = new StringBuilder();
        synchronized (st) {
            long at = st.shownUs != NOPTS ? st.shownUs : st.clock(now);
            b.append(seconds(at)).append(" / ").append(seconds(s.durationUs)).append(" s");
            boolean ended = (!st.audioOn || st.audioDone) && (!st.videoOn || st.videoDone);
            if (st.held) b.append("  PAUSED");
            else if (ended) b.append("  END");
            b.append("  ").append(streams(s));
            b.append(String.format(Locale.ROOT, "  A-V %s", st.lastLateUs == NOPTS ? "-" : String.format(Locale.ROOT, "%+d ms", st.lastLateUs / 1000)));
            b.append("  dropped ").append(s.dropped);
            b.append(String.format(Locale.ROOT, "  decode %.2f ms", st.lastDecodeNanos / 1e6));
            b.append("  queues v").append(st.videoLane.items.size()).append(" a").append(st.audioLane.items.size());
            b.append("  ").append(display(s));
            b.append("  rate ").append(rate(s));
            if (s.soundOutput != null) b.append("  sound: ").append(s.soundOutput);
        }
        return b.toString();
    }

    /** The stream choices: index and codec of each kind, - for none. */
    static String streams(PlayStats s) {
        if (s.choice == null) return "";
        return "v" + stream(s, s.choice.video(), s.videoOpened) + " a" + stream(s, s.choice.audio(), s.audioOpened)
                + " s" + (s.captions != null ? "CC" + s.captions : stream(s, s.choice.subtitle(), s.subsOpened));
    }

    private static String stream(PlayStats s, int index, boolean open) {
        if (index < 0 || !open) return "-";
        Map<String, Object> m = s.streams.get(index);
        return index + " " + m.get("codec");
    }

    /** The screen kind the engine was told and what it did for it. */
    static String display(PlayStats s) {
        String screen = s.sdr ? "SDR screen" : "screen as-is";
        return screen + (s.toneMapped > 0 ? ", tone-mapped by the engine" : "");
    }

    /** The frame rate last asked of the screen (--match-rate). Called with the shared state's monitor held. */
    static String rate(PlayStats s) {
        if (s.matchRate == -2) return "not matched";
        if (s.ratesAsked.isEmpty()) return "none asked yet";
        float fps = s.ratesAsked.get(s.ratesAsked.size() - 1).fps();
        return fps == 0 ? "cleared" : String.format(Locale.ROOT, "%.3f asked", fps);
    }

    static String seconds(long us) {
        if (us == NOPTS || us == Long.MAX_VALUE) return "-";
        return String.format(Locale.ROOT, "%.2f", us / 1e6);
    }
}
