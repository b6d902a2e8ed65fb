package cz.zentrik.tv.tool;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;

/** The contact sheet of {@code play}: the kept pictures in a grid, each with its subtitle picture over it. */
final class PlaySheet {
    private PlaySheet() {}

    /**
     * One cell per shot, in time order, four to a row, labelled with the picture's time. A shot without a
     * picture (a file without video) shows its subtitle over a checkerboard.
     */
    static void write(List<Play.Shot> shots, int matrix, int width, int height, Path png) throws Failure {
        int cellH = (int) Math.max(1, Math.round((double) Play.THUMB_WIDTH * height / width));
        int gap = 8, columns = Play.SHEET_COLUMNS;
        int rows = (shots.size() + columns - 1) / columns;
        BufferedImage sheet = new BufferedImage(gap + columns * (Play.THUMB_WIDTH + gap), gap + rows * (cellH + gap),
                BufferedImage.TYPE_INT_RGB);
        Graphics2D g = sheet.createGraphics();
        g.setColor(new Color(0x20, 0x20, 0x20));
        g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        List<Play.Shot> sorted = shots.stream().sorted((a, b) -> Long.compare(a.ptsUs(), b.ptsUs())).toList();
        for (int i = 0; i < sorted.size(); i++) {
            Play.Shot s = sorted.get(i);
            BufferedImage picture = s.posted() != null ? s.posted().image(matrix) : Subs.checkerboard(width, height);
            // The subtitle bitmap is as large as the picture: laid over it pixel for pixel.
            if (s.subtitle() != null && picture.getWidth() == width && picture.getHeight() == height)
                picture = Subs.over(picture, s.subtitle(), s.stride());
            int x = gap + (i % columns) * (Play.THUMB_WIDTH + gap);
            int y = gap + (i / columns) * (cellH + gap);
            g.drawImage(picture, x, y, Play.THUMB_WIDTH, cellH, null);
            String label = String.format(Locale.ROOT, "%.3f s", s.ptsUs() / 1e6);
            g.setColor(new Color(0, 0, 0, 170));
            g.fillRect(x + 4, y + 4, Frames.Label.width(label) + 4 * Frames.Label.SCALE,
                    (Frames.Label.ROWS + 4) * Frames.Label.SCALE);
            g.setColor(Color.WHITE);
            Frames.Label.draw(g, label, x + 4 + 2 * Frames.Label.SCALE, y + 4 + 2 * Frames.Label.SCALE);
        }
        g.dispose();
        try {
            if (!ImageIO.write(sheet, "png", png.toFile())) throw new Failure(png + ": no PNG writer");
        } catch (IOException e) {
            throw new Failure(png + ": " + e.getMessage());
        }
    }
}
