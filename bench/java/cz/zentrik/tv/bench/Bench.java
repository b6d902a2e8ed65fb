package cz.zentrik.tv.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/** What the benchmarks share: medians, giving up, and the native baseline program they interleave with. */
final class Bench {
    private Bench() {}

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    }

    /**
     * One figure in the line every benchmark ends with, "NAME: ratio R (wall W, CPU C), target T: met" (or
     * "missed"), which {@code bench/all.sh} collects. The ratio judged is {@code judged}, one of the two; a figure
     * not measured is NaN and shows as "-". {@code atLeast}: the target is a floor (higher is better), else a
     * ceiling.
     */
    static String figure(String name, double judged, double wall, double cpu, boolean atLeast, double target) {
        boolean met = atLeast ? judged >= target : judged <= target;
        return String.format(Locale.ROOT, "%s: ratio %.3f (wall %s, CPU %s), target %s %.2f: %s", name, judged,
                ratioText(wall), ratioText(cpu), atLeast ? ">=" : "<=", target, met ? "met" : "missed");
    }

    private static String ratioText(double r) {
        return Double.isNaN(r) ? "-" : String.format(Locale.ROOT, "%.3f", r);
    }

    static void fail(String who, String why) {
        System.err.println(who + ": " + why);
        System.exit(1);
    }

    /**
     * A native baseline started with {@code --serve}: each request line runs one timed pass there, answered by
     * one line of figures separated by spaces, or "error".
     */
    static final class Server {
        private final String program;
        private final Process process;
        private final BufferedReader answers;
        private final Writer requests;

        Server(String program, String... args) throws IOException {
            List<String> command = new ArrayList<>(List.of(program, "--serve"));
            command.addAll(List.of(args));
            this.program = program;
            process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            answers = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII));
            requests = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.US_ASCII);
        }

        /** The figures of one pass of this kind; a failed pass ends the benchmark. */
        String[] pass(String kind) throws IOException {
            requests.write(kind + "\n");
            requests.flush();
            String line = answers.readLine();
            if (line == null || line.equals("error")) fail(program, "failed on a " + kind + " pass");
            return line.trim().split(" ");
        }

        void close() throws IOException, InterruptedException {
            requests.close();
            process.waitFor();
        }
    }
}
