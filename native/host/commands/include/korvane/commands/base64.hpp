#pragma once

// Strict base64 (standard alphabet, "=" padding required) for the payload of
// the print commands. The page always sends well-formed text, so anything else
// is refused rather than guessed at: a receipt printed from a repaired payload
// could open the drawer or cut the paper at the wrong moment.

#include <korvane/result.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::commands {

// Decodes `text` as RFC 4648 section 4 base64, strictly:
// - the text, padding included, is a whole number of four-character groups;
// - "=" appears only at the end, completing the last group;
// - no character outside "A-Z a-z 0-9 + /" (no white space or line breaks);
// - the unused low bits of the last symbol are zero;
// - "" decodes to no bytes.
// On failure the error is one of the texts the page receives unchanged:
// "Invalid symbol {byte}, offset {pos}.", "Invalid input length: {length}",
// "Invalid last symbol {byte}, offset {pos}.", "Invalid padding".
// Thread: any; pure.
Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}
