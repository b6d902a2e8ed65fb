package cz.zentrik.tv.host;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** What the engine wrote to the (stand-in) Android log. */
public final class HostLog {
    public static final int DEBUG = 3;
    public static final int INFO = 4;
    public static final int WARN = 5;

    static {
        System.loadLibrary("zntandroid");
    }

    private HostLog() {}

    public record Entry(int priority, String tag, String text) {
        @Override
        public String toString() {
            return priority + "/" + tag + ": " + text;
        }
    }

    /** Entries recorded since the last call, oldest first. */
    public static List<Entry> take() {
        byte[][] raw = nTake();
        List<Entry> out = new ArrayList<>();
        for (int i = 0; i + 2 < raw.length; i += 3) {
            out.add(new Entry(Integer.parseInt(new String(raw[i], StandardCharsets.US_ASCII)),
                    new String(raw[i + 1], StandardCharsets.UTF_8), new String(raw[i + 2], StandardCharsets.UTF_8)));
        }
        return out;
    }

    /** Also print every entry on stderr as it is logged. */
    public static void setEcho(boolean echo) {
        nSetEcho(echo);
    }

    private static native byte[][] nTake();

    private static native void nSetEcho(boolean echo);
}
