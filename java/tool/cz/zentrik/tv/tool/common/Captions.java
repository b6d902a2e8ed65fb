package cz.zentrik.tv.tool.common;

import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.VideoCodec;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * Closed captions of a file's video stream through the engine, as a TV app carries them: the decoder hands each
 * picture's caption data out ({@code VideoCodec.nCaptions}, {@code nCaptionData}) and the app feeds it to a
 * caption track ({@code Subtitles.nOpenCaptions}, {@code nFeedCaptions}).
 */
public final class Captions {
    /** The caption grid's font: monospace, with every character of CEA-608's sets. */
    public static final String FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    public static final String FAMILY = "DejaVu Sans Mono";
    private static final long NOPTS = Long.MIN_VALUE;

    private Captions() {}

    /** The channel named by "CC1" to "CC4" (or 1 to 4); null for anything else. */
    public static Integer channel(String value) {
        String v = value.toUpperCase(java.util.Locale.ROOT);
        if (v.startsWith("CC")) v = v.substring(2);
        return v.matches("[1-4]") ? Integer.valueOf(v) : null;
    }

    /** What nCaptionServices says, in words: "CC1, CC3", "CEA-708 only (not shown)", "none". */
    public static String services(int bits) {
        List<String> names = new ArrayList<>();
        for (int i = 0; i < 4; i++)
            if ((bits & (1 << i)) != 0) names.add("CC" + (i + 1));
        if (names.isEmpty()) return (bits & 16) != 0 ? "CEA-708 only (not shown: no CEA-708 decoder)" : "none";
        return String.join(", ", names) + ((bits & 16) != 0 ? " and CEA-708 data" : "");
    }

    /** One picture's caption data, in the buffer it is given in. */
    public interface Sink {
        void picture(ByteBuffer data, int size, long timeUs);
    }

    /** The first video stream's index, or -1. */
    public static int videoStream(List<Map<String, Object>> streams) {
        for (int i = 0; i < streams.size(); i++)
            if ("video".equals(streams.get(i).get("type"))) return i;
        return -1;
    }

    /**
     * Decodes the video stream's pictures from the start up to {@code untilUs} (all when negative), handing
     * each one's caption data to {@code sink} in the order the decoder gives them. Returns the caption services
     * met.
     */
    public static int decode(Opened in, int stream, long untilUs, Sink sink) throws Failure {
        ByteBuffer cc = NativeLib.nAlloc(8192);
        if (cc == null) throw new Failure("cannot map the caption buffer");
        long[] info = new long[2];
        try {
            return VideoPictures.decode(in, stream, codec -> VideoCodec.nCaptions(codec, true), (codec, frame, meta) -> {
                int n = VideoCodec.nCaptionData(codec, frame, cc, cc.capacity(), info);
                if (untilUs >= 0 && meta[0] != NOPTS && meta[0] > untilUs) return true;
                if (n > 0) sink.picture(cc, n, info[0]);
                return false;
            }, VideoCodec::nCaptionServices);
        } finally {
            NativeLib.nFree(cc);
        }
    }
}
