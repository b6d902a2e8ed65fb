package cz.zentrik.tv.tool.chart;

import java.awt.Transparency;
import java.awt.color.ColorSpace;
import java.awt.image.BufferedImage;
import java.awt.image.ComponentColorModel;
import java.awt.image.DataBuffer;
import java.awt.image.DataBufferUShort;
import java.awt.image.WritableRaster;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.zip.CRC32;
import javax.imageio.ImageIO;

/**
 * Pictures the engine drew for an HDR screen as 16-bit PNGs that say what they are: a {@code cICP} chunk (ITU-T
 * H.273 code points: BT.2020 primaries, PQ or HLG transfer, RGB, full range), which HDR-capable viewers (browsers
 * among them) use to show the picture as HDR. The JDK's ImageIO writes the 16-bit PNG; the chunk is put in
 * after its header chunk, ahead of the pixel data, as the PNG format asks.
 */
public final class HdrPng {
    /** H.273 code points. */
    public static final int PRIMARIES_BT2020 = 9, TRANSFER_PQ = 16, TRANSFER_HLG = 18;

    public static final int DATASPACE_BT2020_PQ = 163971072, DATASPACE_BT2020_HLG = 168165376;

    private HdrPng() {}

    /** The H.273 transfer of a buffer's dataspace, or -1 for one that is not HDR. */
    public static int transfer(int dataspace) {
        return switch (dataspace) {
            case DATASPACE_BT2020_PQ -> TRANSFER_PQ;
            case DATASPACE_BT2020_HLG -> TRANSFER_HLG;
            default -> -1;
        };
    }

    public static String transferName(int transfer) {
        return transfer == TRANSFER_PQ ? "PQ" : transfer == TRANSFER_HLG ? "HLG" : "SDR";
    }

    /** A 16-bit RGB image of {@code width} by {@code height}, its samples in {@link #samples}. */
    public static BufferedImage image(int width, int height) {
        ComponentColorModel cm = new ComponentColorModel(ColorSpace.getInstance(ColorSpace.CS_sRGB), false, false,
                Transparency.OPAQUE, DataBuffer.TYPE_USHORT);
        WritableRaster r = cm.createCompatibleWritableRaster(width, height);
        return new BufferedImage(cm, r, false, null);
    }

    /** The samples of an image made by {@link #image}: red, green, blue per pixel, row after row. */
    public static short[] samples(BufferedImage image) {
        return ((DataBufferUShort) image.getRaster().getDataBuffer()).getData();
    }

    /** A 10-bit code value widened to 16 bits, its top bits repeated below (so 1023 is 65535). */
    static short widen(int v10) {
        return (short) (v10 << 6 | v10 >> 4);
    }

    /** An HDR-screen buffer as a 16-bit image: the 10-bit values as they are, widened. */
    public static BufferedImage image(Posted p) {
        if (p.format != Posted.RGBA_1010102) throw new IllegalStateException("posted buffer in format " + p.formatName());
        BufferedImage img = image(p.width, p.height);
        short[] s = samples(img);
        for (int y = 0, o = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                int[] c = p.rgb10(x, y);
                s[o++] = widen(c[0]);
                s[o++] = widen(c[1]);
                s[o++] = widen(c[2]);
            }
        return img;
    }

    /** The PNG bytes of a 16-bit image with a cICP chunk for {@code transfer}. */
    public static byte[] encode(BufferedImage image, int transfer) throws IOException {
        ByteArrayOutputStream plain = new ByteArrayOutputStream();
        if (!ImageIO.write(image, "png", plain)) throw new IOException("no PNG writer");
        return withCicp(plain.toByteArray(), transfer);
    }

    /** PNG bytes with a cICP chunk put in right after the IHDR chunk. */
    static byte[] withCicp(byte[] png, int transfer) {
        // Signature (8 bytes), then IHDR: length (4), type (4), 13 bytes of data, CRC (4).
        int at = 8 + 4 + 4 + 13 + 4;
        if (png.length < at || !new String(png, 12, 4, StandardCharsets.US_ASCII).equals("IHDR"))
            throw new IllegalArgumentException("not a PNG");
        byte[] data = {(byte) PRIMARIES_BT2020, (byte) transfer, 0, 1};
        ByteBuffer chunk = ByteBuffer.allocate(4 + 4 + data.length + 4);
        chunk.putInt(data.length).put("cICP".getBytes(StandardCharsets.US_ASCII)).put(data);
        CRC32 crc = new CRC32();
        crc.update(chunk.array(), 4, 4 + data.length);
        chunk.putInt((int) crc.getValue());
        byte[] out = new byte[png.length + chunk.capacity()];
        System.arraycopy(png, 0, out, 0, at);
        System.arraycopy(chunk.array(), 0, out, at, chunk.capacity());
        System.arraycopy(png, at, out, at + chunk.capacity(), png.length - at);
        return out;
    }

    /**
     * An SDR pixel (8-bit BT.709 RGB, as a BT.1886 display shows it) as 16-bit BT.2020 code values of
     * {@code transfer}, for an SDR picture among HDR ones on one sheet: SDR white at 203 cd/m² (ITU-R BT.2408),
     * for HLG through the inverse of its system gamma on a 1000 cd/m² display.
     */
    public static short[] fromSdr(int rgb, int transfer) {
        double[] lin = new double[3];
        for (int i = 0; i < 3; i++) lin[i] = Math.pow(((rgb >> (16 - 8 * i)) & 0xFF) / 255.0, 2.4);
        // BT.709 to BT.2020 primaries (ITU-R BT.2087), in linear light.
        double r = 0.6274 * lin[0] + 0.3293 * lin[1] + 0.0433 * lin[2];
        double g = 0.0691 * lin[0] + 0.9195 * lin[1] + 0.0114 * lin[2];
        double b = 0.0164 * lin[0] + 0.0880 * lin[1] + 0.8956 * lin[2];
        short[] out = new short[3];
        double[] c = {r, g, b};
        for (int i = 0; i < 3; i++) {
            double nits = 203 * c[i];
            double v = transfer == TRANSFER_HLG ? hlg(Math.pow(nits / 1000, 1 / 1.2)) : pq(nits / 10000);
            out[i] = (short) Math.round(Math.max(0, Math.min(1, v)) * 65535);
        }
        return out;
    }

    /** SMPTE ST 2084's inverse EOTF of a linear value, 1 being 10000 cd/m². */
    static double pq(double y) {
        double m1 = 2610 / 16384.0, m2 = 2523 / 4096.0 * 128, c1 = 3424 / 4096.0, c2 = 2413 / 4096.0 * 32,
                c3 = 2392 / 4096.0 * 32;
        double p = Math.pow(Math.max(0, y), m1);
        return Math.pow((c1 + c2 * p) / (1 + c3 * p), m2);
    }

    /** ARIB STD-B67's OETF of a linear scene value (1 is nominal peak). */
    static double hlg(double e) {
        double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * Math.log(4 * a);
        return e <= 1 / 12.0 ? Math.sqrt(3 * e) : a * Math.log(12 * e - b) + c;
    }
}
