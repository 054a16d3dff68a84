/*
 * Reads minisign public keys and signatures and checks a package against them with libsodium. The
 * decode functions remove an outer base64 layer and pass the text to the parse functions, which
 * split it into lines, decode the key or signature line again and copy its fixed-size fields out
 * by offset. The results go to verify, which starts libsodium first, compares the key ids, checks
 * the package signature and then the one that covers the trusted comment. Malformed input comes
 * back as an error from the first check that fails.
 */
#include <korvane/updater/minisign.hpp>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvane::updater::minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
// The space at the end belongs to the prefix: a comment line without it is refused, and
// parse_signature cuts exactly this many characters off the line.
constexpr std::string_view trusted_prefix = "trusted comment: ";
// A symbol's position is its six-bit value, so decoding and encoding both depend on this order.
constexpr char const* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool ensure_sodium()
{
    // sodium_init gives a negative number only on failure; 1 means it was started before. The
    // static runs it once, even with several threads, and keeps a failure as well.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

// The lines are views into the text, which must outlive them. A newline at the end adds no empty
// line: "a\nb\n" gives two.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Files with CRLF endings must parse too; a "\r" left on would make the base64 length or
        // symbols wrong.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

int symbol_value(char c)
{
    // strchr also finds the string's ending NUL, so without the test for it a NUL byte would count
    // as symbol 64.
    auto const* found = std::strchr(alphabet, c);
    return c != '\0' && found ? static_cast<int>(found - alphabet) : -1;
}

}

// Turns each group of four symbols into up to three bytes: "TWFu" has the values 19, 22, 5 and 46,
// the word 0x4D616E, and so gives "Man". Empty text gives an empty string, not an error.
Result<std::string> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return make_error(std::string("invalid base64: the length is not a multiple of four"));
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        int values[4] = {};
        int padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            char const c = text[group + i];
            bool const last_group = group + 4 == text.size();
            // Padding may stand only in the last two places of the last group. Elsewhere "=" has
            // no symbol value and is refused, as is a symbol that follows padding ("AB=C").
            if (c == '=' && last_group && i >= 2) {
                ++padding;
                continue;
            }
            if (padding > 0 || (values[i] = symbol_value(c)) < 0)
                return make_error("invalid base64: unexpected symbol at offset " + std::to_string(group + i));
        }
        // Places taken by padding still hold the zero they were initialised with, so they add
        // nothing to the word.
        std::uint32_t const word = (static_cast<std::uint32_t>(values[0]) << 18) | (static_cast<std::uint32_t>(values[1]) << 12)
            | (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
        bytes.push_back(static_cast<char>((word >> 16) & 0xff));
        // Each "=" drops one byte: "TQ==" gives the word 0x4D0000 but only the byte "M".
        if (padding < 2)
            bytes.push_back(static_cast<char>((word >> 8) & 0xff));
        if (padding < 1)
            bytes.push_back(static_cast<char>(word & 0xff));
    }
    return bytes;
}

