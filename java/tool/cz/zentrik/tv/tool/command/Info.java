package cz.zentrik.tv.tool.command;

import cz.zentrik.tv.tool.common.Captions;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.common.Json;
import cz.zentrik.tv.tool.common.Opened;
import java.io.PrintStream;
import java.nio.file.Path;

/** The {@code info} command: the engine's stream description, pretty-printed or as its bytes are. */
public final class Info {
    private Info() {}

    /**
     * The description; with {@code captions} also a last line that says which captions the video stream
     * carries, from the caption data of its pictures of the first five seconds.
     */
    public static int run(Path file, boolean raw, boolean captions, PrintStream out) throws Failure {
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
            return 0;
        }
    }
}
