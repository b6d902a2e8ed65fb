package cz.zentrik.tv.direct;

import java.nio.ByteBuffer;

/**
 * Native methods of a demuxer over host-supplied bytes. The source object passed to {@link #nCreate} must
 * have {@code int read(ByteBuffer buffer, int n)} and {@code long seek(long offset, int whence)}.
 */
public final class Demuxer {
    static {
        NativeLib.load();
    }

    private Demuxer() {}

    public static native long nCreate(Object source);

    public static native int nOpen(long handle, String name);

    public static native String nError(long handle);

    public static native void nAbort(long handle);

    public static native void nClose(long handle);

    public static native byte[] nDescribe(long handle);

    public static native void nSelect(long handle, int streamIndex, boolean selected);

    public static native byte[] nExtradata(long handle, int streamIndex);

    /** Packet information: stream index, pts us, dts us, duration us, key flag. */
    public static native int nRead(long handle, ByteBuffer destination, int capacity, long[] info);

    public static native int nSeek(long handle, long timeUs, int streamIndex);
}
