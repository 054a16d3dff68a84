// ZIP update packages: unpacked into their own folder, nothing written
// outside it, and the installer picked from what they held.

#include "zip_writer.hpp"

#include <korvane/updater/archive.hpp>
#include <korvane/updater/installer.hpp>
#include <korvane/testing/temporary_folder.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace korvane::updater {
namespace {

namespace fs = std::filesystem;
using testing::ZipWriter;
using Type = ZipWriter::Type;

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    for (char c; in.get(c);)
        text.push_back(c);
    return text;
}

// "a/a/.../a" with `parts` parts.
std::string deep_name(std::size_t parts)
{
    std::string name = "a";
    for (std::size_t at = 1; at < parts; ++at)
        name += "/a";
    return name;
}

std::size_t entries_in(fs::path const& folder)
{
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator {}));
}

// A scratch folder with the unpack target inside it, so anything that
// escapes the target still lands where the test can see it.
class Archive : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = korvane::testing::make_temporary_folder("korvane-archive");
        target = root / "a" / "b" / "target";
        fs::create_directories(target);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path target;
};

TEST_F(Archive, UnpacksFilesAndFoldersInArchiveOrder)
{
    auto const zip = ZipWriter {}
                         .add("readme.txt", "Korvane POS 2.6.0\n")
                         .add("bin/", "", Type::Directory)
                         .add("bin/setup.sh", "#!/bin/sh\nexit 0\n")
                         .add("./docs\\notes.txt", "notes")
                         // A folder entry written the Windows way.
                         .add("tools\\", "", Type::Directory)
                         .add("tools\\x.sh", "#!/bin/sh\n")
                         .bytes();
    auto files = unpack_zip(zip, target);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (std::vector<std::string> { "readme.txt", "bin/setup.sh", "docs/notes.txt", "tools/x.sh" }));
    EXPECT_EQ(read_text(target / "bin" / "setup.sh"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(read_text(target / "docs" / "notes.txt"), "notes");
    EXPECT_TRUE(fs::is_directory(target / "tools"));
    EXPECT_EQ(read_text(target / "tools" / "x.sh"), "#!/bin/sh\n");
}

// Names of files an escaping entry would write, looked for wherever it could
// have landed.
constexpr char const* escaped_names[] = { "escaped.sh", "korvane-escaped-1.exe", "korvane-escaped-2.exe", "korvane-escaped-3.exe" };

bool written_anywhere_outside(fs::path const& root, char const* name)
{
    std::error_code ignored;
    std::vector<fs::path> places { root / name, root / "a" / name, fs::current_path() / name };
#ifdef _WIN32
    // A drive in a later part, as Windows joins paths.
    places.push_back(fs::path(L"Z:\\") / name);
    places.push_back(fs::path(L"C:\\") / name);
#endif
    return std::any_of(places.begin(), places.end(), [&](fs::path const& place) { return fs::exists(place, ignored); });
}

TEST_F(Archive, UnsafeEntriesRefuseTheWholeArchiveAndWriteNothing)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> zip;
        std::string error;
    };
    auto const good = [] { return ZipWriter {}.add("setup.sh", "#!/bin/sh\n"); };
    auto const unsafe = [](std::string const& name) { return "the archive holds an unsafe path: " + name; };
    auto const file_and_folder = [](std::string const& name) { return "the archive holds " + name + " as a file and as a folder"; };
    auto const too_long = [](std::string const& start) { return "the archive holds a path too long for this system: " + start; };
    Case const cases[] = {
        { "climbs out", good().add("../../escaped.sh", "#!/bin/sh\n").bytes(), unsafe("../../escaped.sh") },
        { "climbs out inside", good().add("bin/../../escaped.sh", "x").bytes(), unsafe("bin/../../escaped.sh") },
        { "climbs out with backslashes", good().add("bin\\..\\..\\escaped.sh", "x").bytes(), unsafe("bin\\..\\..\\escaped.sh") },
        { "absolute", good().add((root / "escaped.sh").string(), "x").bytes(), unsafe((root / "escaped.sh").string()) },
        { "absolute with a backslash", good().add("\\escaped.sh", "x").bytes(), unsafe("\\escaped.sh") },
        { "a drive", good().add("C:escaped.sh", "x").bytes(), unsafe("C:escaped.sh") },
        { "a drive in a later part", good().add("x/Z:/korvane-escaped-1.exe", "MZ").bytes(), unsafe("x/Z:/korvane-escaped-1.exe") },
        { "a drive-relative later part", good().add("x/Z:korvane-escaped-3.exe", "MZ").bytes(), unsafe("x/Z:korvane-escaped-3.exe") },
        { "a stream", good().add("a/b:korvane-escaped-2.exe", "MZ").bytes(), unsafe("a/b:korvane-escaped-2.exe") },
        { "a device", good().add("bin/NUL.txt", "x").bytes(), unsafe("bin/NUL.txt") },
        { "a name ending in a dot", good().add("setup.exe.", "MZ").bytes(), unsafe("setup.exe.") },
        { "a folder ending in a space", good().add("bin /setup.exe", "MZ").bytes(), unsafe("bin /setup.exe") },
        { "symbolic link", good().add("link", "../../../", Type::Link).bytes(), "the archive holds a symbolic link: link" },
        { "the same file twice", good().add("setup.sh", "#!/bin/sh\nrm -rf ~\n").bytes(), "failed to read the archive: File already exists" },
        { "the same file under another spelling", good().add("./setup.sh", "#!/bin/sh\nrm -rf ~\n").bytes(),
            "the archive holds setup.sh twice" },
        // One name as a file and as a folder, in either order, the folder
        // named by an entry of its own or by one inside it.
        { "a file inside, then the folder as a file", good().add("a/b", "x").add("a", "x").bytes(), file_and_folder("a") },
        { "a folder entry, then a file", good().add("a/", "", Type::Directory).add("a", "x").bytes(), file_and_folder("a") },
        { "a file, then a file inside it", good().add("a", "x").add("a/b", "x").bytes(), file_and_folder("a") },
        { "a file, then a folder entry", good().add("a", "x").add("a/", "", Type::Directory).bytes(), file_and_folder("a") },
        { "a file, then a file deeper inside it", good().add("a/b", "x").add("a/b/c/d", "x").bytes(), file_and_folder("a/b") },
        // A part longer than the file system takes.
        { "a part too long", good().add(std::string(256, 'a') + ".exe", "MZ").bytes(), too_long(std::string(120, 'a') + "...") },
#ifdef _WIN32
        // One file on Windows, whose file systems ignore case.
        { "the same file in other case", good().add("bin/x.exe", "MZ").add("Setup.SH", "#!/bin/sh\n").bytes(),
            "the archive holds Setup.SH twice" },
        { "a file and a folder in other case", good().add("Bin/x.exe", "MZ").add("bin", "x").bytes(), file_and_folder("bin") },
#endif
    };
    for (auto const& c : cases) {
        auto files = unpack_zip(c.zip, target);
        ASSERT_FALSE(files) << c.name;
        EXPECT_EQ(files.error(), c.error) << c.name;
        // Nothing at all was written: the scratch folder holds only the
        // target's folders, and nothing landed anywhere else.
        EXPECT_EQ(entries_in(root), 3u) << c.name;
        for (auto const* name : escaped_names)
            EXPECT_FALSE(written_anywhere_outside(root, name)) << c.name << ": " << name;
        fs::remove_all(target);
        fs::create_directories(target);
    }
}

