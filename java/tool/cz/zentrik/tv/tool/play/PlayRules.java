package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.common.Failure;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;

/**
 * The decisions of the {@code play} command as plain functions of their inputs: which streams to play, when a
 * picture is due, when it is dropped, when the decoder hurries, when the audio may play on, where the seeks go
 * and which pictures make the contact sheet. The threads in {@link Play} only feed them the state they read.
 */
final class PlayRules {
    static final long NOPTS = Long.MIN_VALUE;
    /** A picture this far behind the clock is dropped when playing in real time. */
    static final long DROP_US = 100_000;
    /** The decoder hurries once a picture is this far behind, and stops once one is less than OFF behind. */
    static final long HURRY_ON_US = 40_000, HURRY_OFF_US = 10_000;
    /** PCM written ahead of the clock when playing in real time: what an audio sink's buffer holds. */
    static final long SINK_US = 250_000;

    private PlayRules() {}

    /** What the video thread does with a picture. */
    enum Action {
        WAIT, PRESENT, DROP
    }

    /**
     * A picture at {@code ptsUs} against the clock. It waits until the clock reaches its time; in real time,
     * a picture more than {@link #DROP_US} behind is dropped. Without real time nothing is dropped: the clock
     * then only advances as the pictures are presented, so a picture is never late by more than the audio
     * frame that carried the clock past it. A picture without a time is shown at once.
     */
    static Action picture(long ptsUs, long clockUs, boolean realtime) {
        if (ptsUs == NOPTS) return Action.PRESENT;
        if (clockUs < ptsUs) return Action.WAIT;
        if (realtime && clockUs - ptsUs > DROP_US) return Action.DROP;
        return Action.PRESENT;
    }

    /**
     * Hurry mode after a picture {@code lateUs} behind the clock (negative: early): on once a picture is more
     * than {@link #HURRY_ON_US} late, off again once one is less than {@link #HURRY_OFF_US} late; in between
     * it stays as it was, so it does not flap on every picture.
     */
    static boolean hurry(boolean hurrying, long lateUs) {
        if (!hurrying) return lateUs > HURRY_ON_US;
        return lateUs >= HURRY_OFF_US;
    }

    /**
     * Whether the audio thread may play PCM starting at {@code startUs}. In real time the sink holds at most
     * {@link #SINK_US} beyond the clock, and a sink that has played everything written to it ({@code writtenUs})
     * takes the next PCM whatever its time: after a jump forward in the sound's times (damage) the clock, which
     * cannot pass what was written, would otherwise wait for that PCM forever, and the PCM for the clock. Otherwise the audio plays no further ahead of the pictures than the
     * one the video thread is at ({@code videoUs}): without that the audio would race to the end while the
     * slower video decoder falls ever further behind. Without a video thread the audio plays freely.
     */
    static boolean audioMayPlay(long startUs, long clockUs, long writtenUs, boolean realtime, boolean videoActive, long videoUs) {
        if (realtime) return clockUs == NOPTS || startUs - clockUs < SINK_US || clockUs >= writtenUs;
        return !videoActive || (videoUs != NOPTS && startUs <= videoUs);
    }

    /**
     * The sink's play position in real time: it plays from {@code anchorUs} at wall speed since
     * {@code anchorNanos} and cannot play past what was written.
     */
    static long played(long writtenUs, long anchorUs, long anchorNanos, long nowNanos) {
        if (anchorUs == NOPTS) return NOPTS;
        long at = anchorUs + (nowNanos - anchorNanos) / 1000;
        return writtenUs == NOPTS ? at : Math.min(writtenUs, at);
    }

    /** The streams to play: an index per kind, -1 for none. */
    record Choice(int video, int audio, int subtitle) {}

    /**
     * Chooses one video, one audio and one subtitle stream as a viewer expects: the one flagged default, else
     * the first of its kind; an index asked for wins (it must be of that kind, else {@link Failure}); a kind
     * switched off gets none. Attached pictures (cover art) are not video.
     */
    static Choice choose(List<Map<String, Object>> streams, Integer video, Integer audio, Integer subtitle,
            boolean noVideo, boolean noAudio, boolean noSubtitle) throws Failure {
        return new Choice(noVideo ? -1 : pick(streams, "video", video), noAudio ? -1 : pick(streams, "audio", audio),
                noSubtitle ? -1 : pick(streams, "subtitle", subtitle));
    }

    private static int pick(List<Map<String, Object>> streams, String type, Integer asked) throws Failure {
        if (asked != null) {
            if (asked < 0 || asked >= streams.size())
                throw new Failure("no stream " + asked + " (" + streams.size() + " streams)");
            Object t = streams.get(asked).get("type");
            if (!type.equals(t)) throw new Failure("stream " + asked + " is " + t + ", not " + type);
            return asked;
        }
        int first = -1;
        for (int i = 0; i < streams.size(); i++) {
            Map<String, Object> s = streams.get(i);
            if (!type.equals(s.get("type"))) continue;
            if (Boolean.TRUE.equals(s.get("default"))) return i;
            if (first < 0) first = i;
        }
        return first;
    }

    /**
     * {@code n} seek targets drawn from {@code seed}, spread uniformly over [{@code fromUs}, {@code toUs}) and
     * in the order they are visited; the same seed gives the same targets.
     */
    static long[] seekTargets(long seed, int n, long fromUs, long toUs) {
        long[] out = new long[n];
        Random r = new Random(seed);
        long span = Math.max(1, toUs - fromUs);
        for (int i = 0; i < n; i++) out[i] = fromUs + (long) (r.nextDouble() * span);
        return out;
    }

    /**
     * A seek to {@code targetUs} landed at {@code landedUs} (the first picture presented after it, or the
     * first audio): right when it is at or before the target, by no more than {@code boundUs}.
     */
    static boolean landedWell(long targetUs, long landedUs, long boundUs) {
        return landedUs != NOPTS && landedUs <= targetUs && targetUs - landedUs <= boundUs;
    }

    /**
     * The contact-sheet slot a presented picture at {@code ptsUs} fills, or -1. The played range
     * [{@code fromUs}, {@code toUs}) is cut into {@code n} equal spans; a picture fills the slot of its span
     * when the slot is empty or holds a later picture, so each slot ends with the first picture of its span
     * (seeks may come back to a span after a later picture filled it).
     */
    static int sheetSlot(long fromUs, long toUs, int n, long ptsUs, long[] held) {
        if (ptsUs == NOPTS || ptsUs < fromUs || ptsUs >= toUs || toUs <= fromUs) return -1;
        int i = (int) Math.min(n - 1, (long) ((double) (ptsUs - fromUs) * n / (toUs - fromUs)));
        return held[i] == NOPTS || ptsUs < held[i] ? i : -1;
    }

    static long[] noTimes(int n) {
        long[] out = new long[n];
        Arrays.fill(out, NOPTS);
        return out;
    }
}
