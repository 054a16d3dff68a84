/*
 * Creates a random key pair per TestSigner and writes public keys and signatures as minisign text,
 * so the verifier can be tested without stored keys. The constructor must succeed first, because
 * the key members are zeros until it fills them. A signature file is built in two steps: one
 * signature over the data or its hash, then a global one over that signature and the trusted
 * comment. Options bend single parts of this to produce legacy, mislabelled or altered files, and
 * the base64 forms wrap the whole text once more.
 */
#pragma once

// Makes throwaway minisign keys and signatures with libsodium, in the file
// formats minisign writes, so tests never depend on keys kept on disk.

#include <korvane/updater/minisign.hpp>

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

namespace korvane::updater::testing {

struct TestSigner {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key {};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key {};

    TestSigner()
    {
        // Returns 1 when the library is already initialised, as with a second signer in one
        // process, so only negative values are failures.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium failed to start");
        crypto_sign_keypair(public_key.data(), secret_key.data());
        // The id is random and not derived from the key, so it can be replaced independently of
        // the key that signs.
        randombytes_buf(key_id.data(), key_id.size());
    }

    static std::string b64(std::span<std::uint8_t const> bytes) { return minisign::encode_base64(bytes); }
    static std::string b64(std::string const& text)
    {
        return minisign::encode_base64({ reinterpret_cast<std::uint8_t const*>(text.data()), text.size() });
    }

    std::string public_key_file() const
    {
        // Two tag bytes, 8 id bytes and the 32-byte key make 42 bytes, or 56 base64 characters.
        std::vector<std::uint8_t> line { 'E', 'd' };
        line.insert(line.end(), key_id.begin(), key_id.end());
        line.insert(line.end(), public_key.begin(), public_key.end());
        return "untrusted comment: minisign public key " + minisign::key_id_text(key_id) + "\n" + b64(line) + "\n";
    }
    // Encodes the complete file, comment line included, so the key line inside ends up
    // base64-encoded twice.
    std::string public_key_base64() const { return b64(public_key_file()); }

    struct Options {
        // Signs the data itself instead of its hash, and marks the signature line with "d" instead
        // of "D".
        bool legacy { false };
        std::string trusted_comment { "timestamp:1767225600\tfile:korvane-pos-2.6.0-setup" };
        // Written into the file in place of the signed comment.
        std::string shown_comment;
        // Not owned: the array must live until signature_file() has run. Null means the signer's
        // own id.
        std::array<std::uint8_t, 8> const* key_id_override { nullptr };
    };

    std::string signature_file(std::span<std::uint8_t const> data, Options const& options) const
    {
        std::array<std::uint8_t, crypto_sign_BYTES> signature {};
        if (options.legacy) {
            crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), secret_key.data());
        } else {
            std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
            crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key.data());
        }
        // The second signature covers the first one's bytes followed by the trusted comment, which
        // ties the comment to this one signature.
        std::vector<std::uint8_t> global_input(signature.begin(), signature.end());
        global_input.insert(global_input.end(), options.trusted_comment.begin(), options.trusted_comment.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global {};
        crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), secret_key.data());

        std::vector<std::uint8_t> line { 'E', options.legacy ? std::uint8_t('d') : std::uint8_t('D') };
        // Only the written id changes. The signature still comes from this signer's key.
        auto const& id = options.key_id_override ? *options.key_id_override : key_id;
        line.insert(line.end(), id.begin(), id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // Swapped in after signing, so a differing shown comment leaves the data signature valid
        // but no longer matches the global one. An empty shown comment means no swap.
        auto const& comment = options.shown_comment.empty() ? options.trusted_comment : options.shown_comment;
        return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " + comment
            + "\n" + b64(global) + "\n";
    }
    std::string signature_file(std::span<std::uint8_t const> data) const { return signature_file(data, Options {}); }

    std::string signature_base64(std::span<std::uint8_t const> data, Options const& options) const
    {
        return b64(signature_file(data, options));
    }
    std::string signature_base64(std::span<std::uint8_t const> data) const { return signature_base64(data, Options {}); }

    static Options legacy_options()
    {
        Options options;
        options.legacy = true;
        return options;
    }
    // Stores the address of the caller's array, so that array must outlive every use of the
    // returned options.
    static Options key_id_options(std::array<std::uint8_t, 8> const& id)
    {
        Options options;
        options.key_id_override = &id;
        return options;
    }
    static Options shown_comment_options(std::string comment)
    {
        Options options;
        options.shown_comment = std::move(comment);
        return options;
    }
};

// Keeps the value of each byte, including those above 0x7F. A literal passed here ends at its
// first zero byte, because it is turned into a string first.
inline std::vector<std::uint8_t> bytes_of(std::string const& text) { return { text.begin(), text.end() }; }

}
