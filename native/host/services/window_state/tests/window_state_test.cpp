/*
 * Tests WindowStateStore against a fake window, without a shell. Restoring turns a saved record
 * into an ordered series of window calls; move, resize and close events then update the record;
 * saving writes the table to disk and loading reads it back. The hard part is telling the user's
 * moves from those the restore itself causes, which may be reported during the restore, after it,
 * or not at all. Tests of that timing replace the store's clock with a variable they advance by
 * hand. Expected records list width, height, x, y, prev_x, prev_y, maximized, visible, decorated
 * and fullscreen.
 */
#include <korvane/shell/testing/fake_platform.hpp>
#include <korvane/window_state/window_state.hpp>
#include <korvane/testing/temporary_folder.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvane::window_state {
namespace {

using ::testing::ElementsAre;
using shell::Position;
using shell::Size;
using shell::WindowEvent;
using shell::WindowEventKind;
using shell::testing::FakeWindow;

// The window logs its calls into the list beside it, so calls must stay declared first: members
// are initialised in declaration order, and window is given calls in its initialiser.
struct Fixture {
    std::vector<std::string> calls;
    FakeWindow window { "main", calls };
};

// Only the part that belongs to the kind of event is filled in; the other stays at its default.
WindowEvent moved(std::int32_t x, std::int32_t y) { return { WindowEventKind::Moved, { x, y }, {} }; }
WindowEvent resized(std::uint32_t width, std::uint32_t height) { return { WindowEventKind::Resized, {}, { width, height } }; }
WindowEvent const close_requested { WindowEventKind::CloseRequested };

// Show and focus come last, so the window appears only once it has been placed and sized. The
// record is not maximised, hence no maximize call.
TEST(WindowStateRestore, AppliesASavedRecordInItsFixedOrder)
{
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1100, 700, 50, 60, 0, 0, false, true, false, true } } });
    ASSERT_TRUE(store.restore(f.window, flags::all));
    EXPECT_THAT(f.calls, ElementsAre("main.set_decorations", "main.set_position", "main.set_size",
                             "main.set_fullscreen", "main.show", "main.set_focus"));
    EXPECT_EQ(f.window.position, (Position { 50, 60 }));
    EXPECT_EQ(f.window.size, (Size { 1100, 700 }));
    EXPECT_FALSE(f.window.decorated);
    EXPECT_TRUE(f.window.fullscreen);
    // The record itself is left as it was.
    EXPECT_EQ(store.table().at("main"), (WindowState { 1100, 700, 50, 60, 0, 0, false, true, false, true }));
}

// For a maximised record the position comes from prev_x and prev_y, here (120, 90), and not from x
// and y, which hold the maximised corner (0, 0). Size is also applied before maximising, so the
// window has a normal size to return to. set_fullscreen is called although the saved value is
// false.
TEST(WindowStateRestore, PlacesAMaximisedWindowAtItsLastNormalPositionThenMaximises)
{
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1000, 700, 0, 0, 120, 90, true, true, true, false } } });
    ASSERT_TRUE(store.restore(f.window, flags::all));
    EXPECT_THAT(f.calls, ElementsAre("main.set_decorations", "main.set_position", "main.set_size", "main.maximize",
                             "main.set_fullscreen", "main.show", "main.set_focus"));
    EXPECT_EQ(f.window.position, (Position { 120, 90 }));
    EXPECT_TRUE(f.window.maximized);
}

