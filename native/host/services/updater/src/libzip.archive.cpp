// ZIP update packages read with libzip.

#include <korvane/updater/archive.hpp>

#include <zip.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <unordered_map>

namespace korvane::updater {

namespace {

namespace fs = std::filesystem;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string reader_error(std::string const& text) { return "failed to read the archive: " + text; }

bool is_symbolic_link(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // Unix keeps the file's mode in the upper half.
    constexpr zip_uint32_t type_mask = 0170000;
    constexpr zip_uint32_t link_type = 0120000;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & type_mask) == link_type;
}

struct Entry {
    zip_uint64_t index;
    std::string relative; // the parts joined with "/"
    fs::path path;
    bool directory;
};

std::string unpack_error(std::string const& relative, std::string const& reason)
{
    return "failed to unpack " + relative + ": " + reason;
}

// The longest path this build's file system takes (the folder, a separator
// and the name), and the longest part of one: on Windows in UTF-16 units,
// with the long form of paths; elsewhere in bytes, without the ending NUL.
#ifdef _WIN32
constexpr std::size_t longest_path = 32767;
#else
constexpr std::size_t longest_path = PATH_MAX - 1;
#endif
constexpr std::size_t longest_part = 255;

// The length of a UTF-8 text as the file system counts it.
std::size_t path_length(std::string_view text)
{
#ifdef _WIN32
    std::size_t units = 0;
    for (unsigned char const byte : text) {
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units; // a surrogate pair
    }
    return units;
#else
    return text.size();
#endif
}

// The start of a long name, for a message that must stay readable.
std::string shortened(std::string_view name)
{
    constexpr std::size_t kept = 120;
    if (name.size() <= kept)
        return std::string(name);
    auto end = kept;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return std::string(name.substr(0, end)) + "...";
}

// Every name seen so far, as a tree of the file system keys of its parts:
// a part is looked up under its folder's node, so a name costs the length of
// its parts, however deep it is, and no prefix is ever copied.
class NameTree {
public:
    enum class Kind { File, Folder };
    enum class Clash { None, Twice, FileAndFolder };
    struct Added {
        Clash clash;
        std::size_t parts; // how many parts the name the clash is on has
    };

