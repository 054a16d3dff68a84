// Build-time generator of the asset table: reads the web build's output folder
// and writes the table image that the host embeds.
//
//   korvane-asset-table <web build folder> <image file>

#include "table_writer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    using namespace korvane::assets::writer;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <web build folder> <image file>\n", argv[0]);
        return 2;
    }
    std::filesystem::path const folder = argv[1];
    std::filesystem::path const output = argv[2];

    auto files = read_folder(folder);
    if (!files) {
        std::fprintf(stderr, "asset table: %s\n", files.error().c_str());
        return 1;
    }
    auto image = build_image(*files);
    if (!image) {
        std::fprintf(stderr, "asset table: %s\n", image.error().c_str());
        return 1;
    }

    // Write beside the target and rename, so an interrupted build never
    // leaves a half-written image that a later build would embed.
    std::filesystem::path const partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(image->data()), static_cast<std::streamsize>(image->size()));
        if (!out.flush()) {
            std::fprintf(stderr, "asset table: cannot write %s\n", partial.string().c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::fprintf(stderr, "asset table: cannot write %s: %s\n", output.string().c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}