// The saved position is used only if at least one corner of the window lies on a monitor. For 800
// x 600 at (-700, -500) the bottom-right corner is (100, 100), which is on the left monitor. At
// (-801, -601) it is (-1, -1), so the position is dropped. A window that covers a whole monitor
// with its corners all outside is dropped too.
TEST(WindowStateRestore, KeepsThePositionOffAnyMonitorToTheSystem)
{
    // In the last case the right edge is 2147483600 + 2147483796 = 4294967396. Cut to 32 bits that
    // would be 100, a point on the left monitor, so the sum needs a wider type.
    struct Case {
        std::string name;
        WindowState record;
        bool positioned;
    };
    // One monitor at (0,0) 1920 x 1080 and one at (1920,0) 1280 x 1024.
    std::vector<Case> const cases {
        { "left monitor", { 800, 600, 100, 100, 0, 0, false, true, true, false }, true },
        { "spans both monitors", { 800, 600, 1200, 100, 0, 0, false, true, true, false }, true },
        { "only the bottom-right corner on screen", { 800, 600, -700, -500, 0, 0, false, true, true, false }, true },
        { "only the top-right corner on screen", { 800, 600, -700, 1000, 0, 0, false, true, true, false }, true },
        { "only the bottom-left corner on screen", { 800, 600, 3100, -500, 0, 0, false, true, true, false }, true },
        // A monitor's right edge is outside it: here the right-hand corners lie
        // exactly on the right monitor's right edge and every other corner is off.
        { "right-hand corners exactly on the right edge", { 3300, 1000, -100, 500, 0, 0, false, true, true, false }, false },
        { "top-left corner exactly on the right edge", { 800, 600, 3200, 100, 0, 0, false, true, true, false }, false },
        { "monitor removed", { 800, 600, 4000, 100, 0, 0, false, true, true, false }, false },
        { "bottom-right corner just off the monitor", { 800, 600, -801, -601, 0, 0, false, true, true, false }, false },
        { "covers a monitor with every corner outside", { 5000, 3000, -100, -100, 0, 0, false, true, true, false }, false },
        { "far off where a 32-bit sum would wrap round onto the monitor", { 2147483796u, 10, 2147483600, 0, 0, 0, false, true, true, false }, false },
    };
    for (auto const& c : cases) {
        Fixture f;
        // The right monitor covers x from 1920 up to but not including 3200, which is why 3100
        // counts as on screen and 3200 does not.
        f.window.monitors = { shell::Monitor { {}, { 1920, 1080 }, "left", 1.0 }, shell::Monitor { { 1920, 0 }, { 1280, 1024 }, "right", 1.0 } };
        // No case uses (7, 7), so finding it afterwards means the restore left the position alone.
        f.window.position = { 7, 7 };
        WindowStateStore store({ { "main", c.record } });
        ASSERT_TRUE(store.restore(f.window, flags::all)) << c.name;
        auto const expected = c.positioned ? Position { c.record.x, c.record.y } : Position { 7, 7 };
        EXPECT_EQ(f.window.position, expected) << c.name;
        // Size and the flags are restored either way.
        EXPECT_EQ(f.window.size, (Size { c.record.width, c.record.height })) << c.name;
    }
}

TEST(WindowStateRestore, TouchesOnlyWhatTheFlagsSelectAndNeverShowsAHiddenRecord)
{
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1100, 700, 50, 60, 0, 0, true, false, true, false } } });
    // The visible flag is selected, but the record is hidden: neither show nor a hide call
    // follows, and the maximised state is not touched because its flag is missing.
    ASSERT_TRUE(store.restore(f.window, flags::size | flags::visible));
    EXPECT_THAT(f.calls, ElementsAre("main.set_size"));

    f.calls.clear();
    // Even a window that is hidden now must stay so when its record says hidden.
    f.window.visible = false;
    ASSERT_TRUE(store.restore(f.window, flags::all));
    EXPECT_THAT(f.calls, ::testing::Not(::testing::Contains("main.show")));
    EXPECT_THAT(f.calls, ::testing::Not(::testing::Contains("main.set_focus")));
}

// The failing call itself is still logged. Nothing follows it, so the later steps are skipped and
// the decorations already set are not undone.
TEST(WindowStateRestore, AFailingChangeEndsTheRestoreThere)
{
    Fixture f;
    f.window.failing = { "set_position" };
    WindowStateStore store({ { "main", WindowState { 1100, 700, 50, 60, 0, 0, false, true, true, false } } });
    auto done = store.restore(f.window, flags::all);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "set_position failed");
    EXPECT_THAT(f.calls, ElementsAre("main.set_decorations", "main.set_position"));
}

