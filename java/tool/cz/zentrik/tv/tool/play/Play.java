package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.direct.Demuxer;
import cz.zentrik.tv.host.HostLog;
import cz.zentrik.tv.tool.common.CommandLine;
import cz.zentrik.tv.tool.common.EngineLog;
import cz.zentrik.tv.tool.common.Failure;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * The {@code play} command: plays a file through the whole engine with the thread layout of the TV app, then
 * writes the outputs and the report. The concerns live in classes of their own around one shared state
 * ({@link PlayState}): opening and closing ({@link PlayOpen}), the reader and its queues ({@link PlayReader}),
 * the audio thread and the clock ({@link PlayAudio}), the video thread ({@link PlayVideo}), subtitles
 * ({@link PlaySubtitles}), seeking ({@link PlaySeek}), progress ({@link PlayProgress}), the report
 * ({@link PlayReport}), the WAV sink ({@link PlayWav}), the contact sheet ({@link PlaySheet}) and the timeline
 * ({@link PlayTimeline}). This class runs the main thread: it starts the workers, watches playback (progress,
 * seeks, the end), stops them and writes the outputs.
 */
public final class Play {
    private final PlayState st;
    private final CountDownLatch finished = new CountDownLatch(1);

    Play(PlayOptions o, PrintStream out, PrintStream err) {
        st = new PlayState(o, out, err);
    }

    /** Opens the window of {@code play --window} (the window package's, which depends on this one). */
    public interface Screens {
        PlayScreen open(String title) throws Failure;
    }

    /**
     * The {@code play} command line (without the word play): it parses its own options, shared with no other
     * command. With {@code --window} the window is opened first, so that without a display nothing else is done.
     */
    public static int command(String[] argv, PrintStream out, PrintStream err, Screens screens) throws Failure {
        PlayOptions o = PlayOptions.parse(argv);
        if (o.help) {
            out.println(PlayOptions.USAGE);
            return 0;
        }
        if (o.log) HostLog.setEcho(true);
        if (o.file == null) o.file = CommandLine.sample();
        if (o.window) return run(o, out, err, screens.open("zntplay: " + o.file.getFileName()));
        return run(o, out, err);
    }

    /**
     * {@code play --window}: the pictures go to {@code screen}, the sound to the sound device (without one, to the
     * null output at the wall clock's pace, said once), and the viewer's keys steer until quit.
     */
    public static int run(PlayOptions o, PrintStream out, PrintStream err, PlayScreen screen) throws Failure {
        return new Play(o, out, err, screen).run();
    }

    Play(PlayOptions o, PrintStream out, PrintStream err, PlayScreen screen) {
        this(o, out, err);
        st.screen = screen;
    }

    /** Plays, writes the outputs and the report; 1 when playback stopped on a broken file. */
    public static int run(PlayOptions o, PrintStream out, PrintStream err) throws Failure {
        return new Play(o, out, err).run();
    }

    /** What the run found and counted; complete once {@link #run()} has returned. */
    PlayStats stats() {
        return st.stats;
    }

    /** As {@link #run(PlayOptions, PrintStream, PrintStream)}; Ctrl-C (a JVM shutdown) ends it via interrupt. */
    public int run() throws Failure {
        Path dir = outputs(st.o.out);
        Thread hook = new Thread(this::interrupt, "play-sigint");
        boolean hooked = false;
        try {
            Runtime.getRuntime().addShutdownHook(hook);
            hooked = true;
        } catch (IllegalStateException | SecurityException e) {
            // Shutting down already, or not allowed: play without the Ctrl-C report.
        }
        try {
            return play(dir);
        } finally {
            finished.countDown();
            if (hooked) {
                try {
                    Runtime.getRuntime().removeShutdownHook(hook);
                } catch (IllegalStateException e) {
                    // Ctrl-C: the hook is running and waits for finished, counted down above.
                }
            }
        }
    }

