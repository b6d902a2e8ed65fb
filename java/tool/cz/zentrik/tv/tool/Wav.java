package cz.zentrik.tv.tool;

import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;

/** WAV files through javax.sound's own writer. */
final class Wav {
    private Wav() {}

    /** Wraps a file of interleaved signed 16-bit little-endian PCM as a WAV file. */
    static void write(Path pcm, int rate, int channels, Path wav) throws IOException {
        AudioFormat format = new AudioFormat(rate, 16, channels, true, false);
        long frames = Files.size(pcm) / format.getFrameSize();
        try (InputStream raw = new BufferedInputStream(Files.newInputStream(pcm), 1 << 16);
                AudioInputStream in = new AudioInputStream(raw, format, frames)) {
            AudioSystem.write(in, AudioFileFormat.Type.WAVE, wav.toFile());
        }
    }
}