// A record equal to WindowState {} counts as no record: its values are not applied, and the live
// window is captured instead. The undecorated live window proves this, since decorated ends up
// false and set_decorations is never called.
TEST(WindowStateRestore, WithoutARecordOrWithTheDefaultOneTakesTheLiveWindow)
{
    for (bool default_record : { false, true }) {
        Fixture f;
        f.window.size = { 1280, 800 };
        f.window.position = { 320, 140 };
        f.window.decorated = false;
        StateTable table;
        if (default_record)
            table["main"] = WindowState {};
        WindowStateStore store(table);
        store.window_created(f.window);
        EXPECT_THAT(f.calls, ElementsAre("main.show", "main.set_focus"));
        EXPECT_EQ(store.table().at("main"), (WindowState { 1280, 800, 320, 140, 0, 0, false, true, false, false }));
    }
}

TEST(WindowStateRestore, AWindowWhoseRestoreFailsStillGetsARecord)
{
    Fixture f;
    f.window.failing = { "show" };
    // The table starts empty, so the record counted below can only come from window_created,
    // although its show call failed.
    WindowStateStore store;
    store.window_created(f.window);
    EXPECT_EQ(store.table().count("main"), 1u);
}

TEST(WindowStateEvents, MovesKeepThePreviousPositionAndResizesTheSize)
{
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1280, 800, 10, 20, 0, 0, false, true, true, false } } });
    // Each move shifts the old position into prev: (10, 20) goes there first, then (100, 200),
    // while (300, 400) becomes current. Only one earlier position is kept.
    store.window_event(f.window, moved(100, 200), flags::all);
    store.window_event(f.window, moved(300, 400), flags::all);
    store.window_event(f.window, resized(1100, 650), flags::all);
    auto record = store.table().at("main");
    EXPECT_EQ((Position { record.x, record.y }), (Position { 300, 400 }));
    EXPECT_EQ((Position { record.prev_x, record.prev_y }), (Position { 100, 200 }));
    EXPECT_EQ((Size { record.width, record.height }), (Size { 1100, 650 }));

    // Minimised: neither moves nor resizes count; maximised: moves count, resizes not.
    f.window.minimized = true;
    store.window_event(f.window, moved(-32000, -32000), flags::all);
    store.window_event(f.window, resized(160, 28), flags::all);
    f.window.minimized = false;
    f.window.maximized = true;
    // The move to (0, 0) is recorded and pushes (300, 400) into prev. That is how the last normal
    // position survives maximising; the size needs no such copy because maximised resizes are
    // dropped.
    store.window_event(f.window, moved(0, 0), flags::all);
    store.window_event(f.window, resized(1920, 1050), flags::all);
    record = store.table().at("main");
    EXPECT_EQ((Position { record.x, record.y }), (Position { 0, 0 }));
    EXPECT_EQ((Position { record.prev_x, record.prev_y }), (Position { 300, 400 }));
    EXPECT_EQ((Size { record.width, record.height }), (Size { 1100, 650 }));

    // A handler without the position or size flags ignores those events.
    store.window_event(f.window, moved(5, 5), flags::size);
    // The move to (5, 5) came with the size flag alone, so x keeps the 0 from the maximised move.
    EXPECT_EQ(store.table().at("main").x, 0);
}

// The window system may report the restore's own move and resize only after
// the restore returned (GTK on X11 does): those reports are not the user's.
TEST(WindowStateEvents, TheRestoresOwnLateReportsAreNotRecorded)
{
    // The store reads this variable through the clock set below. It never advances in this test,
    // so it is the reports, not elapsed time, that end the waiting.
    auto now = std::chrono::steady_clock::time_point {};
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1100, 700, 150, 120, 7, 7, false, true, true, false } } });
    store.set_clock([&] { return now; });
    store.window_created(f.window);
    // Does not match the restored 1100 x 700, so it is dropped and the store goes on waiting for
    // the matching report.
    store.window_event(f.window, resized(1280, 800), flags::all); // the first placement, on the way
    store.window_event(f.window, moved(150, 120), flags::all);
    store.window_event(f.window, resized(1100, 700), flags::all);
    // prev is still (7, 7). Had the report of (150, 120) been taken for a user's move, prev would
    // now be (150, 120).
    EXPECT_EQ(store.table().at("main"), (WindowState { 1100, 700, 150, 120, 7, 7, false, true, true, false }));

    // Once both have been reported, the user's own moves count at once.
    store.window_event(f.window, moved(300, 310), flags::all);
    store.window_event(f.window, resized(1000, 600), flags::all);
    // The user's first move pushes the restored position (150, 120) into prev.
    EXPECT_EQ(store.table().at("main"), (WindowState { 1000, 600, 300, 310, 150, 120, false, true, true, false }));
}