    // Adds each prefix of `key` (parts separated by "/") as a folder, the
    // whole of it as `kind`, and stops at the first clash with an earlier
    // name. The tree keeps views into `key`, which must outlive it.
    Added add(std::string_view key, Kind kind)
    {
        std::size_t parent = 0;
        std::size_t depth = 0;
        while (!key.empty()) {
            auto const slash = key.find('/');
            auto const part = key.substr(0, slash);
            key = slash == std::string_view::npos ? std::string_view() : key.substr(slash + 1);
            ++depth;
            auto const here = key.empty() ? kind : Kind::Folder;
            auto const [found, inserted] = m_nodes.try_emplace(Step { parent, part }, Node { m_nodes.size() + 1, here });
            if (!inserted) {
                if (found->second.kind != here)
                    return { Clash::FileAndFolder, depth };
                if (here == Kind::File)
                    return { Clash::Twice, depth };
            }
            parent = found->second.id;
        }
        return { Clash::None, depth };
    }

private:
    struct Step {
        std::size_t folder; // 0 for the archive's top
        std::string_view part;
        bool operator==(Step const&) const = default;
    };
    struct StepHash {
        std::size_t operator()(Step const& step) const
        {
            return std::hash<std::string_view> {}(step.part) ^ (step.folder * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Node {
        std::size_t id;
        Kind kind;
    };
    std::unordered_map<Step, Node, StepHash> m_nodes;
};

// The first `count` parts of `parts`, joined with "/".
std::string leading_parts(std::vector<std::string> const& parts, std::size_t count)
{
    std::string joined;
    for (std::size_t at = 0; at < count; ++at)
        joined += (at == 0 ? "" : "/") + parts[at];
    return joined;
}

// Checks every entry before the first one is written; `current` names the
// entry being looked at. A name is a file or a folder, never both: a folder
// is one that an entry names as such ("a/") or that holds an entry ("a/b").
// The work is linear in the total length of the names.
Result<std::vector<Entry>> checked_entries(zip_t* archive, fs::path const& folder, std::string& current)
{
    std::vector<Entry> entries;
    // The keys the tree looks into; a deque never moves what it holds.
    std::deque<std::string> keys;
    NameTree names;
    // The folder's own length in the same units, and the separator after it.
    auto const folder_length = folder.native().size() + 1;
    auto const count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto const index = static_cast<zip_uint64_t>(i);
        char const* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!name)
            return make_error(reader_error(zip_strerror(archive)));
        std::string_view const text(name);
        current = text;
        if (is_symbolic_link(archive, index))
            return make_error("the archive holds a symbolic link: " + std::string(text));
        auto parts = archive_path_parts(text);
        if (!parts)
            return make_error(parts.error());
        if (parts->empty())
            continue;
        // A name the file system could not create is refused before its keys
        // are made, however deep it goes.
        auto relative = leading_parts(*parts, parts->size());
        if (folder_length + path_length(relative) > longest_path
            || std::any_of(parts->begin(), parts->end(), [](std::string const& part) { return path_length(part) > longest_part; }))
            return make_error("the archive holds a path too long for this system: " + shortened(text));

        bool const directory = text.back() == '/' || text.back() == '\\';
        auto const& key = keys.emplace_back(file_system_key(relative));
        auto const added = names.add(key, directory ? NameTree::Kind::Folder : NameTree::Kind::File);
        if (added.clash == NameTree::Clash::FileAndFolder)
            return make_error("the archive holds " + leading_parts(*parts, added.parts) + " as a file and as a folder");
        if (added.clash == NameTree::Clash::Twice)
            return make_error("the archive holds " + relative + " twice");
        auto path = (folder / fs::path(std::u8string(relative.begin(), relative.end()))).make_preferred();
        entries.push_back(Entry { index, std::move(relative), std::move(path), directory });
    }
    return entries;
}

Result<void> write_entry(zip_t* archive, Entry const& entry)
{
    std::error_code failure;
    if (entry.directory) {
        fs::create_directories(entry.path, failure);
        if (failure)
            return make_error(unpack_error(entry.relative, failure.message()));
        return {};
    }
    fs::create_directories(entry.path.parent_path(), failure);
    if (failure)
        return make_error(unpack_error(entry.relative, failure.message()));
    // The folder is new and holds no links, and no name comes twice; a path
    // that exists all the same is not overwritten.
    auto const status = fs::symlink_status(entry.path, failure);
    if (failure && failure != std::errc::no_such_file_or_directory)
        return make_error(unpack_error(entry.relative, failure.message()));
    if (!failure && fs::exists(status))
        return make_error("the archive holds " + entry.relative + " twice");
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entry.index, 0));
    if (!file)
        return make_error(reader_error(zip_strerror(archive)));
    std::ofstream out(entry.path, std::ios::binary);
    if (!out)
        return make_error(unpack_error(entry.relative, "the file cannot be created"));
    char buffer[64 * 1024];
    for (;;) {
        auto const got = zip_fread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            return make_error(reader_error(zip_file_strerror(file.get())));
        if (got == 0)
            break;
        out.write(buffer, static_cast<std::streamsize>(got));
    }
    if (!out.flush())
        return make_error(unpack_error(entry.relative, "the file cannot be written"));
    return {};
}

}

Result<std::vector<std::string>> unpack_zip(std::span<std::uint8_t const> bytes, std::filesystem::path const& folder)
{
    zip_error_t error;
    zip_error_init(&error);
    auto* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        auto text = reader_error(zip_error_strerror(&error));
        zip_error_fini(&error);
        return make_error(text);
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        auto text = reader_error(zip_error_strerror(&error));
        zip_error_fini(&error);
        return make_error(text);
    }
    zip_error_fini(&error);

    // The file system calls below answer through error codes; what throws all
    // the same (a name the platform cannot convert, memory) ends here, with
    // the entry named, and not the program.
    std::string current = "the archive";
    try {
        auto entries = checked_entries(archive.get(), folder, current);
        if (!entries)
            return make_error(entries.error());
        std::vector<std::string> written;
        for (auto const& entry : *entries) {
            current = entry.relative;
            if (auto done = write_entry(archive.get(), entry); !done)
                return make_error(done.error());
            if (!entry.directory)
                written.push_back(entry.relative);
        }
        return written;
    } catch (std::exception const& failure) {
        return make_error(unpack_error(current, failure.what()));
    }
}

}
