package cz.zentrik.tv.tool.play;

import android.graphics.Bitmap;
import android.view.Surface;
import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.Passthrough;
import cz.zentrik.tv.direct.Subtitles;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.LevelGap;
import cz.zentrik.tv.tool.common.Opened;
import cz.zentrik.tv.tool.common.SystemFonts;
import cz.zentrik.tv.tool.common.Teletext;
import cz.zentrik.tv.tool.common.TrimCount;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** Opening and closing: the file, the choice of streams, their decoders and the subtitle renderer. */
final class PlayOpen {
    /** The renderer's default font and family: the app ships one font; everything else comes from the file. */
    static final String DEFAULT_FONT = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    static final String DEFAULT_FAMILY = "Noto Sans";
    /** Bitmap subtitle size assumed when a stream declares none (a DVB page). */
    static final int DEFAULT_TRACK_WIDTH = 720, DEFAULT_TRACK_HEIGHT = 576;

    private PlayOpen() {}

    /** Opens the file, chooses the streams, and opens their decoders and the subtitle renderer. */
    static void open(PlayState st) throws Failure {
        PlayStats stats = st.stats;
        Opened opened = Opened.open(st.file);
        synchronized (st) {
            st.in = opened;
        }
        Opened in = opened;
        st.stats.handles.open();
        Map<String, Object> doc = in.describe();
        List<Map<String, Object>> streams = Opened.streams(doc);
        stats.container = String.valueOf(doc.getOrDefault("container", "?"));
        stats.streams = streams;
        stats.durationUs = doc.get("duration") instanceof Long d && d > 0 ? d : PlayState.NOPTS;
        PlayOptions o = st.o;
        Integer subs = o.subs;
        if (o.teletext != null && subs == null) {
            subs = Teletext.stream(streams);
            if (subs < 0) throw new Failure(st.file + ": no teletext stream");
        }
        PlayRules.Choice choice = PlayRules.choose(streams, o.video, o.audio, subs, o.noVideo, o.noAudio,
                o.noSubs || o.captions != null);
        stats.choice = choice;
        stats.trims = st.trims;
        if (choice.audio() >= 0) stats.describedRate = TrimCount.rateOf(streams.get(choice.audio()));
        if (choice.video() < 0 && choice.audio() < 0 && choice.subtitle() < 0)
            throw new Failure(st.file + ": no video, audio or subtitle stream to play");
        for (int i = 0; i < streams.size(); i++)
            Demuxer.nSelect(in.handle, i, i == choice.video() || i == choice.audio() || i == choice.subtitle());
        st.fromUs = o.fromUs;
        st.toUs = o.toUs;
        st.spanEndUs = st.toUs != Long.MAX_VALUE ? st.toUs : stats.durationUs != PlayState.NOPTS ? stats.durationUs : Long.MAX_VALUE;

        if (choice.video() >= 0) {
            Map<String, Object> v = streams.get(choice.video());
            st.pictureWidth = number(v, "width", 0);
            st.pictureHeight = number(v, "height", 0);
            st.matrix = number(v, "matrix", 2);
            try {
                st.video = VideoCodec.nOpen(in.handle, choice.video());
                if (st.video == 0) stats.videoNote = "the engine cannot decode it (VideoCodec.nOpen returned 0)";
            } catch (UnsatisfiedLinkError e) {
                stats.videoNote = "the engine has no video decoder (" + e.getMessage() + ")";
            }
            if (st.video != 0) {
                stats.handles.open();
                boolean named = o.display != VideoCodec.DISPLAY_AS_IS && VideoCodec.nDisplay(st.video, o.display) == 0;
                stats.sdr = named && o.display == VideoCodec.DISPLAY_SDR;
                stats.hdr = named && o.display == VideoCodec.DISPLAY_HDR;
                if (o.matchRate > 0) stats.matchRate = VideoCodec.nMatchRate(st.video, o.matchRate);
            }
            else Demuxer.nSelect(in.handle, choice.video(), false);
            if (st.video != 0 && !o.deinterlace.equals("off")) deinterlace(st.video, o.deinterlace, v, stats);
        }
        if (choice.audio() >= 0) {
            try {
                if (o.passthrough) {
                    // The receiver decodes: the engine packs the stream as it is.
                    st.passthrough = stats.passthrough = true;
                    st.audio = Passthrough.nOpen(in.handle, choice.audio(), o.dtsHd);
                    if (st.audio == 0)
                        stats.audioNote = "the engine cannot pack it for passthrough (Passthrough.nOpen returned 0;"
                                + " AC-3, E-AC-3, DTS, TrueHD and MLP pack)";
                } else {
                    // A TV's sink takes stereo 16-bit PCM: the engine downmixes anything wider.
                    st.audio = AudioCodec.nOpen(in.handle, choice.audio(), true, false);
                    if (st.audio == 0) stats.audioNote = "the engine cannot decode it (AudioCodec.nOpen returned 0)";
                    if (st.audio != 0 && o.range != 0)
                        stats.range = AudioCodec.nDynamicRange(st.audio, o.range) == 0 ? LevelGap.mode(o.range)
                                : "refused by the engine (mode " + o.range + ")";
                }
            } catch (UnsatisfiedLinkError e) {
                stats.audioNote = "the engine has no audio decoder (" + e.getMessage() + ")";
            }
            if (st.audio != 0) stats.handles.open();
            else Demuxer.nSelect(in.handle, choice.audio(), false);
        }
        stats.videoOpened = st.video != 0;
        stats.audioOpened = st.audio != 0;
        if (st.pictureWidth < 1 || st.pictureHeight < 1 || st.video == 0) {
            st.pictureWidth = 1280;
            st.pictureHeight = 720;
        }
        if (choice.subtitle() >= 0) openSubtitles(st, streams, choice.subtitle());
        if (o.captions != null) openCaptions(st, o.captions);
        stats.subsOpened = st.subs != 0;
        if (st.video == 0 && st.audio == 0 && st.subs == 0)
            throw new Failure(st.file + ": nothing to play: " + String.join("; ", notes(stats)));
        if (st.video != 0) {
            st.surface = new Surface();
            // The stand-in copies each posted buffer back only for the pictures the sheet keeps.
            st.surface.skipBytes = true;
        }
    }

