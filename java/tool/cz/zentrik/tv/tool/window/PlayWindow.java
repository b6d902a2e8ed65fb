package cz.zentrik.tv.tool.window;

import android.view.Surface;
import cz.zentrik.tv.tool.chart.Chart;
import cz.zentrik.tv.tool.chart.Glyphs;
import cz.zentrik.tv.tool.chart.HdrDesktop;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.command.Subs;
import cz.zentrik.tv.tool.common.Failure;
import cz.zentrik.tv.tool.play.PlayScreen;
import java.awt.AWTError;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.GraphicsDevice;
import java.awt.GraphicsEnvironment;
import java.awt.HeadlessException;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.RenderingHints;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.awt.image.BufferedImage;
import java.lang.reflect.InvocationTargetException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.IntStream;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;

/**
 * The desktop window of {@code play --window} (Swing): each presented picture converted for the screen as the
 * contact sheet converts it, the subtitle bitmap composited over it, shown at its own size (scaled to fit in
 * full screen), with the status line over its foot. The keys become commands for the main thread.
 *
 * <p>The presenting thread converts into the back image and swaps it with the front one under this object's
 * monitor; the Swing thread paints the front one under the same monitor.
 */
public final class PlayWindow implements PlayScreen {
    /** Exit status when there is no display to open the window on. */
    public static final int NO_DISPLAY = 2;
    static final long SEEK_SHORT_US = 10_000_000, SEEK_LONG_US = 60_000_000;
    /** Bands a picture is converted in at most. */
    static final int BANDS = Math.max(1, Math.min(8, Runtime.getRuntime().availableProcessors()));

    private final JFrame frame;
    private final View view = new View();
    private final LinkedBlockingQueue<Key> keys = new LinkedBlockingQueue<>();

    // Guarded by this object's monitor.
    private BufferedImage front, back;
    private String status = "";
    /** What the window did to the last picture that the status line says (the HDR view), or "". */
    private String pictureNote = "";
    private boolean statusOn = true, full;
    private Shown shown;
    private boolean keep;

    /** What the window shows: the picture as posted, the subtitle pixels over it (null: none), at ptsUs. */
    public record Shown(long ptsUs, Posted posted, int dataspace, int matrix, byte[] subtitle, int stride, int width, int height) {
        /** The picture as the window draws it at its own size, made again from what the engine posted. */
        public BufferedImage image() {
            BufferedImage img;
            if (posted != null && posted.format == Surface.FORMAT_RGBA_1010102) {
                img = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
                HdrDesktop.draw(posted, dataspace == Surface.DATASPACE_BT2020_HLG, Posted.pixels(img));
            } else {
                img = posted != null ? posted.image(matrix) : new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
            }
            if (subtitle != null && img.getWidth() == width && img.getHeight() == height) Subs.over(img, subtitle, stride);
            return img;
        }
    }

