package cz.zentrik.tv.tool.common;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The part of option parsing every command shares: words and options in any order, {@code --name=value}
 * or {@code --name value}, {@code --} ending the options, {@code -h}/{@code --help} ending the scan, and
 * the usage errors (exit status 2, the usage text below the reason) for an unknown option or a missing value.
 */
public final class CommandLine {
    private final String[] argv;
    private final String usage;
    private int at;
    private boolean options = true;
    private String option, inline;
    /** The words that are not options, in order. */
    public final List<String> words = new ArrayList<>();
    /** Set when help was asked for; the scan stops there, whatever follows. */
    public boolean help;

    public CommandLine(String[] argv, String usage) {
        this.argv = argv;
        this.usage = usage;
    }

    /** The next option's name (without any {@code =value}), or null once the line is through or help was asked. */
    public String next() {
        while (at < argv.length) {
            String s = argv[at++];
            if (!options || !s.startsWith("-") || s.equals("-")) {
                words.add(s);
                continue;
            }
            inline = null;
            int eq = s.indexOf('=');
            if (s.startsWith("--") && eq > 0) {
                inline = s.substring(eq + 1);
                s = s.substring(0, eq);
            }
            if (s.equals("--")) {
                options = false;
                continue;
            }
            if (s.equals("-h") || s.equals("--help")) {
                help = true;
                return null;
            }
            option = s;
            return s;
        }
        return null;
    }

    /** The current option's value: after its {@code =}, else the next word. */
    public String value() throws Failure {
        if (inline != null) return inline;
        if (at >= argv.length) throw usage(option + " wants a value");
        return argv[at++];
    }

    /**
     * The current option's value when it is given: after its {@code =}, or the next word when {@code fits}
     * says it is one; null otherwise (the next word stays a word).
     */
    public String optionalValue(java.util.function.Predicate<String> fits) {
        if (inline != null) return inline;
        if (at < argv.length && fits.test(argv[at])) return argv[at++];
        return null;
    }

    /** The error for an option the command does not know. */
    public Failure unknown() {
        return usage("unknown option " + option);
    }

    public Failure usage(String why) {
        return usage(why, usage);
    }

    public static Failure usage(String why, String usage) {
        return new Failure(why + "\n" + usage, 2);
    }

    /** The bundled sample: where run.sh says it is, else samples/sample.mkv under the working folder. */
    public static Path sample() throws Failure {
        Path p = Path.of(System.getProperty("znt.sample", "samples/sample.mkv"));
        if (!Files.isRegularFile(p)) throw new Failure("no FILE given and the bundled sample is missing: " + p);
        return p;
    }
}
