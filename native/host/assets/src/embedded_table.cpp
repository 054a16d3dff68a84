#include <korvane/assets/asset_table.hpp>

#include <cstdio>
#include <cstdlib>

namespace korvane::assets {

namespace detail {
std::span<std::uint8_t const> embedded_image();
}

AssetTable const& embedded_asset_table()
{
    // The image was written by our generator in the same build, so a failure
    // here means a broken program file; nothing sensible can be served.
    static AssetTable const table = [] {
        auto table_or_error = AssetTable::create(detail::embedded_image());
        if (!table_or_error) {
            std::fprintf(stderr, "embedded asset table is damaged: %s\n", table_or_error.error().c_str());
            std::abort();
        }
        return std::move(table_or_error).value();
    }();
    return table;
}

}