    private PlayWindow(String title) {
        frame = new JFrame(title);
        frame.setDefaultCloseOperation(WindowConstants.DO_NOTHING_ON_CLOSE);
        frame.addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosing(WindowEvent e) {
                keys.add(new Key(Command.QUIT, 0));
            }
        });
        frame.addKeyListener(new KeyAdapter() {
            @Override
            public void keyPressed(KeyEvent e) {
                key(e.getKeyCode());
            }
        });
        frame.setFocusTraversalKeysEnabled(false);
        view.setPreferredSize(new Dimension(640, 360));
        frame.getContentPane().setBackground(Color.BLACK);
        frame.getContentPane().add(view);
        frame.pack();
        frame.setLocation(0, 0);
        frame.setVisible(true);
        frame.requestFocus();
    }

    /**
     * Opens the window on the desktop, or fails with {@link #NO_DISPLAY} and one line saying why: no DISPLAY, a
     * headless Java runtime, a display that cannot be reached.
     */
    public static PlayWindow open(String title) throws Failure {
        if (GraphicsEnvironment.isHeadless()) {
            String why = System.getenv("DISPLAY") == null || System.getenv("DISPLAY").isEmpty()
                    ? "DISPLAY is not set" : "this Java runtime is headless";
            throw new Failure("play --window needs a display: " + why, NO_DISPLAY);
        }
        PlayWindow[] made = new PlayWindow[1];
        try {
            SwingUtilities.invokeAndWait(() -> made[0] = new PlayWindow(title));
        } catch (InvocationTargetException e) {
            Throwable c = e.getCause();
            if (c instanceof HeadlessException || c instanceof AWTError || c instanceof UnsatisfiedLinkError
                    || c instanceof InternalError)
                throw new Failure("play --window needs a display: " + c.getMessage(), NO_DISPLAY);
            throw new IllegalStateException(c);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new Failure("interrupted while opening the window");
        } catch (HeadlessException | AWTError | UnsatisfiedLinkError | InternalError e) {
            throw new Failure("play --window needs a display: " + e.getMessage(), NO_DISPLAY);
        }
        return made[0];
    }

    /** The Swing thread: a key pressed in the window. */
    private void key(int code) {
        switch (code) {
            case KeyEvent.VK_SPACE, KeyEvent.VK_P -> keys.add(new Key(Command.PAUSE, 0));
            case KeyEvent.VK_LEFT -> keys.add(new Key(Command.SEEK, -SEEK_SHORT_US));
            case KeyEvent.VK_RIGHT -> keys.add(new Key(Command.SEEK, SEEK_SHORT_US));
            case KeyEvent.VK_DOWN -> keys.add(new Key(Command.SEEK, -SEEK_LONG_US));
            case KeyEvent.VK_UP -> keys.add(new Key(Command.SEEK, SEEK_LONG_US));
            case KeyEvent.VK_S -> keys.add(new Key(Command.STEP, 0));
            case KeyEvent.VK_A -> keys.add(new Key(Command.NEXT_AUDIO, 0));
            case KeyEvent.VK_V -> keys.add(new Key(Command.NEXT_VIDEO, 0));
            case KeyEvent.VK_T -> keys.add(new Key(Command.NEXT_SUBTITLES, 0));
            case KeyEvent.VK_Q -> keys.add(new Key(Command.QUIT, 0));
            case KeyEvent.VK_F -> fullScreen();
            case KeyEvent.VK_ESCAPE -> {
                if (full) fullScreen();
            }
            case KeyEvent.VK_I -> {
                synchronized (this) {
                    statusOn = !statusOn;
                }
                view.repaint();
            }
            default -> {}
        }
    }

    /** The Swing thread: full screen on or off. */
    private void fullScreen() {
        GraphicsDevice device = frame.getGraphicsConfiguration().getDevice();
        full = !full;
        device.setFullScreenWindow(full ? frame : null);
        if (!full) frame.pack();
        frame.requestFocus();
        view.repaint();
    }

    @Override
    public void picture(long ptsUs, Posted posted, int dataspace, int matrix, byte[] subtitle, int stride, int width, int height) {
        int w = posted != null ? posted.width : width, h = posted != null ? posted.height : height;
        BufferedImage img;
        boolean resized;
        synchronized (this) {
            img = back;
            resized = front == null || front.getWidth() != w || front.getHeight() != h;
        }
        if (img == null || img.getWidth() != w || img.getHeight() != h) img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        int[] px = Posted.pixels(img);
        String note = convert(posted, dataspace, matrix, px);
        if (posted == null) Arrays.fill(px, 0);
        // The subtitle bitmap is as large as the picture: laid over it pixel for pixel.
        boolean over = subtitle != null && w == width && h == height;
        if (over) Subs.over(px, w, h, subtitle, stride);
        synchronized (this) {
            back = front;
            front = img;
            if (keep) shown = new Shown(ptsUs, posted, dataspace, matrix, over ? subtitle.clone() : null, stride, w, h);
            if (!note.equals(pictureNote)) {
                pictureNote = note;
                view.repaint();
            }
        }
        if (resized)
            SwingUtilities.invokeLater(() -> {
                view.setPreferredSize(new Dimension(w, h));
                if (!full) frame.pack();
            });
        view.repaint();
    }

    /**
     * The posted buffer converted for the screen into {@code px} (packed 0xRRGGBB rows of its width), as the window
     * shows it; returns what the status line says of it ("" for nothing).
     */
    public static String convert(Posted posted, int dataspace, int matrix, int[] px) {
        if (posted == null) return "";
        if (posted.format == Surface.FORMAT_RGBA_1010102) {
            // Drawn for an HDR screen: the desktop's is SDR, so the window tone-maps what the engine posted.
            boolean hlg = dataspace == Surface.DATASPACE_BT2020_HLG;
            double peak = HdrDesktop.peak(posted, hlg);
            bands(posted.height, (y0, y1) -> HdrDesktop.draw(posted, hlg, peak, px, y0, y1));
            return "HDR SCREEN PICTURE (" + (hlg ? "HLG" : "PQ") + "), SHOWN TONE-MAPPED FOR THIS SDR DESKTOP";
        }
        bands(posted.height, (y0, y1) -> posted.draw(px, matrix, y0, y1));
        return "";
    }

    interface Rows {
        void draw(int y0, int y1);
    }

    /**
     * Converts a picture of {@code h} rows in bands side by side on the common pool: the per-pixel conversion of a
     * 1080p picture takes longer than a picture lasts on one core. Each band writes its own rows only.
     */
    private static void bands(int h, Rows rows) {
        int n = Math.max(1, Math.min(BANDS, h / 64));
        if (n == 1) {
            rows.draw(0, h);
            return;
        }
        IntStream.range(0, n).parallel().forEach(i -> rows.draw(h * i / n, h * (i + 1) / n));
    }

    @Override
    public void status(String line) {
        synchronized (this) {
            if (line.equals(status)) return;
            status = line;
        }
        view.repaint();
    }

    @Override
    public Key next(long millis) throws InterruptedException {
        return keys.poll(millis, TimeUnit.MILLISECONDS);
    }

    @Override
    public void close() {
        SwingUtilities.invokeLater(() -> {
            if (full) frame.getGraphicsConfiguration().getDevice().setFullScreenWindow(null);
            frame.dispose();
        });
    }

    /** Keeps a copy of what each picture shows, for {@link #shown()} (a test's check of the screen). */
    public synchronized void keepShown() {
        keep = true;
    }

    /** The last picture shown, when {@link #keepShown()} was called; null before the first. */
    public synchronized Shown shown() {
        return shown;
    }

    /** Where on the screen the picture is drawn now (the Swing thread's view of it). */
    public Rectangle pictureOnScreen() throws Exception {
        Rectangle[] r = new Rectangle[1];
        SwingUtilities.invokeAndWait(() -> {
            Rectangle at = view.picture();
            Point p = view.getLocationOnScreen();
            r[0] = at == null ? null : new Rectangle(p.x + at.x, p.y + at.y, at.width, at.height);
        });
        return r[0];
    }

    /** The status line's text, and whether it shows. */
    public synchronized String status() {
        return status;
    }

    /** What the status line says of the last picture beyond the status text ("" for nothing). */
    public synchronized String pictureNote() {
        return pictureNote;
    }

    public synchronized boolean statusShown() {
        return statusOn;
    }

    /** Where the whole window is on the screen, and whether it fills the screen. */
    public Rectangle windowOnScreen() throws Exception {
        Rectangle[] r = new Rectangle[1];
        SwingUtilities.invokeAndWait(() -> r[0] = frame.isDisplayable() ? new Rectangle(frame.getLocationOnScreen(), frame.getSize()) : null);
        return r[0];
    }

    /** A key as if pressed in the window. */
    void press(int code) {
        SwingUtilities.invokeLater(() -> key(code));
    }

    /** The picture area: the front image at its own size, or scaled to fit (full screen), centred. */
    private final class View extends JComponent {
        private static final long serialVersionUID = 1L;
        private static final int SCALE = 2, PAD = 4;
        /** The Swing thread's: the status band last drawn and its text. */
        private String bandText;
        private BufferedImage bandImage;

        View() {
            setOpaque(true);
            setDoubleBuffered(true);
        }

        /** Where the picture goes in the view; null before the first. */
        Rectangle picture() {
            BufferedImage img;
            synchronized (PlayWindow.this) {
                img = front;
            }
            if (img == null) return null;
            int vw = getWidth(), vh = getHeight(), iw = img.getWidth(), ih = img.getHeight();
            if (vw == iw && vh == ih) return new Rectangle(0, 0, iw, ih);
            double s = Math.min((double) vw / iw, (double) vh / ih);
            int w = (int) Math.round(iw * s), h = (int) Math.round(ih * s);
            return new Rectangle((vw - w) / 2, (vh - h) / 2, w, h);
        }

        @Override
        protected void paintComponent(Graphics g0) {
            Graphics2D g = (Graphics2D) g0;
            g.setColor(Color.BLACK);
            g.fillRect(0, 0, getWidth(), getHeight());
            String line;
            synchronized (PlayWindow.this) {
                Rectangle at = picture();
                if (at != null) {
                    if (at.width != front.getWidth() || at.height != front.getHeight())
                        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
                    g.drawImage(front, at.x, at.y, at.width, at.height, null);
                }
                line = statusOn ? (pictureNote.isEmpty() ? status : status + "  " + pictureNote) : null;
            }
            if (line == null || line.isEmpty()) return;
            BufferedImage band = band(line, getWidth());
            g.drawImage(band, 0, getHeight() - band.getHeight(), null);
        }

        /**
         * The status line drawn into an image of its own, made again only when the text or the width changes. The
         * tool's pixel font is used, not the JDK's text rendering, whose FreeType glue makes JNI calls that the
         * tests' JNI checking reports.
         */
        private BufferedImage band(String line, int width) {
            if (line.equals(bandText) && bandImage != null && bandImage.getWidth() == width) return bandImage;
            List<String> rows = wrap(line, width - 2 * PAD);
            int rowH = Glyphs.height(SCALE) + 2 * SCALE;
            Chart c = new Chart(Math.max(1, width), rows.size() * rowH + 2 * PAD);
            c.fill(0, 0, c.width, c.height, 0x181818);
            for (int i = 0; i < rows.size(); i++) Glyphs.draw(c, rows.get(i), PAD, PAD + i * rowH, SCALE, 0xf0f0f0);
            bandText = line;
            bandImage = c.image;
            return bandImage;
        }
    }

    /** The status line cut into rows no wider than {@code width} pixels, at its two-space gaps. */
    static List<String> wrap(String line, int width) {
        List<String> rows = new ArrayList<>();
        StringBuilder row = new StringBuilder();
        for (String item : line.split("  ")) {
            String next = row.length() == 0 ? item : row + "  " + item;
            if (row.length() > 0 && Glyphs.width(next, View.SCALE) > width) {
                rows.add(row.toString());
                row.setLength(0);
                row.append(item);
            } else {
                row.setLength(0);
                row.append(next);
            }
        }
        if (row.length() > 0) rows.add(row.toString());
        return rows;
    }
}
