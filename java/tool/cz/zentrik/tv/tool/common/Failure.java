package cz.zentrik.tv.tool.common;

/** A failure the tool reports as one line on stderr and a non-zero exit, never as a stack trace. */
public final class Failure extends Exception {
    private static final long serialVersionUID = 1L;
    public final int exitCode;

    public Failure(String message) {
        this(message, 1);
    }

    public Failure(String message, int exitCode) {
        super(message, null, false, false);
        this.exitCode = exitCode;
    }
}
