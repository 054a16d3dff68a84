#pragma once

// Minisign public keys and signatures (Ed25519 via libsodium), read from
// their file formats and checked the way minisign checks them: the key id of
// the signature must be the key's, the package signature must verify (over
// the BLAKE2b-512 hash of the file for "ED", over the file itself for the
// older "Ed"), and the global signature must cover the trusted comment.

#include <korvane/result.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane::updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

enum class Algorithm { Legacy, Prehashed }; // "Ed", "ED"

struct Signature {
    Algorithm algorithm { Algorithm::Prehashed };
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;            // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature {};
};

// The two-line public-key file: "untrusted comment: ..." then the key line.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The four-line signature file.
Result<Signature> parse_signature(std::string_view file_text);

// Both as the configuration and the manifest give them: base64 of the file.
Result<PublicKey> decode_public_key(std::string_view base64_text);
Result<Signature> decode_signature(std::string_view base64_text);

// Checks `data` against the signature and the key.
Result<void> verify(PublicKey const& key, Signature const& signature, std::span<std::uint8_t const> data);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(std::array<std::uint8_t, 8> const& key_id);

// Standard base64 (padding required), for the minisign lines and files.
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<std::uint8_t const> bytes);

}
