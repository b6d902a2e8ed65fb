package cz.zentrik.tv.tool.common;

import java.io.Closeable;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * A demuxer source that streams a file from disk, so a file of any size costs no more memory than the
 * engine's transfer buffer. Each {@code read} is one positional read straight into the engine's direct
 * buffer: no copy on the Java side.
 */
public final class FileSource implements Closeable {
    private static final int SEEK_SET = 0, SEEK_CUR = 1, SEEK_END = 2, AVSEEK_SIZE = 0x10000;

    private final FileChannel channel;
    private long position;
    private IOException lastError;

    public FileSource(Path file) throws IOException {
        channel = FileChannel.open(file, StandardOpenOption.READ);
    }

    /** The I/O error behind the last failed read or seek, or null; the engine only sees a negative result. */
    public IOException lastError() {
        return lastError;
    }

    /** The file offset the next read starts at. */
    public long position() {
        return position;
    }

    public int read(ByteBuffer buffer, int n) {
        // The engine reads from the buffer's first byte whatever its position; the buffer is the same
        // object on every call, so set its window afresh each time.
        buffer.clear();
        buffer.limit(Math.min(n, buffer.capacity()));
        try {
            int r = channel.read(buffer, position);
            if (r < 0) return -1;
            position += r;
            return r;
        } catch (IOException e) {
            lastError = e;
            return -2;
        }
    }

    public long seek(long offset, int whence) {
        try {
            long target;
            switch (whence) {
                case AVSEEK_SIZE -> {
                    return channel.size();
                }
                case SEEK_SET -> target = offset;
                case SEEK_CUR -> target = position + offset;
                case SEEK_END -> target = channel.size() + offset;
                default -> {
                    return -1;
                }
            }
            if (target < 0) return -1;
            position = target;
            return position;
        } catch (IOException e) {
            lastError = e;
            return -1;
        }
    }

    @Override
    public void close() throws IOException {
        channel.close();
    }
}