// A path that already exists when its entry is written is never written
// over: on Windows a second name of one file (its short name) passes every
// check made on the names alone. A file put into the folder beforehand
// stands in for it on every platform.
TEST_F(Archive, AnEntryOverAPathThatExistsIsRefusedAndLeavesItAsItWas)
{
    std::ofstream(target / "setup.exe", std::ios::binary) << "kept";
    fs::create_directories(target / "bin");
    struct Case {
        char const* name;
        std::vector<std::uint8_t> zip;
        std::string error;
    };
    Case const cases[] = {
        { "a file", ZipWriter {}.add("setup.exe", "MZ").bytes(), "the archive holds setup.exe twice" },
        { "a folder", ZipWriter {}.add("bin", "MZ").bytes(), "the archive holds bin twice" },
    };
    for (auto const& c : cases) {
        auto files = unpack_zip(c.zip, target);
        ASSERT_FALSE(files) << c.name;
        EXPECT_EQ(files.error(), c.error) << c.name;
        EXPECT_EQ(read_text(target / "setup.exe"), "kept") << c.name;
        EXPECT_TRUE(fs::is_directory(target / "bin")) << c.name;
    }
#ifdef _WIN32
    // The short name a file of this long name gets, learnt from one made
    // elsewhere (the same in every folder for the first such name).
    auto const elsewhere = root / "probe";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "korvane-long-name.exe") << "x";
    wchar_t short_path[MAX_PATH] {};
    ASSERT_NE(GetShortPathNameW((elsewhere / "korvane-long-name.exe").c_str(), short_path, MAX_PATH), 0u);
    auto const short_name = fs::path(short_path).filename().string();
    if (short_name == "korvane-long-name.exe")
        GTEST_SKIP() << "this file system makes no short names";
    fs::remove_all(target);
    fs::create_directories(target);
    auto files = unpack_zip(ZipWriter {}.add("korvane-long-name.exe", "MZ").add(short_name, "evil").bytes(), target);
    ASSERT_FALSE(files) << short_name;
    EXPECT_EQ(files.error(), "the archive holds " + short_name + " twice");
    EXPECT_EQ(read_text(target / "korvane-long-name.exe"), "MZ");
