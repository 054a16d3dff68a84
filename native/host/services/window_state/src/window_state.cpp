/*
 * Keeps a record of place, size and mode for each window label, applies it to windows and writes
 * the table to disk. Window events and saves carry the live state into the table, and restore
 * carries it the other way. Since a restore itself causes move and resize events, window_event
 * drops those raised while one runs and, through the settling entries, those that arrive
 * afterwards. The table and the settling entries share one mutex, and restore takes its own guard
 * before that mutex, an order to be kept. Files are written under a temporary name and then
 * renamed, so readers find the old or the new text.
 */
#include <korvane/window_state/window_state.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <atomic>
#include <string>
#include <system_error>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace korvane::window_state {

namespace {

// True when any corner of the saved rectangle lies on the monitor's full area.
bool on_monitor(WindowState const& state, shell::Monitor const& monitor)
{
    // 64-bit so a far-off position plus a large size cannot wrap round.
    std::int64_t const left = state.x;
    std::int64_t const top = state.y;
    std::int64_t const right = left + state.width;
    std::int64_t const bottom = top + state.height;
    std::int64_t const monitor_left = monitor.position.x;
    std::int64_t const monitor_top = monitor.position.y;
    std::int64_t const monitor_right = monitor_left + monitor.size.width;
    std::int64_t const monitor_bottom = monitor_top + monitor.size.height;
    // Left and top edges belong to the monitor, right and bottom do not: on one 1920 wide at 0, x
    // = 1919 is inside and 1920 is not. A window at x = -100 that is 800 wide still counts through
    // its right corners at 700, if one of their heights fits.
    auto const holds = [&](std::int64_t corner_x, std::int64_t corner_y) {
        return monitor_left <= corner_x && corner_x < monitor_right && monitor_top <= corner_y && corner_y < monitor_bottom;
    };
    return holds(left, top) || holds(right, top) || holds(left, bottom) || holds(right, bottom);
}

// Applies the chosen parts in a fixed order and stops at the first failure, leaving the earlier
// steps in force. Showing and focusing come last, when place, size and mode have been set.
Result<void> apply_record(shell::Window& window, WindowState const& state, StateFlags flags)
{
    if (flags & flags::decorations)
        if (auto done = window.set_decorations(state.decorated); !done)
            return done;
    if (flags & flags::position) {
        auto monitors = window.available_monitors();
        if (!monitors)
            return make_error(monitors.error());
        bool on_screen = false;
        for (auto const& monitor : *monitors)
            on_screen = on_screen || on_monitor(state, monitor);
        // A monitor that has since gone away: leave the position to the system
        // rather than put the window where nobody can see it.
        if (on_screen) {
            // While a window is maximised, x and y may hold the place reported for that state, so
            // the normal place is taken from prev_x and prev_y.
            auto const position = state.maximized ? shell::Position { state.prev_x, state.prev_y }
                                                  : shell::Position { state.x, state.y };
            if (auto done = window.set_position(position); !done)
                return done;
        }
    }
    if (flags & flags::size)
        if (auto done = window.set_size({ state.width, state.height }); !done)
            return done;
    // Works one way: a record that is not maximised does not undo the window's current state.
    // Fullscreen below is set both on and off.
    if ((flags & flags::maximized) && state.maximized)
        if (auto done = window.maximize(); !done)
            return done;
    if (flags & flags::fullscreen)
        if (auto done = window.set_fullscreen(state.fullscreen); !done)
            return done;
    // A record of a hidden window does not hide it, it merely leaves out showing and focusing.
    if ((flags & flags::visible) && state.visible) {
        if (auto done = window.show(); !done)
            return done;
        if (auto done = window.set_focus(); !done)
            return done;
    }
    return {};
}

// Reads one yes/no flag of the window into its field, when that kind of state is kept.
Result<void> read_flag(shell::Window const& window, StateFlags flags, StateFlags flag,
    Result<bool> (shell::Window::*query)() const, bool& field)
{
    // The field keeps its old value when its flag is not asked for, and also when the query fails.
    if (!(flags & flag))
        return {};
    auto value = (window.*query)();
    if (!value)
        return make_error(value.error());
    field = *value;
    return {};
}

// Takes a first record from a window as it stands, minimised or maximised included. Parts not
// asked for keep their defaults, and one failed query yields no record at all.
Result<WindowState> record_from_window(shell::Window const& window, StateFlags flags)
{
    WindowState state;
    if (flags & flags::size) {
        auto size = window.inner_size();
        if (!size)
            return make_error(size.error());
        state.width = size->width;
        state.height = size->height;
    }
    if (flags & flags::position) {
        auto position = window.outer_position();
        if (!position)
            return make_error(position.error());
        state.x = position->x;
        state.y = position->y;
    }
    if (auto done = read_flag(window, flags, flags::maximized, &shell::Window::is_maximized, state.maximized); !done)
        return make_error(done.error());
    if (auto done = read_flag(window, flags, flags::visible, &shell::Window::is_visible, state.visible); !done)
        return make_error(done.error());
    if (auto done = read_flag(window, flags, flags::decorations, &shell::Window::is_decorated, state.decorated); !done)
        return make_error(done.error());
    if (auto done = read_flag(window, flags, flags::fullscreen, &shell::Window::is_fullscreen, state.fullscreen); !done)
        return make_error(done.error());
    return state;
}

// Queries whose failure counts as "no".
bool answered_yes(Result<bool> const& answer) { return answer && *answer; }

}

