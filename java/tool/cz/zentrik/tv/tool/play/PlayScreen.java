package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.chart.Posted;

/**
 * Where {@code play --window} shows what it plays, and where the viewer's keys come from. The pictures come from
 * the thread that presents them, the status line and the commands from the main thread.
 */
public interface PlayScreen {
    /** What the viewer asked for. */
    enum Command {
        PAUSE, SEEK, STEP, NEXT_AUDIO, NEXT_VIDEO, NEXT_SUBTITLES, QUIT
    }

    /** A command; {@code seekUs} is how far a SEEK goes (negative: back). */
    record Key(Command command, long seekUs) {}

    /**
     * A presented picture exactly as the engine posted it ({@code posted}; null without video), read with the
     * stream's {@code matrix}, and the subtitle bitmap composited at its time over it ({@code subtitle}: the
     * premultiplied RGBA pixels, {@code stride} bytes a row, as large as the picture; null when none shows).
     * The arrays are the engine's stand-ins' own: the screen copies what it keeps before returning.
     * {@code dataspace} is the one the buffer went out with (the window's own, or BT.2020 PQ or HLG for a picture
     * drawn for an HDR screen).
     */
    void picture(long ptsUs, Posted posted, int dataspace, int matrix, byte[] subtitle, int stride, int width, int height);

    /** The status line's text, every few hundred milliseconds. */
    void status(String line);

    /** The next command, waiting up to {@code millis}; null when none came. */
    Key next(long millis) throws InterruptedException;

    /** Playback is over: the screen goes away. */
    void close();
}
