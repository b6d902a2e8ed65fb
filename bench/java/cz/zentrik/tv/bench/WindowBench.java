package cz.zentrik.tv.bench;

import android.view.Surface;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.command.Subs;
import cz.zentrik.tv.tool.window.PlayWindow;
import java.awt.image.BufferedImage;
import java.lang.management.ManagementFactory;
import java.util.Locale;
import java.util.Random;

/**
 * What {@code play --window} spends on a picture before the screen gets it: the posted buffer converted for the
 * screen into the image the window keeps (in bands side by side on the common pool, as the window does), and the
 * subtitle bitmap laid over it, against the same conversion as the contact sheet makes it (one thread, a new
 * image each time, then the subtitle over that image), interleaved in every cycle. Buffers of 1920x1080 made up
 * here: YV12, RGBX and (HDR screen, no sheet baseline) RGBA_1010102, with a subtitle band over a fifth of the
 * picture. Wall time, and the process's CPU time (the bands run on other threads); the figure is the window's
 * wall time over the sheet's, with each picture's milliseconds against the 40 ms a picture has at 25 a second.
 *
 * <pre>WindowBench [--cycles N]</pre>
 */
public final class WindowBench {
    private static final com.sun.management.OperatingSystemMXBean OS =
            (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();
    static final int W = 1920, H = 1080, PICTURES = 10, WARM = 2;

    private WindowBench() {}

    public static void main(String[] args) {
        int cycles = 20;
        for (int i = 0; i < args.length; i++)
            if (args[i].equals("--cycles")) cycles = Math.max(1, Integer.parseInt(args[++i]));
        byte[] sub = new byte[W * 4 * H];
        for (int y = H * 4 / 5; y < H; y++)
            for (int x = 0; x < W; x++) {
                int a = (x / 8 + y / 8) % 3 == 0 ? 255 : 0, o = y * W * 4 + x * 4;
                sub[o] = sub[o + 1] = sub[o + 2] = sub[o + 3] = (byte) a;
            }
        for (int format : new int[] {Posted.YV12, Surface.FORMAT_RGBX_8888, Surface.FORMAT_RGBA_1010102}) {
            Posted p = posted(format);
            String name = format == Posted.YV12 ? "yv12" : format == Surface.FORMAT_RGBX_8888 ? "rgbx" : "rgba1010102-pq";
            boolean hdr = format == Surface.FORMAT_RGBA_1010102;
            int[] px = new int[W * H];
            double[] win = new double[cycles], winCpu = new double[cycles], sheet = new double[cycles], sheetCpu = new double[cycles];
            for (int c = -WARM; c < cycles; c++) {
                long t0 = System.nanoTime(), c0 = OS.getProcessCpuTime();
                for (int i = 0; i < PICTURES; i++) {
                    PlayWindow.convert(p, hdr ? Surface.DATASPACE_BT2020_PQ : 0, Posted.SPC_BT709, px);
                    Subs.over(px, W, H, sub, W * 4);
                }
                long t1 = System.nanoTime(), c1 = OS.getProcessCpuTime();
                if (!hdr)
                    for (int i = 0; i < PICTURES; i++) {
                        BufferedImage img = p.image(Posted.SPC_BT709);
                        Subs.over(img, sub, W * 4);
                    }
                long t2 = System.nanoTime(), c2 = OS.getProcessCpuTime();
                if (c < 0) continue;
                win[c] = (t1 - t0) / 1e6 / PICTURES;
                winCpu[c] = (c1 - c0) / 1e6 / PICTURES;
                sheet[c] = (t2 - t1) / 1e6 / PICTURES;
                sheetCpu[c] = (c2 - c1) / 1e6 / PICTURES;
            }
            double w = Bench.median(win), wc = Bench.median(winCpu);
            System.out.printf(Locale.ROOT, "window %s 1080p: %.2f ms a picture (CPU %.2f ms) of the 40 ms a picture has at 25 fps%n",
                    name, w, wc);
            if (hdr) continue;
            double s = Bench.median(sheet), sc = Bench.median(sheetCpu);
            System.out.printf(Locale.ROOT, "sheet %s 1080p: %.2f ms a picture (CPU %.2f ms)%n", name, s, sc);
            System.out.println(Bench.figure("window " + name + " 1080p/sheet", w / s, w / s, wc / sc, false, 1.0));
        }
    }

    /** A made-up 1920x1080 buffer of the format, random bytes (the conversion's cost does not depend on them). */
    static Posted posted(int format) {
        Surface s = new Surface();
        int stride = W;
        int size = format == Posted.YV12 ? stride * H + 2 * Posted.chromaStride(stride) * ((H + 1) / 2) : stride * H * 4;
        byte[] b = new byte[size];
        new Random(1).nextBytes(b);
        s.postedBytes = b;
        s.postedWidth = W;
        s.postedHeight = H;
        s.postedStride = stride;
        s.postedFormat = format;
        s.posted = 1;
        return Posted.of(s);
    }
}
