#pragma once

// Keeping each window's state: restoring it when a window is created,
// following moves and resizes, taking a snapshot at a close request and
// saving the table to the state file.

#include <korvane/result.hpp>
#include <korvane/shell/window.hpp>
#include <korvane/window_state/state_file.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace korvane::window_state {

// Where the per-user configuration folder of an application is.
class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // The application's configuration folder (the folder named `identifier`
    // in the user's configuration or roaming application-data folder). It
    // need not exist yet.
    virtual Result<std::filesystem::path> config_folder(std::string const& identifier) const = 0;
};

// This build's folders: $XDG_CONFIG_HOME, else ~/.config, on Linux;
// FOLDERID_RoamingAppData on Windows.
std::unique_ptr<KnownFolders> make_known_folders();

// The table as the file at `path` holds it; empty when the file is missing,
// unreadable or broken.
StateTable load_state_file(std::filesystem::path const& path);

// Creates the folder with its parents and replaces the file's content in one
// step: the text goes to a temporary file beside it, which is then renamed
// over the old one, so a crash never leaves half a file behind.
Result<void> write_file_atomically(std::filesystem::path const& path, std::string const& text);

// Copies the live window's state into `state` under `flags`. The first failing
// query ends the capture; fields set before keep their new values.
Result<void> capture_window(shell::Window const& window, WindowState& state, StateFlags flags);

// How long after a restore the window system may still report the moves and
// resizes that the restore asked for. Some (GTK on X11) report them only after
// the requests returned, so the restore guard alone does not cover them.
inline constexpr std::chrono::milliseconds restore_settle_time { 2000 };

// The label -> record table behind its lock, with the restore guard.
// Thread: any; the two locks keep a page command apart from window events.
class WindowStateStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit WindowStateStore(StateTable table = {}) : m_table(std::move(table)) {}
    // For tests: the clock that times the settling after a restore.
    void set_clock(Clock clock) { m_clock = std::move(clock); }

    // Applies the saved record to the window, or takes a record from the live
    // window when there is none (or only the default one). A restore never
    // hides or un-maximises a window; the first failure ends it.
    Result<void> restore(shell::Window& window, StateFlags flags);

    // A window was created: restore it with all flags (failures ignored) and
    // make sure the table holds a record for its label.
    void window_created(shell::Window& window);

    // One event of a window whose handler was attached with `flags`.
    void window_event(shell::Window& window, shell::WindowEvent const& event, StateFlags flags);

    // Refreshes the records of open windows (`find` gives the open window of a
    // label, or nullptr), then writes the whole table to `path`. The first
    // failing capture ends the save before anything is written.
    Result<void> save(std::function<shell::Window*(std::string const&)> const& find, StateFlags flags,
        std::filesystem::path const& path);

    StateTable table() const;
    // Replaces the whole table (the file as it was loaded).
    void replace_table(StateTable table);

private:
    mutable std::mutex m_table_mutex;
    std::mutex m_restore_guard;
    // Set while a restore runs, so an event delivered on the restoring thread
    // itself sees it without trying a lock that thread already holds.
    std::atomic<int> m_restoring { 0 };
    StateTable m_table;

    // What a restore asked of a window whose window system may report it late.
    // Until each target has been reported (and at most until `until`), moves
    // and resizes of that window are the restore's, not the user's. A restore
    // that maximises or goes full screen moves the window again on its own, so
    // then everything up to `until` is the restore's.
    struct Settling {
        std::optional<shell::Position> position;
        std::optional<shell::Size> size;
        bool until_deadline { false };
        std::chrono::steady_clock::time_point until;
    };
    // Guarded by m_table_mutex.
    std::map<std::string, Settling> m_settling;
    Clock m_clock { [] { return std::chrono::steady_clock::now(); } };

    // True when a move or resize belongs to the restore that is settling.
    // Called with the table lock held.
    bool settling_event(std::string const& label, shell::WindowEvent const& event);
};

}
