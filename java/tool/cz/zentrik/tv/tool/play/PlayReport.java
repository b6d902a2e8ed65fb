package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.EngineLog;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/** The report of {@code play} and its verdict, both made from the statistics record alone. */
final class PlayReport {
    static final long NOPTS = PlayRules.NOPTS;

    private PlayReport() {}

    /** The files written, for the report's last line; null for one that was not. */
    record Outputs(Path sheet, Path wav, Path timeline, Path report) {}

    /**
     * How the run ends: the exit status and the line for stderr (null for none); {@code failure} when it is
     * to be thrown as a {@link Failure} rather than printed.
     */
    record Verdict(int code, String message, boolean failure) {}

    /**
     * The verdict on a run that ended without a crash: {@code code} is what the play loop returned (0 when
     * playback reached its end, 1 when it was stopped).
     */
    static Verdict verdict(PlayStats s, int code) {
        if (s.interrupted) return new Verdict(130, "interrupted; the report covers what was played", false);
        if (s.readError != null)
            return new Verdict(1, s.file + ": stopped at " + seconds(s.positionUs) + ": " + s.readError, false);
        if (s.presented == 0 && s.samples == 0 && s.bursts == 0 && s.subtitleDrawn == 0)
            return new Verdict(1, s.file + ": nothing could be played", true);
        // A file cut short often reads as a plain end of input: the container's length tells. The media ends
        // where the last picture ends (its time plus its duration) or where the sound ends.
        long end = mediaEnd(s);
        if (code == 0 && !s.toGiven && s.durationUs != NOPTS && end != NOPTS && end < s.durationUs - 1_000_000)
            return new Verdict(1, String.format(Locale.ROOT, "%s: playback ended at %.3f s, the container says %.3f s: "
                    + "the file is cut short", s.file, end / 1e6, s.durationUs / 1e6), false);
        if (code == 0 && s.gaps > 0)
            return new Verdict(1, String.format(Locale.ROOT, "%s: the file is damaged: its times jump %d times, %.3f s in all, "
                    + "the first at %.3f s", s.file, s.gaps, s.gapUs / 1e6, s.firstGapUs / 1e6), false);
        if (code == 0 && s.videoErrors + s.audioErrors > 0)
            return new Verdict(1, s.file + ": the decoders refused " + (s.videoErrors + s.audioErrors) + " packets: the file is damaged",
                    false);
        return new Verdict(code, null, false);
    }

    /** Where the played media ends: the end of the last picture or of the sound, whichever is later. */
    static long mediaEnd(PlayStats s) {
        if (s.endUs == NOPTS) return NOPTS;
        return s.lastPictureEndUs == NOPTS ? s.endUs : Math.max(s.endUs, s.lastPictureEndUs);
    }

    /** --match-rate: what the platform offers, each rate asked of the window, and the rate settled on. */
    static List<String> rateLines(PlayStats s) {
        List<String> r = new ArrayList<>();
        String platform = switch (s.matchRate) {
            case 2 -> "both strategies";
            case 1 -> "the rate only, switching only where seamless";
            case 0 -> "no frame-rate call: nothing asked";
            default -> "refused (" + s.matchRate + ")";
        };
        r.add(String.format(Locale.ROOT, "frame rate: matching on, the platform takes %s; settled on %s", platform,
                s.presentedRate > 0 ? String.format(Locale.ROOT, "%.3f", s.presentedRate) : "nothing (unknown)"));
        for (PlayStats.RateAsked a : s.ratesAsked)
            r.add(String.format(Locale.ROOT, "  asked %s %s, %.3f s into the run",
                    a.fps() == 0 ? "0 (cleared)" : String.format(Locale.ROOT, "%.3f", a.fps()),
                    a.ptsUs() == NOPTS ? "as the decoder closed" : "at the picture of " + seconds(a.ptsUs()),
                    a.wallNanos() / 1e9));
        return r;
    }