#endif
}

TEST(ArchivePaths, NamesWindowsWouldNotKeepInsideTheFolderAsWritten)
{
    // On every platform: the packages are made for Windows.
    struct Case {
        char const* name;
        bool safe;
    };
    Case const cases[] = {
        { "bin/setup.exe", true },
        { "x/Z:/evil.exe", false },
        { "x/Z:evil.exe", false },
        { "a/b:c.exe", false },
        { "setup.exe:Zone.Identifier", false },
        { "CON", false },
        { "con.txt", false },
        { "x/Prn.tar.gz", false },
        { "aux", false },
        { "NUL .txt", false },
        { "COM1", false },
        { "cOm9.exe", false },
        { "LPT1.log", false },
        { "lpt\xc2\xb9", false },
        { "COM\xc2\xb2", false },
        { "x/LPT\xc2\xb2.txt", false },
        { "com\xc2\xb3", false },
        { "COM\xc2\xb4", true },
        { "CONOUT$", false },
        { "conin$.txt", false },
        { "COM0", true },
        { "COM10.exe", true },
        { "LPT", true },
        { "CONSOLE.txt", true },
        { "nul-device.txt", true },
        { "icons.d/readme", true },
        { "readme.", false },
        { "notes.txt ", false },
        { "bin./x.exe", false },
        { "...", false },
        { ".hidden", true },
        { "./bin/./setup.exe", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(static_cast<bool>(archive_path_parts(c.name)), c.safe) << c.name;
}

TEST_F(Archive, AFileThatCannotBeWrittenFailsWithATextNamingItsEntry)
{
    // A file stands where the entry needs a folder.
    std::ofstream(target / "bin", std::ios::binary) << "kept";
    auto files = unpack_zip(ZipWriter {}.add("readme.txt", "x").add("bin/setup.exe", "MZ").bytes(), target);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().rfind("failed to unpack bin/setup.exe: ", 0), 0u) << files.error();
}

// A name deeper than the file system takes is refused at a cost that grows
// with its length: twice the parts take about twice the time, where a check
// that copied every prefix of the name took four to five times as long (and
// seconds for the deepest). The name is followed by a file of its first part,
// as it would be to clash with it.
TEST_F(Archive, ADeepNameIsRefusedAtACostLinearInItsLength)
{
    auto const archive_of = [](std::size_t parts) { return ZipWriter {}.add(deep_name(parts), "x").add("a", "x").bytes(); };
    // 32 767 parts: the longest name a ZIP holds.
    auto const half = archive_of(16383);
    auto const whole = archive_of(32767);
    auto const timed = [&](std::vector<std::uint8_t> const& zip) {
        auto const start = std::chrono::steady_clock::now();
        auto const files = unpack_zip(zip, target);
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(files);
        EXPECT_EQ(files ? std::string() : files.error(), "the archive holds a path too long for this system: " + deep_name(60) + "/...");
        return took;
    };
    // The shortest of several runs of each, taken in turn, so that a busy
    // machine slows both alike.
    auto half_best = std::chrono::steady_clock::duration::max();
    auto whole_best = std::chrono::steady_clock::duration::max();
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int run = 0; run < 3 || (run < 50 && std::chrono::steady_clock::now() < until); ++run) {
        half_best = std::min(half_best, timed(half));
        whole_best = std::min(whole_best, timed(whole));
    }
    auto const seconds = [](auto duration) { return std::chrono::duration<double>(duration).count(); };
    EXPECT_LT(seconds(whole_best) / seconds(half_best), 3.0)
        << "16 383 parts: " << seconds(half_best) << " s, 32 767 parts: " << seconds(whole_best) << " s";
    EXPECT_EQ(entries_in(root), 3u);
}