    /** The caption track of the video stream's closed captions, fed by the video thread. */
    private static void openCaptions(PlayState st, int channel) {
        PlayStats stats = st.stats;
        stats.captions = channel;
        if (st.video == 0) {
            stats.subsNote = "no captions without a video decoder";
            return;
        }
        st.subs = Subtitles.nCreate(DEFAULT_FONT, DEFAULT_FAMILY);
        if (st.subs == 0) {
            stats.subsNote = "the engine could not make a subtitle renderer";
            return;
        }
        stats.handles.open();
        st.bitmap = new Bitmap(st.pictureWidth, st.pictureHeight);
        Subtitles.nPlace(st.subs, 0, 0, st.pictureWidth, st.pictureHeight, st.pictureWidth, st.pictureHeight);
        if (!Subtitles.nOpenCaptions(st.subs, channel, Captions.FONT, Captions.FAMILY)) {
            stats.subsNote = "the engine cannot open a caption track (Subtitles.nOpenCaptions returned false)";
            Subtitles.nClose(st.subs);
            stats.handles.close();
            st.subs = 0;
            return;
        }
        VideoCodec.nCaptions(st.video, true);
        st.captionData = ByteBuffer.allocateDirect(8192);
        stats.subsNote = "closed captions CC" + channel + " of the video stream, " + Captions.FAMILY;
    }

