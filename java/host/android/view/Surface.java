package android.view;

import java.util.ArrayList;
import java.util.List;

/**
 * Development-host stand-in for Android's Surface. The native window stand-in reads the steering fields
 * on every call and reports what happened back through the result fields, so tests can set up a window
 * that does not exist, takes only some buffer formats or dataspaces, fails to lock, hands out another buffer format, a
 * wider or narrower stride or a shorter buffer, and can read back what the engine drew.
 */
public class Surface {
    /** YV12: planar Y, then Cr, then Cb, chroma rows of half the stride rounded up to 16. */
    public static final int FORMAT_YV12 = 0x32315659;
    public static final int FORMAT_RGBA_8888 = 1;
    public static final int FORMAT_RGBX_8888 = 2;
    public static final int FORMAT_RGB_565 = 4;
    /** 10-bit RGB and 2-bit alpha in one little-endian 32-bit word, red in the low bits. */
    public static final int FORMAT_RGBA_1010102 = 0x2b;
    /** Dataspaces: the window's own (never set), BT.2020 with PQ, BT.2020 with HLG (full-range RGB both). */
    public static final int DATASPACE_DEFAULT = 0;
    public static final int DATASPACE_BT2020_PQ = 163971072;
    public static final int DATASPACE_BT2020_HLG = 168165376;

    // Steering, read by the native window stand-in.
    /** Size of the window's buffers while no geometry has been set. */
    public volatile int width = 1920, height = 1080;
    /** No native window can be had for this surface. */
    public volatile boolean noWindow;
    /** Buffer formats the window takes; a lock with any other format set by geometry fails. Null: all. */
    public volatile int[] formats;
    /** Buffer formats setBuffersGeometry takes; any other is refused (-22) and the geometry stays. Null: all. */
    public volatile int[] geometryFormats;
    /** Dataspaces setBuffersDataSpace takes; any other is refused (-22) and the dataspace stays. Null: all. */
    public volatile int[] dataspaces;
    /** Number of coming lock calls that fail; -1 makes every lock fail. */
    public volatile int failLocks;
    /** Buffer format the locked buffer reports; 0 gives the format last asked for. */
    public volatile int reportFormat;
    /** Stride in pixels the locked buffer reports; 0 gives the width rounded up to 16. */
    public volatile int reportStride;
    /** Height the locked buffer reports (and has); 0 gives the height asked for. */
    public volatile int reportHeight;
    /** Keep every posted buffer in {@link #postedBuffers}. */
    public volatile boolean keepPosted;
    /** Post without copying the pixels back (postedBytes stays as it was): for benchmarks. */
    public volatile boolean skipBytes;

    // Results, written by the native window stand-in.
    /** Number of times a native window was asked for, and of the windows obtained those not yet released. */
    public volatile int windows, liveWindows;
    /** Number of setBuffersGeometry calls, and the last geometry set. */
    public volatile int geometryCalls, geometryWidth, geometryHeight, geometryFormat;
    /** Number of setBuffersDataSpace calls (refused ones too), and the window's dataspace now. */
    public volatile int dataspaceCalls, dataspace;
    /** Number of buffers posted. */
    public volatile int posted;
    /** Number of successful locks. */
    public volatile int locks;
    /** Number of posted buffers whose writer went past their end (into the guard zone behind them). */
    public volatile int overruns;
    /** Width, height, format, stride and dataspace of the last posted buffer. */
    public volatile int postedWidth, postedHeight, postedFormat, postedStride, postedDataspace;
    /** Bytes of the last posted buffer; a new buffer starts filled with 0xAB, so untouched bytes show. */
    public volatile byte[] postedBytes;

    /**
     * One frame-rate call on the window: the rate (0 clears), the compatibility value, the change strategy (-1 for
     * the call without one) and when it came (System.nanoTime's clock on Linux: CLOCK_MONOTONIC).
     */
    public record FrameRate(float fps, int compatibility, int strategy, long timeNanos) {}

    /** Every frame-rate call on this Surface's windows, oldest first. */
    public final List<FrameRate> frameRates = new ArrayList<>();

    /** One posted buffer: its geometry, the dataspace it went out with, and its bytes. */
    public record Posted(int width, int height, int stride, int format, int dataspace, byte[] bytes) {}

    /** Every posted buffer, oldest first, while {@link #keepPosted} is set. */
    public final List<Posted> postedBuffers = new ArrayList<>();

    /** Called by the native window stand-in for every geometry the engine sets. */
    void onGeometry(int w, int h, int format) {
        geometryWidth = w;
        geometryHeight = h;
        geometryFormat = format;
        geometryCalls++;
    }

    /** Called by the native window stand-in for every dataspace the engine sets, taken or not. */
    void onDataspace(int value, boolean taken) {
        if (taken) dataspace = value;
        dataspaceCalls++;
    }

    /** Called by the native window stand-in for every frame-rate call. */
    void onFrameRate(float fps, int compatibility, int strategy, long timeNanos) {
        synchronized (frameRates) {
            frameRates.add(new FrameRate(fps, compatibility, strategy, timeNanos));
        }
    }

    /** Called by the native window stand-in for every posted buffer; bytes is null with skipBytes. */
    void onPost(int w, int h, int stride, int format, byte[] bytes) {
        postedWidth = w;
        postedHeight = h;
        postedStride = stride;
        postedFormat = format;
        postedDataspace = dataspace;
        if (bytes != null) postedBytes = bytes;
        if (keepPosted) {
            synchronized (postedBuffers) {
                postedBuffers.add(new Posted(w, h, stride, format, dataspace, bytes));
            }
        }
        posted++;
    }
}
