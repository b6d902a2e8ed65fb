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

    /**
     * Packet information: stream index, pts us, dts us, duration us, key flag. An array longer than five
     * also receives the packet's trims, as far as it reaches: discard flag (1 or 0), samples to skip at the
     * start, samples to skip at the end (0 to 2^32 - 1), to be handed to {@link AudioCodec#nDecodeTrimmed}
     * or {@link VideoCodec#nSendTrimmed} with the packet.
     */
    public static native int nRead(long handle, ByteBuffer destination, int capacity, long[] info);

    public static native int nSeek(long handle, long timeUs, int streamIndex);
}
