package cz.zentrik.tv.tool.play;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import cz.zentrik.tv.tool.common.Failure;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The play command's decisions, each a plain function, over tables of cases. */
class PlayRulesTest {
    static final long N = PlayRules.NOPTS;

    /** Streams of a description: "video", "video*" (flagged default), "picture", ... */
    static List<Map<String, Object>> streams(String... kinds) {
        List<Map<String, Object>> out = new ArrayList<>();
        for (int i = 0; i < kinds.length; i++) {
            Map<String, Object> s = new LinkedHashMap<>();
            s.put("index", (long) i);
            s.put("type", kinds[i].replace("*", ""));
            s.put("default", kinds[i].endsWith("*"));
            out.add(s);
        }
        return out;
    }

    @ParameterizedTest(name = "{0} -> {1},{2},{3}")
    @CsvSource(delimiter = ';', value = {
        // streams; video; audio; subtitle
        "video audio subtitle; 0; 1; 2",
        "audio audio* video subtitle subtitle*; 2; 1; 4",
        // Cover art is not the video; the first real video is.
        "picture* video audio; 1; 2; -1",
        "picture audio; -1; 1; -1",
        "subtitle attachment attachment; -1; -1; 0",
        "audio* audio*; -1; 0; -1",
        "other attachment; -1; -1; -1",
    })
    void choosesTheDefaultThenTheFirst(String kinds, int video, int audio, int subtitle) throws Failure {
        assertEquals(new PlayRules.Choice(video, audio, subtitle),
                PlayRules.choose(streams(kinds.split(" ")), null, null, null, false, false, false));
    }

    @Test
    void anAskedStreamWinsAndAKindSwitchedOffGetsNone() throws Failure {
        List<Map<String, Object>> s = streams("video*", "audio*", "audio", "subtitle*", "subtitle");
        assertEquals(new PlayRules.Choice(0, 2, 4), PlayRules.choose(s, null, 2, 4, false, false, false));
        assertEquals(new PlayRules.Choice(-1, 1, -1), PlayRules.choose(s, null, null, null, true, false, true));
        assertEquals(new PlayRules.Choice(0, -1, 3), PlayRules.choose(s, null, null, null, false, true, false));
        // An index of the wrong kind, or none at all, is an error, not a silent fallback.
        assertTrue(assertThrows(Failure.class, () -> PlayRules.choose(s, 1, null, null, false, false, false))
                .getMessage().contains("stream 1 is audio, not video"));
        assertThrows(Failure.class, () -> PlayRules.choose(s, null, 9, null, false, false, false));
        assertThrows(Failure.class, () -> PlayRules.choose(s, null, null, -1, false, false, false));
    }

    @ParameterizedTest(name = "pts {0}, clock {1}, realtime {2}: {3}")
    @CsvSource({
        // The clock has not reached the picture: it waits, in either mode.
        "1000000, 999999, true, WAIT",
        "1000000, 999999, false, WAIT",
        // No sound yet after a seek: the clock is unknown and the picture waits for it.
        "1000000, " + Long.MIN_VALUE + ", true, WAIT",
        "1000000, 1000000, true, PRESENT",
        // Late by up to the drop threshold: still shown.
        "1000000, 1100000, true, PRESENT",
        "1000000, 1100001, true, DROP",
        // As fast as it decodes, nothing is ever dropped: the clock waits for the pictures.
        "1000000, 9000000, false, PRESENT",
        "1000000, " + Long.MAX_VALUE + ", false, PRESENT",
        // A picture without a time is shown at once.
        Long.MIN_VALUE + ", 0, true, PRESENT",
    })
    void pictureWaitsPresentsOrDrops(long pts, long clock, boolean realtime, PlayRules.Action want) {
        assertEquals(want, PlayRules.picture(pts, clock, realtime));
    }

    @Test
    void hurryTurnsOnWhenLateAndOffOnceCaughtUp() {
        // Lateness of a run of pictures, and the hurry state after each.
        long[] late = {0, 30_000, 41_000, 60_000, 20_000, 10_000, 9_999, 35_000, 40_001, -5_000};
        boolean[] want = {false, false, true, true, true, true, false, false, true, false};
        boolean on = false;
        for (int i = 0; i < late.length; i++) {
            on = PlayRules.hurry(on, late[i]);
            assertEquals(want[i], on, "after a picture " + late[i] + " us late");
        }
    }

    @ParameterizedTest(name = "start {0}, clock {1}, written {2}, realtime {3}, video {4} at {5}: {6}")
    @CsvSource({
        // Real time: the sink holds a quarter second beyond what has been heard...
        "1000000, 800000, 1000000, true, true, 0, true",
        "1050000, 800000, 1000000, true, true, 0, false",
        "1000000, " + Long.MIN_VALUE + ", " + Long.MIN_VALUE + ", true, true, 0, true",
        // ...and once it has played all it was given, it takes the next sound however far on it starts.
        "2000000, 900000, 900000, true, true, 0, true",
        // As fast as it decodes: no further than the picture the video thread is at...
        "1000000, 900000, 900000, false, true, 1000000, true",
        "1000001, 900000, 900000, false, true, 1000000, false",
        // ...none at all while the video thread has no picture yet (just after a seek)...
        "0, " + Long.MIN_VALUE + ", " + Long.MIN_VALUE + ", false, true, " + Long.MIN_VALUE + ", false",
        // ...and freely once there is no video.
        "9000000, 0, 0, false, false, " + Long.MIN_VALUE + ", true",
    })
    void audioMayPlay(long start, long clock, long written, boolean realtime, boolean video, long videoUs, boolean want) {
        assertEquals(want, PlayRules.audioMayPlay(start, clock, written, realtime, video, videoUs));
    }

