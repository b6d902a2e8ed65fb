package cz.zentrik.tv.tool.common;

import cz.zentrik.tv.direct.Demuxer;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;

/** A file opened through the engine: its source and its demuxer handle, closed together. */
public final class Opened implements AutoCloseable {
    public final Path file;
    final FileSource source;
    public final long handle;

    private Opened(Path file, FileSource source, long handle) {
        this.file = file;
        this.source = source;
        this.handle = handle;
    }

    /** Opens {@code file}; any failure becomes a {@link Failure} with the engine's own error text. */
    public static Opened open(Path file) throws Failure {
        if (Files.isDirectory(file)) throw new Failure(file + ": is a directory");
        FileSource source;
        try {
            source = new FileSource(file);
        } catch (NoSuchFileException e) {
            throw new Failure(file + ": no such file");
        } catch (IOException | SecurityException e) {
            throw new Failure(file + ": " + e.getMessage());
        }
        long h = Demuxer.nCreate(source);
        if (h == 0) {
            closeQuietly(source);
            throw new Failure(file + ": the engine could not make a demuxer (out of memory)");
        }
        int r = Demuxer.nOpen(h, file.toString());
        if (r != 0) {
            String error = Demuxer.nError(h);
            IOException io = source.lastError();
            Demuxer.nClose(h);
            closeQuietly(source);
            String text = error == null || error.isEmpty() ? "open failed (" + r + ")" : error;
            throw new Failure(file + ": " + text + (io != null ? " (" + io.getMessage() + ")" : ""));
        }
        return new Opened(file, source, h);
    }

    /** The engine's last error text, with the file's own I/O error when there was one. */
    public String error() {
        String text = Demuxer.nError(handle);
        IOException io = source.lastError();
        return (text == null || text.isEmpty() ? "unknown error" : text) + (io != null ? " (" + io.getMessage() + ")" : "");
    }

    public byte[] describeRaw() throws Failure {
        byte[] raw = Demuxer.nDescribe(handle);
        if (raw == null) throw new Failure(file + ": the engine returned no description");
        return raw;
    }

    /** The description parsed; its {@code streams} list is what {@link #streams} returns. */
    public Map<String, Object> describe() throws Failure {
        byte[] raw = describeRaw();
        try {
            if (Json.parse(raw) instanceof Map<?, ?> m) {
                @SuppressWarnings("unchecked")
                Map<String, Object> doc = (Map<String, Object>) m;
                return doc;
            }
            throw new Failure(file + ": the description is not a JSON object");
        } catch (Json.SyntaxError e) {
            throw new Failure(file + ": the description is not valid JSON: " + e.getMessage());
        }
    }

    @SuppressWarnings("unchecked")
    public static List<Map<String, Object>> streams(Map<String, Object> doc) {
        return doc.get("streams") instanceof List<?> l ? (List<Map<String, Object>>) l : List.of();
    }

    @Override
    public void close() {
        Demuxer.nClose(handle);
        closeQuietly(source);
    }

    private static void closeQuietly(FileSource source) {
        try {
            source.close();
        } catch (IOException ignored) {
            // Read-only file: nothing was written that could be lost.
        }
    }
}