TEST(WindowStateEvents, ARestoreNeverReportedSettlesAfterItsTime)
{
    auto now = std::chrono::steady_clock::time_point {};
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1100, 700, 150, 120, 7, 7, false, true, true, false } } });
    store.set_clock([&] { return now; });
    ASSERT_TRUE(store.restore(f.window, flags::all));
    // One millisecond short of the limit, so a move that does not match the restored position is
    // still ignored.
    now += restore_settle_time - std::chrono::milliseconds(1);
    store.window_event(f.window, moved(40, 50), flags::all); // the system put it elsewhere
    EXPECT_EQ(store.table().at("main").prev_x, 7);
    now += std::chrono::milliseconds(1);
    // Exactly at the limit the restore counts as settled, and this move is recorded. prev becomes
    // the restored (150, 120), not the ignored (40, 50).
    store.window_event(f.window, moved(60, 70), flags::all);
    auto const record = store.table().at("main");
    EXPECT_EQ((Position { record.x, record.y }), (Position { 60, 70 }));
    EXPECT_EQ((Position { record.prev_x, record.prev_y }), (Position { 150, 120 }));
}

TEST(WindowStateEvents, AMaximisingRestoreOwnsEveryMoveUntilItHasSettled)
{
    auto now = std::chrono::steady_clock::time_point {};
    Fixture f;
    WindowState const saved { 1000, 700, 0, 0, 120, 90, true, true, true, false };
    WindowStateStore store({ { "main", saved } });
    store.set_clock([&] { return now; });
    ASSERT_TRUE(store.restore(f.window, flags::all));
    // Placed at the normal position, then moved to the corner by maximising.
    store.window_event(f.window, moved(120, 90), flags::all);
    // The first report matched the restored position, yet this one must be ignored as well. If a
    // match ended the waiting here, (0, 0) would be recorded and prev overwritten. So for a
    // maximised record only time ends it.
    store.window_event(f.window, moved(0, 0), flags::all);
    EXPECT_EQ(store.table().at("main"), saved);
    now += restore_settle_time;
    store.window_event(f.window, moved(5, 6), flags::all);
    EXPECT_EQ(store.table().at("main").x, 5);
}

// Win32 reports the restore's own move and resize from inside SetWindowPos:
// once the restore has returned, nothing of it is still to come.
TEST(WindowStateEvents, AWindowThatReportsDuringTheRestoreRecordsTheUsersNextMove)
{
    auto now = std::chrono::steady_clock::time_point {};
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1100, 700, 150, 120, 7, 7, false, true, true, false } } });
    store.set_clock([&] { return now; });
    f.window.synchronous_reports = true;
    // The events enter the store again on the same thread while window_created is still running,
    // so window_event must cope with being called from inside a restore.
    f.window.on_change = [&](WindowEvent const& event) { store.window_event(f.window, event, flags::all); };
    store.window_created(f.window);
    f.window.on_change = nullptr;
    EXPECT_EQ(store.table().at("main"), (WindowState { 1100, 700, 150, 120, 7, 7, false, true, true, false }));

    now += std::chrono::milliseconds(500);
    store.window_event(f.window, moved(300, 310), flags::all);
    store.window_event(f.window, resized(1000, 600), flags::all);
    store.window_event(f.window, moved(400, 410), flags::all);
    // prev is (300, 310), which shows that the first move after the restore was recorded too, and
    // not just the last one.
    EXPECT_EQ(store.table().at("main"), (WindowState { 1000, 600, 400, 410, 300, 310, false, true, true, false }));
}

