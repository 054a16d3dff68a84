/*
 * Follows a request through the asset server one stage at a time, then as a whole. An address is
 * reduced to a path and origin, the path is expanded into candidates, a candidate is normalised
 * into a table key, and the bytes found get a content type and, for HTML, a UTF-8 repair. The
 * stages are tested alone with rows of input and expected output, and each row's input is printed
 * on failure. The whole responses at the end use the shared fixture table, except for the
 * not-found test, which builds its own small image so that even the start page is absent.
 */
#include "test_support.hpp"

#include <korvane/assets/asset_server.hpp>
#include <korvane/assets/internal_origin.hpp>

#include "table_writer.hpp"

#include <gtest/gtest.h>

namespace korvane::assets {
namespace {

using testing::bytes;
using testing::fixture_file;
using testing::fixture_table;

// U+FFFD as its three UTF-8 bytes. Joining it on at run time also keeps a letter that follows,
// such as an "e", from being read as part of the hex escape.
std::string const replacement = "\xef\xbf\xbd";

// `path` owns its text because some rows build it by concatenation; a view would be left pointing
// at a destroyed temporary.
struct ResolveCase {
    std::string_view url;
    std::string path;
    std::string_view origin;
};

// Exactly one slash is dropped at each end: "/a/b//" becomes "a/b/" and "///x" becomes "//x". Only
// an empty path or a lone "/" turns into the start page, so "//" gives an empty path instead. An
// address with a foreign host, or no address at all, gives the start page and an empty origin.
TEST(ResolveRequest, ReducesAnAddressToItsResolvedPath)
{
    // In the row "50%25%zz%4" only "%25" is a complete escape and becomes "%"; "%zz" and "%4" stay
    // as written. Bytes that are not valid UTF-8 after decoding, such as a lone E9, come out as
    // the replacement character.
    ResolveCase const cases[] = {
        { "korvane://localhost/", "index.html", scheme_origin },
        { "korvane://localhost", "index.html", scheme_origin },
        { "http://korvane.localhost/index.html?x=1#top", "index.html", internal_origin },
        { "korvane://localhost/favicon.ico?v=5", "favicon.ico", scheme_origin },
        { "korvane://localhost/#/route?x", "index.html", scheme_origin },
        { "korvane://localhost/shop/", "shop", scheme_origin },
        { "korvane://localhost/a/b//", "a/b/", scheme_origin },
        { "korvane://localhost//", "", scheme_origin },
        { "korvane://localhost///x", "//x", scheme_origin },
        { "korvane://localhost/fonts/Poppins%2DBold.woff2", "fonts/Poppins-Bold.woff2", scheme_origin },
        { "korvane://localhost/brand%5Ckorvane-mark.svg", "brand\\korvane-mark.svg", scheme_origin },
        { "korvane://localhost/%2Fx", "/x", scheme_origin },
        { "korvane://localhost/50%25%zz%4", "50%%zz%4", scheme_origin },
        { "korvane://localhost/caf%C3%A9", "caf\xc3\xa9", scheme_origin },
        { "korvane://localhost/caf%E9/x", "caf" + replacement + "/x", scheme_origin },
        { "https://example.com/index.html", "index.html", {} },
        { "", "index.html", {} },
    };
    for (auto const& [url, path, origin] : cases) {
        ResolvedRequest const resolved = resolve_request(url);
        EXPECT_EQ(resolved.path, path) << url;
        EXPECT_EQ(resolved.origin, origin) << url;
    }
}

// Comparing the whole array fixes the order as well as the contents, and the order decides which
// file wins when several exist.
TEST(ResolveRequest, TriesThePathThenHtmlThenFolderIndexThenTheStartPage)
{
    EXPECT_EQ(resolution_candidates("shop"), (std::array<std::string, 4> { "shop", "shop.html", "shop/index.html", "index.html" }));
    EXPECT_EQ(resolution_candidates(""), (std::array<std::string, 4> { "", ".html", "/index.html", "index.html" }));
}

// Empty and "." segments vanish and backslashes count as separators, so "\brand\\x.svg\" and
// "brand/x.svg" share one key. A ".." segment is kept as text and never resolved: "a/../b" becomes
// "/a/../b", which does not reach the entry "/b".
TEST(AssetKey, NormalisesSeparatorsAndKeepsDotDot)
{
    // In the share row the prefix keeps its backslashes, while the separator after it becomes "/".
    std::pair<std::string_view, std::string_view> const cases[] = {
        { "brand/x.svg", "/brand/x.svg" },
        { "/brand/x.svg", "/brand/x.svg" },
        { "brand//x.svg", "/brand/x.svg" },
        { "brand/./x.svg", "/brand/x.svg" },
        { "brand\\x.svg", "/brand/x.svg" },
        { "\\brand\\\\x.svg\\", "/brand/x.svg" },
        { "a/../b", "/a/../b" },
        { "../index.html", "/../index.html" },
        { "", "/" },
        { "/", "/" },
        { "//", "/" },
        { "./", "/" },
        { ".html", "/.html" },
        { "/index.html", "/index.html" },
        { "index.html", "/index.html" },
        // Windows prefixes stay in front without a leading "/", so they name no entry.
        { "C:/index.html", "C:/index.html" },
        { "c:index.html", "c:index.html" },
        { "\\\\server\\share\\index.html", "\\\\server\\share/index.html" },
        { "\\\\?\\C:\\index.html", "\\\\?\\C:/index.html" },
    };
    for (auto const& [candidate, key] : cases)
        EXPECT_EQ(asset_key(candidate), key) << candidate;
}

// The number of marks depends on where a sequence goes wrong. F0 9F 8D is a correct start that
// merely ends early, so it yields one mark. In ED A0 80 the byte after ED may not exceed 9F, so ED
// fails alone, and A0 and 80 cannot start a character, which makes three.
TEST(RepairUtf8, ReplacesEachInvalidSequenceOnce)
{
    std::pair<std::string_view, std::string> const cases[] = {
        { "plain text", "plain text" },
        { "caf\xc3\xa9 \xf0\x9f\x8d\xb0", "caf\xc3\xa9 \xf0\x9f\x8d\xb0" },
        { "caf\xe9", "caf" + replacement },
        { "\xf0\x9f\x8d", replacement },                                   // truncated four-byte sequence
        { "\xf0\x9f\x8dx", replacement + "x" },
        { "\xed\xa0\x80", replacement + replacement + replacement },          // encoded surrogate
        { "\xc0\xaf", replacement + replacement },                           // overlong
        { "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement }, // above U+10FFFF
        { "\x80\xbf", replacement + replacement },
    };
    // PrintToString escapes unprintable bytes, so a failing row can be recognised in the output.
    for (auto const& [input, expected] : cases)
        EXPECT_EQ(repair_utf8(input), expected) << ::testing::PrintToString(input);
}

// `leading_bytes` is a view so that it can carry zero bytes; rows containing them need the sv
// suffix, or the literal would end at the first zero.
struct TypeCase {
    std::string_view path;
    std::string_view leading_bytes;
    std::string_view type;
};

// Markup or a known signature at the start decides first, then the extension, and text/html is the
// last resort. Extensions match by exact case, so "a.JS" falls through to text/html while "a.js"
// does not.
TEST(ContentType, SniffsTheBytesBeforeTheExtension)
{
    using namespace std::string_view_literals;
    // A tag name must be complete to count: "<p>" after blanks makes llms.txt HTML, but "<pre>"
    // does not, since "r" follows "<p". The rows for "page" would be text/html even without
    // sniffing; those for a.css and a.js show that the markup really was recognised.
    TypeCase const cases[] = {
        { "_assets/nothere.js", "<!doctype html>\n<html>", "text/html" },
        { "shop", "<!DOCTYPE html>\n<html>", "text/html" },
        { "llms.txt", " \t\r\n\f<p>hello</p>", "text/html" },
        { "llms.txt", "<pre>x</pre>", "text/plain" },
        { "llms.txt", "<!--x-->", "text/plain" },
        { "page", "<!-- note -->", "text/html" },
        { "page", "<a href=x>", "text/html" },
        { "page.json", "<BODY>", "text/html" },
        // An opener ended by a blank, on paths whose own type is not HTML.
        { "a.css", "<!-- note -->", "text/html" },
        { "a.js", "<a href=x>", "text/html" },
        { "brand/x.svg", "<div >", "image/svg+xml" },
        { "icon.png", "\x89PNG\r\n\x1a\n\0\0"sv, "image/png" },
        { "icon", "\x89PNG\r\n\x1a\n\0\0"sv, "image/png" },
        { "favicon.ico", "\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon" },
        { "a.woff2", "wOF2\0\1"sv, "application/font-woff" },
        { "a.woff", "wOFF\0\1"sv, "application/font-woff" },
        { "a.ttf", "\0\1\0\0\0\x10"sv, "application/font-sfnt" },
        { "a.js", "const x = 1;", "text/javascript" },
        { "a.mjs", "self.x = 1;", "text/javascript" },
        { "a.css", "body{}", "text/css" },
        { "a.styl", "body", "text/css" },
        { "a.csv", "a,b", "text/csv" },
        { "manifest.json", "{}", "application/json" },
        { "data.jsonld", "{}", "application/ld+json" },
        { "clip.mp4", "xx", "video/mp4" },
        { "blob.bin", "xx", "application/octet-stream" },
        { "doc.rtf", "{\\rtf", "application/rtf" },
        { "llms.txt", "# list", "text/plain" },
        { "display.webmanifest", "{}", "text/html" },
        { ".htaccess", "RewriteEngine On", "text/html" },
        { "README", "plain", "text/html" },
        { "a.JS", "x", "text/html" },
        { "empty.css", "", "text/css" },
    };
    for (auto const& [path, leading, type] : cases) {
        // The copy turns each char into an unsigned byte, so "\x89" arrives as 0x89 even where
        // char is signed.
        std::vector<std::uint8_t> const body(leading.begin(), leading.end());
        EXPECT_EQ(content_type(path, body), type) << path << " " << ::testing::PrintToString(leading);
    }
}

// `served_key` names the fixture file whose bytes must come back, which often differs from the
// path asked for.
struct ServeCase {
    std::string_view url;
    std::string_view served_key;
    std::string_view type;
};

// A path that matches nothing is answered with the start page and status 200, even for a script
// such as "/_assets/nothere.js". Its type is then text/html, because it follows from the page's
// bytes and not from the requested extension.
TEST(ServeAsset, AnswersEveryKindOfAssetAndFallsBackToTheStartPage)
{
    // "INDEX.HTML" reaches the start page only as the fallback, since keys are case-sensitive. The
    // foreign host asks for an icon the table does hold, yet gets the start page, because its path
    // is discarded during resolving.
    ServeCase const cases[] = {
        { "korvane://localhost/", "/index.html", "text/html" },
        { "korvane://localhost", "/index.html", "text/html" },
        { "korvane://localhost//", "/index.html", "text/html" },
        { "korvane://localhost/index.html?x=1#top", "/index.html", "text/html" },
        { "korvane://localhost/favicon.ico?v=5", "/favicon.ico", "image/vnd.microsoft.icon" },
        { "korvane://localhost/shop", "/shop.html", "text/html" },
        { "korvane://localhost/shop/", "/shop.html", "text/html" },
        { "korvane://localhost/settings/general", "/index.html", "text/html" },
        { "korvane://localhost/_assets/nothere.js", "/index.html", "text/html" },
        { "korvane://localhost/INDEX.HTML", "/index.html", "text/html" },
        { "korvane://localhost/a/../icon-192.png", "/index.html", "text/html" },
        { "korvane://localhost/C:/icon-192.png", "/index.html", "text/html" },
        { "korvane://localhost/fonts/Poppins%2DBold.woff2", "/fonts/Poppins-Bold.woff2", "application/font-woff" },
        { "korvane://localhost/brand%5Ckorvane-mark.svg", "/brand/korvane-mark.svg", "image/svg+xml" },
        { "korvane://localhost/brand//./korvane-mark.svg", "/brand/korvane-mark.svg", "image/svg+xml" },
        { "korvane://localhost/theme-init.js", "/theme-init.js", "text/javascript" },
        { "korvane://localhost/_assets/main-Ab12_-xY.js", "/_assets/main-Ab12_-xY.js", "text/javascript" },
        { "korvane://localhost/_assets/pdf.worker-Zz99aaBB.mjs", "/_assets/pdf.worker-Zz99aaBB.mjs", "text/javascript" },
        { "korvane://localhost/_assets/index-Qq11Ww22.css", "/_assets/index-Qq11Ww22.css", "text/css" },
        { "korvane://localhost/icon-192.png", "/icon-192.png", "image/png" },
        { "korvane://localhost/icon-192.svg", "/icon-192.svg", "image/svg+xml" },
        { "korvane://localhost/manifest.json", "/manifest.json", "application/json" },
        { "korvane://localhost/display.webmanifest", "/display.webmanifest", "text/html" },
        { "korvane://localhost/llms.txt", "/llms.txt", "text/plain" },
        { "korvane://localhost/.htaccess", "/.htaccess", "text/html" },
        { "http://korvane.localhost/shop", "/shop.html", "text/html" },
        { "http://elsewhere.example/icon-192.png", "/index.html", "text/html" },
    };
    for (auto const& [url, served_key, type] : cases) {
        AssetResponse const response = serve_asset(fixture_table(), url);
        // Without a recognised origin the response names `page_origin`, so the header is never
        // expected to be empty here.
        std::string const origin(resolve_request(url).origin.empty() ? page_origin : resolve_request(url).origin);
        EXPECT_EQ(response.status, 200) << url;
        // Comparing the full vector also fails on an extra header or a changed order.
        EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>> {
                                        { "Access-Control-Allow-Origin", origin },
                                        { "Content-Type", std::string(type) } }))
            << url;
        // Pages in this list must hold valid UTF-8, or the repair would make the body differ from
        // the file on disk.
        EXPECT_EQ(response.body, fixture_file(served_key)) << url;
    }
}

// The valid four-byte character between the repaired spots must survive, which shows that repair
// works per sequence. The PNG is a good counter-check because its first byte, 0x89, is invalid
// UTF-8 and would be changed by any repair.
TEST(ServeAsset, ReplacesInvalidUtf8InHtmlPagesOnly)
{
    AssetResponse const page = serve_asset(fixture_table(), "korvane://localhost/menu");
    std::string const body(page.body.begin(), page.body.end());
    EXPECT_EQ(body, "<!doctype html>\n<p>Caf" + replacement + " au lait \xf0\x9f\x8d\xb0 " + replacement + replacement + replacement + " end</p>\n");

    // Binary files go out exactly as stored.
    EXPECT_EQ(serve_asset(fixture_table(), "korvane://localhost/icon-192.png").body, fixture_file("/icon-192.png"));
}

TEST(ServeAsset, AnswersNotFoundWithTheResolvedPathWhenNothingMatches)
{
    // With only "/readme.txt" stored, the final candidate "index.html" misses too, which the
    // fixture table could never show. `image` must outlive `table`, which refers to its bytes.
    auto image = writer::build_image({ { "/readme.txt", bytes("hello") } });
    ASSERT_TRUE(image) << image.error();
    auto table = AssetTable::create(*image);
    ASSERT_TRUE(table) << table.error();

    // The message names the resolved path, not the last candidate tried: "missing/page/?q=1" loses
    // its query, then one trailing slash.
    std::pair<std::string_view, std::string_view> const cases[] = {
        { "korvane://localhost/missing/page/?q=1", "asset not found: missing/page" },
        { "korvane://localhost/", "asset not found: index.html" },
        { "http://korvane.localhost/caf%E9", "asset not found: caf\xef\xbf\xbd" },
    };
    for (auto const& [url, body] : cases) {
        AssetResponse const response = serve_asset(*table, url);
        // A miss is reported as 500, not 404.
        EXPECT_EQ(response.status, 500) << url;
        // Here Content-Type comes first, the reverse of the order in a successful response.
        EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>> {
                                        { "Content-Type", "text/plain" },
                                        { "Access-Control-Allow-Origin", std::string(resolve_request(url).origin) } }))
            << url;
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), body) << url;
    }
    // The same table still serves what it holds, so the misses above come from absent keys and not
    // from an unusable table.
    EXPECT_EQ(serve_asset(*table, "korvane://localhost/readme.txt").status, 200);
}

}
}
