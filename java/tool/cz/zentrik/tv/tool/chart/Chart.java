package cz.zentrik.tv.tool.chart;

import java.awt.image.BufferedImage;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;

/**
 * An RGB picture drawn by writing its pixel array: rectangles, lines and round marks, antialiased where they
 * are not upright. Java2D's drawing calls are not used: under {@code -Xcheck:jni} the JVM copies the whole
 * raster for each of its native drawing loops, which made a chart of a few thousand marks take seconds.
 *
 * <p>Coordinates are those of {@link java.awt.Graphics}: a 1-pixel line from (x0, y0) to (x1, y1) covers
 * the pixels of both ends. Antialiased edges take their coverage from 8 by 8 samples in each pixel.
 */
public final class Chart {
    private static final int SAMPLES = 8;

    public final BufferedImage image;
    public final int width, height;
    private final int[] px;

    public Chart(int width, int height) {
        this.width = width;
        this.height = height;
        image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        px = Posted.pixels(image);
    }

    /** An opaque rectangle of w by h pixels from (x, y). */
    public void fill(int x, int y, int w, int h, int rgb) {
        int x0 = Math.max(0, x), y0 = Math.max(0, y), x1 = Math.min(width, x + w), y1 = Math.min(height, y + h);
        if (x1 <= x0) return;
        for (int row = y0; row < y1; row++) Arrays.fill(px, row * width + x0, row * width + x1, rgb);
    }

    /** A rectangle laid over what is there with {@code alpha} of 255. */
    public void fill(int x, int y, int w, int h, int rgb, int alpha) {
        int x0 = Math.max(0, x), y0 = Math.max(0, y), x1 = Math.min(width, x + w), y1 = Math.min(height, y + h);
        for (int row = y0; row < y1; row++)
            for (int col = x0; col < x1; col++) blend(col, row, rgb, alpha);
    }

    /** The outline of a rectangle, as {@code Graphics.drawRect}: w + 1 by h + 1 pixels. */
    public void outline(int x, int y, int w, int h, int rgb) {
        fill(x, y, w + 1, 1, rgb);
        fill(x, y + h, w + 1, 1, rgb);
        fill(x, y, 1, h + 1, rgb);
        fill(x + w, y, 1, h + 1, rgb);
    }

    /** A 1-pixel line with square ends. */
    public void line(int x0, int y0, int x1, int y1, int rgb) {
        if (x0 == x1 || y0 == y1) {
            fill(Math.min(x0, x1), Math.min(y0, y1), Math.abs(x1 - x0) + 1, Math.abs(y1 - y0) + 1, rgb);
            return;
        }
        stroke(x0, y0, x1, y1, 1, true, rgb);
    }

    /**
     * A line of the given width through the centres of the end pixels, its ends square (reaching half the
     * width past them) or cut off at them.
     */
    public void stroke(double x0, double y0, double x1, double y1, double w, boolean squareEnds, int rgb) {
        double cx0 = x0 + 0.5, cy0 = y0 + 0.5, dx = x1 - x0, dy = y1 - y0, length = Math.hypot(dx, dy);
        double ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
        double half = w / 2, from = squareEnds ? -half : 0, to = squareEnds ? length + half : length;
        int left = (int) Math.floor(Math.min(x0, x1) + 0.5 - w), right = (int) Math.ceil(Math.max(x0, x1) + 0.5 + w);
        int top = (int) Math.floor(Math.min(y0, y1) + 0.5 - w), bottom = (int) Math.ceil(Math.max(y0, y1) + 0.5 + w);
        for (int row = Math.max(0, top); row <= Math.min(height - 1, bottom); row++)
            for (int col = Math.max(0, left); col <= Math.min(width - 1, right); col++) {
                int in = 0;
                for (int sy = 0; sy < SAMPLES; sy++)
                    for (int sx = 0; sx < SAMPLES; sx++) {
                        double qx = col + (sx + 0.5) / SAMPLES - cx0, qy = row + (sy + 0.5) / SAMPLES - cy0;
                        double along = qx * ux + qy * uy, across = qx * uy - qy * ux;
                        if (along >= from && along <= to && Math.abs(across) <= half) in++;
                    }
                cover(col, row, rgb, in);
            }
    }

    /** A disc filling the w by w box from (x, y), as {@code Graphics.fillOval}. */
    public void disc(int x, int y, int w, int rgb) {
        mark(x, y, mask(w, false), rgb);
    }

    /** A 1-pixel circle on the w by w box from (x, y), as {@code Graphics.drawOval}. */
    public void circle(int x, int y, int w, int rgb) {
        mark(x, y, mask(w, true), rgb);
    }

    /** Every mark of one shape covers the same samples: worked out once. */
    private final Map<Integer, int[]> masks = new HashMap<>();

    /**
     * The samples of each pixel a round mark of size w covers, row by row over a square of w + 2 pixels from
     * the box's corner; the first element is that square's side.
     */
    private int[] mask(int w, boolean outline) {
        return masks.computeIfAbsent(outline ? -w : w, k -> {
            // The filled disc lies inside its box; the outline's pen runs along the box's edge, half a pixel
            // to each side of it, through the pixel centres.
            double c = outline ? w / 2.0 + 0.5 : w / 2.0, outer = outline ? w / 2.0 + 0.5 : w / 2.0;
            double inner = outline ? w / 2.0 - 0.5 : 0;
            int side = w + 2;
            int[] m = new int[1 + side * side];
            m[0] = side;
            for (int row = 0; row < side; row++)
                for (int col = 0; col < side; col++) {
                    int in = 0;
                    for (int sy = 0; sy < SAMPLES; sy++)
                        for (int sx = 0; sx < SAMPLES; sx++) {
                            double qx = col + (sx + 0.5) / SAMPLES - c, qy = row + (sy + 0.5) / SAMPLES - c;
                            double r2 = qx * qx + qy * qy;
                            if (r2 <= outer * outer && r2 >= inner * inner) in++;
                        }
                    m[1 + row * side + col] = in;
                }
            return m;
        });
    }

    private void mark(int x, int y, int[] mask, int rgb) {
        int side = mask[0];
        for (int row = 0; row < side; row++)
            for (int col = 0; col < side; col++)
                if (x + col >= 0 && x + col < width && y + row >= 0 && y + row < height)
                    cover(x + col, y + row, rgb, mask[1 + row * side + col]);
    }

    /** Lays {@code rgb} over a pixel by its share of samples {@code in}. */
    private void cover(int x, int y, int rgb, int in) {
        if (in == SAMPLES * SAMPLES) px[y * width + x] = rgb;
        else if (in > 0) blend(x, y, rgb, (in * 255 + SAMPLES * SAMPLES / 2) / (SAMPLES * SAMPLES));
    }

    private void blend(int x, int y, int rgb, int alpha) {
        int i = y * width + x, under = px[i], out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            int a = rgb >> shift & 0xff, b = under >> shift & 0xff;
            out |= (a * alpha + b * (255 - alpha) + 127) / 255 << shift;
        }
        px[i] = out;
    }
}
