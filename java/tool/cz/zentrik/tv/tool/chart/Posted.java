package cz.zentrik.tv.tool.chart;

import android.view.Surface;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;

/**
 * The buffer the engine last posted to a stand-in {@link Surface}, turned into an RGB image for a person to
 * look at. A YV12 buffer holds limited-range Y'CbCr in the source's own matrix (the engine copies or converts
 * into it without changing the matrix), so the matrix is chosen here the way the engine chooses it for its
 * RGB output: BT.2020 and BT.709 when the stream says so, BT.709 for unspecified pictures of 720 lines or
 * more, BT.601 otherwise. An RGBX buffer is taken as it is.
 */
public final class Posted {
    public static final int YV12 = 0x32315659;
    static final int RGBX_8888 = 2;
    /** 10-bit RGB words, red in the low bits: what the engine draws for an HDR screen. */
    public static final int RGBA_1010102 = 0x2b;
    /** FFmpeg's AVColorSpace values that the choice looks at. */
    public static final int SPC_BT709 = 1, SPC_UNSPECIFIED = 2, SPC_BT2020_NCL = 9, SPC_BT2020_CL = 10;

    public final int width, height, stride, format;
    /** The dataspace the buffer went out with (0: the window's own). */
    public final int dataspace;
    final byte[] bytes;
    /** The engine tone-mapped the picture for an SDR screen: its YV12 buffer holds BT.709, whatever the stream's. */
    public final boolean toneMapped;
    /** The engine drew the picture for an HDR screen (nRender 3): 10-bit BT.2020 RGB with the stream's transfer. */
    public final boolean hdr;

    private Posted(int width, int height, int stride, int format, int dataspace, byte[] bytes, int drawn) {
        this.width = width;
        this.height = height;
        this.stride = stride;
        this.format = format;
        this.dataspace = dataspace;
        this.bytes = bytes;
        this.toneMapped = drawn == 2;
        this.hdr = drawn == 3;
    }

    /** What {@code surface} holds now, or null when nothing was posted to it. */
    public static Posted of(Surface surface) {
        return of(surface, 1);
    }

    /** The same, for a picture {@code nRender} said it drew so ({@code drawn}: 2 tone-mapped, 3 for HDR). */
    public static Posted of(Surface surface, int drawn) {
        byte[] b = surface.postedBytes;
        if (b == null || surface.posted == 0) return null;
        return new Posted(surface.postedWidth, surface.postedHeight, surface.postedStride, surface.postedFormat,
                surface.postedDataspace, b, drawn);
    }

    /** The buffer's bytes as they were posted, stride and all. */
    public byte[] bytes() {
        return bytes.clone();
    }

    /** The 10-bit red, green and blue of pixel (x, y) of an HDR-screen buffer. */
    int[] rgb10(int x, int y) {
        int at = (y * stride + x) * 4;
        int word = (bytes[at] & 0xFF) | (bytes[at + 1] & 0xFF) << 8 | (bytes[at + 2] & 0xFF) << 16
                | (bytes[at + 3] & 0xFF) << 24;
        return new int[] {word & 0x3FF, (word >>> 10) & 0x3FF, (word >>> 20) & 0x3FF};
    }

    /** The name of the matrix the YV12 buffer is read with. */
    public String matrixName(int colorspace) {
        return toneMapped ? "BT.709" : matrixName(colorspace, height);
    }

    public String formatName() {
        return switch (format) {
            case YV12 -> "YV12";
            case RGBX_8888 -> "RGBX";
            case RGBA_1010102 -> "RGBA_1010102";
            default -> String.format("0x%x", format);
        };
    }

    /** Bytes per row of the chroma planes of a YV12 buffer: half the stride, rounded up to 16. */
    public static int chromaStride(int stride) {
        return ((stride + 1) / 2 + 15) / 16 * 16;
    }

