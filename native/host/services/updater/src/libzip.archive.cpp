// ZIP update packages read with libzip.

#include <korvane/updater/archive.hpp>

#include <zip.h>

#include <exception>
#include <fstream>
#include <memory>
#include <set>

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

// Checks every entry before the first one is written; `current` names the
// entry being looked at. A name is a file or a folder, never both: a folder
// is one that an entry names as such ("a/") or that holds an entry ("a/b").
Result<std::vector<Entry>> checked_entries(zip_t* archive, fs::path const& folder, std::string& current)
{
    std::vector<Entry> entries;
    std::set<std::string> files;
    std::set<std::string> folders;
    auto const file_and_folder = [](std::string const& relative) {
        return make_error("the archive holds " + relative + " as a file and as a folder");
    };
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
        Entry entry { index, {}, folder, text.back() == '/' || text.back() == '\\' };
        for (std::size_t at = 0; at < parts->size(); ++at) {
            auto const& part = (*parts)[at];
            entry.path /= fs::path(std::u8string(part.begin(), part.end()));
            entry.relative += (entry.relative.empty() ? "" : "/") + part;
            bool const is_folder = entry.directory || at + 1 < parts->size();
            auto const key = file_system_key(entry.relative);
            if (!is_folder) {
                if (folders.contains(key))
                    return file_and_folder(entry.relative);
                if (!files.insert(key).second)
                    return make_error("the archive holds " + entry.relative + " twice");
            } else {
                if (files.contains(key))
                    return file_and_folder(entry.relative);
                folders.insert(key);
            }
        }
        entries.push_back(std::move(entry));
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