// Brings an existing record up to date in place. An error returns at once, so parts read before it
// are already changed and the rest are old.
Result<void> capture_window(shell::Window const& window, WindowState& state, StateFlags flags)
{
    bool maximized = false;
    bool minimized = false;
    // Asked for size and position too, because the answer decides whether those may be
    // overwritten. With position alone, the maximised field itself is left as it was.
    if (flags & (flags::size | flags::position | flags::maximized)) {
        auto answer = window.is_maximized();
        if (!answer)
            return make_error(answer.error());
        maximized = *answer;
    }
    if (flags & (flags::size | flags::position)) {
        auto answer = window.is_minimized();
        if (!answer)
            return make_error(answer.error());
        minimized = *answer;
    }
    if (flags & flags::maximized)
        state.maximized = maximized;
    if (auto done = read_flag(window, flags, flags::fullscreen, &shell::Window::is_fullscreen, state.fullscreen); !done)
        return done;
    if (auto done = read_flag(window, flags, flags::decorations, &shell::Window::is_decorated, state.decorated); !done)
        return done;
    if (auto done = read_flag(window, flags, flags::visible, &shell::Window::is_visible, state.visible); !done)
        return done;
    // A maximised or minimised window keeps its last normal size and place.
    if (maximized || minimized)
        return {};
    if (flags & flags::size) {
        auto size = window.inner_size();
        if (!size)
            return make_error(size.error());
        // A zero width or height is not recorded, so the last usable size stays.
        if (size->width > 0 && size->height > 0) {
            state.width = size->width;
            state.height = size->height;
        }
    }
    if (flags & flags::position) {
        auto position = window.outer_position();
        if (!position)
            return make_error(position.error());
        // prev_x and prev_y are not touched here, only move events shift them.
        state.x = position->x;
        state.y = position->y;
    }
    return {};
}

Result<void> WindowStateStore::restore(shell::Window& window, StateFlags flags)
{
    // Held for the whole restore, so restores run one at a time and window_event can tell from
    // another thread that one is under way.
    std::lock_guard restoring(m_restore_guard);
    ++m_restoring;
    // Lowers the count on every way out, early returns included. Being declared after the guard,
    // it does so before the guard is released.
    struct Done {
        std::atomic<int>& count;
        ~Done() { --count; }
    } done_restoring { m_restoring };
    std::lock_guard lock(m_table_mutex);
    auto const& label = window.label();
    auto found = m_table.find(label);
    // A record still at its defaults, such as the blank one window_created adds, counts as none
    // and is not applied.
    if (found != m_table.end() && !found->second.is_default()) {
        auto const& record = found->second;
        // Whatever the window system reports of this restore later on is still
        // the restore's (see Settling). Set before applying, so a failure half
        // way still covers what was asked.
        Settling settling;
        // Must choose the same target as apply_record, or the report of the restored place would
        // not be recognised as the awaited one.
        if (flags & flags::position)
            settling.position = record.maximized ? shell::Position { record.prev_x, record.prev_y }
                                                 : shell::Position { record.x, record.y };
        if (flags & flags::size)
            settling.size = shell::Size { record.width, record.height };
        // Maximising and fullscreen bring a place and size that are not known in advance, so no
        // single report can end the wait, only the deadline.
        settling.until_deadline = ((flags & flags::maximized) && record.maximized)
            || ((flags & flags::fullscreen) && record.fullscreen);
        settling.until = m_clock() + restore_settle_time;
        // With the visible flag alone there is nothing to wait for, and no entry is made.
        if (settling.position || settling.size || settling.until_deadline)
            m_settling[label] = settling;
        auto done = apply_record(window, record, flags);
        // Where the window system reports from inside the calls, every report
        // of this restore has come (and been passed over) by now: what comes
        // next is the user's.
        if (window.reports_changes_synchronously())
            m_settling.erase(label);
        return done;
    }

    // With nothing worth restoring, the window's present state becomes its record. It is read
    // before the window is shown, so `visible` holds the answer from before that.
    auto record = record_from_window(window, flags);
    if (!record)
        return make_error(record.error());
    m_table[label] = *record;
    if (flags & flags::visible) {
        if (auto done = window.show(); !done)
            return done;
        if (auto done = window.set_focus(); !done)
            return done;
    }
    return {};
}