    static List<String> lines(PlayStats s, Outputs outputs) {
        List<String> r = new ArrayList<>();
        r.add(String.format(Locale.ROOT, "%s: %s%s", s.file, s.container,
                s.durationUs != NOPTS ? String.format(Locale.ROOT, ", %.3f s", s.durationUs / 1e6) : ""));
        if (s.choice != null) {
            String video = s.videoNote;
            if (s.videoOpened && s.decoded == 0 && s.videoPackets > 0)
                video = "no picture decoded, " + s.videoErrors + " of " + s.videoPackets + " packets refused";
            r.add("video:     " + streamLine(s, s.choice.video(), s.videoOpened && video == null, video, "VideoCodec, software"));
            String audio = s.audioNote;
            if (s.audioOpened && s.samples == 0 && s.bursts == 0 && s.audioPackets > 0)
                audio = (s.passthrough ? "nothing packed, " : "no sound decoded, ") + s.audioErrors + " of "
                        + s.audioPackets + " packets refused";
            r.add("audio:     " + streamLine(s, s.choice.audio(), s.audioOpened && audio == null, audio,
                    s.passthrough ? "Passthrough, IEC 61937" : "AudioCodec, downmix to stereo, 16-bit"));
            r.add("subtitles: " + streamLine(s, s.choice.subtitle(), s.subsNote != null && !s.subsNote.startsWith("the engine"),
                    s.subsNote, "Subtitles"));
        }
        double wall = s.wallNanos / 1e9;
        r.add(String.format(Locale.ROOT, "played:    %.3f s of media in %.3f s, %.2fx real time%s", s.playedUs / 1e6, wall,
                wall > 0 ? s.playedUs / 1e6 / wall : 0, s.realtime ? " (paced to the wall clock)" : " (as fast as it decodes)"));
        r.add(String.format(Locale.ROOT, "pictures:  %d decoded, %d presented, %d dropped%s", s.decoded, s.presented, s.dropped,
                s.early > 0 ? ", " + s.early + " before the start" : "") + (s.videoErrors > 0 ? ", " + s.videoErrors + " decoder errors" : ""));
        if (s.deinterlace != null)
            r.add(String.format(Locale.ROOT, "deinterlacing: %s; %d pictures from %d video packets", s.deinterlace,
                    s.decoded, s.videoPackets));
        if (s.sdr)
            r.add(s.toneMapped > 0
                    ? String.format(Locale.ROOT, "display:   SDR, %d pictures tone-mapped to BT.709", s.toneMapped)
                    : "display:   SDR, no picture needed tone mapping");
        if (s.hdr)
            r.add(String.format(Locale.ROOT, "display:   HDR, %d pictures drawn for an HDR screen%s", s.hdrDrawn,
                    s.toneMapped > 0 ? ", " + s.toneMapped + " tone-mapped (the window took no HDR)" : ""));
        if (s.matchRate != -2) r.addAll(rateLines(s));
        r.add(String.format(Locale.ROOT, "hurry:     %.3f s", s.hurryNanos / 1e9));
        r.add(s.offsetCount == 0 ? "a/v offset: not measured (no picture presented against the sound)"
                : String.format(Locale.ROOT, "a/v offset: mean %.1f ms, worst %.1f ms (sound ahead of picture when positive)",
                        s.offsetSumUs / 1e3 / s.offsetCount, s.offsetWorstUs / 1e3));
        if (s.passthrough && s.rate > 0)
            r.add(String.format(Locale.ROOT, "sound:     %.3f s in %d IEC 61937 bursts (by their durations), %d Hz, %d channels%s",
                    s.burstUs / 1e6, s.bursts, s.rate, s.channels,
                    s.audioErrors > 0 ? ", " + s.audioErrors + " packets refused" : ""));
        else if (s.rate > 0)
            r.add(String.format(Locale.ROOT, "sound:     %.3f s, %d Hz, %d channels%s%s", (double) s.samples / s.rate, s.rate,
                    s.channels, s.audioErrors > 0 ? ", " + s.audioErrors + " packets refused" : "",
                    s.otherFormat > 0 ? ", " + s.otherFormat + " chunks in another format left out of the WAV" : ""));
        else r.add("sound:     none");
        if (s.range != null) r.add("range:     " + s.range + (s.rate > 0 && !s.passthrough ? "; " + s.gap.describe() : ""));
        if (s.choice != null && (s.choice.video() >= 0 || s.choice.audio() >= 0))
            r.add(s.trims ? "trims:     removed " + s.trimmed.describe(s.describedRate) + ", as the file asks"
                    : "trims:     none (--no-trims); the file asks to cut " + s.trimmed.describe(s.describedRate));
        if (s.gaps > 0)
            r.add(String.format(Locale.ROOT, "gaps:      %d jumps in the sound's or the pictures' times, %.3f s in all, the first at %.3f s",
                    s.gaps, s.gapUs / 1e6, s.firstGapUs / 1e6));
        for (Map.Entry<Integer, String> e : s.refused.entrySet())
            r.add("filters:   " + EngineLog.line(e.getKey(), e.getValue()));
        if (s.captions != null)
            r.add(String.format(Locale.ROOT, "captions:  CC%d, caption lines shown %d (composites drawn %d), caption data of %d"
                    + " pictures fed; in the video: %s", s.captions, s.subtitleShown, s.subtitleDrawn, s.captionPictures,
                    Captions.services(s.captionServices)));
        else
            r.add(String.format(Locale.ROOT, "subtitles: pictures shown %d (composites drawn %d), packets fed %d", s.subtitleShown,
                    s.subtitleDrawn, s.subtitlePackets));
        if (!s.seeks.isEmpty()) {
            long bound = s.keyGapUs > 0 ? s.keyGapUs : s.durationUs != NOPTS ? s.durationUs : Long.MAX_VALUE;
            int ok = 0;
            for (PlayStats.Seek k : s.seeks)
                if (!k.failed && k.keyFirst && PlayRules.landedWell(k.targetUs, k.landedUs, bound)) ok++;
            r.add(String.format(Locale.ROOT, "seeks:     %d done, %d landed at or before the target within %.3f s%s", s.seeks.size(), ok,
                    bound / 1e6, s.keyGapUs > 0 ? " (the largest key-frame interval read)" : " (the file's length)"));
            for (int i = 0; i < s.seeks.size(); i++) {
                PlayStats.Seek k = s.seeks.get(i);
                String how = k.failed ? "seek failed"
                        : k.landedUs == NOPTS ? "nothing played after it"
                        : String.format(Locale.ROOT, "landed at %.3f s, %.3f s before%s%s", k.landedUs / 1e6,
                                (k.targetUs - k.landedUs) / 1e6, k.keyFirst ? "" : ", first packet not a key frame",
                                PlayRules.landedWell(k.targetUs, k.landedUs, bound) ? "" : ", OUT OF BOUND");
                r.add(String.format(Locale.ROOT, "  %2d. %.3f s: %s", i + 1, k.targetUs / 1e6, how));
            }
        }
        r.add(String.format(Locale.ROOT, "memory:    peak resident %.1f MB, now %.1f MB", PlayProgress.resident("VmHWM") / 1e6,
                PlayProgress.resident("VmRSS") / 1e6));
        r.add(String.format(Locale.ROOT, "handles:   %d created, %d closed (of them frames: %d received, %d freed)",
                s.handles.created.get(), s.handles.closed.get(), s.handles.frames.get(), s.handles.framesFreed.get()));
        r.add("outputs:   " + (outputs.sheet() != null ? outputs.sheet() : "(no sheet)") + ", "
                + (outputs.wav() != null ? outputs.wav() : "(no sound)") + ", "
                + (outputs.timeline() != null ? outputs.timeline() : "(no timeline)") + ", " + outputs.report());
        return r;
    }

    private static String streamLine(PlayStats s, int index, boolean used, String note, String engine) {
        if (index < 0) return "none";
        Map<String, Object> m = s.streams.get(index);
        StringBuilder b = new StringBuilder();
        b.append("stream ").append(index).append(' ').append(m.get("codec"));
        if ("video".equals(m.get("type"))) b.append(' ').append(m.get("width")).append('x').append(m.get("height"));
        if ("audio".equals(m.get("type")))
            b.append(", ").append(m.get("channels")).append(" ch ").append(m.get("sampleRate")).append(" Hz");
        if ("subtitle".equals(m.get("type"))) b.append(Boolean.TRUE.equals(m.get("bitmap")) ? " (bitmap)" : " (text)");
        Object lang = m.get("language");
        if (lang instanceof String l && !l.isEmpty()) b.append(", ").append(l);
        if (Boolean.TRUE.equals(m.get("default"))) b.append(", default");
        b.append(used && (note == null || engine.equals("Subtitles")) ? "; " + engine + (note != null ? ", " + note : "")
                : "; NOT PLAYED: " + note);
        return b.toString();
    }

    static String seconds(long us) {
        return us == NOPTS ? "the start" : String.format(Locale.ROOT, "%.3f s", us / 1e6);
    }
}
