package cz.zentrik.tv.tool.common;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.VideoCodec;
import java.nio.ByteBuffer;
import java.util.function.LongConsumer;
import java.util.function.LongFunction;

/** A file's video stream decoded by the engine from the start, its pictures handed to a caller one by one. */
public final class VideoPictures {
    private static final long NOPTS = Long.MIN_VALUE;

    private VideoPictures() {}

    /** One decoded picture, with its {@code nReceive} metadata; true when no more are wanted. */
    public interface Picture {
        boolean take(long codec, long frame, long[] meta);
    }

    /**
     * Decodes stream {@code stream} (the only one selected) with a decoder that {@code setup} prepares, until
     * {@code picture} wants no more or the stream ends, and returns what {@code result} reads from the decoder
     * before it closes. The pictures ready when the first says stop are still taken.
     */
    public static <T> T decode(Opened in, int stream, LongConsumer setup, Picture picture, LongFunction<T> result)
            throws Failure {
        int streams = Opened.streams(in.describe()).size();
        for (int i = 0; i < streams; i++) Demuxer.nSelect(in.handle, i, i == stream);
        long codec = VideoCodec.nOpen(in.handle, stream);
        if (codec == 0) throw new Failure(in.file + ": the engine cannot decode stream " + stream);
        int capacity = 1 << 20;
        ByteBuffer buffer = NativeLib.nAlloc(capacity);
        try {
            if (buffer == null) throw new Failure("cannot map the packet buffer");
            setup.accept(codec);
            long[] info = new long[5];
            boolean done = false;
            while (!done) {
                int n = Demuxer.nRead(in.handle, buffer, capacity, info);
                if (n == -1) throw new Failure(in.file + ": " + in.error());
                if (n < -1) {
                    NativeLib.nFree(buffer);
                    capacity = Math.max(-n, 2 * capacity);
                    buffer = NativeLib.nAlloc(capacity);
                    if (buffer == null) throw new Failure("cannot map a " + capacity + "-byte packet buffer");
                    continue;
                }
                if (n > 0 && info[0] != stream) continue;
                boolean decodingTime = n > 0 && info[1] == NOPTS;
                long time = n == 0 ? 0 : decodingTime ? info[2] : info[1];
                for (;;) {
                    int s = VideoCodec.nSend(codec, buffer, n, time, decodingTime);
                    if (s < 0) throw new Failure(in.file + ": the decoder refused a packet at " + time / 1e6 + " s");
                    done |= take(codec, picture) || n == 0;
                    if (s == 0 || done) break;
                }
            }
            return result.apply(codec);
        } finally {
            if (buffer != null) NativeLib.nFree(buffer);
            VideoCodec.nClose(codec);
        }
    }

    /** Takes every ready picture; true once one said stop. */
    private static boolean take(long codec, Picture picture) {
        boolean stop = false;
        long[] meta = new long[4];
        for (;;) {
            long frame = VideoCodec.nReceive(codec, meta);
            if (frame == 0) return stop;
            try {
                stop |= picture.take(codec, frame, meta);
            } finally {
                VideoCodec.nFree(frame);
            }
        }
    }
}
