// ZIP update packages read with libzip.

#include <korvane/updater/archive.hpp>

#include <zip.h>

#include <fstream>
#include <memory>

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
    std::vector<std::string> parts;
    bool directory;
};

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

    // Every entry is checked before the first one is written.
    std::vector<Entry> entries;
    auto const count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto const index = static_cast<zip_uint64_t>(i);
        char const* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!name)
            return make_error(reader_error(zip_strerror(archive.get())));
        std::string_view const text(name);
        if (is_symbolic_link(archive.get(), index))
            return make_error("the archive holds a symbolic link: " + std::string(text));
        auto parts = archive_path_parts(text);
        if (!parts)
            return make_error(parts.error());
        if (parts->empty())
            continue;
        bool const directory = text.back() == '/' || text.back() == '\\';
        entries.push_back({ index, std::move(*parts), directory });
    }

    std::vector<std::string> written;
    for (auto const& entry : entries) {
        fs::path path = folder;
        std::string relative;
        for (auto const& part : entry.parts) {
            path /= fs::path(std::u8string(part.begin(), part.end()));
            relative += (relative.empty() ? "" : "/") + part;
        }
        std::error_code failure;
        if (entry.directory) {
            fs::create_directories(path, failure);
            if (failure)
                return make_error("failed to unpack " + relative + ": " + failure.message());
            continue;
        }
        fs::create_directories(path.parent_path(), failure);
        if (failure)
            return make_error("failed to unpack " + relative + ": " + failure.message());
        // The folder is new and holds no links, so a path that exists was
        // written by an earlier entry.
        if (fs::exists(fs::symlink_status(path)))
            return make_error("the archive holds " + relative + " twice");
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), entry.index, 0));
        if (!file)
            return make_error(reader_error(zip_strerror(archive.get())));
        std::ofstream out(path, std::ios::binary);
        if (!out)
            return make_error("failed to unpack " + relative);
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
            return make_error("failed to unpack " + relative);
        written.push_back(std::move(relative));
    }
    return written;
}

}
