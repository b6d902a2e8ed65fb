package cz.zentrik.tv.tool;

/** Placeholder. */
final class PlayEngineLog {
    void read() {}
}