    @Test
    void thePlayPositionFollowsTheWallClockButNotPastTheWrittenSound() {
        long s = 1_000_000_000L;
        assertEquals(5_500_000, PlayRules.played(6_000_000, 5_000_000, s, s + 500_000_000L));
        assertEquals(6_000_000, PlayRules.played(6_000_000, 5_000_000, s, s + 2_000_000_000L));
        // Without sound only the wall clock counts; before any anchor there is no clock.
        assertEquals(7_000_000, PlayRules.played(N, 5_000_000, s, s + 2_000_000_000L));
        assertEquals(N, PlayRules.played(6_000_000, N, s, s));
    }

    @Test
    void seekTargetsAreSeededAndInRange() {
        long[] a = PlayRules.seekTargets(7, 50, 2_000_000, 600_000_000);
        assertArrayEquals(a, PlayRules.seekTargets(7, 50, 2_000_000, 600_000_000));
        assertTrue(a[0] != PlayRules.seekTargets(8, 50, 2_000_000, 600_000_000)[0]);
        for (long t : a) assertTrue(t >= 2_000_000 && t < 600_000_000, Long.toString(t));
    }

    @ParameterizedTest(name = "target {0}, landed {1}, bound {2}: {3}")
    @CsvSource({
        "10000000, 10000000, 2000000, true",
        "10000000, 8000000, 2000000, true",
        "10000000, 7999999, 2000000, false",
        // After the target means the key frame before it was missed.
        "10000000, 10040000, 2000000, false",
        "10000000, " + Long.MIN_VALUE + ", 2000000, false",
    })
    void aSeekLandsAtOrBeforeItsTargetWithinTheBound(long target, long landed, long bound, boolean want) {
        assertEquals(want, PlayRules.landedWell(target, landed, bound));
    }

    @Test
    void eachSheetSlotKeepsTheFirstPictureOfItsSpan() {
        long[] held = PlayRules.noTimes(4);
        // 0 to 4 s in four spans of one second.
        long[][] cases = {
            // pts, slot it fills (-1: none), then it is held there
            {0, 0}, {40_000, -1}, {999_999, -1}, {1_000_000, 1}, {3_960_000, 3},
            // A later picture of a filled span changes nothing; a seek back that brings an earlier one
            // replaces the later one.
            {1_500_000, -1}, {2_100_000, 2}, {2_000_000, 2},
            // Outside the range, or without a time.
            {4_000_000, -1}, {-40_000, -1}, {N, -1},
        };
        for (long[] c : cases) {
            int slot = PlayRules.sheetSlot(0, 4_000_000, 4, c[0], held);
            assertEquals(c[1], slot, "picture at " + c[0]);
            if (slot >= 0) held[slot] = c[0];
        }
        assertArrayEquals(new long[] {0, 1_000_000, 2_000_000, 3_960_000}, held);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', value = {
        "--to 1 --from 2; --to must come after --from",
        "--seed 3; --seed belongs to --seeks",
        "--from x; --from wants seconds",
        "--seeks -1; --seeks wants a whole number",
        "--no-audio --audio 1; chosen and left out",
        "a.mkv b.mkv; one FILE at most",
        "--bogus; unknown option --bogus",
        "f.mkv --seeks; --seeks wants a value",
        "--night --full-range; one or the other",
        "--night --passthrough; not with --passthrough",
        "--full-range --no-audio; not with --passthrough or --no-audio",
    })
    void badOptionsAreUsageErrors(String args, String message) {
        Failure f = assertThrows(Failure.class, () -> PlayOptions.parse(args.split(" ")));
        assertEquals(2, f.exitCode);
        assertTrue(f.getMessage().contains(message), f.getMessage());
    }

    @Test
    void optionsParse() throws Failure {
        PlayOptions o = PlayOptions.parse(new String[] {"--from=1.5", "--to", "3", "--realtime", "--seeks", "4", "--seed", "9",
            "--subs", "3", "--no-video", "f.mkv"});
        assertEquals(1_500_000, o.fromUs);
        assertEquals(3_000_000, o.toUs);
        assertTrue(o.realtime && o.noVideo);
        assertEquals(4, o.seeks);
        assertEquals(9, o.seed);
        assertEquals(3, o.subs);
        assertEquals("f.mkv", o.file.toString());
        // Help ends the scan: what follows it is not looked at.
        assertTrue(PlayOptions.parse(new String[] {"--seeks", "2", "-h", "--bogus"}).help);
        assertEquals("-", PlayOptions.parse(new String[] {"--", "-"}).file.toString());
    }
}