    /** Luma weights (Kr, Kb) for a stream's matrix value and picture height. */
    static double[] weights(int colorspace, int height) {
        if (colorspace == SPC_BT2020_NCL || colorspace == SPC_BT2020_CL) return new double[] {0.2627, 0.0593};
        if (colorspace == SPC_BT709 || (colorspace == SPC_UNSPECIFIED && height >= 720))
            return new double[] {0.2126, 0.0722};
        return new double[] {0.299, 0.114};
    }

    public static String matrixName(int colorspace, int height) {
        double kr = weights(colorspace, height)[0];
        return kr == 0.2627 ? "BT.2020" : kr == 0.2126 ? "BT.709" : "BT.601";
    }

    /** The picture as RGB; {@code colorspace} is the stream's matrix value (the description's "matrix"). */
    public BufferedImage image(int colorspace) {
        BufferedImage img = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        draw(pixels(img), colorspace);
        return img;
    }

    /**
     * The same conversion into {@code px}, packed 0xRRGGBB rows of {@link #width} pixels (at least width * height
     * of them): a screen that shows every picture converts into one image it keeps.
     */
    public void draw(int[] px, int colorspace) {
        draw(px, colorspace, 0, height);
    }

    /** The same for rows {@code y0} to {@code y1} (exclusive) only: bands of a picture may convert side by side. */
    public void draw(int[] px, int colorspace, int y0, int y1) {
        if (format == RGBX_8888) {
            for (int y = y0; y < y1; y++) {
                int at = y * stride * 4;
                for (int x = 0, o = y * width; x < width; x++, at += 4)
                    px[o + x] = (bytes[at] & 0xFF) << 16 | (bytes[at + 1] & 0xFF) << 8 | (bytes[at + 2] & 0xFF);
            }
            return;
        }
        if (format == RGBA_1010102) {
            // Drawn for an HDR screen: the code values as they are, their top 8 bits, as an SDR screen shows
            // such a picture untold (HdrDesktop tone-maps it for one).
            for (int y = 0; y < height; y++)
                for (int x = 0, o = y * width; x < width; x++) {
                    int[] c = rgb10(x, y);
                    px[o + x] = (c[0] >> 2) << 16 | (c[1] >> 2) << 8 | (c[2] >> 2);
                }
            return;
        }
        if (format != YV12) throw new IllegalStateException("posted buffer in format " + formatName());
        double[] k = weights(toneMapped ? SPC_BT709 : colorspace, height);
        double kr = k[0], kb = k[1], kg = 1 - kr - kb;
        int c = chromaStride(stride);
        int vStart = stride * height;
        int uStart = vStart + c * ((height + 1) / 2);
        for (int y = y0; y < y1; y++) {
            for (int x = 0; x < width; x++) {
                double l = ((bytes[y * stride + x] & 0xFF) - 16) / 219.0;
                int ci = (y / 2) * c + x / 2;
                double cb = ((bytes[uStart + ci] & 0xFF) - 128) / 224.0;
                double cr = ((bytes[vStart + ci] & 0xFF) - 128) / 224.0;
                double r = l + 2 * (1 - kr) * cr;
                double b = l + 2 * (1 - kb) * cb;
                double g = (l - kr * r - kb * b) / kg;
                px[y * width + x] = channel(r) << 16 | channel(g) << 8 | channel(b);
            }
        }
    }

    /** The pixels of an image made here (packed 0xRRGGBB or 0xAARRGGBB ints), row after row, to write in place. */
    public static int[] pixels(BufferedImage image) {
        int type = image.getType();
        if (type != BufferedImage.TYPE_INT_RGB && type != BufferedImage.TYPE_INT_ARGB)
            throw new IllegalArgumentException("image type " + type);
        return ((DataBufferInt) image.getRaster().getDataBuffer()).getData();
    }

    private static int channel(double v) {
        long n = Math.round(v * 255);
        return (int) Math.max(0, Math.min(255, n));
    }
}
