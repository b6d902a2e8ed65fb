package android.graphics;

/**
 * Development-host stand-in for Android's Bitmap: RGBA_8888 pixels, premultiplied, held in a byte array
 * that the bitmap stand-in locks for the engine. Tests steer failures and read the pixels back.
 */
public class Bitmap {
    public final int width;
    public final int height;
    /** Bytes per row; at least width * 4. */
    public final int stride;
    /** Format reported by AndroidBitmap_getInfo. */
    public volatile int format = 1;
    public final byte[] pixels;

    /** AndroidBitmap_getInfo fails. */
    public volatile boolean failInfo;
    /** AndroidBitmap_lockPixels fails. */
    public volatile boolean failLock;
    /** Number of successful lockPixels calls, and whether the pixels are locked now. */
    public volatile int lockCount;
    public volatile boolean locked;
    /** Number of unlocks that found a write before the pixels' first byte or past their last (guard zones). */
    public volatile int overruns;

    public Bitmap(int width, int height) {
        this(width, height, width * 4);
    }

    public Bitmap(int width, int height, int stride) {
        this.width = width;
        this.height = height;
        this.stride = stride;
        this.pixels = new byte[stride * height];
    }
}
