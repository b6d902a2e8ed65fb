package cz.zentrik.tv.tool.common;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class JsonTest {
    private static byte[] bytes(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    @Test
    void prettyKeepsEveryStringByteAndTheStructure() throws Exception {
        // A title with an escaped quote and backslash, punctuation that looks like JSON, and bytes that are
        // not valid UTF-8: the printer may only add whitespace between tokens.
        byte[] doc = bytes("{\"t\":\"a \\\"q\\\" \\\\ {[,:]} \u00ff\u0080\",\"n\":[],\"o\":{},"
                + "\"s\":[{\"x\":-1.500000,\"y\":true},{\"x\":2,\"y\":null}]}");
        byte[] pretty = Json.pretty(doc);
        String text = new String(pretty, StandardCharsets.ISO_8859_1);
        assertEquals(String.join("\n",
                "{",
                "  \"t\": \"a \\\"q\\\" \\\\ {[,:]} \u00ff\u0080\",",
                "  \"n\": [],",
                "  \"o\": {},",
                "  \"s\": [",
                "    {",
                "      \"x\": -1.500000,",
                "      \"y\": true",
                "    },",
                "    {",
                "      \"x\": 2,",
                "      \"y\": null",
                "    }",
                "  ]",
                "}",
                ""), text);
        assertEquals(Json.parse(doc), Json.parse(pretty));
        // Removing the added whitespace outside strings gives the input back, byte for byte.
        ByteArrayOutputStream squeezed = new ByteArrayOutputStream();
        boolean inString = false;
        for (int i = 0; i < pretty.length; i++) {
            byte c = pretty[i];
            if (inString && c == '\\') {
                squeezed.write(c);
                squeezed.write(pretty[++i]);
                continue;
            }
            if (c == '"') inString = !inString;
            if (inString || (c != ' ' && c != '\n')) squeezed.write(c);
        }
        assertArrayEquals(doc, squeezed.toByteArray());
    }

    @Test
    void parsesValuesIntoJavaTypes() throws Exception {
        Object v = Json.parse(bytes(" {\"a\":[1,-2,3.25,1e3,9223372036854775808],\"b\":\"x\\u00e9\\n\",\"c\":false} "));
        Map<?, ?> m = (Map<?, ?>) v;
        assertEquals(List.of(1L, -2L, 3.25, 1000.0, 9.223372036854775808e18), m.get("a"));
        assertEquals("x\u00e9\n", m.get("b"));
        assertEquals(Boolean.FALSE, m.get("c"));
        assertEquals(List.of("a", "b", "c"), List.copyOf(m.keySet()));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "{", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "[1,]", "\"abc", "{\"a\":tru}", "{} x",
        "{\"a\":\"\\q\"}", "{\"a\":\"\u0001\"}", "-", "1.", "1e", "{1:2}", "\"\\u12\""})
    void rejectsMalformedInput(String text) {
        Json.SyntaxError e = assertThrows(Json.SyntaxError.class, () -> Json.parse(bytes(text)));
        assertTrue(e.offset >= 0 && e.offset <= text.length(), e.getMessage());
    }
}
