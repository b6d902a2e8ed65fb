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

    /**
     * {@link #nSend} for a packet with its discard flag from {@link Demuxer#nRead}: a discarded packet is
     * decoded, since later pictures may refer to it, but gives no picture.
     */
    public static native int nSendTrimmed(
            long handle, ByteBuffer packet, int size, long timeUs, boolean isDecodingTime, boolean discard);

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

    /** Turns the hand-out of the pictures' closed-caption data on or off (off when opened). */
    public static native void nCaptions(long handle, boolean on);

    /**
     * Copies a received picture's caption data (A/53 cc_data) into the buffer, with the picture's time and the
     * byte count in {@code info[0]} and {@code info[1]}: the byte count, 0 when there is none (or export is off),
     * -1 when it needs more than {@code capacity} bytes ({@code info[1]} says how many).
     */
    public static native int nCaptionData(long handle, long frame, ByteBuffer buffer, int capacity, long[] info);

    /** Caption services met in the data handed out so far: bits 0-3 CC1-CC4, bit 4 CEA-708 data. */
    public static native int nCaptionServices(long handle);

    /**
     * The screen the pictures go to: {@link #DISPLAY_AS_IS} (the default), {@link #DISPLAY_SDR} or {@link
     * #DISPLAY_HDR}.
     */
    public static native int nDisplay(long handle, int kind);

    /**
     * Names a folder where the tone-mapping tables of {@link #DISPLAY_SDR} are kept across runs, or none with
     * null (the default): the first HDR picture of a colour description seen before, in this run or an earlier
     * one, is then drawn without the seconds swscale takes to set up. For the whole process, at any time. Result
     * 0, or -1 when the folder is not a writable directory (the folder named before stays).
     */
    public static native int nToneMapCache(String folder);

    /** Every picture drawn as it is, whatever its colours. */
    public static final int DISPLAY_AS_IS = 0;

    /**
     * An SDR screen: HDR10, HLG and HDR10+ pictures (PQ or HLG transfer) and BT.2020 pictures are tone-mapped to
     * BT.709; {@link #nRender} returns 2 for a picture drawn so.
     */
    public static final int DISPLAY_SDR = 1;

    /**
     * An HDR screen: PQ (HDR10, HDR10+) and HLG pictures go out as 10-bit BT.2020 RGB with their transfer, the
     * window tagged with their dataspace; {@link #nRender} returns {@link #RENDERED_HDR} for a picture drawn so.
     * Other pictures are drawn as with {@link #DISPLAY_AS_IS}. Where the platform or the window cannot take it, HDR
     * pictures are tone-mapped as with {@link #DISPLAY_SDR} until another Surface is bound.
     */
    public static final int DISPLAY_HDR = 2;

    /** {@link #nRender}'s result for a picture drawn for an HDR screen (2 is tone-mapped, 1 drawn as it is). */
    public static final int RENDERED_HDR = 3;

    /**
     * The HDR metadata a picture carries, for a host that passes it on to a SurfaceControl: into values (at least
     * {@link #HDR_METADATA_VALUES}) the mastering display's red, green, blue and white point (x, y each), its
     * maximum and minimum luminance, MaxCLL and MaxFALL (cd/m²), 0 for what the picture lacks. Returns the
     * HDR_HAS_* bits of what it carries, or -1 for a zero frame or a short array (nothing written).
     */
    public static native int nHdrMetadata(long frame, float[] values);

    public static final int HDR_METADATA_VALUES = 12;
    /** The picture carries a mastering display (SMPTE ST 2086). */
    public static final int HDR_HAS_MASTERING = 1;
    /** The picture carries content light levels (CTA-861.3). */
    public static final int HDR_HAS_LIGHT_LEVEL = 2;
    /** HDR10+ dynamic metadata (SMPTE ST 2094-40) rode on the picture; a window cannot carry it. */
    public static final int HDR_HAS_HDR10PLUS = 4;

    /**
     * Frame-rate matching: {@link #MATCH_RATE_OFF} (the default), {@link #MATCH_RATE_SEAMLESS} or {@link
     * #MATCH_RATE_ALWAYS}. While on, the bound window is asked for the rate the pictures are presented at ({@link
     * #nPresentedRate}) when it is first known and when it changes for good, at most once every five seconds of
     * pictures; off again, and before the window is given up, the request is cleared. Result: 2 the platform takes
     * both strategies (Android 12 and later), 1 it takes a rate only and switches only where seamless (Android 11),
     * 0 it has no frame-rate call (nothing is asked; {@link #nPresentedRate} still answers), -1 an unknown strategy.
     */
    public static native int nMatchRate(long handle, int strategy);

    public static final int MATCH_RATE_OFF = 0;
    public static final int MATCH_RATE_SEAMLESS = 1;
    public static final int MATCH_RATE_ALWAYS = 2;

    /**
     * The rate the engine has settled on for the pictures it hands out, pictures a second (0 while unknown): the
     * stream's own while the pictures' times agree with it, else measured and snapped to the broadcast and film
     * rates; twice the frame rate for field-rate deinterlacing. For a host that picks a display mode itself.
     */
    public static native float nPresentedRate(long handle);
}
