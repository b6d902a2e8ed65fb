package cz.zentrik.tv.tool;

import android.graphics.Bitmap;
import android.view.Surface;
import cz.zentrik.tv.direct.AudioCodec;
import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.direct.NativeLib;
import cz.zentrik.tv.direct.Subtitles;
import cz.zentrik.tv.direct.VideoCodec;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Plays a file through the whole engine with the thread layout of the TV app: a reader thread that reads
 * packets into one bounded queue per stream and feeds the subtitle stream straight to the renderer, an
 * audio thread whose PCM is the master clock, and a video thread that presents each picture on a stand-in
 * {@link Surface} when the clock reaches its time and composites the subtitle picture for that time. The
 * main thread watches, prints progress, seeks, and writes the outputs at the end.
 *
 * <p>All shared state is guarded by this object's monitor. The engine's rule that calls on one demuxer or
 * decoder handle must not overlap is kept by ownership: the reader alone calls the demuxer, the audio thread
 * the audio decoder, the video thread the video decoder; for a seek the main thread first parks all three
 * at a safe point (outside any engine call) and only then seeks and flushes. Only {@code Demuxer.nAbort}
 * and the subtitle methods (the renderer has its own lock) are called from more than one thread.
 */
final class Play {
    static final long NOPTS = PlayRules.NOPTS;
    static final int SHEET = 12, SHEET_COLUMNS = 4, THUMB_WIDTH = 320;
    /** The renderer's default font and family: the app ships one font; everything else comes from the file. */
    static final String DEFAULT_FONT = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    static final String DEFAULT_FAMILY = "Noto Sans";
    /** Bitmap subtitle size assumed when a stream declares none (a DVB page). */
    static final int DEFAULT_TRACK_WIDTH = 720, DEFAULT_TRACK_HEIGHT = 576;
    /** Packets a queue holds before the reader waits (unless another queue has run dry). */
    static final int VIDEO_QUEUE = 96, AUDIO_QUEUE = 256;
    /** The subtitle picture is composited this often when there is no video to time it. */
    static final long TICK_US = 40_000;

    final PlayOptions o;
    final Path file;
    final PrintStream out, err;
    final boolean realtime;
    final Handles handles = new Handles();

    // Set up by open(); read-only while the threads run.
    Opened in;
    Map<String, Object> doc;
    List<Map<String, Object>> streams;
    PlayRules.Choice choice;
    long audio, video, subs;
    String videoNote, audioNote, subsNote;
    int pictureWidth, pictureHeight, matrix = 2;
    Surface surface;
    Bitmap bitmap;
    long durationUs;
    /** The range asked for (toUs is Long.MAX_VALUE without --to), and the range's end as far as it is known. */
    long fromUs, toUs, spanEndUs;

    // Shared state, guarded by this.
    int gen;
    boolean pausing, stopping, closed, interrupted;
    int workers, parked;
    final Lane videoLane = new Lane(VIDEO_QUEUE), audioLane = new Lane(AUDIO_QUEUE);
    boolean readerEof;
    String readError;
    boolean audioOn, videoOn, audioDone, videoDone;
    long writtenUs = NOPTS, anchorUs = NOPTS, anchorNanos, audioBlockedUs = NOPTS, videoUs = NOPTS;
    long genStartUs = NOPTS, positionUs = NOPTS, playedUs, endUs = NOPTS;
    Throwable crash;

    // Figures; written by one thread each, read after the threads have ended.
    final Stats stats = new Stats();
    final List<Seek> seeks = new ArrayList<>();
    final Shot[] sheet = new Shot[SHEET];
    final long[] sheetHeld = PlayRules.noTimes(SHEET);

    /** One seek: where it was asked to go and where presentation resumed. */
    static final class Seek {
        final long targetUs;
        long landedUs = NOPTS;
        boolean failed, keyFirst = true, sawPacket;

        Seek(long targetUs) {
            this.targetUs = targetUs;
        }
    }

    /** A picture kept for the contact sheet, with the subtitle picture composited at its time. */
    record Shot(long ptsUs, Posted posted, byte[] subtitle, int stride) {}

    /** Native handles created and closed, by kind, for the report and the soak run. */
    static final class Handles {
        final AtomicLong created = new AtomicLong(), closed = new AtomicLong();
        final AtomicLong frames = new AtomicLong(), framesFreed = new AtomicLong();

        void open() {
            created.incrementAndGet();
        }

        void close() {
            closed.incrementAndGet();
        }
    }

    static final class Stats {
        long decoded, presented, dropped, early, late, videoErrors, audioErrors, audioPackets, audioChunks;
        long offsetCount, offsetSumUs, offsetWorstUs;
        long hurryNanos, hurryOnNanos;
        /** Jumps in the sound's or the pictures' times within one run without a seek: damage. */
        long gaps, gapUs, firstGapUs = NOPTS;
        boolean hurrying;
        long samples, otherFormat;
        int rate, channels;
        long subtitleDrawn, subtitleShown, subtitlePackets;
        long keyGapUs;
        long wallNanos;
        long lastSubtitleEndUs = NOPTS, lastSubtitleStartUs = NOPTS;
    }

    /** A packet held in a queue, in a direct buffer reused for later packets. */
    static final class Packet {
        ByteBuffer data;
        int size;
        long pts, dts;
        boolean key;
    }

    /** One stream's packet queue with its pool of spare packets. */
    static final class Lane {
        final int capacity;
        final ArrayDeque<Packet> items = new ArrayDeque<>(), spare = new ArrayDeque<>();
        boolean on, eof;

