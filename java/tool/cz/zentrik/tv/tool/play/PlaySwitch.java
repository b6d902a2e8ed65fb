package cz.zentrik.tv.tool.play;

import android.graphics.Bitmap;
import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.Passthrough;
import cz.zentrik.tv.direct.Subtitles;
import cz.zentrik.tv.direct.VideoCodec;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * The window's next-stream keys, as a TV app changes track: with every worker parked the old stream's decoder
 * (or subtitle track) is closed and deselected, the next stream of its kind selected and opened, and a seek to
 * the picture showing flushes everything and starts the new stream there. Subtitles go round through "off".
 * A stream the engine cannot open leaves the old one playing.
 */
final class PlaySwitch {
    private PlaySwitch() {}

    /** The stream after {@code current} among {@code of}, round; -1 (off) after the last when {@code off}. */
    static int after(List<Integer> of, int current, boolean off) {
        List<Integer> ring = new ArrayList<>(of);
        if (off) ring.add(-1);
        if (ring.isEmpty()) return current;
        int i = ring.indexOf(current);
        return ring.get((i + 1) % ring.size());
    }

    static void next(PlayState st, String kind) throws InterruptedException {
        PlayStats s = st.stats;
        if (s.choice == null || kind.equals("subtitle") && s.captions != null) return;
        List<Integer> of = new ArrayList<>();
        for (int i = 0; i < s.streams.size(); i++)
            if (kind.equals(s.streams.get(i).get("type"))) of.add(i);
        int current = switch (kind) {
            case "video" -> st.video != 0 ? s.choice.video() : -1;
            case "audio" -> st.audio != 0 ? s.choice.audio() : -1;
            default -> st.subs != 0 ? s.choice.subtitle() : -1;
        };
        // A kind without its thread (left out, or not opened) stays out: its thread was never started.
        if (kind.equals("video") && st.video == 0 || kind.equals("audio") && st.audio == 0) return;
        int next = after(of, current, kind.equals("subtitle"));
        if (next == current) return;
        long at;
        synchronized (st) {
            at = st.shownUs != PlayRules.NOPTS ? st.shownUs : st.positionUs != PlayRules.NOPTS ? st.positionUs : st.fromUs;
        }
        PlaySeek.seek(st, at, () -> {
            switch (kind) {
                case "video" -> video(st, current, next);
                case "audio" -> audio(st, current, next);
                default -> subtitles(st, current, next);
            }
        });
    }

    private static void audio(PlayState st, int old, int next) {
        PlayStats s = st.stats;
        long in = st.in.handle;
        Demuxer.nSelect(in, next, true);
        long h = st.passthrough ? Passthrough.nOpen(in, next, st.o.dtsHd) : AudioCodec.nOpen(in, next, true, false);
        if (h == 0) {
            Demuxer.nSelect(in, next, false);
            return;
        }
        s.handles.open();
        // The new stream keeps the sound's dynamic range (--night, --full-range).
        if (!st.passthrough && st.o.range != 0) AudioCodec.nDynamicRange(h, st.o.range);
        if (st.passthrough) Passthrough.nClose(st.audio);
        else AudioCodec.nClose(st.audio);
        s.handles.close();
        Demuxer.nSelect(in, old, false);
        st.audio = h;
        s.describedRate = cz.zentrik.tv.tool.common.TrimCount.rateOf(s.streams.get(next));
        s.choice = new PlayRules.Choice(s.choice.video(), next, s.choice.subtitle());
    }

    private static void video(PlayState st, int old, int next) {
        PlayStats s = st.stats;
        long in = st.in.handle;
        Demuxer.nSelect(in, next, true);
        long h = VideoCodec.nOpen(in, next);
        if (h == 0) {
            Demuxer.nSelect(in, next, false);
            return;
        }
        s.handles.open();
        VideoCodec.nClose(st.video);
        s.handles.close();
        Demuxer.nSelect(in, old, false);
        st.video = h;
        Map<String, Object> v = s.streams.get(next);
        if (s.sdr) VideoCodec.nDisplay(h, VideoCodec.DISPLAY_SDR);
        if (st.o.matchRate > 0) VideoCodec.nMatchRate(h, st.o.matchRate);
        if (!st.o.deinterlace.equals("off")) PlayOpen.deinterlace(h, st.o.deinterlace, v, s);
        st.matrix = PlayOpen.number(v, "matrix", 2);
        int w = PlayOpen.number(v, "width", st.pictureWidth), hgt = PlayOpen.number(v, "height", st.pictureHeight);
        if (w > 0 && hgt > 0 && (w != st.pictureWidth || hgt != st.pictureHeight)) {
            st.pictureWidth = w;
            st.pictureHeight = hgt;
            if (st.subs != 0) {
                st.bitmap = new Bitmap(w, hgt);
                Subtitles.nPlace(st.subs, 0, 0, w, hgt, w, hgt);
            }
        }
        s.choice = new PlayRules.Choice(next, s.choice.audio(), s.choice.subtitle());
    }

    private static void subtitles(PlayState st, int old, int next) {
        PlayStats s = st.stats;
        long in = st.in.handle;
        if (st.subs != 0) {
            Subtitles.nClose(st.subs);
            s.handles.close();
            st.subs = 0;
            Demuxer.nSelect(in, old, false);
        }
        s.subsOpened = false;
        if (next >= 0) {
            Demuxer.nSelect(in, next, true);
            try {
                PlayOpen.openSubtitles(st, s.streams, next);
            } catch (cz.zentrik.tv.tool.common.Failure e) {
                st.subs = 0;
            }
            s.subsOpened = st.subs != 0;
        }
        s.choice = new PlayRules.Choice(s.choice.video(), s.choice.audio(), st.subs != 0 ? next : -1);
    }
}
