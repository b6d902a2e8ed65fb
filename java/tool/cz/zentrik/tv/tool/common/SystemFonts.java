package cz.zentrik.tv.tool.common;

import cz.zentrik.tv.direct.Subtitles;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * {@code --system-fonts DIR}: the renderer draws what its own fonts lack with the fonts of DIR (on a device,
 * its font folder), found by fontconfig, whose scan of DIR is kept in the tool's cache folder
 * ({@code $XDG_CACHE_HOME/zntplay}, else {@code ~/.cache/zntplay}), as an app keeps it in its cache directory.
 */
public final class SystemFonts {
    private SystemFonts() {}

    public static Path cacheFolder() {
        String xdg = System.getenv("XDG_CACHE_HOME");
        Path base = xdg != null && xdg.startsWith("/") ? Path.of(xdg) : Path.of(System.getProperty("user.home"), ".cache");
        return base.resolve("zntplay");
    }

    /** Names {@code folder} to the renderer {@code subs}; a folder the engine refuses is a usage error. */
    public static void use(long subs, Path folder) throws Failure {
        Path cache = cacheFolder();
        try {
            Files.createDirectories(cache);
        } catch (IOException e) {
            throw new Failure(cache + ": cannot make the font cache folder (" + e.getMessage() + ")");
        }
        int faces = Subtitles.nSystemFonts(subs, folder.toAbsolutePath().toString(), cache.toString());
        if (faces < 0) throw new Failure("--system-fonts " + folder + ": refused by the engine (see --log)", 2);
        if (faces == 0) System.err.println("zntplay: --system-fonts " + folder + ": no usable font there (see --log)");
    }
}
