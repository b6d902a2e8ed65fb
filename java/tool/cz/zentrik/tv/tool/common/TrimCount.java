package cz.zentrik.tv.tool.common;

import java.util.Locale;

/**
 * What a file's trims remove in a run, counted from the packets as the host carries them (elements 5 to 7 of
 * {@code Demuxer.nRead}'s information array): a video packet marked discard is a picture that never comes out
 * of the decoder; for the sound, FFmpeg's rules on the packets' sample counts (their durations at the
 * stream's rate). A cut at the start replaces the one still pending and runs on over the next packets; a
 * discarded packet goes whole and uses up as much of the pending cut; a cut at the end counts only when it
 * fits in what is left of its packet.
 */
public final class TrimCount {
    public long pictures;
    public long samples;
    private long pending;

    /** A video packet with its discard flag. */
    public void video(long discard) {
        if (discard != 0) pictures++;
    }

    /**
     * An audio packet of {@code packetSamples} samples with its three trims; returns the samples cut from the
     * start of what it decodes to (where its sound begins after its time).
     */
    public long audio(long discard, long skipStart, long skipEnd, long packetSamples) {
        long n = Math.max(0, packetSamples);
        // The counts are unsigned 32-bit on the packet; the decoder reads the start as an int.
        if (skipStart != 0) pending = skipStart > Integer.MAX_VALUE ? 0 : skipStart;
        if (discard != 0) {
            samples += n;
            pending = Math.max(0, pending - n);
            return n;
        }
        long cut = Math.min(pending, n);
        samples += cut;
        pending -= cut;
        if (skipEnd > 0 && skipEnd <= n - cut) samples += skipEnd;
        return cut;
    }

    /** A flush of the decoder after a seek: no cut from before it carries over (the engine drops it too). */
    public void flush() {
        pending = 0;
    }

    /** Samples of a packet lasting {@code durationUs} at {@code rate} Hz, rounded to nearest. */
    public static long samplesOf(long durationUs, int rate) {
        return rate > 0 && durationUs > 0 ? (durationUs * rate + 500_000) / 1_000_000 : 0;
    }

    /** The sample rate of a stream in the engine's description (its "sampleRate"), 0 when it has none. */
    public static int rateOf(java.util.Map<String, Object> stream) {
        return stream != null && stream.get("sampleRate") instanceof Long r && r > 0 && r <= Integer.MAX_VALUE
                ? (int) (long) r
                : 0;
    }

    /** The samples alone: "1024 samples (21.3 ms)". */
    public String describeSamples(int rate) {
        String ms = rate > 0 ? String.format(Locale.ROOT, " (%.1f ms)", samples * 1000.0 / rate) : "";
        return samples + (samples == 1 ? " sample" : " samples") + ms;
    }

    /** The report's words: "13 pictures and 1024 samples (21.3 ms)". */
    public String describe(int rate) {
        return pictures + (pictures == 1 ? " picture" : " pictures") + " and " + describeSamples(rate);
    }
}