// A move reported by another thread while the restore runs is the restore's
// (the guard is held); the first one after it is the user's.
TEST(WindowStateEvents, AMoveFromAnotherThreadDuringARestoreIsSkippedAndTheNextIsRecorded)
{
    Fixture f;
    WindowStateStore store({ { "main", WindowState { 1100, 700, 150, 120, 7, 7, false, true, true, false } } });
    f.window.synchronous_reports = true;
    f.window.on_change = [&](WindowEvent const& event) {
        // The thread is joined inside the callback, so its event is handled while the restore is
        // still under way. If window_event waited for the restore to finish, the join would never
        // return. The reported (20, 30) is not the restored position, so it is skipped for its
        // timing and not because it matches.
        if (event.kind == WindowEventKind::Moved)
            std::thread([&] { store.window_event(f.window, moved(20, 30), flags::all); }).join();
    };
    ASSERT_TRUE(store.restore(f.window, flags::all));
    f.window.on_change = nullptr;
    EXPECT_EQ(store.table().at("main").x, 150);

    std::thread([&] { store.window_event(f.window, moved(50, 60), flags::all); }).join();
    auto const record = store.table().at("main");
    EXPECT_EQ((Position { record.x, record.y }), (Position { 50, 60 }));
    // prev holds the restored position, with no trace of the skipped (20, 30).
    EXPECT_EQ((Position { record.prev_x, record.prev_y }), (Position { 150, 120 }));
}

// A close request reads the window itself, since the event carries no size or position. A normal
// window gives both, and prev keeps (90, 80) because a capture is not a move. Maximised or
// minimised windows leave size and place as recorded. A size with a zero side is refused as a
// whole, while the position (40, 50) is still taken.
TEST(WindowStateEvents, ACloseRequestCapturesTheWindow)
{
    struct Case {
        std::string name;
        bool maximized;
        bool minimized;
        Size size;
        WindowState expected;
    };
    // The record before the close: 1000 x 700 at (100, 100), previously at (90, 80).
    std::vector<Case> const cases {
        { "normal", false, false, { 1200, 750 }, { 1200, 750, 40, 50, 90, 80, false, true, true, false } },
        { "maximised keeps the normal size and place", true, false, { 1920, 1050 }, { 1000, 700, 100, 100, 90, 80, true, true, true, false } },
        { "minimised keeps the normal size and place", false, true, { 0, 0 }, { 1000, 700, 100, 100, 90, 80, false, true, true, false } },
        { "a zero size is not taken", false, false, { 0, 750 }, { 1000, 700, 40, 50, 90, 80, false, true, true, false } },
    };
    for (auto const& c : cases) {
        Fixture f;
        f.window.maximized = c.maximized;
        f.window.minimized = c.minimized;
        f.window.size = c.size;
        f.window.position = { 40, 50 };
        WindowStateStore store({ { "main", WindowState { 1000, 700, 100, 100, 90, 80, false, true, true, false } } });
        store.window_event(f.window, close_requested, flags::all);
        EXPECT_EQ(store.table().at("main"), c.expected) << c.name;
    }
}

TEST(WindowStateEvents, AWindowMaximisedAtCloseReopensAtItsNormalPlaceThenMaximised)
{
    Fixture first;
    first.window.size = { 1000, 700 };
    first.window.position = { 100, 100 };
    WindowStateStore store;
    // With no record yet, the live window is captured as 1000 x 700 at (100, 100). This is the
    // normal place that has to survive until the second start.
    store.window_created(first.window);
    // Maximising moves the window to the corner and grows it.
    first.window.maximized = true;
    // The window is already marked maximised when these events arrive, and the store relies on
    // that: the move shifts (100, 100) into prev, and the resize to 1920 x 1050 is dropped.
    store.window_event(first.window, moved(0, 0), flags::all);
    store.window_event(first.window, resized(1920, 1050), flags::all);
    first.window.position = { 0, 0 };
    first.window.size = { 1920, 1050 };
    store.window_event(first.window, close_requested, flags::all);
    // x and y hold the maximised corner, while prev and the size describe the normal window. The
    // second start uses the latter for placing the window before it maximises.
    EXPECT_EQ(store.table().at("main"), (WindowState { 1000, 700, 0, 0, 100, 100, true, true, true, false }));

    Fixture second;
    // Passing the table on directly plays the next start without going through a file.
    WindowStateStore next(store.table());
    next.window_created(second.window);
    EXPECT_EQ(second.window.position, (Position { 100, 100 }));
    EXPECT_EQ(second.window.size, (Size { 1000, 700 }));
    EXPECT_TRUE(second.window.maximized);
}