    /** Ctrl-C: aborts the reader, stops every thread, and lets the main thread close and report. */
    void interrupt() {
        synchronized (st) {
            st.stats.interrupted = true;
        }
        st.abort();
        try {
            finished.await(30, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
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

    private int play(Path dir) throws Failure {
        PlayStats stats = st.stats;
        long start = System.nanoTime();
        stats.startNanos = start;
        PlayWav wav = null;
        EngineLog log = new EngineLog();
        Thread[] threads = new Thread[0];
        int code = 0;
        try {
            PlayOpen.open(st);
            wav = st.audio != 0 && !st.passthrough ? new PlayWav(dir.resolve("audio.wav")) : null;
            if (st.fromUs > 0) {
                // Straight to the start: no flush needed, nothing has been decoded yet.
                if (Demuxer.nSeek(st.in.handle, st.fromUs, -1) < 0) throw new Failure(st.file + ": " + st.in.error());
            }
            if (st.screen != null) sound();
            threads = start(wav);
            code = st.screen != null ? control() : watch(start);
        } finally {
            stop(threads);
            if (st.screen != null) st.screen.close();
            if (st.sound != null) st.sound.close();
            stats.wallNanos = System.nanoTime() - start;
            if (stats.hurrying) {
                stats.hurryNanos += System.nanoTime() - stats.hurryOnNanos;
                stats.hurrying = false;
            }
            synchronized (st) {
                stats.positionUs = st.positionUs;
            }
            PlayOpen.close(st);
            log.poll();
            stats.refused.putAll(log.refused);
        }
        if (wav != null) wav.finish();
        Path sheetPng = st.sheet.write(dir, st.matrix, st.pictureWidth, st.pictureHeight);
        Path timelinePng = dir.resolve("timeline.png"), reportTxt = dir.resolve("report.txt");
        // The report's memory figures come before the timeline is drawn: drawing loads fonts, which would
        // show as growth in a soak run's figure after every handle was closed.
        List<String> report = PlayReport.lines(stats,
                new PlayReport.Outputs(sheetPng, wav != null && stats.samples > 0 ? wav.path : null, timelinePng, reportTxt));
        synchronized (st) {
            st.timeline.write(timelinePng, st.file.getFileName() + ": played " + PlayReport.seconds(stats.playedUs), stats.playedUs);
        }
        try {
            Files.write(reportTxt, report);
        } catch (IOException e) {
            st.err.println("zntplay: " + reportTxt + ": " + e.getMessage());
        }
        for (String line : report) st.out.println(line);
        st.out.flush();
        if (st.crash != null) throw new Failure(st.file + ": playback failed: " + st.crash);
        PlayReport.Verdict v;
        synchronized (st) {
            v = PlayReport.verdict(stats, code);
        }
        if (v.failure()) throw new Failure(v.message(), v.code());
        if (v.message() != null) st.err.println("zntplay: " + v.message());
        return v.code();
    }

    private Thread[] start(PlayWav wav) {
        synchronized (st) {
            st.videoLane.on = st.video != 0;
            st.audioLane.on = st.audio != 0;
            st.audioOn = st.audio != 0;
            st.videoOn = st.video != 0 || st.subs != 0;
        }
        for (String line : PlayOpen.notes(st.stats))
            st.err.println("zntplay: " + line + (line.startsWith("video") && st.audio != 0 ? "; playing the sound only" : ""));
        PlaySubtitles subtitles = new PlaySubtitles(st);
        List<Thread> t = new ArrayList<>();
        t.add(worker("reader", new PlayReader(st, subtitles)::run));
        if (st.audio != 0) t.add(worker("audio", new PlayAudio(st, wav)::run));
        if (st.video != 0) t.add(worker("video", new PlayVideo(st, subtitles)::run));
        else if (st.subs != 0) t.add(worker("subtitles", subtitles::tick));
        synchronized (st) {
            st.workers = t.size();
        }
        for (Thread th : t) th.start();
        return t.toArray(new Thread[0]);
    }

    interface Body {
        public void run() throws InterruptedException;
    }

    private Thread worker(String name, Body body) {
        Thread t = new Thread(() -> {
            try {
                body.run();
            } catch (InterruptedException e) {
                // Stopped.
            } catch (RuntimeException | Error e) {
                synchronized (st) {
                    if (st.crash == null) st.crash = e;
                }
                st.abort();
            }
        }, "play-" + name);
        t.setDaemon(true);
        return t;
    }

    private void stop(Thread[] threads) {
        synchronized (st) {
            st.stopping = true;
            st.pausing = false;
            st.notifyAll();
        }
        for (Thread t : threads) {
            try {
                t.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** The sound output for a window: the device, else the null output at the wall clock's pace (said once). */
    private void sound() {
        // Packed bursts are for a receiver: the clock follows their durations as without a window.
        if (st.audio == 0 || st.passthrough) return;
        String[] why = {"no sound device"};
        PlaySound out = PlaySound.device(why);
        if (out == null) {
            out = PlaySound.none(System::nanoTime);
            st.err.println("zntplay: " + why[0] + ": the wall clock paces playback");
        }
        st.sound = out;
        st.stats.soundOutput = out.name();
    }

    /** The window's main loop until the viewer quits. */
    private int control() {
        try {
            return new PlayControl(st).watch();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return 1;
        }
    }

    /** Watches playback: progress on stderr, the seeks, and the end. Returns when playback is over. */
    private int watch(long startNanos) throws Failure {
        PlayStats stats = st.stats;
        PlayOptions o = st.o;
        long[] targets = PlayRules.seekTargets(o.seed, o.seeks, st.fromUs,
                st.spanEndUs != Long.MAX_VALUE ? st.spanEndUs : st.fromUs + 60_000_000);
        long range = st.spanEndUs != Long.MAX_VALUE ? st.spanEndUs - st.fromUs : 60_000_000;
        // Each seek comes after this much has played since the last one landed.
        long spell = Math.max(200_000, Math.min(1_000_000, range / (o.seeks + 1)));
        long every = Long.getLong("znt.progress.ms", 1000L) * 1_000_000L;
        PlayProgress progress = new PlayProgress(st.err);
        long nextLine = startNanos + every;
        int done = 0;
        try {
            for (;;) {
                boolean seekNow;
                synchronized (st) {
                    for (;;) {
                        if (st.stopping) {
                            stats.playedUs += st.span();
                            return 1;
                        }
                        boolean ended = (!st.audioOn || st.audioDone) && (!st.videoOn || st.videoDone);
                        PlayStats.Seek last = st.lastSeek();
                        seekNow = done < targets.length && (ended || (st.positionUs != PlayRules.NOPTS
                                && st.genStartUs != PlayRules.NOPTS && st.positionUs - st.genStartUs >= spell
                                && (last == null || last.landedUs != PlayRules.NOPTS)));
                        if (seekNow) break;
                        if (ended) {
                            stats.playedUs += st.span();
                            stats.endUs = st.positionUs;
                            return 0;
                        }
                        long left = nextLine - System.nanoTime();
                        if (left <= 0) break;
                        st.wait(Math.max(1, left / 1_000_000));
                    }
                }
                if (seekNow) {
                    PlaySeek.seek(st, targets[done++]);
                    continue;
                }
                nextLine = System.nanoTime() + every;
                progress.show(st, startNanos, done, targets.length);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return 1;
        } finally {
            progress.done();
        }
    }
}
