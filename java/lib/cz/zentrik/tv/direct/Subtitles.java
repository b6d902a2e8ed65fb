package cz.zentrik.tv.direct;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/** Native methods of the subtitle renderer, its track and its compositing. */
public final class Subtitles {
    static {
        NativeLib.load();
    }

    private Subtitles() {}

    public static native long nCreate(String defaultFont, String defaultFamily);

    public static native void nClose(long handle);

    public static native void nAddFont(long handle, String fontName, long demuxer, int streamIndex);

    public static native void nFontsReady(long handle, String defaultFont, String defaultFamily);

    public static native void nScale(long handle, double scale);

    public static native void nPlace(long handle, int x, int y, int width, int height, int sourceWidth,
            int sourceHeight);

    public static native boolean nOpenTrack(long handle, long demuxer, int streamIndex, int defaultWidth,
            int defaultHeight);

    public static native void nCloseTrack(long handle);

    public static native void nFlush(long handle);

    public static native void nFeed(long handle, ByteBuffer buffer, int size, long ptsUs, long durationUs);

    public static native int nRender(long handle, long nowMs, Bitmap bitmap, int[] bounds);

    /**
     * Draws the glyphs that the attachments, the fonts of the script and the default font lack with the fonts of
     * {@code folder} (the device's font folder, an absolute path), found by fontconfig. Its scan is kept in
     * {@code cacheFolder} (the app's cache directory), so it is made once per device: the first call may take
     * seconds, later ones read the cache. A null {@code folder} turns the folder off again.
     *
     * @return the number of font faces the folder offers; 0 when it has none that can be used (missing, empty,
     *     unreadable or broken: the renderer goes on as before); -1 when an argument is refused or the cache folder
     *     cannot be written
     */
    public static native int nSystemFonts(long handle, String folder, String cacheFolder);

    /**
     * Opens a caption track for channel 1-4 (CC1-CC4) in place of the open track, set in the font file
     * {@code font} of the family {@code family}, or with both null in the default font.
     */
    public static native boolean nOpenCaptions(long handle, int channel, String font, String family);

    /** Feeds one picture's caption data from {@link VideoCodec#nCaptionData}, at the picture's time. */
    public static native void nFeedCaptions(long handle, ByteBuffer buffer, int size, long ptsUs);

    /**
     * The pages a teletext stream declares, as UTF-8 JSON: an array of {@code {"language", "type", "magazine",
     * "page"}} objects in the container's order (type 1 initial page, 2 subtitle, 3 additional information, 4
     * programme schedule, 5 subtitle for the hard of hearing; page 100-899, or -1 for a page number with hex digits).
     * Null when the stream is not teletext.
     */
    public static native byte[] nTeletextPages(long demuxer, int streamIndex);

    /**
     * Opens page {@code page} (100-899; 0 for the first subtitle page the stream declares) of a teletext stream as
     * the track in place of the open one; its packets then go to {@link #nFeed} like any track's. A page that the
     * stream never sends gives a track that stays empty.
     */
    public static native boolean nOpenTeletext(long handle, long demuxer, int streamIndex, int page);
}