// Owns a folder for one test and deletes it with its contents. Copying is disabled because a
// copy's destructor would delete the folder while the original still uses it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        m_path = korvane::testing::make_temporary_folder("korvane-ws");
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Binary mode keeps line ends as they are on disk, so the text can be compared exactly with the
// writer's output. A missing file gives an empty string.
std::string read_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(WindowStateSave, RefreshesOpenWindowsAndReplacesTheFileWhole)
{
    TemporaryFolder folder;
    // Neither parent folder exists yet, so the save has to create the chain.
    auto const path = folder.path() / "deep" / "com.korvane.pos" / ".window-state.json";
    Fixture f;
    f.window.size = { 1111, 777 };
    f.window.position = { 12, 34 };
    WindowStateStore store({ { "main", WindowState {} }, { "closed", WindowState { 1, 2, 3, 4, 5, 6, false, false, true, false } } });
    // Only "main" counts as open. Its default record is refreshed from the live window, while
    // "closed" has no window and must be written with its old values.
    auto find = [&](std::string const& label) -> shell::Window* { return label == "main" ? &f.window : nullptr; };
    ASSERT_TRUE(store.save(find, flags::all, path));
    auto expected = StateTable { { "main", WindowState { 1111, 777, 12, 34, 0, 0, false, true, true, false } },
        { "closed", WindowState { 1, 2, 3, 4, 5, 6, false, false, true, false } } };
    EXPECT_EQ(read_text(path), write_state_file(expected));
    EXPECT_EQ(load_state_file(path), expected);
    // Nothing but the file is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(WindowStateSave, AFailedSaveKeepsTheEarlierFile)
{
    TemporaryFolder folder;
    auto const path = folder.path() / ".window-state.json";
    { std::ofstream(path) << "earlier"; }
    Fixture f;
    WindowStateStore store({ { "main", WindowState {} } });
    // The folder cannot be created: a file stands where it would be.
    auto blocked = store.save([](std::string const&) { return nullptr; }, flags::all, path / "x" / "state.json");
    EXPECT_FALSE(blocked);
    // The file cannot be replaced: a folder stands in its place.
    std::filesystem::create_directory(folder.path() / "taken");
    std::filesystem::create_directory(folder.path() / "taken" / ".window-state.json");
    // With an entry inside, the folder cannot be removed as an empty one to make room for the
    // file.
    std::ofstream(folder.path() / "taken" / ".window-state.json" / "inside") << "x";
    EXPECT_FALSE(store.save([](std::string const&) { return nullptr; }, flags::all, folder.path() / "taken" / ".window-state.json"));
    EXPECT_EQ(read_text(path), "earlier");
    // The one entry is the blocking folder itself, so a failed save leaves no temporary file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "taken"), {}), 1);
}

TEST(WindowStateLoad, AMissingOrBrokenFileGivesAnEmptyTable)
{
    TemporaryFolder folder;
    EXPECT_TRUE(load_state_file(folder.path() / "missing.json").empty());
    auto const path = folder.path() / ".window-state.json";
    // The first record is complete and only the end is cut off. It must not be salvaged: a broken
    // file gives the same empty table as a missing one, with no error to handle.
    std::ofstream(path) << R"({"main":[1,1,0,0,0,0,false,true,true,false],)";
    EXPECT_TRUE(load_state_file(path).empty());
}

}
}
