package cz.zentrik.tv.tool;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * A demuxer source over a file or a byte array, with the read/seek contract the engine calls, and knobs to
 * inject faults: short reads, a forced result or an exception from a given call on, slow reads, an unknown
 * size. It records how it was called.
 */
public class HostSource {
    public static final int SEEK_SET = 0, SEEK_CUR = 1, SEEK_END = 2, AVSEEK_SIZE = 0x10000;

    private final byte[] data;
    private long position;

    // Faults, set by tests.
    /** Largest number of bytes one read returns; 0 for no limit. */
    public volatile int maxChunk;
    /** Read calls numbered from 1; from call {@code failFromCall} on, {@code failResult} is returned. */
    public volatile int failFromCall;
    public volatile int failResult = -2;
    /** From read call {@code throwFromCall} on, read throws. */
    public volatile int throwFromCall;
    /** Read call {@code shortCall} (numbered from 1) returns at most one byte. */
    public volatile int shortCall;
    /** Reads sleep this long first. */
    public volatile long readDelayMillis;
    /** Added to the count each read reports, to model a source that claims more than it wrote. */
    public volatile int overReport;
    /** The size request (AVSEEK_SIZE) is answered with -1. */
    public volatile boolean sizeUnknown;
    /** When 0 or more, the size request is answered with this instead of the real size. */
    public volatile long reportedSize = -1;
    /** Every seek fails with -1. */
    public volatile boolean seekFails;
    /** Seek throws. */
    public volatile boolean seekThrows;
    /** Seek calls numbered from 1, size requests included; from call {@code seekFailFromCall} on, seek fails with -1. */
    public volatile int seekFailFromCall;

    // What happened.
    public volatile int readCalls;
    public final List<Integer> readSizes = Collections.synchronizedList(new ArrayList<>());
    public final List<Integer> seekWhences = Collections.synchronizedList(new ArrayList<>());
    public volatile long bytesServed;

    public HostSource(byte[] data) {
        this.data = data;
    }

    public static HostSource of(Path file) {
        try {
            return new HostSource(Files.readAllBytes(file));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    public long size() {
        return data.length;
    }

    public int read(ByteBuffer buffer, int n) throws InterruptedException {
        int call = ++readCalls;
        readSizes.add(n);
        if (readDelayMillis > 0) Thread.sleep(readDelayMillis);
        if (throwFromCall > 0 && call >= throwFromCall) throw new IllegalStateException("injected read failure");
        if (failFromCall > 0 && call >= failFromCall) return failResult;
        if (position >= data.length) return -1;
        int count = (int) Math.min(n, data.length - position);
        if (maxChunk > 0) count = Math.min(count, maxChunk);
        if (call == shortCall) count = Math.min(count, 1);
        buffer.clear();
        buffer.put(data, (int) position, count);
        position += count;
        bytesServed += count;
        return count + overReport;
    }

    public long seek(long offset, int whence) {
        seekWhences.add(whence);
        if (seekFailFromCall > 0 && seekWhences.size() >= seekFailFromCall) return -1;
        if (seekThrows) throw new IllegalStateException("injected seek failure");
        if (whence == AVSEEK_SIZE) return sizeUnknown ? -1 : reportedSize >= 0 ? reportedSize : data.length;
        if (seekFails) return -1;
        long target;
        switch (whence) {
            case SEEK_SET -> target = offset;
            case SEEK_CUR -> target = position + offset;
            case SEEK_END -> target = data.length + offset;
            default -> {
                return -1;
            }
        }
        if (target < 0) return -1;
        position = target;
        return position;
    }
}
