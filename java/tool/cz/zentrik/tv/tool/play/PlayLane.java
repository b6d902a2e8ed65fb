package cz.zentrik.tv.tool.play;

import java.nio.ByteBuffer;
import java.util.ArrayDeque;

/**
 * One stream's packet queue with its pool of spare packets, between the reader ({@code PlayReader}) and a
 * decoding thread. Guarded by the shared state ({@code PlayState}).
 */
final class PlayLane {
    /** Packets a queue holds before the reader waits (unless another queue has run dry). */
    static final int VIDEO_QUEUE = 96, AUDIO_QUEUE = 256;

    /** A packet held in a queue, in a direct buffer reused for later packets. */
    static final class Packet {
        ByteBuffer data;
        int size;
        long pts, dts, duration;
        boolean key;
        /** The file's trims of the packet: elements 5 to 7 of {@code Demuxer.nRead}'s information. */
        long discard, skipStart, skipEnd;
    }

    final int capacity;
    final ArrayDeque<Packet> items = new ArrayDeque<>(), spare = new ArrayDeque<>();
    boolean on, eof;

    PlayLane(int capacity) {
        this.capacity = capacity;
    }

    boolean dry() {
        return on && !eof && items.isEmpty();
    }

    void clear() {
        while (!items.isEmpty()) spare.push(items.poll());
        eof = false;
    }
}
