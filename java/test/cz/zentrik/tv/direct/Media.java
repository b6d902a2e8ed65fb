package cz.zentrik.tv.direct;

import cz.zentrik.tv.tool.HostSource;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** Test media made by scripts/make-media.sh, and small helpers around an open demuxer. */
final class Media {
    private Media() {}

    static Path path(String name) {
        Path p = Path.of(System.getProperty("znt.media", "build/media")).resolve(name);
        if (!Files.exists(p)) throw new IllegalStateException("test media missing: " + p);
        return p;
    }

    static HostSource source(String name) {
        return HostSource.of(path(name));
    }

    /** A demuxer over {@code source}, opened; the caller closes it. */
    static long open(HostSource source, String name) {
        long h = Demuxer.nCreate(source);
        if (h == 0) throw new IllegalStateException("nCreate failed");
        int r = Demuxer.nOpen(h, name);
        if (r != 0) {
            String error = Demuxer.nError(h);
            Demuxer.nClose(h);
            throw new IllegalStateException("nOpen " + name + ": " + r + " " + error);
        }
        return h;
    }

    static byte[] truncated(String name, int length) throws Exception {
        byte[] all = Files.readAllBytes(path(name));
        return Arrays.copyOf(all, Math.min(length, all.length));
    }
}
