/*
 * Resolves the per-user configuration folder on XDG systems, trying XDG_CONFIG_HOME first and a
 * home folder second, and appends the application's identifier; it only composes the path and
 * creates nothing on disk.
 */
#include <korvane/window_state/window_state.hpp>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace korvane::window_state {

namespace {

class XdgKnownFolders final : public KnownFolders {
public:
    Result<std::filesystem::path> config_folder(std::string const& identifier) const override
    {
        // XDG base directories must be absolute; a relative value is ignored.
        if (auto const* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
            return std::filesystem::path(config) / identifier;
        std::string home;
        // The password entry of the effective user is consulted only when HOME is unset, empty or
        // relative.
        if (auto const* value = std::getenv("HOME"); value && *value == '/')
            home = value;
        else if (auto const* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
            home = entry->pw_dir;
        if (home.empty())
            return make_error("the user's home folder is not known");
        return std::filesystem::path(home) / ".config" / identifier;
    }
};

}

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<XdgKnownFolders>(); }

}