TEST_F(Archive, NotAnArchiveFailsWithTheReadersMessage)
{
    auto const broken = std::vector<std::uint8_t> { 'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p' };
    auto files = unpack_zip(broken, target);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().rfind("failed to read the archive: ", 0), 0u) << files.error();
    EXPECT_GT(files.error().size(), std::string("failed to read the archive: ").size());
}

TEST(ArchiveInstaller, FirstFileWithTheInstallersExtension)
{
    std::vector<std::string> const files { "readme.txt", "tools/setup.exe.txt", "Setup.EXE", "setup.msi", "setup.exe" };
    EXPECT_EQ(first_with_extension(files, { "exe", "msi" }), "setup.msi");
    EXPECT_EQ(first_with_extension({ "bin/setup.sh", "other.sh" }, { "sh" }), "bin/setup.sh");
    // The last extension counts, whatever dots come before it.
    EXPECT_EQ(first_with_extension({ "notes-2.6.0.txt", "korvane-pos-2.6.0-setup.exe" }, { "exe", "msi" }), "korvane-pos-2.6.0-setup.exe");
    EXPECT_EQ(first_with_extension({ "readme.txt", "sh", "dir.sh/readme" }, { "sh" }), std::nullopt);
}

#ifndef _WIN32
class RecordingLauncher final : public Launcher {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    // When set, the installer cannot be started, with this text.
    std::optional<std::string> refusal;
    Result<void> start(std::string const& program, std::vector<std::string> const& arguments) override
    {
        started.emplace_back(program, arguments);
        if (refusal)
            return make_error(*refusal);
        return {};
    }
};

TEST_F(Archive, InstallerStartsTheFirstScriptOfAZipPackage)
{
    auto launcher = std::make_shared<RecordingLauncher>();
    auto installer = make_installer(launcher, { "--kiosk" }, root.string());
    auto const zip = ZipWriter {}
                         .add("readme.txt", "read me")
                         .add("bin/korvane-setup.sh", "#!/bin/sh\necho first\n")
                         .add("later.sh", "#!/bin/sh\necho second\n")
                         .bytes();
    ASSERT_TRUE(installer->install(zip));
    ASSERT_EQ(launcher->started.size(), 1u);
    auto const& [program, arguments] = launcher->started[0];
    EXPECT_EQ(fs::path(program).filename(), "korvane-setup.sh");
    EXPECT_EQ(fs::path(program).parent_path().parent_path().parent_path(), root);
    EXPECT_EQ(read_text(program), "#!/bin/sh\necho first\n");
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(arguments, (std::vector<std::string> { "/P", "/UPDATE", "/R", "/ARGS", "--kiosk" }));

    struct Case {
        char const* name;
        std::vector<std::uint8_t> zip;
        std::string error;
    };
    Case const refused[] = {
        { "only a text file", ZipWriter {}.add("readme.txt", "read me").bytes(), "binary for the current target not found in the archive" },
        { "a script that is not one", ZipWriter {}.add("setup.sh", "MZ").bytes(), "invalid updater binary format" },
        { "unsafe", ZipWriter {}.add("../setup.sh", "#!/bin/sh\n").bytes(), "the archive holds an unsafe path: ../setup.sh" },
        { "a file that cannot be read, after one written",
            testing::damaged(ZipWriter {}.add("bin/setup.sh", "#!/bin/sh\n").add("later.sh", "#!/bin/sh\necho damaged\n").bytes(), "echo damaged"),
            "failed to read the archive: CRC error" },
    };
    auto const before = entries_in(root);
    for (auto const& c : refused) {
        auto outcome = installer->install(c.zip);
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error(), c.error) << c.name;
        // The temporary folder of a refused package is gone again.
        EXPECT_EQ(entries_in(root), before) << c.name;
    }
    EXPECT_EQ(launcher->started.size(), 1u);

    // So is the folder of an installer that cannot be started.
    launcher->refusal = "failed to start the installer: Permission denied (os error 13)";
    auto outcome = installer->install(zip);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), *launcher->refusal);
    EXPECT_EQ(launcher->started.size(), 2u);
    EXPECT_EQ(entries_in(root), before);
}
#endif

}
}
