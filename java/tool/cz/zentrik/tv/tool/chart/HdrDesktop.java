package cz.zentrik.tv.tool.chart;

/**
 * A picture the engine drew for an HDR screen (10-bit full-range BT.2020 RGB words with the PQ or HLG transfer,
 * red in the low bits), tone-mapped for the desktop's SDR screen so a person can look at it: the transfer undone
 * into light (HLG with its system gamma for a 1000 cd/m² screen), the light above 0.6 of HDR reference white
 * (203 cd/m²) rolled off towards the picture's peak with an extended Reinhard curve on luminance, BT.2020 converted to
 * BT.709 primaries, clipped, and the sRGB curve applied. Only a view: the engine's own SDR output is what
 * {@code --display sdr} posts.
 */
public final class HdrDesktop {
    static final double REFERENCE_WHITE = 203, HLG_PEAK = 1000, PQ_PEAK = 10000;
    /** Light below this (in units of reference white) is shown as it is. */
    static final double KNEE = 0.6;
    /** Light of each 10-bit code value, in units of reference white, per transfer. */
    private static final double[] PQ = new double[1024], HLG = new double[1024];
    /** sRGB code values of linear light in [0, 1], in 4096 steps. */
    private static final int[] SRGB = new int[4097];
    /** BT.2020 to BT.709 primaries (linear light), rows R, G, B. */
    private static final double[] M = {
        1.660491, -0.587641, -0.072850,
        -0.124550, 1.132900, -0.008350,
        -0.018151, -0.100579, 1.118730,
    };

    static {
        for (int v = 0; v < 1024; v++) {
            double e = v / 1023.0;
            PQ[v] = pq(e) * PQ_PEAK / REFERENCE_WHITE;
            HLG[v] = hlg(e);
        }
        for (int i = 0; i <= 4096; i++) {
            double l = i / 4096.0;
            double s = l <= 0.0031308 ? 12.92 * l : 1.055 * Math.pow(l, 1 / 2.4) - 0.055;
            SRGB[i] = (int) Math.round(Math.max(0, Math.min(1, s)) * 255);
        }
    }

    private HdrDesktop() {}

    /** SMPTE ST 2084's EOTF: the light of a PQ signal value, as a fraction of 10000 cd/m². */
    static double pq(double e) {
        double m1 = 2610 / 16384.0, m2 = 2523 / 4096.0 * 128, c1 = 3424 / 4096.0, c2 = 2413 / 4096.0 * 32,
                c3 = 2392 / 4096.0 * 32;
        double p = Math.pow(e, 1 / m2);
        return Math.pow(Math.max(p - c1, 0) / (c2 - c3 * p), 1 / m1);
    }

    /** BT.2100's inverse HLG OETF: scene light in [0, 1] of a signal value. */
    static double hlg(double e) {
        double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * Math.log(4 * a);
        return e <= 0.5 ? e * e / 3 : (Math.exp((e - c) / a) + b) / 12;
    }

    /**
     * Draws the buffer into {@code px} (packed 0xRRGGBB rows of the picture's width); {@code hlg} when the buffer
     * went out with the HLG dataspace, else PQ.
     */
    public static void draw(Posted p, boolean hlg, int[] px) {
        draw(p, hlg, peak(p, hlg), px, 0, p.height);
    }

    /** The light the roll-off takes to white: the buffer's brightest for PQ, the screen's peak for HLG. */
    public static double peak(Posted p, boolean hlg) {
        return hlg ? HLG_PEAK / REFERENCE_WHITE : peakOf(p);
    }

    /** The same for rows {@code y0} to {@code y1} (exclusive), with the picture's {@link #peak}. */
    public static void draw(Posted p, boolean hlg, double peak, int[] px, int y0, int y1) {
        byte[] b = p.bytes;
        for (int y = y0; y < y1; y++) {
            for (int x = 0; x < p.width; x++) {
                int at = (y * p.stride + x) * 4;
                int word = (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8 | (b[at + 2] & 0xFF) << 16 | (b[at + 3] & 0xFF) << 24;
                px[y * p.width + x] = pixel(word & 0x3FF, word >>> 10 & 0x3FF, word >>> 20 & 0x3FF, hlg, peak);
            }
        }
    }

    /** The brightest light in a PQ buffer, in units of reference white (at least reference white). */
    private static double peakOf(Posted p) {
        int top = 0;
        byte[] b = p.bytes;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                int at = (y * p.stride + x) * 4;
                int word = (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8 | (b[at + 2] & 0xFF) << 16 | (b[at + 3] & 0xFF) << 24;
                top = Math.max(top, Math.max(word & 0x3FF, Math.max(word >>> 10 & 0x3FF, word >>> 20 & 0x3FF)));
            }
        return Math.max(1, PQ[top]);
    }

    /** One pixel's 10-bit code values to an sRGB pixel; {@code peak} in units of reference white. */
    static int pixel(int r10, int g10, int b10, boolean hlg, double peak) {
        double r, g, b;
        if (hlg) {
            // Scene light to display light on a 1000 cd/m² screen: the OOTF, system gamma 1.2 on luminance.
            r = HLG[r10];
            g = HLG[g10];
            b = HLG[b10];
            double ys = 0.2627 * r + 0.6780 * g + 0.0593 * b;
            double k = ys > 0 ? Math.pow(ys, 0.2) * HLG_PEAK / REFERENCE_WHITE : 0;
            r *= k;
            g *= k;
            b *= k;
        } else {
            r = PQ[r10];
            g = PQ[g10];
            b = PQ[b10];
        }
        double l = 0.2627 * r + 0.6780 * g + 0.0593 * b;
        if (l > KNEE) {
            // Linear up to the knee; above it extended Reinhard, which takes the peak to 1 (reference white
            // comes to 0.8 of the screen's white).
            double x = (l - KNEE) / (1 - KNEE), top = Math.max(x, (peak - KNEE) / (1 - KNEE));
            double mapped = KNEE + (1 - KNEE) * x * (1 + x / (top * top)) / (1 + x);
            double s = mapped / l;
            r *= s;
            g *= s;
            b *= s;
        }
        double r7 = M[0] * r + M[1] * g + M[2] * b, g7 = M[3] * r + M[4] * g + M[5] * b, b7 = M[6] * r + M[7] * g + M[8] * b;
        return srgb(r7) << 16 | srgb(g7) << 8 | srgb(b7);
    }

    private static int srgb(double l) {
        return SRGB[(int) Math.round(Math.max(0, Math.min(1, l)) * 4096)];
    }
}
