/*
 * Exercises decoding of minisign keys and signatures and the verification of package bytes against
 * them. A TestSigner supplies the public key and signs the data within each verification test, and
 * the check helper takes both through decoding before it verifies. The refusal cases change one
 * thing at a time and compare the error text, so a failure for the wrong reason is noticed. The
 * remaining tests call the parsers, the base64 functions and the key id printer directly.
 */
#include "test_signer.hpp"

#include <gtest/gtest.h>

namespace korvane::updater {
namespace {

using testing::bytes_of;
using testing::TestSigner;

Result<void> check(TestSigner const& key_owner, std::string const& signature_base64, std::vector<std::uint8_t> const& data)
{
    // The prefixes tell which decoding step failed, while an error from verify is returned
    // unchanged.
    auto key = minisign::decode_public_key(key_owner.public_key_base64());
    if (!key)
        return make_error("key: " + key.error());
    auto signature = minisign::decode_signature(signature_base64);
    if (!signature)
        return make_error("signature: " + signature.error());
    return minisign::verify(*key, *signature, data);
}

TEST(Minisign, PrehashedAndLegacySignaturesVerify)
{
    TestSigner signer;
    auto const package = bytes_of("#!/bin/sh\necho installing\n");
    EXPECT_TRUE(check(signer, signer.signature_base64(package), package));
    // Nothing tells check which form it gets, so the difference has to be read from the signature
    // itself.
    EXPECT_TRUE(check(signer, signer.signature_base64(package, TestSigner::legacy_options()), package));
}

TEST(Minisign, RefusesTamperedPackageOtherKeyWrongKeyIdAndForgedComment)
{
    TestSigner signer;
    TestSigner stranger;
    auto const package = bytes_of("#!/bin/sh\necho installing\n");
    auto tampered = package;
    // Flipping the lowest bit turns the final newline, 0x0a, into 0x0b and keeps the length the
    // same.
    tampered.back() ^= 1;
    std::array<std::uint8_t, 8> other_id = signer.key_id;
    // Inverting one byte guarantees a different id whatever id the signer has.
    other_id[0] ^= 0xff;

    struct Case {
        char const* name;
        std::string signature;
        std::vector<std::uint8_t> data;
        std::string expected;
    };
    // The second row borrows our key id, so the id comparison passes and the signature itself must
    // fail. In the third the key and data are right and the id alone is wrong; in the fourth the
    // displayed comment differs from the signed one.
    Case const cases[] = {
        { "tampered package", signer.signature_base64(package), tampered, "does not verify" },
        { "signed by another key with our id", stranger.signature_base64(package, TestSigner::key_id_options(signer.key_id)),
            package, "does not verify" },
        { "another key id", signer.signature_base64(package, TestSigner::key_id_options(other_id)), package,
            "signed with another key" },
        { "trusted comment changed after signing",
            signer.signature_base64(package, TestSigner::shown_comment_options("timestamp:1767225600\tfile:evil")), package,
            "trusted comment does not verify" },
    };
    for (auto const& c : cases) {
        auto result = check(signer, c.signature, c.data);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().find(c.expected), std::string::npos) << c.name << ": " << result.error();
    }
}

TEST(Minisign, ReadsKeyIdFromKeyFileAndRejectsMalformedInput)
{
    TestSigner signer;
    auto key = minisign::parse_public_key(signer.public_key_file());
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key_id, signer.key_id);
    EXPECT_EQ(key->key, signer.public_key);

    EXPECT_FALSE(minisign::decode_signature("not base64!"));
    EXPECT_NE(minisign::decode_signature("not base64!").error().find("is not valid base64"), std::string::npos);
    EXPECT_FALSE(minisign::parse_signature("untrusted comment: x\nRWQ=\n"));
    // A minisign public key holds 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
    // key. This one is a byte short.
    EXPECT_FALSE(minisign::parse_public_key("untrusted comment: x\n" + TestSigner::b64(std::string(41, 'a')) + "\n"));
    EXPECT_FALSE(minisign::parse_public_key("no comment\n" + TestSigner::b64(std::string(42, 'a')) + "\n"));
}

TEST(Minisign, Base64RoundTripAndStrictness)
{
    EXPECT_EQ(minisign::encode_base64(bytes_of("Ma")), "TWE=");
    EXPECT_EQ(*minisign::decode_base64("TWE="), "Ma");
    EXPECT_EQ(*minisign::decode_base64("TWFu"), "Man");
    // In order: padding missing, padding before a digit, a blank inside, and more data after the
    // padding.
    for (auto bad : { "TWE", "TW=E", "T WE", "TWE=TWE=" })
        EXPECT_FALSE(minisign::decode_base64(bad)) << bad;
}

TEST(Minisign, KeyIdPrintsAsLittleEndianHex)
{
    // The last byte, 0xbf, is printed first and 0x78 last.
    EXPECT_EQ(minisign::key_id_text({ 0x78, 0x32, 0xbc, 0x61, 0x7b, 0x2b, 0xc0, 0xbf }), "BFC02B7B61BC3278");
}

}
}
