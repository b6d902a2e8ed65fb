package cz.zentrik.tv.tool.play;

import cz.zentrik.tv.tool.command.Audio;
import cz.zentrik.tv.tool.common.Failure;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.file.Path;

/** The WAV sink of {@code play}: the played sound, in the format of its first PCM. Written by the audio thread. */
final class PlayWav {
    final Path path;
    private Audio.Wav wav;

    PlayWav(Path path) {
        this.path = path;
    }

    /** PCM bytes [offset, offset + count) of buffer; PCM in another format than the first is left out. */
    void write(ByteBuffer buffer, int offset, int count, int rate, int channels, PlayStats stats) {
        try {
            if (wav == null) {
                wav = new Audio.Wav(path, rate, channels, false);
                stats.rate = rate;
                stats.channels = channels;
            }
            if (rate != wav.rate || channels != wav.channels) {
                stats.otherFormat++;
                return;
            }
            wav.add(buffer.duplicate().position(offset).slice(), count);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        stats.samples += count / (2 * channels);
    }

    void finish() throws Failure {
        if (wav == null) return;
        try {
            wav.finish();
        } catch (IOException e) {
            wav.discard();
            throw new Failure(path + ": " + e.getMessage());
        }
    }
}
