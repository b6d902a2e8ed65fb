package cz.zentrik.tv.direct;

import android.view.Surface;
import java.nio.ByteBuffer;

/** Native methods of the software video decoder and its surface presentation. */
public final class VideoCodec {
    static {
        NativeLib.load();
    }

    private VideoCodec() {}

    public static native long nOpen(long demuxer, int streamIndex);

    public static native int nSend(long handle, ByteBuffer packet, int size, long timeUs, boolean isDecodingTime);

    public static native long nReceive(long handle, long[] frame);

    public static native void nFree(long frame);

    public static native void nHurry(long handle, boolean hurry);

    public static native void nFlush(long handle);

    public static native void nClose(long handle);

    public static native int nRender(long handle, long frame, Surface surface);

    public static native void nRelease(long handle);

    /**
     * Deinterlaces the pictures the decoder flags as interlaced: 0 off (the default), 1 one picture per frame, 2 one
     * picture per field, at the frame's time and half a frame later. Result 0, or -1 for an unknown mode.
     */
    public static native int nDeinterlace(long handle, int mode);
}
