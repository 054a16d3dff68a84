/*
 * Passes log messages to one replaceable sink, filtered by a global level. Atomics let enabled()
 * reject a message without locking; the mutex guards the sink itself. Nothing is delivered until
 * both a level and a sink are set.
 */
#include <korvane/shell/log.hpp>

#include <atomic>
#include <mutex>

namespace korvane::log {

namespace {

std::atomic<int> g_max_level { static_cast<int>(Level::Off) };
std::mutex g_sink_mutex;
Sink g_sink;
std::atomic<bool> g_has_sink { false };

}

std::optional<Level> parse_level(std::string_view text)
{
    std::string lower;
    for (char c : text)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "off")
        return Level::Off;
    if (lower == "error")
        return Level::Error;
    if (lower == "warn" || lower == "warning")
        return Level::Warn;
    if (lower == "info")
        return Level::Info;
    if (lower == "debug")
        return Level::Debug;
    if (lower == "trace")
        return Level::Trace;
    return std::nullopt;
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level)); }

Level max_level() { return static_cast<Level>(g_max_level.load()); }

void set_sink(Sink sink)
{
    std::lock_guard lock(g_sink_mutex);
    // Must precede the move, which leaves the parameter's state unspecified.
    g_has_sink.store(static_cast<bool>(sink));
    g_sink = std::move(sink);
}

bool enabled(Level level)
{
    return level != Level::Off && static_cast<int>(level) <= g_max_level.load() && g_has_sink.load();
}

void write(Level level, std::string_view target, std::string_view message)
{
    if (!enabled(level))
        return;
    // Held during the sink call, so a sink must not call set_sink() or log an enabled message.
    std::lock_guard lock(g_sink_mutex);
    // enabled() ran unlocked; the sink may have been cleared since.
    if (g_sink)
        g_sink(Record { level, target, message });
}

}
