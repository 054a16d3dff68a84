#include <korvane/printers/printers.hpp>

namespace korvane::printers {

// The hook through which every print passes before it reaches the spooler.
// Rasterising through Ghostscript's console program is not part of this
// build yet; asking for it fails cleanly rather than printing unconverted.
Result<std::vector<std::uint8_t>, PrintersError> ghostscript_to_png(
    std::optional<GhostscriptOptions> const& converter, std::span<const std::uint8_t> document)
{
    if (!converter)
        return std::vector<std::uint8_t>(document.begin(), document.end());
    return Error { PrintersError::make("Ghostscript conversion is not available in this build",
        PrinterFailureKind::ConverterFailure) };
}

}
