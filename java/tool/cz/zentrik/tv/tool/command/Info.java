package cz.zentrik.tv.tool.command;

import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Json;
import cz.zentrik.tv.tool.common.Opened;
import cz.zentrik.tv.tool.common.VideoPictures;
import cz.zentrik.tv.direct.VideoCodec;
import cz.zentrik.tv.tool.common.Teletext;
import java.io.PrintStream;
import java.nio.file.Path;
import java.util.Locale;

/** The {@code info} command: the engine's stream description, pretty-printed or as its bytes are. */
public final class Info {
    private Info() {}

    /**
     * The description; with {@code captions} also a last line that says which captions the video stream
     * carries, from the caption data of its pictures of the first five seconds. Each teletext stream's pages
     * follow the pretty-printed description, a line a stream.
     */
    public static int run(Path file, boolean raw, boolean captions, PrintStream out) throws Failure {
        return run(file, raw, captions, false, 0, out);
    }

    /**
     * The description, with {@code captions} as above; with {@code rate} also a last line with the rate the
     * engine would ask of the window (VideoCodec.nMatchRate), as it settles on it from the first pictures
     * (VideoCodec.nPresentedRate), deinterlaced by {@code deinterlace} (VideoCodec.nDeinterlace's mode).
     */
    public static int run(Path file, boolean raw, boolean captions, boolean rate, int deinterlace, PrintStream out)
            throws Failure {
        if (rate) {
            int r = run(file, raw, captions, false, 0, out);
            try (Opened in = Opened.open(file)) {
                int video = Captions.videoStream(Opened.streams(in.describe()));
                out.println("rate: " + (video < 0 ? "none (no video stream)" : rateLine(in, video, deinterlace)));
            }
            return r;
        }
        if (captions) {
            int r = run(file, raw, false, out);
            try (Opened in = Opened.open(file)) {
                int video = Captions.videoStream(Opened.streams(in.describe()));
                out.println("captions: " + (video < 0 ? "none (no video stream)"
                        : Captions.services(Captions.decode(in, video, 5_000_000, (d, n, t) -> {}))));
            }
            return r;
        }
        try (Opened in = Opened.open(file)) {
            byte[] doc = in.describeRaw();
            if (raw) {
                out.write(doc, 0, doc.length);
                out.flush();
                return 0;
            }
            // Validate first: a broken document is shown as it is, never re-indented into something else.
            try {
                Json.parse(doc);
            } catch (Json.SyntaxError e) {
                out.write(doc, 0, doc.length);
                out.println();
                throw new Failure(file + ": the description is not valid JSON: " + e.getMessage());
            }
            byte[] pretty = Json.pretty(doc);
            out.write(pretty, 0, pretty.length);
            out.flush();
            for (String line : Teletext.describe(in.handle, Opened.streams(in.describe()))) out.println(line);
            return 0;
        }
    }

    /** The first rate the engine settles on, from up to 30 s of pictures. */
    private static String rateLine(Opened in, int video, int deinterlace) throws Failure {
        float fps = VideoPictures.decode(in, video, codec -> VideoCodec.nDeinterlace(codec, deinterlace),
                (codec, frame, meta) -> VideoCodec.nPresentedRate(codec) > 0 || meta[0] > 30_000_000,
                VideoCodec::nPresentedRate);
        if (fps <= 0) return "unknown (no rate settled on in the first 30 s of pictures)";
        return String.format(Locale.ROOT, "%.3f pictures a second, asked of the window with --match-rate", fps);
    }
}
