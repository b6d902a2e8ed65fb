package cz.zentrik.tv.tool.chart;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

class HdrPngTest {
    @Test
    void sdrOnAnHdrSheetSitsAtReferenceWhite() {
        // ITU-R BT.2408: SDR white at 203 cd/m² is PQ code 0.58 (58%) and HLG code 0.75; black is 0 in both.
        short[] pq = HdrPng.fromSdr(0xFFFFFF, HdrPng.TRANSFER_PQ), hlg = HdrPng.fromSdr(0xFFFFFF, HdrPng.TRANSFER_HLG);
        for (int i = 0; i < 3; i++) {
            assertEquals(0.58, (pq[i] & 0xFFFF) / 65535.0, 0.005);
            assertEquals(0.75, (hlg[i] & 0xFFFF) / 65535.0, 0.005);
            assertEquals(0, HdrPng.fromSdr(0, HdrPng.TRANSFER_PQ)[i]);
        }
        // Pure BT.709 red is inside BT.2020: some green and blue light in BT.2020's primaries.
        short[] red = HdrPng.fromSdr(0xFF0000, HdrPng.TRANSFER_PQ);
        assertEquals(true, (red[0] & 0xFFFF) > (red[1] & 0xFFFF) && (red[1] & 0xFFFF) > 0, "red " + (red[0] & 0xFFFF));
    }

    @Test
    void tenBitValuesWidenToTheWhole16BitRange() {
        assertEquals(0, HdrPng.widen(0));
        assertEquals(65535, HdrPng.widen(1023) & 0xFFFF);
        assertEquals(512 << 6 | 512 >> 4, HdrPng.widen(512) & 0xFFFF);
    }
}
