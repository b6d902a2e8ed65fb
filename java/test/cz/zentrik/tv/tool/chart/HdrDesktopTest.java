package cz.zentrik.tv.tool.chart;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/**
 * The window's view of an HDR-screen picture: the transfers against their published anchor points, and the
 * tone curve's ends and order.
 */
class HdrDesktopTest {
    @Test
    void transfersMeetTheirAnchors() {
        // ST 2084: code 1023 is 10000 cd/m², 0.5081 about 100, 0.5806 about 203 (BT.2408's reference white).
        assertEquals(1.0, HdrDesktop.pq(1.0), 1e-9);
        assertEquals(100 / 10000.0, HdrDesktop.pq(0.5081), 2e-4);
        assertEquals(203 / 10000.0, HdrDesktop.pq(0.5806), 4e-4);
        // BT.2100 HLG: 0.5 is 1/12 of the scene light, 1.0 all of it.
        assertEquals(1 / 12.0, HdrDesktop.hlg(0.5), 1e-9);
        assertEquals(1.0, HdrDesktop.hlg(1.0), 1e-6);
    }

    @Test
    void toneCurve() {
        for (boolean hlg : new boolean[] {false, true}) {
            double peak = hlg ? 1000 / 203.0 : 10000 / 203.0;
            assertEquals(0, HdrDesktop.pixel(0, 0, 0, hlg, peak), "black");
            assertEquals(0xffffff, HdrDesktop.pixel(1023, 1023, 1023, hlg, peak), "the peak is white");
            // Grey stays grey and brightens with the code value.
            int last = -1;
            for (int v = 0; v <= 1023; v += 31) {
                int p = HdrDesktop.pixel(v, v, v, hlg, peak);
                int r = p >> 16 & 255;
                assertEquals(r, p >> 8 & 255);
                assertEquals(r, p & 255);
                assertTrue(r >= last, "v " + v);
                last = r;
            }
        }
        // PQ reference white (code 592) near 0.8 of white after the roll-off: sRGB about 231.
        int white = HdrDesktop.pixel(592, 592, 592, false, 1000 / 203.0) & 255;
        assertTrue(white > 215 && white < 245, String.valueOf(white));
        // A BT.2020 green beyond BT.709 comes out as BT.709 green, clipped.
        int green = HdrDesktop.pixel(0, 592, 0, false, 1000 / 203.0);
        assertEquals(0, green >> 16 & 255);
        assertEquals(0, green & 255);
        assertTrue((green >> 8 & 255) > 150);
    }
}
