package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.common.LevelGap;
import cz.zentrik.tv.tool.common.TrimCount;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicLong;

/**
 * What a {@code play} run found and counted: the streams it opened and the figures of playback. The report
 * and the verdict are made from this record alone, so a test can fill one by hand, without threads.
 *
 * <p>While playback runs each figure is written by one thread (the counters of a stream by that stream's
 * thread; the seeks and the times under the shared state's lock) and read only after the threads have ended;
 * the progress line reads two counters on the fly, where a stale value does no harm.
 */
final class PlayStats {
    static final long NOPTS = PlayRules.NOPTS;

    // What was opened.
    Path file;
    String container = "?";
    long durationUs = NOPTS;
    List<Map<String, Object>> streams = List.of();
    /** The streams chosen; null when the file could not be opened. */
    PlayRules.Choice choice;
    /** Why a chosen stream does not play (null when it does); for subtitles the renderer's fonts when it does. */
    String videoNote, audioNote, subsNote;
    /** What --night or --full-range asked of the decoder; null when neither was given. */
    String range;
    /** The loud/quiet gap of the sound played (audio thread). */
    final LevelGap gap = new LevelGap();
    /** What --deinterlace asked of the decoder and why; null when it was left off. */
    String deinterlace;
    boolean videoOpened, audioOpened, subsOpened;
    boolean realtime;
    /** Whether a range's end was asked for with --to. */
    boolean toGiven;

    // Pictures, from the video thread.
    long decoded, presented, dropped, early, videoErrors, videoPackets;
    /** The engine was told the screen is SDR; pictures it presented tone-mapped for it. */
    boolean sdr;
    long toneMapped;
    /** The engine was told the screen is HDR; pictures it presented for it (the rest: SDR, or tone-mapped). */
    boolean hdr;
    long hdrDrawn;
    /** --match-rate: nMatchRate's result (-2: not asked), and each rate the window was asked for. */
    int matchRate = -2;
    final List<RateAsked> ratesAsked = new ArrayList<>();
    /** The rate the engine settled on at the end (nPresentedRate). */
    float presentedRate;
    /** When the run started, System.nanoTime's clock. */
    long startNanos;

    /** One frame-rate call on the window: the rate (0 clears), the picture drawn then, the wall time since the start. */
    record RateAsked(float fps, long ptsUs, long wallNanos) {}
    long offsetCount, offsetSumUs, offsetWorstUs;
    long hurryNanos, hurryOnNanos;
    boolean hurrying;
    /** The end of the last picture presented, as far as the media says: its time plus its packet's duration. */
    long lastPictureEndUs = NOPTS;

    // Sound, from the audio thread.
    long audioPackets, audioErrors, audioChunks, samples, otherFormat;
    int rate, channels;
    /** Passthrough: the IEC 61937 bursts packed and the sound they hold by their durations. */
    boolean passthrough;
    long bursts, burstUs;
    /** Where {@code --window} played the sound (the device, or the null output at the wall clock's pace). */
    String soundOutput;

    /** What the file's trims remove: pictures counted by the video thread, samples by the audio thread. */
    final TrimCount trimmed = new TrimCount();
    boolean trims;
    /** The audio stream's rate as described, for the trims' sample counts. */
    int describedRate;

    /** Jumps in the sound's or the pictures' times within one run without a seek: damage. */
    long gaps, gapUs, firstGapUs = NOPTS;

    // Subtitles: packets from the reader, composites from the thread that draws them.
    long subtitleDrawn, subtitleShown, subtitlePackets;
    /** Closed captions: the channel shown (null: none), pictures whose caption data was fed, services met. */
    Integer captions;
    long captionPictures;
    int captionServices;
    long lastSubtitleEndUs = NOPTS, lastSubtitleStartUs = NOPTS;

    /** The largest key-frame interval the reader saw within one run. */
    long keyGapUs;
    /** The conversion filter the engine refused, by stream index, as its log says; its packets pass unconverted. */
    final Map<Integer, String> refused = new java.util.TreeMap<>();

    final List<Seek> seeks = new ArrayList<>();
    /** The times of the pictures the contact sheet keeps, by slot. */
    final long[] sheetTimes = PlayRules.noTimes(PlaySheet.SHEET);

    // The run as a whole.
    long playedUs, wallNanos;
    /** Where playback ended when it reached the end without a stop; NOPTS otherwise. */
    long endUs = NOPTS;
    boolean interrupted;
    /** The engine's error text when reading stopped on an error. */
    String readError;
    /** Where playback had got to when it ended, however it ended. */
    long positionUs = NOPTS;
    final Handles handles = new Handles();

    /** One seek: where it was asked to go and where presentation resumed. */
    static final class Seek {
        final long targetUs;
        long landedUs = NOPTS;
        boolean failed, keyFirst = true, sawPacket;
        /** The played time at which it was made, for the timeline. */
        long atPlayedUs;

        Seek(long targetUs) {
            this.targetUs = targetUs;
        }
    }

    /** Native handles created and closed, for the report and the soak run. */
    static final class Handles {
        final AtomicLong created = new AtomicLong(), closed = new AtomicLong();
        final AtomicLong frames = new AtomicLong(), framesFreed = new AtomicLong();

        void open() {
            created.incrementAndGet();
        }

        void close() {
            closed.incrementAndGet();
        }
    }
}
