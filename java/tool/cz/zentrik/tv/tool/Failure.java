package cz.zentrik.tv.tool;

/** A failure the tool reports as one line on stderr and a non-zero exit, never as a stack trace. */
final class Failure extends Exception {
    private static final long serialVersionUID = 1L;
    final int exitCode;

    Failure(String message) {
        this(message, 1);
    }

    Failure(String message, int exitCode) {
        super(message, null, false, false);
        this.exitCode = exitCode;
    }
}
