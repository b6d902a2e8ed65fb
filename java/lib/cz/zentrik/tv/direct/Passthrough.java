package cz.zentrik.tv.direct;

import java.nio.ByteBuffer;

/**
 * Native methods of a passthrough packer: the compressed frames of an AC-3,
 * E-AC-3, DTS, TrueHD or MLP stream packed into IEC 61937 bursts for an
 * {@code AudioTrack} with {@code ENCODING_IEC61937}.
 */
public final class Passthrough {
    static {
        NativeLib.load();
    }

    private Passthrough() {}

    /** Whether the stream can be packed (AC-3, E-AC-3, DTS with a core, TrueHD, MLP). */
    public static native boolean nKnown(long demuxer, int streamIndex);

    /**
     * A packer for the stream, or 0 when it cannot be packed. {@code dtsHd}: the receiver takes
     * DTS-HD, so a DTS-HD stream is packed whole; otherwise DTS streams give their core.
     */
    public static native long nOpen(long demuxer, int streamIndex, boolean dtsHd);

    /** Writes sample rate, channel count and encoding (13) into {@code format[0..2]}: 0, or -1. */
    public static native int nFormat(long handle, int[] format);

    /**
     * Packs one packet whose time is {@code timeUs}. Returns the bytes of IEC 61937 ready for
     * {@link #nCopy} (0: none yet), or -1 when the packet was refused. With bytes ready,
     * {@code block[0..3]} holds their duration in microseconds, the time of the first packet
     * they carry, and the output's sample rate and channel count.
     */
    public static native int nWrite(long handle, ByteBuffer packet, int size, long timeUs, long[] block);

    /** Copies up to {@code count} bytes of the last write's burst to the start of the destination. */
    public static native void nCopy(long handle, ByteBuffer destination, int count);

    /** After a seek: what the packer gathered is dropped. */
    public static native void nFlush(long handle);

    public static native void nClose(long handle);
}
