package cz.zentrik.tv.tool.common;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Just enough JSON for the stream description: a strict parser into maps, lists, strings, numbers and
 * booleans, and a pretty-printer that only re-indents, so every byte of every string (container metadata
 * need not be valid UTF-8) reaches the output unchanged.
 */
public final class Json {
    private Json() {}

    /** Malformed input, with the byte offset where parsing stopped. */
    public static final class SyntaxError extends Exception {
        private static final long serialVersionUID = 1L;
        public final int offset;

        SyntaxError(String message, int offset) {
            super(message + " at byte " + offset);
            this.offset = offset;
        }
    }

    /**
     * Parses one JSON value that spans the whole input. Objects become insertion-ordered maps, arrays lists,
     * integers Long (Double when out of range), other numbers Double; strings are decoded as UTF-8.
     */
    public static Object parse(byte[] text) throws SyntaxError {
        Parser p = new Parser(text);
        p.skipSpace();
        Object v = p.value();
        p.skipSpace();
        if (p.at < text.length) throw new SyntaxError("trailing bytes", p.at);
        return v;
    }

    /**
     * The same document with two-space indentation, a space after each colon, and each member and element
     * on its own line; empty objects and arrays stay as {@code {}} and {@code []}. The input must be valid
     * (see {@link #parse}); strings are copied byte for byte.
     */
    public static byte[] pretty(byte[] text) {
        ByteArrayOutputStream out = new ByteArrayOutputStream(text.length * 2);
        int depth = 0;
        int i = 0;
        while (i < text.length) {
            byte c = text[i];
            switch (c) {
                case '"' -> {
                    int end = stringEnd(text, i);
                    out.write(text, i, end - i);
                    i = end;
                    continue;
                }
                case '{', '[' -> {
                    int next = skipSpace(text, i + 1);
                    if (next < text.length && text[next] == (c == '{' ? '}' : ']')) {
                        out.write(c);
                        out.write(text[next]);
                        i = next + 1;
                        continue;
                    }
                    out.write(c);
                    newline(out, ++depth);
                }
                case '}', ']' -> {
                    newline(out, --depth);
                    out.write(c);
                }
                case ',' -> {
                    out.write(c);
                    newline(out, depth);
                }
                case ':' -> {
                    out.write(c);
                    out.write(' ');
                }
                case ' ', '\t', '\n', '\r' -> {}
                default -> out.write(c);
            }
            i++;
        }
        out.write('\n');
        return out.toByteArray();
    }

    private static void newline(ByteArrayOutputStream out, int depth) {
        out.write('\n');
        for (int k = 0; k < depth; k++) {
            out.write(' ');
            out.write(' ');
        }
    }

    private static int skipSpace(byte[] text, int i) {
        while (i < text.length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
        return i;
    }

    /** Index just past the closing quote of the string that opens at {@code start}. */
    private static int stringEnd(byte[] text, int start) {
        int i = start + 1;
        while (i < text.length && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        return Math.min(i + 1, text.length);
    }

    private static final class Parser {
        final byte[] s;
        int at;

        Parser(byte[] s) {
            this.s = s;
        }

        void skipSpace() {
            at = Json.skipSpace(s, at);
        }

        SyntaxError error(String what) {
            return new SyntaxError(what, at);
        }

        Object value() throws SyntaxError {
            if (at >= s.length) throw error("unexpected end");
            switch (s[at]) {
                case '{':
                    return object();
                case '[':
                    return array();
                case '"':
                    return string();
                case 't':
                    word("true");
                    return Boolean.TRUE;
                case 'f':
                    word("false");
                    return Boolean.FALSE;
                case 'n':
                    word("null");
                    return null;
                default:
                    return number();
            }
        }

        void word(String w) throws SyntaxError {
            for (int k = 0; k < w.length(); k++, at++)
                if (at >= s.length || s[at] != w.charAt(k)) throw error("expected " + w);
        }

        void expect(char c) throws SyntaxError {
            skipSpace();
            if (at >= s.length || s[at] != c) throw error("expected '" + c + "'");
            at++;
        }

        Map<String, Object> object() throws SyntaxError {
            Map<String, Object> m = new LinkedHashMap<>();
            at++;
            skipSpace();
            if (at < s.length && s[at] == '}') {
                at++;
                return m;
            }
            for (;;) {
                skipSpace();
                if (at >= s.length || s[at] != '"') throw error("expected a key");
                String key = string();
                expect(':');
                skipSpace();
                m.put(key, value());
                skipSpace();
                if (at < s.length && s[at] == ',') {
                    at++;
                    continue;
                }
                expect('}');
                return m;
            }
        }

        List<Object> array() throws SyntaxError {
            List<Object> l = new ArrayList<>();
            at++;
            skipSpace();
            if (at < s.length && s[at] == ']') {
                at++;
                return l;
            }
            for (;;) {
                skipSpace();
                l.add(value());
                skipSpace();
                if (at < s.length && s[at] == ',') {
                    at++;
                    continue;
                }
                expect(']');
                return l;
            }
        }

        String string() throws SyntaxError {
            ByteArrayOutputStream b = new ByteArrayOutputStream();
            at++;
            for (;;) {
                if (at >= s.length) throw error("unterminated string");
                byte c = s[at++];
                if (c == '"') return b.toString(StandardCharsets.UTF_8);
                if ((c & 0xff) < 0x20) throw new SyntaxError("control byte in string", at - 1);
                if (c != '\\') {
                    b.write(c);
                    continue;
                }
                if (at >= s.length) throw error("unterminated string");
                byte e = s[at++];
                switch (e) {
                    case '"', '\\', '/' -> b.write(e);
                    case 'b' -> b.write('\b');
                    case 'f' -> b.write('\f');
                    case 'n' -> b.write('\n');
                    case 'r' -> b.write('\r');
                    case 't' -> b.write('\t');
                    case 'u' -> {
                        if (at + 4 > s.length) throw error("short \\u escape");
                        int code;
                        try {
                            code = Integer.parseInt(new String(s, at, 4, StandardCharsets.US_ASCII), 16);
                        } catch (NumberFormatException x) {
                            throw error("bad \\u escape");
                        }
                        at += 4;
                        byte[] utf8 = String.valueOf((char) code).getBytes(StandardCharsets.UTF_8);
                        b.write(utf8, 0, utf8.length);
                    }
                    default -> throw new SyntaxError("bad escape", at - 1);
                }
            }
        }

        Object number() throws SyntaxError {
            int start = at;
            if (at < s.length && s[at] == '-') at++;
            int digits = at;
            while (at < s.length && s[at] >= '0' && s[at] <= '9') at++;
            if (at == digits) throw new SyntaxError("expected a value", start);
            boolean integral = true;
            if (at < s.length && s[at] == '.') {
                integral = false;
                at++;
                int frac = at;
                while (at < s.length && s[at] >= '0' && s[at] <= '9') at++;
                if (at == frac) throw error("expected a digit");
            }
            if (at < s.length && (s[at] == 'e' || s[at] == 'E')) {
                integral = false;
                at++;
                if (at < s.length && (s[at] == '+' || s[at] == '-')) at++;
                int exp = at;
                while (at < s.length && s[at] >= '0' && s[at] <= '9') at++;
                if (at == exp) throw error("expected a digit");
            }
            String t = new String(s, start, at - start, StandardCharsets.US_ASCII);
            if (integral) {
                try {
                    return Long.parseLong(t);
                } catch (NumberFormatException tooLarge) {
                    // fall through to a double
                }
            }
            return Double.parseDouble(t);
        }
    }
}