        Lane(int capacity) {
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

    Play(PlayOptions o, PrintStream out, PrintStream err) throws Failure {
        this.o = o;
        this.file = o.file;
        this.out = out;
        this.err = err;
        this.realtime = o.realtime;
    }

    /** The command: plays, writes the outputs and the report; 1 when playback stopped on a broken file. */
    static int run(PlayOptions o, PrintStream out, PrintStream err) throws Failure {
        return new Play(o, out, err).run();
    }

    /** As {@link #run(PlayOptions, PrintStream, PrintStream)}; Ctrl-C (a JVM shutdown) ends it via interrupt. */
    int run() throws Failure {
        Path dir = outputs(o.out);
        Play p = this;
        Thread hook = new Thread(p::interrupt, "play-sigint");
        boolean hooked = false;
        try {
            Runtime.getRuntime().addShutdownHook(hook);
            hooked = true;
        } catch (IllegalStateException | SecurityException e) {
            // Shutting down already, or not allowed: play without the Ctrl-C report.
        }
        try {
            return p.play(dir);
        } finally {
            p.finished.countDown();
            if (hooked) {
                try {
                    Runtime.getRuntime().removeShutdownHook(hook);
                } catch (IllegalStateException e) {
                    // Ctrl-C: the hook is running and waits for finished, counted down above.
                }
            }
        }
    }

    final CountDownLatch finished = new CountDownLatch(1);

    /** Ctrl-C: aborts the reader, stops every thread, and lets the main thread close and report. */
    void interrupt() {
        synchronized (this) {
            interrupted = true;
        }
        abort();
        try {
            finished.await(30, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** Stops playback from any thread; a blocking read returns at its next I/O call. */
    synchronized void abort() {
        // nAbort only sets the demuxer's abort flag, so it may run beside the reader's nRead; it must not
        // run after nClose, which is why closing takes this lock too.
        if (in != null && !closed) Demuxer.nAbort(in.handle);
        stopping = true;
        notifyAll();
    }

    private static Path outputs(Path asked) throws Failure {
        try {
            if (asked == null) return Files.createTempDirectory("zntplay-");
            Files.createDirectories(asked);
            return asked;
        } catch (IOException | SecurityException e) {
            throw new Failure((asked != null ? asked : "temporary folder") + ": cannot make the folder (" + e.getMessage() + ")");
        }
    }

    int play(Path dir) throws Failure {
        long start = System.nanoTime();
        PlayWav wav = null;
        Thread[] threads = new Thread[0];
        int code = 0;
        try {
            open();
            wav = audio != 0 ? new PlayWav(dir.resolve("audio.wav")) : null;
            if (fromUs > 0) {
                // Straight to the start: no flush needed, nothing has been decoded yet.
                if (Demuxer.nSeek(in.handle, fromUs, -1) < 0) throw new Failure(file + ": " + in.error());
            }
            threads = start(wav);
            code = watch(start);
        } finally {
            stop(threads);
            stats.wallNanos = System.nanoTime() - start;
            close();
        }
        if (wav != null) wav.finish();
        Path sheetPng = writeSheet(dir);
        List<String> report = report(dir, sheetPng, wav);
        try {
            Files.write(dir.resolve("report.txt"), report);
        } catch (IOException e) {
            err.println("zntplay: " + dir.resolve("report.txt") + ": " + e.getMessage());
        }
        for (String line : report) out.println(line);
        out.flush();
        if (crash != null) throw new Failure(file + ": playback failed: " + crash);
        synchronized (this) {
            if (interrupted) {
                err.println("zntplay: interrupted; the report covers what was played");
                return 130;
            }
            if (readError != null) {
                err.println("zntplay: " + file + ": stopped at " + seconds(positionUs) + ": " + readError);
                return 1;
            }
        }
        if (stats.presented == 0 && stats.samples == 0 && stats.subtitleDrawn == 0)
            throw new Failure(file + ": nothing could be played");
        // A file cut short often reads as a plain end of input: the container's length tells.
        long end;
        synchronized (this) {
            end = endUs;
        }
        if (code == 0 && o.toUs == Long.MAX_VALUE && durationUs != NOPTS && end != NOPTS && end < durationUs - 1_000_000) {
            err.println(String.format(Locale.ROOT, "zntplay: %s: playback ended at %.3f s, the container says %.3f s: the file is cut short",
                    file, end / 1e6, durationUs / 1e6));
            return 1;
        }
        if (code == 0 && stats.gaps > 0) {
            err.println(String.format(Locale.ROOT, "zntplay: %s: the file is damaged: its times jump %d times, %.3f s in all, "
                    + "the first at %.3f s", file, stats.gaps, stats.gapUs / 1e6, stats.firstGapUs / 1e6));
            return 1;
        }
        if (code == 0 && stats.videoErrors + stats.audioErrors > 0) {
            err.println("zntplay: " + file + ": the decoders refused " + (stats.videoErrors + stats.audioErrors)
                    + " packets: the file is damaged");
            return 1;
        }
        return code;
    }

    // ---------------------------------------------------------------------------------------------- set-up

    /** Opens the file, chooses the streams, and opens their decoders and the subtitle renderer. */
    void open() throws Failure {
        Opened opened = Opened.open(file);
        synchronized (this) {
            in = opened;
        }
        doc = in.describe();
        streams = Opened.streams(doc);
        handles.open();
        durationUs = doc.get("duration") instanceof Long d && d > 0 ? d : NOPTS;
        choice = PlayRules.choose(streams, o.video, o.audio, o.subs, o.noVideo, o.noAudio, o.noSubs);
        if (choice.video() < 0 && choice.audio() < 0 && choice.subtitle() < 0)
            throw new Failure(file + ": no video, audio or subtitle stream to play");
        for (int i = 0; i < streams.size(); i++)
            Demuxer.nSelect(in.handle, i, i == choice.video() || i == choice.audio() || i == choice.subtitle());
        fromUs = o.fromUs;
        toUs = o.toUs;
        spanEndUs = toUs != Long.MAX_VALUE ? toUs : durationUs != NOPTS ? durationUs : Long.MAX_VALUE;

        if (choice.video() >= 0) {
            Map<String, Object> v = streams.get(choice.video());
            pictureWidth = number(v, "width", 0);
            pictureHeight = number(v, "height", 0);
            matrix = number(v, "matrix", 2);
            try {
                video = VideoCodec.nOpen(in.handle, choice.video());
                if (video == 0) videoNote = "the engine cannot decode it (VideoCodec.nOpen returned 0)";
            } catch (UnsatisfiedLinkError e) {
                videoNote = "the engine has no video decoder (" + e.getMessage() + ")";
            }
            if (video != 0) handles.open();
            else Demuxer.nSelect(in.handle, choice.video(), false);
        }
        if (choice.audio() >= 0) {
            try {
                // A TV's sink takes stereo 16-bit PCM: the engine downmixes anything wider.
                audio = AudioCodec.nOpen(in.handle, choice.audio(), true, false);
                if (audio == 0) audioNote = "the engine cannot decode it (AudioCodec.nOpen returned 0)";
            } catch (UnsatisfiedLinkError e) {
                audioNote = "the engine has no audio decoder (" + e.getMessage() + ")";
            }
            if (audio != 0) handles.open();
            else Demuxer.nSelect(in.handle, choice.audio(), false);
        }
        if (pictureWidth < 1 || pictureHeight < 1 || video == 0) {
            pictureWidth = 1280;
            pictureHeight = 720;
        }
        if (choice.subtitle() >= 0) openSubtitles();
        if (video == 0 && audio == 0 && subs == 0)
            throw new Failure(file + ": nothing to play: " + String.join("; ", notes()));
        if (video != 0) {
            surface = new Surface();
            // The stand-in copies each posted buffer back only for the pictures the sheet keeps.
            surface.skipBytes = true;
        }
    }

    private void openSubtitles() {
        try {
            subs = Subtitles.nCreate(DEFAULT_FONT, DEFAULT_FAMILY);
            if (subs == 0) {
                subsNote = "the engine could not make a subtitle renderer";
                return;
            }
            handles.open();
            int fonts = 0;
            for (Map<String, Object> s : streams)
                if ("attachment".equals(s.get("type"))) {
                    Subtitles.nAddFont(subs, String.valueOf(s.getOrDefault("file", "")), in.handle, number(s, "index", -1));
                    fonts++;
                }
            Subtitles.nFontsReady(subs, DEFAULT_FONT, DEFAULT_FAMILY);
            bitmap = new Bitmap(pictureWidth, pictureHeight);
            if (video != 0)
                Subtitles.nPlace(subs, 0, 0, pictureWidth, pictureHeight, pictureWidth, pictureHeight);
            if (!Subtitles.nOpenTrack(subs, in.handle, choice.subtitle(), DEFAULT_TRACK_WIDTH, DEFAULT_TRACK_HEIGHT)) {
                subsNote = "the engine cannot open the track (Subtitles.nOpenTrack returned false)";
                Subtitles.nClose(subs);
                handles.close();
                subs = 0;
                Demuxer.nSelect(in.handle, choice.subtitle(), false);
                return;
            }
            subsNote = fonts + " font" + (fonts == 1 ? "" : "s") + " from the file, default " + DEFAULT_FAMILY;
        } catch (UnsatisfiedLinkError e) {
            subsNote = "the engine has no subtitle renderer (" + e.getMessage() + ")";
            if (subs != 0) handles.close();
            subs = 0;
            Demuxer.nSelect(in.handle, choice.subtitle(), false);
        }
    }

    List<String> notes() {
        List<String> n = new ArrayList<>();
        if (videoNote != null) n.add("video: " + videoNote);
        if (audioNote != null) n.add("audio: " + audioNote);
        if (subs == 0 && subsNote != null) n.add("subtitles: " + subsNote);
        return n;
    }

    // ---------------------------------------------------------------------------------------------- threads

    private Thread[] start(PlayWav wav) {
        synchronized (this) {
            videoLane.on = video != 0;
            audioLane.on = audio != 0;
            audioOn = audio != 0;
            videoOn = video != 0 || subs != 0;
        }
        for (String line : notes()) err.println("zntplay: " + line + (line.startsWith("video") && audio != 0 ? "; playing the sound only" : ""));
        List<Thread> t = new ArrayList<>();
        t.add(worker("reader", this::reader));
        if (audio != 0) t.add(worker("audio", () -> audioLoop(wav)));
        if (video != 0) t.add(worker("video", this::videoLoop));
        else if (subs != 0) t.add(worker("subtitles", this::tickLoop));
        synchronized (this) {
            workers = t.size();
        }
        for (Thread th : t) th.start();
        return t.toArray(new Thread[0]);
    }

    interface Body {
        void run() throws InterruptedException;
    }

    private Thread worker(String name, Body body) {
        Thread t = new Thread(() -> {
            try {
                body.run();
            } catch (InterruptedException e) {
                // Stopped.
            } catch (RuntimeException | Error e) {
                synchronized (this) {
                    if (crash == null) crash = e;
                }
                abort();
            }
        }, "play-" + name);
        t.setDaemon(true);
        return t;
    }

    private void stop(Thread[] threads) {
        synchronized (this) {
            stopping = true;
            pausing = false;
            notifyAll();
        }
        for (Thread t : threads) {
            try {
                t.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** Parks while a seek is under way. Called with the monitor held, at a point outside any engine call. */
    private void park() throws InterruptedException {
        if (!pausing) return;
        parked++;
        notifyAll();
        while (pausing && !stopping) wait();
        parked--;
    }

    /** Whether generation {@code g} still runs: no seek since, no stop. Parks first if a seek is waiting. */
    private boolean current(int g) throws InterruptedException {
        park();
        return !stopping && gen == g;
    }

    /** Waits with the monitor held until notified or {@code micros} have passed (0: until notified). */
    private void pause(long micros) throws InterruptedException {
        if (micros <= 0) wait();
        else wait(Math.max(1, micros / 1000));
    }

    /** The master clock: the sound played so far, or without sound the wall clock (real time) or no limit. */
    long clock(long nowNanos) {
        if (audioOn && !audioDone) {
            if (realtime) return PlayRules.played(writtenUs, anchorUs, anchorNanos, nowNanos);
            // Without real time the sound "plays" as it is written; a blocked audio thread holds the next
            // PCM at audioBlockedUs, which is where the clock goes next.
            return Math.max(writtenUs, audioBlockedUs);
        }
        if (!realtime) return Long.MAX_VALUE;
        return PlayRules.played(NOPTS, anchorUs, anchorNanos, nowNanos);
    }

    private void advance(long us) {
        if (us == NOPTS) return;
        if (genStartUs == NOPTS) genStartUs = us;
        if (positionUs == NOPTS || us > positionUs) positionUs = us;
    }

    // ---- reader

    private void reader() throws InterruptedException {
        int capacity = 1 << 20;
        ByteBuffer buffer = NativeLib.nAlloc(capacity);
        if (buffer == null) throw new IllegalStateException("cannot map a packet buffer");
        handles.open();
        long[] info = new long[5];
        int g = -1;
        long lastKeyUs = NOPTS;
        try {
            for (;;) {
                synchronized (this) {
                    for (;;) {
                        park();
                        if (stopping) return;
                        if (gen != g) {
                            g = gen;
                            lastKeyUs = NOPTS;
                        }
                        if (!readerEof) break;
                        wait();
                    }
                }
                int r = Demuxer.nRead(in.handle, buffer, capacity, info);
                if (r == 0 || r == -1) {
                    String error = r == -1 ? in.error() : null;
                    synchronized (this) {
                        if (gen == g) {
                            readerEof = true;
                            if (error != null && !stopping) readError = error;
                            videoLane.eof = audioLane.eof = true;
                            notifyAll();
                        }
                    }
                    continue;
                }
                if (r < 0) {
                    int grown = (int) Math.min(Integer.MAX_VALUE, Math.max(-(long) r, 2L * capacity));
                    NativeLib.nFree(buffer);
                    handles.close();
                    buffer = NativeLib.nAlloc(grown);
                    if (buffer == null) throw new IllegalStateException("cannot map a " + grown + "-byte packet buffer");
                    handles.open();
                    capacity = grown;
                    continue;
                }
                int stream = (int) info[0];
                if (stream == choice.subtitle() && subs != 0) {
                    Subtitles.nFeed(subs, buffer, r, info[1], info[3]);
                    stats.subtitlePackets++;
                    if (info[1] != NOPTS) {
                        long end = info[1] + (info[3] > 0 ? info[3] : 5_000_000);
                        synchronized (this) {
                            if (stats.lastSubtitleEndUs == NOPTS || end > stats.lastSubtitleEndUs) stats.lastSubtitleEndUs = end;
                            if (stats.lastSubtitleStartUs == NOPTS || info[1] > stats.lastSubtitleStartUs)
                                stats.lastSubtitleStartUs = info[1];
                            notifyAll();
                        }
                    }
                    continue;
                }
                Lane lane = stream == choice.video() && video != 0 ? videoLane
                        : stream == choice.audio() && audio != 0 ? audioLane : null;
                if (lane == null) continue;
                if (lane == videoLane && info[4] != 0 && info[1] != NOPTS) {
                    // Key-frame spacing, from packets read in one run without a seek between them.
                    if (lastKeyUs != NOPTS && info[1] > lastKeyUs) stats.keyGapUs = Math.max(stats.keyGapUs, info[1] - lastKeyUs);
                    lastKeyUs = info[1];
                }
                push(lane, g, buffer, r, info);
            }
        } finally {
            NativeLib.nFree(buffer);
            handles.close();
        }
    }

    /** Queues a copy of the packet; waits while the queue is full and no other queue has run dry. */
    private synchronized void push(Lane lane, int g, ByteBuffer buffer, int size, long[] info) throws InterruptedException {
        Lane other = lane == videoLane ? audioLane : videoLane;
        for (;;) {
            park();
            if (stopping || gen != g) return;
            if (lane.eof) return;
            if (lane.items.size() < lane.capacity || other.dry()) break;
            wait();
        }
        if (lane == videoLane && !seeks.isEmpty()) {
            Seek s = seeks.get(seeks.size() - 1);
            if (!s.sawPacket) {
                s.sawPacket = true;
                s.keyFirst = info[4] != 0;
            }
        }
        // A stream that has passed the end of the range is done; the other may still need packets.
        if (toUs != Long.MAX_VALUE && info[1] != NOPTS && info[1] > toUs + 1_000_000) {
            lane.eof = true;
            notifyAll();
            return;
        }
        Packet p = lane.spare.poll();
        if (p == null) p = new Packet();
        if (p.data == null || p.data.capacity() < size) p.data = ByteBuffer.allocateDirect(Math.max(size, 4096));
        ByteBuffer src = buffer.duplicate();
        src.clear().limit(size);
        p.data.clear();
        p.data.put(src);
        p.size = size;
        p.pts = info[1];
        p.dts = info[2];
        p.key = info[4] != 0;
        lane.items.add(p);
        notifyAll();
    }

    /** The next packet of generation g, or null at the end of the stream or when g is over. */
    private synchronized Packet take(Lane lane, int g) throws InterruptedException {
        for (;;) {
            if (!current(g)) return null;
            Packet p = lane.items.poll();
            if (p != null) {
                notifyAll();
                return p;
            }
            if (lane.eof) return null;
            wait();
        }
    }

    private synchronized void recycle(Lane lane, Packet p) {
        if (p != null) lane.spare.push(p);
    }

    /** Marks one worker's stream done for generation g and waits for a seek or the stop. */
    private synchronized void finish(int g, boolean isAudio) throws InterruptedException {
        if (gen == g) {
            if (isAudio) {
                // From here the clock runs on without the sound.
                if (realtime) {
                    long now = System.nanoTime();
                    long at = PlayRules.played(writtenUs, anchorUs, anchorNanos, now);
                    anchorUs = at;
                    anchorNanos = now;
                }
                audioDone = true;
            } else {
                videoDone = true;
            }
            notifyAll();
        }
        while (current(g)) wait();
    }

    private synchronized int generation() {
        return gen;
    }

    // ---- audio

    private void audioLoop(PlayWav wav) throws InterruptedException {
        int[] format = new int[2];
        ByteBuffer pcm = ByteBuffer.allocateDirect(1 << 16);
        for (;;) {
            int g = generation();
            long baseUs = NOPTS, frames = 0;
            int rate = 0;
            for (;;) {
                Packet p = take(audioLane, g);
                if (p == null) {
                    synchronized (this) {
                        if (stopping) return;
                        if (gen != g) break;
                    }
                    finish(g, true);
                    break;
                }
                int n = AudioCodec.nDecode(audio, p.data, p.size, format);
                long pts = p.pts;
                recycle(audioLane, p);
                stats.audioPackets++;
                if (n < 0) {
                    stats.audioErrors++;
                    continue;
                }
                if (n == 0 || format[0] < 1 || format[1] < 1) continue;
                if (pcm.capacity() < n) pcm = ByteBuffer.allocateDirect(Math.max(n, 2 * pcm.capacity()));
                AudioCodec.nCopy(audio, pcm, n);
                int bytesPerFrame = format[1] * 2;
                long count = n / bytesPerFrame;
                // The decoder's output carries no time: it continues from the first packet's time, and
                // starts again from a packet's own time where the two part by more than a small gap.
                long startUs = baseUs == NOPTS ? NOPTS : baseUs + frames * 1_000_000 / rate;
                if (baseUs == NOPTS || rate != format[0]
                        || (pts != NOPTS && Math.abs(pts - startUs) > 200_000)) {
                    if (baseUs != NOPTS && pts != NOPTS) gap(startUs, pts);
                    baseUs = pts != NOPTS ? pts : startUs != NOPTS ? startUs : 0;
                    frames = 0;
                    rate = format[0];
                    startUs = baseUs;
                }
                frames += count;
                long endUs = baseUs + frames * 1_000_000 / rate;
                if (endUs <= fromUs) continue;
                if (startUs >= toUs) {
                    finish(g, true);
                    break;
                }
                if (!play(g, startUs, endUs)) break;
                long skip = startUs < fromUs ? (fromUs - startUs) * rate / 1_000_000 : 0;
                long keep = endUs > toUs ? Math.max(0, (toUs - startUs) * rate / 1_000_000) : count;
                if (wav != null && keep > skip)
                    wav.write(pcm, (int) (skip * bytesPerFrame), (int) ((keep - skip) * bytesPerFrame), format[0], format[1], stats);
                stats.audioChunks++;
            }
        }
    }

    /**
     * Waits until the sink takes PCM from startUs (the pictures may hold it back), then moves the clock to
     * endUs. False when a seek or the stop came first.
     */
    private synchronized boolean play(int g, long startUs, long endUs) throws InterruptedException {
        for (;;) {
            if (!current(g)) {
                audioBlockedUs = NOPTS;
                return false;
            }
            long now = System.nanoTime();
            long clock = clock(now);
            boolean pictures = videoOn && !videoDone;
            if (PlayRules.audioMayPlay(startUs, clock, realtime, pictures, videoUs)) break;
            audioBlockedUs = startUs;
            notifyAll();
            pause(realtime ? Math.min(20_000, startUs - clock - PlayRules.SINK_US + 1000) : 0);
        }
        audioBlockedUs = NOPTS;
        long now = System.nanoTime();
        if (realtime && (anchorUs == NOPTS || PlayRules.played(writtenUs, anchorUs, anchorNanos, now) >= writtenUs)) {
            // The sink was empty (first sound, or an underrun): it starts playing this PCM now.
            anchorUs = startUs;
            anchorNanos = now;
        }
        writtenUs = endUs;
        advance(Math.max(fromUs, Math.min(endUs, toUs)));
        if (!seeks.isEmpty() && video == 0) {
            Seek s = seeks.get(seeks.size() - 1);
            if (s.landedUs == NOPTS) s.landedUs = startUs;
        }
        notifyAll();
        return true;
    }

    // ---- video

    private void videoLoop() throws InterruptedException {
        long[] meta = new long[4];
        int[] bounds = new int[4];
        // A size below 1 starts the drain; the buffer is not read, but the call still takes a real one.
        ByteBuffer drain = ByteBuffer.allocateDirect(16);
        for (;;) {
            int g = generation();
            Packet pending = null;
            boolean drained = false;
            int fullWithoutOutput = 0;
            lastPictureUs = NOPTS;
            for (;;) {
                synchronized (this) {
                    if (!current(g)) break;
                }
                long frame = VideoCodec.nReceive(video, meta);
                if (frame != 0) {
                    handles.frames.incrementAndGet();
                    handles.open();
                    stats.decoded++;
                    fullWithoutOutput = 0;
                    boolean more = picture(g, frame, meta, bounds);
                    if (!more) {
                        finish(g, false);
                        break;
                    }
                    continue;
                }
                if (drained) {
                    finish(g, false);
                    break;
                }
                if (pending == null) {
                    pending = take(videoLane, g);
                    if (pending == null) {
                        synchronized (this) {
                            if (stopping || gen != g) break;
                        }
                        // End of the stream: drain the decoder for the pictures it still holds.
                        VideoCodec.nSend(video, drain, 0, 0, false);
                        drained = true;
                        continue;
                    }
                }
                boolean decodingTime = pending.pts == NOPTS;
                int r = VideoCodec.nSend(video, pending.data, pending.size, decodingTime ? pending.dts : pending.pts, decodingTime);
                if (r == 1) {
                    // Full: the pictures come first, then the same packet again. A decoder that says full
                    // yet gives no picture would spin here; after a few rounds the packet is given up.
                    if (++fullWithoutOutput < 64) continue;
                    stats.videoErrors++;
                }
                if (r < 0) stats.videoErrors++;
                fullWithoutOutput = 0;
                recycle(videoLane, pending);
                pending = null;
            }
            recycle(videoLane, pending);
            synchronized (this) {
                if (stopping) return;
            }
        }
    }

    /**
     * One decoded picture: waits for its time, then presents it with the subtitle picture of that time, or
     * drops it when it is too late. Frees the frame handle in every case. False once past the range's end.
     */
    private boolean picture(int g, long frame, long[] meta, int[] bounds) throws InterruptedException {
        long pts = meta[0];
        try {
            if (pts != NOPTS && pts < fromUs) {
                stats.early++;
                return true;
            }
            if (pts != NOPTS && pts >= toUs) return false;
            if (pts != NOPTS) {
                // Pictures come out in time order; a jump of a second or more within one run is damage.
                if (lastPictureUs != NOPTS && Math.abs(pts - lastPictureUs) >= 1_000_000) gap(lastPictureUs, pts);
                lastPictureUs = pts;
            }
            long lateUs;
            synchronized (this) {
                videoUs = pts;
                notifyAll();
                for (;;) {
                    if (!current(g)) return true;
                    long now = System.nanoTime();
                    if (realtime && anchorUs == NOPTS && !(audioOn && !audioDone) && pts != NOPTS) {
                        // No sound to follow: the wall clock starts at the first picture.
                        anchorUs = pts;
                        anchorNanos = now;
                    }
                    long clock = clock(now);
                    PlayRules.Action a = PlayRules.picture(pts, clock, realtime);
                    if (a == PlayRules.Action.WAIT) {
                        pause(realtime && clock != NOPTS ? Math.min(pts - clock, 50_000) : realtime ? 10_000 : 0);
                        continue;
                    }
                    lateUs = pts == NOPTS || clock == Long.MAX_VALUE || clock == NOPTS ? 0 : clock - pts;
                    boolean measured = audioOn && !audioDone && pts != NOPTS;
                    hurry(lateUs, now);
                    if (a == PlayRules.Action.DROP) {
                        stats.dropped++;
                        return true;
                    }
                    if (measured) {
                        stats.offsetCount++;
                        stats.offsetSumUs += lateUs;
                        stats.offsetWorstUs = Math.max(stats.offsetWorstUs, Math.abs(lateUs));
                    }
                    break;
                }
            }
            int slot = PlayRules.sheetSlot(fromUs, sheetEnd(), SHEET, pts, sheetHeld);
            surface.skipBytes = slot < 0;
            if (VideoCodec.nRender(video, frame, surface) == 1) stats.presented++;
            else stats.videoErrors++;
            int sub = subs != 0 && pts != NOPTS ? subtitle(pts, bounds) : 0;
            if (slot >= 0) keep(slot, pts, Posted.of(surface), sub);
            synchronized (this) {
                advance(pts);
                if (!seeks.isEmpty()) {
                    Seek s = seeks.get(seeks.size() - 1);
                    if (s.landedUs == NOPTS) s.landedUs = pts;
                }
            }
            return true;
        } finally {
            VideoCodec.nFree(frame);
            handles.framesFreed.incrementAndGet();
            handles.close();
        }
    }

    /** A jump from {@code fromUs} to {@code toUs} in one stream's times, without a seek to explain it. */
    private synchronized void gap(long fromUs, long toUs) {
        stats.gaps++;
        stats.gapUs += Math.abs(toUs - fromUs);
        if (stats.firstGapUs == NOPTS) stats.firstGapUs = fromUs;
    }

    /** Hurry on while pictures run late, off once one is on time again; only in real time. */
    private void hurry(long lateUs, long now) {
        if (!realtime) return;
        boolean next = PlayRules.hurry(stats.hurrying, lateUs);
        if (next == stats.hurrying) return;
        VideoCodec.nHurry(video, next);
        if (next) stats.hurryOnNanos = now;
        else stats.hurryNanos += now - stats.hurryOnNanos;
        stats.hurrying = next;
    }

    private int lastSubtitle = 2;
    /** The video thread's last picture time in the current run, for spotting jumps. */
    private long lastPictureUs = NOPTS;

    /** Composites the subtitle picture at ptsUs; 1 when one is showing (the bitmap holds it). */
    private int subtitle(long ptsUs, int[] bounds) {
        int r = Subtitles.nRender(subs, ptsUs / 1000, bitmap, bounds);
        if (r == 1) {
            stats.subtitleDrawn++;
            boolean empty = bounds[2] <= bounds[0] || bounds[3] <= bounds[1];
            if (!empty) stats.subtitleShown++;
            lastSubtitle = empty ? 2 : 1;
        } else if (r == 2) {
            lastSubtitle = 2;
        }
        // 0: nothing changed, the bitmap still holds what the last composite left.
        return lastSubtitle;
    }

    private void keep(int slot, long pts, Posted posted, int sub) {
        byte[] rgba = sub == 1 ? bitmap.pixels.clone() : null;
        synchronized (this) {
            sheet[slot] = new Shot(pts, posted, rgba, bitmap != null ? bitmap.stride : 0);
            sheetHeld[slot] = pts;
        }
    }

    long sheetEnd() {
        if (spanEndUs != Long.MAX_VALUE) return spanEndUs;
        return Math.max(fromUs + 1, positionUs == NOPTS ? fromUs + 1 : positionUs + 1);
    }

    /** Without video: the subtitle picture every 40 ms of the clock, up to the end of the last subtitle. */
    private void tickLoop() throws InterruptedException {
        int[] bounds = new int[4];
        for (;;) {
            int g = generation();
            long t = NOPTS;
            for (;;) {
                synchronized (this) {
                    if (!current(g)) break;
                    if (t == NOPTS) t = seeks.isEmpty() ? fromUs : seeks.get(seeks.size() - 1).targetUs;
                    // Done at the range's end, or once the reader is through and the last subtitle is over.
                    long lastEnd = stats.lastSubtitleEndUs;
                    boolean over = t >= toUs || (readerEof && (lastEnd == NOPTS || t > lastEnd));
                    if (over && !(audioOn && !audioDone && t < toUs)) {
                        finish(g, false);
                        break;
                    }
                    long lastStart = stats.lastSubtitleStartUs;
                    if (!readerEof && (lastStart == NOPTS || lastStart <= t)) {
                        // Every subtitle starting at or before t must be fed before t is composited: wait
                        // until the reader has fed one that starts later. With sound the reader also feeds
                        // the audio queue, which waits for this thread, so then t follows the clock alone.
                        if (!(audioOn && !audioDone)) {
                            pause(20_000);
                            continue;
                        }
                    }
                    videoUs = t;
                    notifyAll();
                    long now = System.nanoTime();
                    if (realtime && anchorUs == NOPTS && !(audioOn && !audioDone)) {
                        anchorUs = t;
                        anchorNanos = now;
                    }
                    long clock = clock(now);
                    if (clock < t) {
                        pause(realtime && clock != NOPTS ? Math.min(t - clock, 50_000) : realtime ? 10_000 : 0);
                        continue;
                    }
                    if (!seeks.isEmpty()) {
                        Seek s = seeks.get(seeks.size() - 1);
                        if (s.landedUs == NOPTS && audio == 0) s.landedUs = t;
                    }
                    advance(t);
                }
                int sub = subtitle(t, bounds);
                int slot = PlayRules.sheetSlot(fromUs, sheetEnd(), SHEET, t, sheetHeld);
                if (slot >= 0) keep(slot, t, null, sub);
                t += TICK_US;
            }
            synchronized (this) {
                if (stopping) return;
            }
        }
    }

    // ---------------------------------------------------------------------------------------------- main thread

    /** Watches playback: progress on stderr, the seeks, and the end. Returns when playback is over. */
    private int watch(long startNanos) throws Failure {
        long[] targets = PlayRules.seekTargets(o.seed, o.seeks, fromUs,
                spanEndUs != Long.MAX_VALUE ? spanEndUs : fromUs + 60_000_000);
        long range = spanEndUs != Long.MAX_VALUE ? spanEndUs - fromUs : 60_000_000;
        // Each seek comes after this much has played since the last one landed.
        long spell = Math.max(200_000, Math.min(1_000_000, range / (o.seeks + 1)));
        long every = Long.getLong("znt.progress.ms", 1000L) * 1_000_000L;
        boolean terminal = System.console() != null;
        long nextLine = startNanos + every;
        boolean shown = false;
        int done = 0;
        try {
            for (;;) {
                boolean seekNow;
                synchronized (this) {
                    for (;;) {
                        if (stopping) {
                            playedUs += span();
                            return 1;
                        }
                        boolean ended = (!audioOn || audioDone) && (!videoOn || videoDone);
                        seekNow = done < targets.length && (ended || (positionUs != NOPTS && genStartUs != NOPTS
                                && positionUs - genStartUs >= spell && (seeks.isEmpty() || seeks.get(seeks.size() - 1).landedUs != NOPTS)));
                        if (seekNow) break;
                        if (ended) {
                            playedUs += span();
                            endUs = positionUs;
                            return 0;
                        }
                        long left = nextLine - System.nanoTime();
                        if (left <= 0) break;
                        wait(Math.max(1, left / 1_000_000));
                    }
                }
                if (seekNow) {
                    seek(targets[done++]);
                    continue;
                }
                nextLine = System.nanoTime() + every;
                String line = progress(startNanos, done, targets.length);
                if (terminal) err.print("\r" + line + "\u001b[K");
                else err.println(line);
                err.flush();
                shown = true;
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return 1;
        } finally {
            if (shown && terminal) {
                err.print("\r\u001b[K");
                err.flush();
            }
        }
    }

    private long span() {
        return genStartUs == NOPTS || positionUs == NOPTS ? 0 : Math.max(0, positionUs - genStartUs);
    }

    /**
     * A seek as the app makes it: every thread parked outside the engine, then {@code Demuxer.nSeek}, every
     * decoder's and the renderer's flush, the queues emptied, and playback resumed at the new place.
     */
    private void seek(long targetUs) throws InterruptedException {
        synchronized (this) {
            pausing = true;
            notifyAll();
            while (parked < workers && !stopping) wait();
            if (stopping) return;
            playedUs += span();
        }
        Seek s = new Seek(targetUs);
        s.failed = Demuxer.nSeek(in.handle, targetUs, -1) < 0;
        if (audio != 0) AudioCodec.nFlush(audio);
        if (video != 0) VideoCodec.nFlush(video);
        if (subs != 0) Subtitles.nFlush(subs);
        synchronized (this) {
            seeks.add(s);
            videoLane.clear();
            audioLane.clear();
            readerEof = false;
            readError = null;
            writtenUs = anchorUs = audioBlockedUs = videoUs = NOPTS;
            genStartUs = positionUs = NOPTS;
            audioDone = videoDone = false;
            stats.lastSubtitleEndUs = stats.lastSubtitleStartUs = NOPTS;
            lastSubtitle = 2;
            gen++;
            pausing = false;
            notifyAll();
        }
    }

    private String progress(long startNanos, int done, int total) {
        long wall = System.nanoTime() - startNanos;
        long at;
        long played;
        synchronized (this) {
            at = positionUs;
            played = playedUs + span();
        }
        StringBuilder b = new StringBuilder("play: ");
        b.append(at == NOPTS ? "starting" : String.format(Locale.ROOT, "at %.1f s", at / 1e6));
        if (durationUs != NOPTS) b.append(String.format(Locale.ROOT, " of %.1f s", durationUs / 1e6));
        b.append(String.format(Locale.ROOT, ", %d pictures (%d dropped), %.1fx real time", stats.presented, stats.dropped,
                wall > 0 ? played * 1000.0 / wall : 0));
        if (total > 0) b.append(", seeks ").append(done).append('/').append(total);
        b.append(String.format(Locale.ROOT, ", %.0f MB resident", resident("VmRSS") / 1e6));
        return b.toString();
    }

    /** A figure of /proc/self/status in bytes ("VmRSS" now, "VmHWM" peak), or -1 where there is none. */
    static long resident(String key) {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith(key + ":")) {
                    String[] f = line.substring(key.length() + 1).trim().split("\\s+");
                    return Long.parseLong(f[0]) * 1024;
                }
            }
        } catch (IOException | RuntimeException e) {
            // Not Linux: no figure.
        }
        return -1;
    }

    /** Closes every handle: decoders and renderer first, then the demuxer they were opened from. */
    private void close() {
        if (video != 0) {
            VideoCodec.nClose(video);
            handles.close();
            video = 0;
        }
        if (audio != 0) {
            AudioCodec.nClose(audio);
            handles.close();
            audio = 0;
        }
        if (subs != 0) {
            Subtitles.nClose(subs);
            handles.close();
            subs = 0;
        }
        Opened opened;
        synchronized (this) {
            opened = in;
            closed = true;
        }
        if (opened != null) {
            opened.close();
            handles.close();
        }
    }

    // ---------------------------------------------------------------------------------------------- outputs

    private Path writeSheet(Path dir) throws Failure {
        List<Shot> shots = new ArrayList<>();
        for (Shot s : sheet)
            if (s != null) shots.add(s);
        if (shots.isEmpty()) return null;
        Path png = dir.resolve("sheet.png");
        PlaySheet.write(shots, matrix, pictureWidth, pictureHeight, png);
        return png;
    }

    List<String> report(Path dir, Path sheetPng, PlayWav wav) {
        List<String> r = new ArrayList<>();
        r.add(String.format(Locale.ROOT, "%s: %s%s", file, doc != null ? doc.getOrDefault("container", "?") : "?",
                durationUs != NOPTS ? String.format(Locale.ROOT, ", %.3f s", durationUs / 1e6) : ""));
        if (choice != null) {
            r.add("video:     " + streamLine(choice.video(), video != 0 || stats.decoded > 0, videoNote, "VideoCodec, software"));
            r.add("audio:     " + streamLine(choice.audio(), stats.audioPackets > 0 || audioNote == null, audioNote,
                    "AudioCodec, downmix to stereo, 16-bit"));
            r.add("subtitles: " + streamLine(choice.subtitle(), subsNote != null && !subsNote.startsWith("the engine"), subsNote, "Subtitles"));
        }
        double wall = stats.wallNanos / 1e9;
        r.add(String.format(Locale.ROOT, "played:    %.3f s of media in %.3f s, %.2fx real time%s", playedUs / 1e6, wall,
                wall > 0 ? playedUs / 1e6 / wall : 0, realtime ? " (paced to the wall clock)" : " (as fast as it decodes)"));
        r.add(String.format(Locale.ROOT, "pictures:  %d decoded, %d presented, %d dropped%s", stats.decoded, stats.presented,
                stats.dropped, stats.early > 0 ? ", " + stats.early + " before the start" : "")
                + (stats.videoErrors > 0 ? ", " + stats.videoErrors + " decoder errors" : ""));
        if (stats.hurrying) stats.hurryNanos += System.nanoTime() - stats.hurryOnNanos;
        r.add(String.format(Locale.ROOT, "hurry:     %.3f s", stats.hurryNanos / 1e9));
        r.add(stats.offsetCount == 0 ? "a/v offset: not measured (no picture presented against the sound)"
                : String.format(Locale.ROOT, "a/v offset: mean %.1f ms, worst %.1f ms (sound ahead of picture when positive)",
                        stats.offsetSumUs / 1e3 / stats.offsetCount, stats.offsetWorstUs / 1e3));
        if (stats.rate > 0)
            r.add(String.format(Locale.ROOT, "sound:     %.3f s, %d Hz, %d channels%s%s", (double) stats.samples / stats.rate,
                    stats.rate, stats.channels, stats.audioErrors > 0 ? ", " + stats.audioErrors + " packets refused" : "",
                    stats.otherFormat > 0 ? ", " + stats.otherFormat + " chunks in another format left out of the WAV" : ""));
        else r.add("sound:     none");
        if (stats.gaps > 0)
            r.add(String.format(Locale.ROOT, "gaps:      %d jumps in the sound's or the pictures' times, %.3f s in all, the first at %.3f s",
                    stats.gaps, stats.gapUs / 1e6, stats.firstGapUs / 1e6));
        r.add(String.format(Locale.ROOT, "subtitles: pictures shown %d (composites drawn %d), packets fed %d",
                stats.subtitleShown, stats.subtitleDrawn, stats.subtitlePackets));
        if (!seeks.isEmpty()) {
            long bound = stats.keyGapUs > 0 ? stats.keyGapUs : durationUs != NOPTS ? durationUs : Long.MAX_VALUE;
            int ok = 0;
            for (Seek s : seeks)
                if (!s.failed && s.keyFirst && PlayRules.landedWell(s.targetUs, s.landedUs, bound)) ok++;
            r.add(String.format(Locale.ROOT, "seeks:     %d done, %d landed at or before the target within %.3f s%s", seeks.size(), ok,
                    bound / 1e6, stats.keyGapUs > 0 ? " (the largest key-frame interval read)" : " (the file's length)"));
            for (int i = 0; i < seeks.size(); i++) {
                Seek s = seeks.get(i);
                String how = s.failed ? "seek failed"
                        : s.landedUs == NOPTS ? "nothing played after it"
                        : String.format(Locale.ROOT, "landed at %.3f s, %.3f s before%s%s", s.landedUs / 1e6,
                                (s.targetUs - s.landedUs) / 1e6, s.keyFirst ? "" : ", first packet not a key frame",
                                PlayRules.landedWell(s.targetUs, s.landedUs, bound) ? "" : ", OUT OF BOUND");
                r.add(String.format(Locale.ROOT, "  %2d. %.3f s: %s", i + 1, s.targetUs / 1e6, how));
            }
        }
        r.add(String.format(Locale.ROOT, "memory:    peak resident %.1f MB, now %.1f MB", resident("VmHWM") / 1e6,
                resident("VmRSS") / 1e6));
        r.add(String.format(Locale.ROOT, "handles:   %d created, %d closed (of them frames: %d received, %d freed)",
                handles.created.get(), handles.closed.get(), handles.frames.get(), handles.framesFreed.get()));
        r.add("outputs:   " + (sheetPng != null ? sheetPng : "(no sheet)") + ", "
                + (wav != null && stats.samples > 0 ? wav.path : "(no sound)") + ", " + dir.resolve("report.txt"));
        return r;
    }

    private String streamLine(int index, boolean used, String note, String engine) {
        if (index < 0) return "none";
        Map<String, Object> s = streams.get(index);
        StringBuilder b = new StringBuilder();
        b.append("stream ").append(index).append(' ').append(s.get("codec"));
        if ("video".equals(s.get("type")))
            b.append(' ').append(s.get("width")).append('x').append(s.get("height"));
        if ("audio".equals(s.get("type")))
            b.append(", ").append(s.get("channels")).append(" ch ").append(s.get("sampleRate")).append(" Hz");
        if ("subtitle".equals(s.get("type"))) b.append(Boolean.TRUE.equals(s.get("bitmap")) ? " (bitmap)" : " (text)");
        Object lang = s.get("language");
        if (lang instanceof String l && !l.isEmpty()) b.append(", ").append(l);
        if (Boolean.TRUE.equals(s.get("default"))) b.append(", default");
        b.append(used && (note == null || engine.equals("Subtitles")) ? "; " + engine + (note != null ? ", " + note : "")
                : "; NOT PLAYED: " + note);
        return b.toString();
    }

    private static int number(Map<String, Object> m, String key, int otherwise) {
        return m.get(key) instanceof Long v ? (int) (long) v : otherwise;
    }

    static String seconds(long us) {
        return us == NOPTS ? "the start" : String.format(Locale.ROOT, "%.3f s", us / 1e6);
    }

    /** The played sound as a WAV file, in the format of its first PCM. */
    static final class PlayWav {
        final Path path;
        Audio.Wav wav;

        PlayWav(Path path) {
            this.path = path;
        }

        /** PCM bytes [offset, offset + count) of buffer; PCM in another format than the first is left out. */
        void write(ByteBuffer buffer, int offset, int count, int rate, int channels, Stats stats) {
            try {
                if (wav == null) {
                    wav = new Audio.Wav(path, rate, channels, false);
                    stats.rate = rate;
                    stats.channels = channels;
                }
                if (rate != wav.rate || channels != wav.channels) {
                    stats.otherFormat++;
                    return;
                }
                wav.add(buffer.duplicate().position(offset).slice(), count);
            } catch (IOException e) {
                throw new java.io.UncheckedIOException(e);
            }
            stats.samples += count / (2 * channels);
        }

        void finish() throws Failure {
            if (wav == null) return;
            try {
                wav.finish();
            } catch (IOException e) {
                wav.discard();
                throw new Failure(path + ": " + e.getMessage());
            }
        }
    }
}