    static void openSubtitles(PlayState st, List<Map<String, Object>> streams, int index)
            throws Failure {
        PlayStats stats = st.stats;
        long handle = st.in.handle;
        try {
            st.subs = Subtitles.nCreate(DEFAULT_FONT, DEFAULT_FAMILY);
            if (st.subs == 0) {
                stats.subsNote = "the engine could not make a subtitle renderer";
                return;
            }
            stats.handles.open();
            if (st.o.systemFonts != null) SystemFonts.use(st.subs, st.o.systemFonts);
            int fonts = 0;
            for (Map<String, Object> s : streams)
                if ("attachment".equals(s.get("type"))) {
                    Subtitles.nAddFont(st.subs, String.valueOf(s.getOrDefault("file", "")), handle, number(s, "index", -1));
                    fonts++;
                }
            Subtitles.nFontsReady(st.subs, DEFAULT_FONT, DEFAULT_FAMILY);
            st.bitmap = new Bitmap(st.pictureWidth, st.pictureHeight);
            if (st.video != 0)
                Subtitles.nPlace(st.subs, 0, 0, st.pictureWidth, st.pictureHeight, st.pictureWidth, st.pictureHeight);
            Integer page = st.o.teletext;
            if (page != null ? !Subtitles.nOpenTeletext(st.subs, handle, index, page)
                    : !Subtitles.nOpenTrack(st.subs, handle, index, DEFAULT_TRACK_WIDTH, DEFAULT_TRACK_HEIGHT)) {
                stats.subsNote = page != null
                        ? "the engine cannot open teletext page " + page + " (Subtitles.nOpenTeletext returned false)"
                        : "the engine cannot open the track (Subtitles.nOpenTrack returned false)";
                Subtitles.nClose(st.subs);
                stats.handles.close();
                st.subs = 0;
                Demuxer.nSelect(handle, index, false);
                return;
            }
            stats.subsNote = (page != null ? "teletext page " + (page == 0 ? "(first subtitle page)" : page) + ", " : "")
                    + fonts + " font" + (fonts == 1 ? "" : "s") + " from the file, default " + DEFAULT_FAMILY;
        } catch (UnsatisfiedLinkError e) {
            stats.subsNote = "the engine has no subtitle renderer (" + e.getMessage() + ")";
            if (st.subs != 0) stats.handles.close();
            st.subs = 0;
            Demuxer.nSelect(handle, index, false);
        }
    }

    /** Why each chosen stream that will not play does not. */
    static List<String> notes(PlayStats stats) {
        List<String> n = new ArrayList<>();
        if (stats.videoNote != null) n.add("video: " + stats.videoNote);
        if (stats.audioNote != null) n.add("audio: " + stats.audioNote);
        if (!stats.subsOpened && stats.subsNote != null) n.add("subtitles: " + stats.subsNote);
        return n;
    }

    /** Closes every handle: decoders and renderer first, then the demuxer they were opened from. */
    static void close(PlayState st) {
        PlayStats.Handles handles = st.stats.handles;
        if (st.video != 0) {
            st.stats.presentedRate = VideoCodec.nPresentedRate(st.video);
            VideoCodec.nClose(st.video);
            if (st.o.matchRate > 0) PlayVideo.ratesAsked(st, PlayRules.NOPTS);
            handles.close();
            st.video = 0;
        }
        if (st.audio != 0) {
            if (st.passthrough) Passthrough.nClose(st.audio);
            else AudioCodec.nClose(st.audio);
            handles.close();
            st.audio = 0;
        }
        if (st.subs != 0) {
            Subtitles.nClose(st.subs);
            handles.close();
            st.subs = 0;
        }
        Opened opened;
        synchronized (st) {
            opened = st.in;
            st.closed = true;
        }
        if (opened != null) {
            opened.close();
            handles.close();
        }
    }

    /**
     * Asks the decoder to deinterlace. auto is field rate: the decoder filters only the pictures it flags as
     * interlaced, so a stream the description calls progressive passes as it is unless its frames say otherwise.
     */
    static void deinterlace(long video, String option, Map<String, Object> stream, PlayStats stats) {
        int mode = option.equals("frame") ? 1 : 2;
        // The description's "field" is FFmpeg's field order: 1 progressive, 2 and 4 top first, 3 and 5 bottom.
        int field = number(stream, "field", 0);
        String described = field == 1 ? "progressive" : field == 2 || field == 4 ? "interlaced, top field first"
                : field == 3 || field == 5 ? "interlaced, bottom field first" : "field order not given";
        String what = (mode == 1 ? "a picture per frame" : "a picture per field") + " for the pictures flagged"
                + " interlaced (" + (option.equals("auto") ? "auto; " : "") + "the description says " + described + ")";
        try {
            if (VideoCodec.nDeinterlace(video, mode) != 0) what = "refused by the engine (mode " + mode + ")";
        } catch (UnsatisfiedLinkError e) {
            what = "the engine has no deinterlacing (" + e.getMessage() + ")";
        }
        stats.deinterlace = what;
    }

    static int number(Map<String, Object> m, String key, int otherwise) {
        return m.get(key) instanceof Long v ? (int) (long) v : otherwise;
    }
}
