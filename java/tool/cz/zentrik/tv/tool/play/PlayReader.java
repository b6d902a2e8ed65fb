package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import java.nio.ByteBuffer;

/**
 * The reader thread: {@code Demuxer.nRead} into one bounded queue ({@link PlayLane}) for the video and one for
 * the sound; the subtitle stream goes straight to the renderer ({@link PlaySubtitles#feed}).
 */
final class PlayReader {
    static final long NOPTS = PlayRules.NOPTS;

    private final PlayState st;
    private final PlaySubtitles subtitles;
    PlayReader(PlayState st, PlaySubtitles subtitles) {
        this.st = st;
        this.subtitles = subtitles;
    }

    void run() throws InterruptedException {
        PlayStats stats = st.stats;
        PlayRules.Choice choice = stats.choice;
        boolean hasSubs = st.subs != 0;
        int capacity = 1 << 20;
        ByteBuffer buffer = NativeLib.nAlloc(capacity);
        if (buffer == null) throw new IllegalStateException("cannot map a packet buffer");
        stats.handles.open();
        long[] info = new long[8];
        int g = -1;
        long lastKeyUs = NOPTS;
        try {
            for (;;) {
                synchronized (st) {
                    for (;;) {
                        st.park();
                        if (st.stopping) return;
                        if (st.gen != g) {
                            g = st.gen;
                            lastKeyUs = NOPTS;
                            // The window may have changed a stream while every thread was parked.
                            choice = stats.choice;
                            hasSubs = st.subs != 0;
                        }
                        if (!st.readerEof) break;
                        st.wait();
                    }
                }
                int r = Demuxer.nRead(st.in.handle, buffer, capacity, info);
                if (r == 0 || r == -1) {
                    String error = r == -1 ? st.in.error() : null;
                    synchronized (st) {
                        if (st.gen == g) {
                            st.readerEof = true;
                            if (error != null && !st.stopping) stats.readError = error;
                            st.videoLane.eof = st.audioLane.eof = true;
                            st.notifyAll();
                        }
                    }
                    continue;
                }
                if (r < 0) {
                    int grown = (int) Math.min(Integer.MAX_VALUE, Math.max(-(long) r, 2L * capacity));
                    NativeLib.nFree(buffer);
                    stats.handles.close();
                    buffer = NativeLib.nAlloc(grown);
                    if (buffer == null) throw new IllegalStateException("cannot map a " + grown + "-byte packet buffer");
                    stats.handles.open();
                    capacity = grown;
                    continue;
                }
                int stream = (int) info[0];
                if (stream == choice.subtitle() && hasSubs) {
                    subtitles.feed(buffer, r, info);
                    continue;
                }
                PlayLane lane = stream == choice.video() && st.video != 0 ? st.videoLane
                        : stream == choice.audio() && st.audio != 0 ? st.audioLane : null;
                if (lane == null) continue;
                if (lane == st.videoLane && info[4] != 0 && info[1] != NOPTS) {
                    // Key-frame spacing, from packets read in one run without a seek between them.
                    if (lastKeyUs != NOPTS && info[1] > lastKeyUs) stats.keyGapUs = Math.max(stats.keyGapUs, info[1] - lastKeyUs);
                    lastKeyUs = info[1];
                }
                push(lane, g, buffer, r, info);
            }
        } finally {
            NativeLib.nFree(buffer);
            stats.handles.close();
        }
    }

    /** Queues a copy of the packet; waits while the queue is full and no other queue has run dry. */
    private void push(PlayLane lane, int g, ByteBuffer buffer, int size, long[] info) throws InterruptedException {
        synchronized (st) {
            PlayLane other = lane == st.videoLane ? st.audioLane : st.videoLane;
            for (;;) {
                st.park();
                if (st.stopping || st.gen != g) return;
                if (lane.eof) return;
                if (lane.items.size() < lane.capacity || other.dry()) break;
                st.wait();
            }
            PlayStats.Seek s = lane == st.videoLane ? st.lastSeek() : null;
            if (s != null && !s.sawPacket) {
                s.sawPacket = true;
                s.keyFirst = info[4] != 0;
            }
            // A stream that has passed the end of the range is done; the other may still need packets.
            if (st.toUs != Long.MAX_VALUE && info[1] != NOPTS && info[1] > st.toUs + 1_000_000) {
                lane.eof = true;
                st.notifyAll();
                return;
            }
            PlayLane.Packet p = lane.spare.poll();
            if (p == null) p = new PlayLane.Packet();
            if (p.data == null || p.data.capacity() < size) p.data = ByteBuffer.allocateDirect(Math.max(size, 4096));
            ByteBuffer src = buffer.duplicate();
            src.clear().limit(size);
            p.data.clear();
            p.data.put(src);
            p.size = size;
            p.pts = info[1];
            p.dts = info[2];
            p.discard = info[5];
            p.skipStart = info[6];
            p.skipEnd = info[7];
            p.duration = info[3];
            p.key = info[4] != 0;
            lane.items.add(p);
            st.notifyAll();
        }
    }
}
