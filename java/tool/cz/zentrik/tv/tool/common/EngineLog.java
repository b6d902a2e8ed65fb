package cz.zentrik.tv.tool.common;

import cz.zentrik.tv.host.HostLog;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What the engine's log says about single streams while a command reads a file, taken from the stand-in
 * Android log of the host build (the same log {@code --log} echoes). The one such line is a conversion filter
 * that could not be set up: the stream's packets then pass as the container has them. Packets a filter
 * rejects later are dropped without a line, so they cannot be counted here.
 */
public final class EngineLog {
    private static final Pattern REFUSED = Pattern.compile("stream (\\d+): (\\S+) refused");
    /** The filter the engine refused, by stream index. */
    public final Map<Integer, String> refused = new TreeMap<>();
    private boolean available = true;

    /** Starts listening: what was logged before is dropped. */
    public EngineLog() {
        poll();
        refused.clear();
    }

    /** Takes what was logged since the last call. */
    public void poll() {
        if (!available) return;
        try {
            for (HostLog.Entry e : HostLog.take()) {
                if (e.priority() != HostLog.WARN || !e.tag().equals("ZentrikTV.Native")) continue;
                Matcher m = REFUSED.matcher(e.text());
                if (m.matches()) refused.put(Integer.parseInt(m.group(1)), m.group(2));
            }
        } catch (UnsatisfiedLinkError | NoClassDefFoundError e) {
            // No stand-in log in this process: nothing to read.
            available = false;
        }
    }

    /** One line per stream the log names, for a report; none when it names none. */
    public List<String> lines() {
        List<String> out = new ArrayList<>();
        for (Map.Entry<Integer, String> e : refused.entrySet()) out.add(line(e.getKey(), e.getValue()));
        return out;
    }

    public static String line(int stream, String filter) {
        return "stream " + stream + ": the engine refused its conversion filter " + filter
                + " (its log says so): the packets pass as the container has them";
    }
}