void WindowStateStore::window_created(shell::Window& window)
{
    (void)restore(window, flags::all);
    // restore has released the mutex by now. If it failed before storing a record, this adds a
    // blank one, which move and resize events need since they update existing records only. A
    // record already there is left alone.
    std::lock_guard lock(m_table_mutex);
    m_table.try_emplace(window.label());
}

// True means that the event belongs to a restore and must be dropped. Callers hold m_table_mutex,
// which also protects m_settling.
bool WindowStateStore::settling_event(std::string const& label, shell::WindowEvent const& event)
{
    auto found = m_settling.find(label);
    if (found == m_settling.end())
        return false;
    auto& settling = found->second;
    if (m_clock() >= settling.until) {
        m_settling.erase(found);
        return false;
    }
    bool const moved = event.kind == shell::WindowEventKind::Moved;
    // After a restore to (100, 50) at 800 by 600, a move to (0, 0) is skipped, and the move to
    // (100, 50) is skipped and ends the wait for the place. A later move to (120, 50) is recorded,
    // even while the size is still awaited.
    bool const awaited = moved ? settling.position.has_value() : settling.size.has_value();
    if (!awaited && !settling.until_deadline)
        return false; // that part of the restore has been reported already
    // The report of the restore's own target ends the wait for it; reports on
    // the way there (the first placement, an intermediate size) are skipped too.
    if (moved && settling.position == event.position)
        settling.position.reset();
    else if (!moved && settling.size == event.size)
        settling.size.reset();
    if (!settling.position && !settling.size && !settling.until_deadline)
        m_settling.erase(found);
    return true;
}

void WindowStateStore::window_event(shell::Window& window, shell::WindowEvent const& event, StateFlags flags)
{
    // A restore moves and sizes the window itself; those are not the user's.
    auto const restoring = [&] {
        // Tested first, so an event raised from inside the restore's own calls returns before it
        // tries the guard or the table mutex, both held by that restore.
        if (m_restoring.load() > 0)
            return true;
        // A guard that cannot be taken means a restore holds it, perhaps without having raised the
        // count yet. When taken, it is released again as the lambda returns.
        std::unique_lock guard(m_restore_guard, std::try_to_lock);
        return !guard.owns_lock();
    };
    switch (event.kind) {
    case shell::WindowEventKind::Moved: {
        // The window is queried before the table mutex is taken. A query that fails counts as not
        // minimised, so the move is still recorded.
        if (!(flags & flags::position) || restoring() || answered_yes(window.is_minimized()))
            return;
        std::lock_guard lock(m_table_mutex);
        if (settling_event(window.label(), event))
            return;
        auto found = m_table.find(window.label());
        if (found == m_table.end())
            return;
        // Moves while maximised are recorded too: that is what keeps the last
        // normal position in prev_x and prev_y.
        found->second.prev_x = found->second.x;
        found->second.prev_y = found->second.y;
        // A window at (100, 80) that reports (-8, -8) on being maximised ends with prev at (100,
        // 80) and x, y at (-8, -8). Copying to prev after this step would lose the old place.
        found->second.x = event.position.x;
        found->second.y = event.position.y;
        return;
    }
    case shell::WindowEventKind::Resized: {
        // Size has no earlier value to fall back on as position has, so resizes while maximised
        // are dropped here instead of recorded.
        if (!(flags & flags::size) || restoring() || answered_yes(window.is_maximized())
            || answered_yes(window.is_minimized()))
            return;
        std::lock_guard lock(m_table_mutex);
        if (settling_event(window.label(), event))
            return;
        auto found = m_table.find(window.label());
        if (found == m_table.end())
            return;
        found->second.width = event.size.width;
        found->second.height = event.size.height;
        return;
    }
    case shell::WindowEventKind::CloseRequested: {
        std::lock_guard lock(m_table_mutex);
        // Creates the record if the label has none. If a query fails, the parts read before it are
        // kept and the error is dropped.
        auto& record = m_table[window.label()];
        (void)capture_window(window, record, flags);
        return;
    }
    default:
        return;
    }
}

