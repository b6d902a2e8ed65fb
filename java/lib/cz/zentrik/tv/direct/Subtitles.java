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
}
