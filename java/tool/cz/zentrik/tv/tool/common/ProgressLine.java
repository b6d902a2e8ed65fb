package cz.zentrik.tv.tool.common;

import java.io.PrintStream;

/**
 * The one progress line a command keeps on stderr while it runs: overwritten in place on a terminal, else one
 * a line. When to show a line and what it says is the command's.
 */
public final class ProgressLine {
    private final PrintStream err;
    private final boolean terminal = System.console() != null;
    private boolean shown;

    public ProgressLine(PrintStream err) {
        this.err = err;
    }

    public void show(CharSequence line) {
        if (terminal) err.print("\r" + line + "\u001b[K");
        else err.println(line);
        err.flush();
        shown = true;
    }

    /** Clears the line on a terminal, so what follows starts on a clean one. */
    public void done() {
        if (shown && terminal) {
            err.print("\r\u001b[K");
            err.flush();
        }
    }
}
