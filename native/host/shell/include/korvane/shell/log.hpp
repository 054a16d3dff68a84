#pragma once

// The host's logging facade: records with a level, a target and a message.
// Nothing is written unless a sink is installed and the level admits the
// record; the program installs no sink and leaves the level at Off, so by
// default a record is never even built.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

using Sink = std::function<void(Record const&)>;

// Thread: any. Both default to "nothing": level Off and no sink.
void set_max_level(Level level);
Level max_level();
void set_sink(Sink sink);

// True when a record of this level would reach a sink. Callers that have to
// format a message check this first, so nothing is built while logging is off.
bool enabled(Level level);

// The level named by `text` ("error", "warn", "info", "debug", "trace" or "off", in any
// letter case); nothing for any other text.
std::optional<Level> parse_level(std::string_view text);

// Hands one record to the sink when the level admits it.
void write(Level level, std::string_view target, std::string_view message);

// Builds the message only when the level admits it.
template<typename MakeMessage>
void write_lazy(Level level, std::string_view target, MakeMessage&& make_message)
{
    if (enabled(level))
        write(level, target, std::string(make_message()));
}

inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

}
