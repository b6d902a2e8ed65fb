package android.view;

/**
 * Development-host stand-in for Android's Surface. The native window stand-in reads the steering fields
 * on every call and reports what was posted back into the result fields, so tests can set up a window
 * that does not exist, fails to lock, hands out another buffer format or a wider stride, and can read
 * what the engine drew.
 */
public class Surface {
    // Steering, read by the native window stand-in.
    /** Size of the window's buffers while no geometry has been set. */
    public volatile int width = 1920, height = 1080;
    /** No native window can be had for this surface. */
    public volatile boolean noWindow;
    /** Number of coming lock calls that fail; -1 makes every lock fail. */
    public volatile int failLocks;
    /** Buffer format the locked buffer reports; 0 gives the format last asked for. */
    public volatile int reportFormat;
    /** Stride in pixels the locked buffer reports; 0 gives the width (rounded up to 16 for YV12). */
    public volatile int reportStride;

    // Results, written by the native window stand-in.
    /** Number of buffers posted. */
    public volatile int posted;
    /** Number of successful locks. */
    public volatile int locks;
    /** Width, height, format and stride of the last posted buffer. */
    public volatile int postedWidth, postedHeight, postedFormat, postedStride;
    /** Bytes of the last posted buffer; a new buffer starts filled with 0xAB, so untouched bytes show. */
    public volatile byte[] postedBytes;
}
