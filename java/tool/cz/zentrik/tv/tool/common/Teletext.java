package cz.zentrik.tv.tool.common;

import cz.zentrik.tv.direct.Subtitles;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** Teletext streams through the engine: the pages they declare ({@code Subtitles.nTeletextPages}). */
public final class Teletext {
    private Teletext() {}

    /** The page named on a command line: 100 to 899, or 0 for the first subtitle page; null for anything else. */
    public static Integer page(String value) {
        if (!value.matches("0|[1-8][0-9][0-9]")) return null;
        return Integer.valueOf(value);
    }

    /** The first teletext stream of the description, or -1. */
    public static int stream(List<Map<String, Object>> streams) {
        for (int i = 0; i < streams.size(); i++)
            if ("dvb_teletext".equals(streams.get(i).get("codec"))) return i;
        return -1;
    }

    /** The page types of the teletext descriptor in words. */
    static String type(long type) {
        return switch ((int) type) {
            case 1 -> "initial page";
            case 2 -> "subtitles";
            case 3 -> "additional information";
            case 4 -> "programme schedule";
            case 5 -> "subtitles for the hard of hearing";
            default -> "type " + type;
        };
    }

    /**
     * One line per teletext stream: its pages as the engine lists them, e.g. "teletext stream 0: 888 cze
     * subtitles; 777 eng subtitles for the hard of hearing".
     */
    public static List<String> describe(long demuxer, List<Map<String, Object>> streams) throws Failure {
        List<String> lines = new ArrayList<>();
        for (int i = 0; i < streams.size(); i++) {
            if (!"dvb_teletext".equals(streams.get(i).get("codec"))) continue;
            byte[] json = Subtitles.nTeletextPages(demuxer, i);
            if (json == null) throw new Failure("the engine lists no pages of teletext stream " + i);
            List<String> pages = new ArrayList<>();
            try {
                for (Object o : (List<?>) Json.parse(json)) {
                    Map<?, ?> p = (Map<?, ?>) o;
                    long page = ((Number) p.get("page")).longValue();
                    pages.add((page < 0 ? "(hex page)" : String.valueOf(page)) + " " + p.get("language") + " "
                            + type(((Number) p.get("type")).longValue()));
                }
            } catch (Json.SyntaxError | ClassCastException | NullPointerException e) {
                throw new Failure("the engine's page list of stream " + i + " is not as documented: "
                        + new String(json, StandardCharsets.UTF_8));
            }
            lines.add("teletext stream " + i + ": " + (pages.isEmpty() ? "no pages declared" : String.join("; ", pages)));
        }
        return lines;
    }
}
