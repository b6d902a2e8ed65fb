package cz.zentrik.tv.direct;

import java.nio.ByteBuffer;

/** Native methods of an audio decoder producing interleaved PCM. */
public final class AudioCodec {
    static {
        NativeLib.load();
    }

    private AudioCodec() {}

    public static native long nOpen(long demuxer, int streamIndex, boolean downmixToStereo, boolean floatOutput);

    public static native int nDecode(long handle, ByteBuffer packet, int size, int[] format);

    /**
     * {@link #nDecode} for a packet that carries what the file says to cut of it: the last three values
     * {@link Demuxer#nRead} wrote for it (discard flag, samples to skip at the start, at the end). The cut
     * is made in the decoded samples, before the conversion.
     */
    public static native int nDecodeTrimmed(
            long handle, ByteBuffer packet, int size, int[] format, boolean discard, long skipStart, long skipEnd);

    public static native void nCopy(long handle, ByteBuffer destination, int count);

    public static native void nFlush(long handle);

    /** {@link #nDynamicRange} modes. */
    public static final int RANGE_DEFAULT = 0;

    public static final int RANGE_NIGHT = 1;

    public static final int RANGE_FULL = 2;

    /**
     * How loud and quiet passages are brought together, from the next decoded sound on and kept across
     * {@link #nFlush}: {@link #RANGE_DEFAULT} as the stream gives it, {@link #RANGE_NIGHT} compressed (the
     * stream's own heavy compression for AC-3 and E-AC-3, a compressor for the others), {@link #RANGE_FULL}
     * without any compression. 0, or -1 for an unknown mode (nothing changes).
     */
    public static native int nDynamicRange(long handle, int mode);

    public static native void nClose(long handle);

    public static native boolean nKnown(long demuxer, int streamIndex);
}
