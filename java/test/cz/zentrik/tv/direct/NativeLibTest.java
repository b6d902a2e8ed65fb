package cz.zentrik.tv.direct;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class NativeLibTest {
    @ParameterizedTest
    @ValueSource(ints = {1, 4096, 65537})
    void allocatesZeroFilledDirectBuffersOfTheAskedCapacity(int size) {
        ByteBuffer b = NativeLib.nAlloc(size);
        assertNotNull(b);
        assertTrue(b.isDirect());
        assertEquals(size, b.capacity());
        for (int i = 0; i < size; i++) assertEquals(0, b.get(i), "byte " + i);
        b.put(size - 1, (byte) 7);
        assertEquals(7, b.get(size - 1));
        assertEquals(0, NativeLib.nFree(b));
    }

    @ParameterizedTest
    @ValueSource(ints = {0, -1, Integer.MIN_VALUE})
    void refusesSizesBelowOne(int size) {
        assertNull(NativeLib.nAlloc(size));
    }

    @Test
    void freeOfABufferWithoutAnAddressFails() {
        assertEquals(-1, NativeLib.nFree(ByteBuffer.allocate(16)));
        assertEquals(-1, NativeLib.nFree(null));
    }
}
