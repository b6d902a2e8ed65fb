package cz.zentrik.tv.tool.chart;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.util.function.Consumer;
import org.junit.jupiter.api.Test;

/**
 * The chart's drawing against Java2D's own drawing of the same shapes on a small image: upright shapes pixel for
 * pixel, antialiased ones to within a few levels of coverage, shapes reaching past the image clipped alike.
 */
class ChartTest {
    static final int SIZE = 24;
    static final int RGB = 0x2060c0;

    record Case(String what, Consumer<Chart> chart, Consumer<Graphics2D> java2d, boolean antialiased) {}

    @Test
    void drawsAsJava2dDoes() {
        BasicStroke dashed = new BasicStroke(1.2f, BasicStroke.CAP_BUTT, BasicStroke.JOIN_MITER, 10, new float[] {6, 4}, 0);
        Case[] cases = {
            new Case("rectangle", c -> c.fill(3, 4, 10, 5, RGB), g -> g.fillRect(3, 4, 10, 5), false),
            new Case("rectangle past two edges", c -> c.fill(-3, 20, 10, 9, RGB), g -> g.fillRect(-3, 20, 10, 9), false),
            new Case("translucent rectangle", c -> c.fill(2, 2, 12, 12, RGB, 70),
                    g -> {
                        g.setColor(new Color(0x20, 0x60, 0xc0, 70));
                        g.fillRect(2, 2, 12, 12);
                    }, false),
            new Case("outline", c -> c.outline(2, 3, 15, 9, RGB), g -> g.drawRect(2, 3, 15, 9), false),
            new Case("horizontal line, ends either way", c -> c.line(18, 5, 2, 5, RGB), g -> g.drawLine(18, 5, 2, 5), false),
            new Case("vertical line past the bottom", c -> c.line(7, 10, 7, 40, RGB), g -> g.drawLine(7, 10, 7, 40), false),
            new Case("sloped line", c -> c.line(2, 3, 20, 14, RGB), g -> g.drawLine(2, 3, 20, 14), true),
            new Case("steep line past the top", c -> c.line(5, -6, 9, 20, RGB), g -> g.drawLine(5, -6, 9, 20), true),
            new Case("wide line with square ends", c -> c.stroke(10, 4, 10, 18, 3, true, RGB),
                    g -> {
                        g.setStroke(new BasicStroke(3f));
                        g.drawLine(10, 4, 10, 18);
                    }, true),
            new Case("dashed line", c -> {
                for (int y = 1; y < 23; y += 10) c.stroke(11, y, 11, Math.min(y + 6, 23), 1.2, false, RGB);
            }, g -> {
                g.setStroke(dashed);
                g.drawLine(11, 1, 11, 23);
            }, true),
            new Case("disc", c -> c.disc(8, 9, 5, RGB), g -> g.fillOval(8, 9, 5, 5), true),
            new Case("disc at a corner", c -> c.disc(-2, -2, 5, RGB), g -> g.fillOval(-2, -2, 5, 5), true),
            new Case("circle", c -> c.circle(6, 7, 10, RGB), g -> g.drawOval(6, 7, 10, 10), true),
            new Case("circle past the right edge", c -> c.circle(17, 2, 10, RGB), g -> g.drawOval(17, 2, 10, 10), true),
        };
        for (Case k : cases) {
            Chart chart = new Chart(SIZE, SIZE);
            chart.fill(0, 0, SIZE, SIZE, 0xffffff);
            k.chart.accept(chart);

            BufferedImage want = new BufferedImage(SIZE, SIZE, BufferedImage.TYPE_INT_RGB);
            Graphics2D g = want.createGraphics();
            g.setColor(Color.WHITE);
            g.fillRect(0, 0, SIZE, SIZE);
            g.setRenderingHint(RenderingHints.KEY_ANTIALIASING,
                    k.antialiased ? RenderingHints.VALUE_ANTIALIAS_ON : RenderingHints.VALUE_ANTIALIAS_OFF);
            g.setColor(new Color(RGB));
            k.java2d.accept(g);
            g.dispose();

            // Java2D's coverage comes from its own sampling of the edges: a partly covered pixel may differ by
            // a few levels, a pixel inside or outside the shape not at all.
            int tolerance = k.antialiased ? 24 : 1, worst = 0, drawn = 0;
            for (int y = 0; y < SIZE; y++)
                for (int x = 0; x < SIZE; x++) {
                    int a = chart.image.getRGB(x, y), b = want.getRGB(x, y);
                    for (int shift = 0; shift <= 16; shift += 8)
                        worst = Math.max(worst, Math.abs((a >> shift & 0xff) - (b >> shift & 0xff)));
                    if ((b & 0xffffff) != 0xffffff) drawn++;
                }
            assertTrue(drawn > 0, k.what + ": Java2D drew nothing");
            assertTrue(worst <= tolerance, k.what + ": differs by up to " + worst + "\n" + show(chart.image) + "\n" + show(want));
        }
    }

    /** The picture as text, a digit per pixel for how far it is from white. */
    static String show(BufferedImage image) {
        StringBuilder s = new StringBuilder();
        for (int y = 0; y < image.getHeight(); y++) {
            for (int x = 0; x < image.getWidth(); x++) s.append((0xff - (image.getRGB(x, y) >> 16 & 0xff)) * 9 / 0xff);
            s.append('\n');
        }
        return s.toString();
    }
}