Result<void> WindowStateStore::save(std::function<shell::Window*(std::string const&)> const& find, StateFlags flags,
    std::filesystem::path const& path)
{
    // Held while the windows are queried and the file is written, so saves of one store follow
    // each other and the text matches the table.
    std::lock_guard lock(m_table_mutex);
    for (auto& [label, record] : m_table) {
        // A label without a live window keeps its last record, which is still written, so closed
        // windows are remembered.
        auto* window = find ? find(label) : nullptr;
        if (!window)
            continue;
        // A failed query ends the save before the file is touched, though records already updated
        // stay so in memory.
        if (auto done = capture_window(*window, record, flags); !done)
            return done;
    }
    return write_file_atomically(path, write_state_file(m_table));
}

StateTable WindowStateStore::table() const
{
    std::lock_guard lock(m_table_mutex);
    return m_table;
}

void WindowStateStore::replace_table(StateTable table)
{
    std::lock_guard lock(m_table_mutex);
    m_table = std::move(table);
}

StateTable load_state_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    // An empty file leaves the text empty, which is not valid JSON, so it ends as an empty table
    // like any other unusable file.
    text << file.rdbuf();
    if (file.bad())
        return {};
    return parse_state_file(text.str()).value_or(StateTable {});
}

Result<void> write_file_atomically(std::filesystem::path const& path, std::string const& text)
{
    std::error_code error;
    // Folders that already exist are no error.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return make_error("cannot create the folder " + path.parent_path().string() + ": " + error.message());
#ifndef _WIN32
    // Placed beside the target so that the rename stays within one file system, where it replaces
    // the file in a single step.
    auto temporary = path.string() + ".XXXXXX";
    // Fills in the six X's to make an unused name. The file starts out accessible to its owner
    // only, hence the change of mode further down.
    int const fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return make_error("cannot write " + path.string() + ": " + std::strerror(errno));
    auto fail = [&](std::string const& what) -> Result<void> {
        // Read before the clean-up, whose calls may set errno themselves.
        auto const reason = std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return make_error(what + path.string() + ": " + reason);
    };
    std::size_t written = 0;
    // A write may take just part of the text, so the loop goes on from what was accepted. An
    // interrupted call is repeated.
    while (written < text.size()) {
        auto const step = ::write(fd, text.data() + written, text.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return fail("cannot write ");
        written += static_cast<std::size_t>(step);
    }
    // On disk before the rename makes it the file: a crash in between leaves
    // the old file, never an empty one.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return fail("cannot write ");
    // Does not go through `fail`, which would close the same descriptor a second time.
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return make_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto const reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return make_error("cannot replace " + path.string() + ": " + reason);
    }
    return {};
#else
    // A temporary of its own beside the file (two saves never share one), on disk
    // before MoveFileExW makes it the file; removed again on every failure.
    static std::atomic<unsigned> counter { 0 };
    auto const reason = [](DWORD code) { return std::system_category().message(static_cast<int>(code)); };
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Tries another name only when the chosen one is taken, and any other error ends the loop. The
    // process id separates processes and the counter separates saves within one: for a.json in
    // process 4711 the first name is a.json.4711-0.tmp.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = path.wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return make_error("cannot write " + path.string() + ": " + reason(GetLastError()));
    auto fail = [&](std::string const& what) -> Result<void> {
        // Fetched first, because closing and deleting may overwrite it.
        DWORD const code = GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return make_error(what + path.string() + ": " + reason(code));
    };
    std::size_t written = 0;
    while (written < text.size()) {
        DWORD step = 0;
        // WriteFile takes a 32-bit length, so the text goes out in pieces of at most 1 MiB: 2.5
        // MiB takes three calls if each piece is written whole.
        DWORD const chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 20));
        if (!WriteFile(file, text.data() + written, chunk, &step, nullptr) || step == 0)
            return fail("cannot write ");
        written += step;
    }
    if (!FlushFileBuffers(file))
        return fail("cannot write ");
    if (!CloseHandle(file)) {
        // Keeps `fail` from closing the handle again.
        file = INVALID_HANDLE_VALUE;
        return fail("cannot write ");
    }
    // The handle was opened without sharing, so it has to be closed before the file can be moved.
    file = INVALID_HANDLE_VALUE;
    // Replaces an existing target and returns only once the move has reached the disk.
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("cannot replace ");
    return {};
#endif
}

}
