package cz.zentrik.tv.direct;

import java.nio.ByteBuffer;

/** Loads the engine and maps page-aligned, zero-filled native buffers. */
public final class NativeLib {
    static {
        System.loadLibrary("zntplay");
    }

    private NativeLib() {}

    /** Makes sure the engine is loaded before any other host class calls it. */
    public static void load() {}

    /** A direct buffer of {@code size} bytes over a fresh mapping, or null. Free it with {@link #nFree}. */
    public static native ByteBuffer nAlloc(int size);

    /** Unmaps a buffer from {@link #nAlloc}: 0, or -1 on failure. */
    public static native int nFree(ByteBuffer buffer);
}
