package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.chart.Chart;
import cz.zentrik.tv.tool.chart.HdrDesktop;
import cz.zentrik.tv.tool.chart.HdrPng;
import cz.zentrik.tv.tool.chart.Posted;
import cz.zentrik.tv.tool.command.Frames;
import cz.zentrik.tv.tool.command.Subs;
import cz.zentrik.tv.tool.common.Failure;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;

/**
 * The contact sheet of {@code play}: 12 presented pictures evenly spread over the played range, kept as they are
 * presented, then drawn in a grid, each with its subtitle picture over it.
 */
final class PlaySheet {
    static final int SHEET = 12, SHEET_COLUMNS = 4, THUMB_WIDTH = 320, GAP = 8;

    /** A picture kept for the contact sheet, with the subtitle picture composited at its time. */
    record Shot(long ptsUs, Posted posted, byte[] subtitle, int stride) {}

    /** This object's monitor guards both: the video thread (or the subtitle tick) keeps, the main thread writes. */
    private final Shot[] shots = new Shot[SHEET];
    /** The times of the pictures kept, by slot: the run's statistics report them. */
    private final long[] times;

    PlaySheet(long[] times) {
        this.times = times;
    }

    /** The slot a picture at {@code pts} fills in the range {@code fromUs} to {@code endUs}, or -1 when the sheet does not keep it. */
    synchronized int slot(long fromUs, long endUs, long pts) {
        return PlayRules.sheetSlot(fromUs, endUs, SHEET, pts, times);
    }

    synchronized void keep(int slot, Shot shot) {
        shots[slot] = shot;
        times[slot] = shot.ptsUs();
    }

    /** Writes sheet.png into {@code dir}, the pictures seen through {@code matrix}; null when no picture was kept. */
    Path write(Path dir, int matrix, int width, int height) throws Failure {
        List<Shot> kept = new ArrayList<>();
        synchronized (this) {
            for (Shot s : shots)
                if (s != null) kept.add(s);
        }
        if (kept.isEmpty()) return null;
        Path png = dir.resolve("sheet.png");
        write(kept, matrix, width, height, png);
        return png;
    }

    /**
     * One cell per shot, in time order, four to a row, labelled with the picture's time. A shot without a
     * picture (a file without video) shows its subtitle over a checkerboard.
     */
    static void write(List<Shot> shots, int matrix, int width, int height, Path png) throws Failure {
        int cellH = (int) Math.max(1, Math.round((double) THUMB_WIDTH * height / width));
        int gap = GAP, columns = SHEET_COLUMNS;
        int rows = (shots.size() + columns - 1) / columns;
        Chart sheet = new Chart(gap + columns * (THUMB_WIDTH + gap), gap + rows * (cellH + gap));
        sheet.fill(0, 0, sheet.width, sheet.height, 0x202020);
        Graphics2D g = sheet.image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        List<Shot> sorted = shots.stream().sorted((a, b) -> Long.compare(a.ptsUs(), b.ptsUs())).toList();
        for (int i = 0; i < sorted.size(); i++) {
            Shot s = sorted.get(i);
            BufferedImage picture = s.posted() == null ? Subs.checkerboard(width, height) : sdrImage(s.posted(), matrix);
            // The subtitle bitmap is as large as the picture: laid over it pixel for pixel.
            if (s.subtitle() != null && picture.getWidth() == width && picture.getHeight() == height)
                picture = Subs.over(picture, s.subtitle(), s.stride());
            g.drawImage(picture, cellX(i), cellY(i, cellH), THUMB_WIDTH, cellH, null);
        }
        g.dispose();
        // The labels are written into the pixels: under -Xcheck:jni each of Java2D's native drawing calls
        // copies the whole raster, and a label is a few dozen rectangles.
        for (int i = 0; i < sorted.size(); i++) {
            int x = cellX(i), y = cellY(i, cellH);
            String label = String.format(Locale.ROOT, "%.3f s", sorted.get(i).ptsUs() / 1e6);
            sheet.fill(x + 4, y + 4, Frames.Label.width(label) + 4 * Frames.Label.SCALE,
                    (Frames.Label.ROWS + 4) * Frames.Label.SCALE, 0, 170);
            Frames.Label.draw(sheet, label, x + 4 + 2 * Frames.Label.SCALE, y + 4 + 2 * Frames.Label.SCALE, 0xffffff);
        }
        try {
            if (!ImageIO.write(sheet.image, "png", png.toFile())) throw new Failure(png + ": no PNG writer");
        } catch (IOException e) {
            throw new Failure(png + ": " + e.getMessage());
        }
    }

    private static int cellX(int i) {
        return GAP + (i % SHEET_COLUMNS) * (THUMB_WIDTH + GAP);
    }

    private static int cellY(int i, int cellH) {
        return GAP + (i / SHEET_COLUMNS) * (cellH + GAP);
    }

    /** The picture for the sheet, an SDR picture: one drawn for an HDR screen tone-mapped as the play window shows it. */
    private static BufferedImage sdrImage(Posted p, int matrix) {
        if (p.format != Posted.RGBA_1010102) return p.image(matrix);
        BufferedImage img = new BufferedImage(p.width, p.height, BufferedImage.TYPE_INT_RGB);
        HdrDesktop.draw(p, p.dataspace == HdrPng.DATASPACE_BT2020_HLG, Posted.pixels(img));
        return img;
    }
}