std::string encode_base64(std::span<std::uint8_t const> bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t word = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            word |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            word |= bytes[i + 2];
        text += alphabet[(word >> 18) & 63];
        text += alphabet[(word >> 12) & 63];
        // Past the end of the input "=" takes the symbol's place: one byte left over gives two
        // symbols and "==", two give three and "=".
        text += i + 1 < bytes.size() ? alphabet[(word >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[word & 63] : '=';
    }
    return text;
}

std::string key_id_text(std::array<std::uint8_t, 8> const& key_id)
{
    // minisign prints the id as a little-endian 64-bit number.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Counts down from the last byte, the most significant one: the bytes 01 02 ... 08 print as
    // "0807060504030201". Testing before the decrement keeps the unsigned index from wrapping.
    for (std::size_t i = key_id.size(); i-- > 0;) {
        text += digits[key_id[i] >> 4];
        text += digits[key_id[i] & 15];
    }
    return text;
}

Result<PublicKey> parse_public_key(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
        return make_error(std::string("invalid minisign public key: expected an untrusted comment line and a key line"));
    auto decoded = decode_base64(lines[1]);
    if (!decoded)
        return make_error("invalid minisign public key: " + decoded.error());
    // Two bytes of algorithm, eight of key id and 32 of key. The copies below read at fixed
    // offsets and rely on this check.
    if (decoded->size() != 42)
        return make_error(std::string("invalid minisign public key: the key line has the wrong length"));
    if (decoded->compare(0, 2, "Ed") != 0)
        return make_error(std::string("invalid minisign public key: unsupported signature algorithm"));
    PublicKey key;
    std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
    std::memcpy(key.key.data(), decoded->data() + 10, 32);
    return key;
}

Result<Signature> parse_signature(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return make_error(std::string(
            "invalid minisign signature: expected an untrusted comment, the signature, a trusted comment and the global signature"));
    auto decoded = decode_base64(lines[1]);
    if (!decoded)
        return make_error("invalid minisign signature: " + decoded.error());
    // Two bytes of algorithm, eight of key id and 64 of signature; as with the key, the copies
    // below rely on it.
    if (decoded->size() != 74)
        return make_error(std::string("invalid minisign signature: the signature line has the wrong length"));
    Signature signature;
    // The two names differ only in the case of the second letter, so the comparison must stay
    // case-sensitive: "ED" signs a hash of the package, "Ed" the package itself.
    if (decoded->compare(0, 2, "ED") == 0)
        signature.algorithm = Algorithm::Prehashed;
    else if (decoded->compare(0, 2, "Ed") == 0)
        signature.algorithm = Algorithm::Legacy;
    else
        return make_error(std::string("invalid minisign signature: unsupported signature algorithm"));
    std::memcpy(signature.key_id.data(), decoded->data() + 2, 8);
    std::memcpy(signature.signature.data(), decoded->data() + 10, 64);
    // verify appends exactly this text to the signed bytes, so trimming or altering it here would
    // make the global signature fail.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global)
        return make_error("invalid minisign signature: global signature: " + global.error());
    if (global->size() != 64)
        return make_error(std::string("invalid minisign signature: the global signature has the wrong length"));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

Result<PublicKey> decode_public_key(std::string_view base64_text)
{
    // Two layers of base64: this one yields the file's text, whose second line is base64 again.
    // The parsed result holds copies, so the text may go when the function returns.
    auto file = decode_base64(base64_text);
    if (!file)
        return make_error("the updater public key is not valid base64 text (" + file.error()
            + "); it must be the contents of the minisign public-key file, base64-encoded");
    return parse_public_key(*file);
}

Result<Signature> decode_signature(std::string_view base64_text)
{
    auto file = decode_base64(base64_text);
    if (!file)
        return make_error("the signature is not valid base64 text (" + file.error()
            + "); it must be the contents of the .sig file made for the package, as a string");
    return parse_signature(*file);
}

Result<void> verify(PublicKey const& key, Signature const& signature, std::span<std::uint8_t const> data)
{
    if (!ensure_sodium())
        return make_error(std::string("the signature cannot be checked: libsodium failed to start"));
    // A key id is only a label and proves nothing. Comparing it first lets the message name both
    // keys instead of reporting a bare mismatch; the signature is still checked below.
    if (key.key_id != signature.key_id)
        return make_error("the package was signed with another key (key id " + key_id_text(signature.key_id)
            + ", expected " + key_id_text(key.key_id) + ")");

    // libsodium answers 0 for a valid signature, so the starting value counts as a failure.
    int checked = -1;
    if (signature.algorithm == Algorithm::Prehashed) {
        // The signature covers the unkeyed 64-byte BLAKE2b hash, so a shorter output or a key here
        // would make verification fail.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (checked != 0)
        return make_error(std::string("the package signature does not verify: the package does not match its signature"));

    // The trusted comment is only trusted once the global signature, over the
    // package signature followed by the comment, verifies too.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        return make_error(std::string("the signature's trusted comment does not verify"));
    return {};
}

}
