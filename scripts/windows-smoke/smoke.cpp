// Runs under Wine: the libraries of the Windows edition do their job.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Unset and empty variables both come back as "", which lets the curl fixture test for either with
// `empty()`.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

TEST(WindowsSmoke, RunsAsAWindowsProgram) {
    OSVERSIONINFOW version{};
    // Windows requires the structure size to be filled in before the call and rejects it
    // otherwise.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&version));
#pragma GCC diagnostic pop
    EXPECT_GE(version.dwMajorVersion, 6U);
}

TEST(WindowsSmoke, BrotliDecodesWhatItEncoded) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Korvane receipt line " + std::to_string(i) + "\n";
    // Sized for the worst case, so the encoder cannot run out of room whatever the text.
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
    // Passed in as the buffer's capacity and overwritten with the compressed length, which is what
    // the decoder must be given.
    size_t packed_size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                      text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                      &packed_size, packed.data()));
    // The 200 lines total 4890 bytes and differ only in their number, so the packed form must stay
    // below 1222 bytes.
    EXPECT_LT(packed_size, text.size() / 4);
    std::string unpacked(text.size(), '\0');
    // Again capacity in, decoded length out. A short result would leave zero bytes at the end of
    // `unpacked` and fail the comparison.
    size_t unpacked_size = unpacked.size();
    ASSERT_EQ(BrotliDecoderDecompress(packed_size, packed.data(), &unpacked_size,
                                      reinterpret_cast<uint8_t*>(unpacked.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(unpacked, text);
    // XOR with a nonzero mask is certain to change the byte, and the index lies within the
    // compressed data rather than the unused tail of the buffer.
    packed[packed_size / 2] ^= 0x55;
    EXPECT_NE(BrotliDecoderDecompress(packed_size, packed.data(), &unpacked_size,
                                      reinterpret_cast<uint8_t*>(unpacked.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
}

TEST(WindowsSmoke, SodiumVerifiesAnEd25519Signature) {
    // `sodium_init` returns 0 the first time, 1 if already initialised and -1 on failure, so both
    // nonnegative results are accepted.
    ASSERT_GE(sodium_init(), 0);
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    std::string message = "korvane-pos 2.5.4 package";
    unsigned char signature[crypto_sign_BYTES];
    // The length output may be null because a detached signature has a fixed size.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    EXPECT_EQ(crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), public_key),
              0);
    // Only the case of one letter changes; length, signature and key stay the same, so the refusal
    // must come from the content.
    message[0] = 'K';
    EXPECT_NE(crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), public_key),
              0);
}

TEST(WindowsSmoke, ZlibIsLinked) {
    // Calls into the library instead of using the header's version macro, so the test needs zlib
    // itself to be present.
    EXPECT_EQ(std::string(zlibVersion()).substr(0, 2), "1.");
}

// Curl may deliver a body in several pieces, hence the append. Returning anything but the number
// of bytes offered would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct Fetch {
    // Stays in place when no handle can be created, so a default `Fetch` never reads as success.
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    std::string body;
    std::string error;
};

Fetch fetch(const std::string& url, const std::string& ca_file) {
    Fetch result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return result;
    // Curl keeps a pointer to this buffer until the handle is cleaned up. Zero filling leaves an
    // empty string when curl writes no message.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Sets the CA file only; certificate checking stays at curl's default, which is on.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    result.code = curl_easy_perform(curl);
    // Must run before the cleanup. An HTTP error such as 404 still gives `CURLE_OK`, so the status
    // is reported separately.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.error = error;
    curl_easy_cleanup(curl);
    return result;
}

class CurlSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        url_ = environment("KORVANE_SMOKE_URL");
        ca_ = environment("KORVANE_SMOKE_CA");
        other_ca_ = environment("KORVANE_SMOKE_OTHER_CA");
        // All three are required even by tests that use fewer, and the skip returns before curl is
        // initialised.
        if (url_.empty() || ca_.empty() || other_ca_.empty()) {
            GTEST_SKIP() << "KORVANE_SMOKE_URL, KORVANE_SMOKE_CA and KORVANE_SMOKE_OTHER_CA are not set";
        }
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    }
    void TearDown() override { curl_global_cleanup(); }
    std::string url_, ca_, other_ca_;
};

TEST_F(CurlSmoke, UsesSchannel) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // Searches for the name because the string can carry more than the bare backend name.
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos) << info->ssl_version;
}

TEST_F(CurlSmoke, FetchesOverHttpsTrustingTheGivenCa) {
    Fetch result = fetch(url_, ca_);
    ASSERT_EQ(result.code, CURLE_OK) << curl_easy_strerror(result.code) << ": " << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "hello-over-tls\n");
}

// Uses the same URL as the test above and changes only the CA, so the two results together show
// that the CA decides. The body stays empty because the certificate is checked before any HTTP
// data flows.
TEST_F(CurlSmoke, RefusesAServerAnotherCaSigned) {
    Fetch result = fetch(url_, other_ca_);
    EXPECT_NE(result.code, CURLE_OK);
    EXPECT_TRUE(result.body.empty());
}

}  // namespace
