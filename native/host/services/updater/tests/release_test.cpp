/*
 * Covers the update decision from manifest to installer command without any network access. A
 * manifest is parsed into a release, its version is compared with the running 2.5.3, and the
 * target's keys select the package entry. An outcome has three forms: an error, success with
 * nothing to offer, or success with an update. The small helpers build targets, entries and
 * versions for these tests, while others check the pieces on their own: dates, endpoint
 * placeholders, the packaged installer kind and package detection.
 */
#include <korvane/updater/installer.hpp>
#include <korvane/updater/release.hpp>

#include <gtest/gtest.h>

namespace korvane::updater {
namespace {

using nlohmann::json;

// A parse failure is recorded against the calling test, and a default version is returned so that
// the empty result is never dereferenced.
SemanticVersion v(char const* text)
{
    auto parsed = parse_release_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : SemanticVersion {};
}

TargetInfo windows_target() { return { "windows", "x86_64", std::string("nsis") }; }

TEST(ReleaseVersion, OrderAgainstRunningVersion)
{
    struct Case {
        char const* release;
        int expected; // sign of compare(release, 2.5.3)
    };
    // Numbers compare by value, so 2.5.10 is above 2.5.3. A pre-release sorts below its own
    // release but above any lower one, as 2.6.0-beta.1 shows. Build metadata counts here, unlike
    // in Semantic Versioning precedence: 2.5.3+1 is newer than 2.5.3. Repeated leading v letters
    // are dropped.
    Case const cases[] = {
        { "2.5.3", 0 },
        { "v2.6.0", 1 },
        { "vv2.6.0", 1 },
        { "2.5.2", -1 },
        { "2.6.0-beta.1", 1 },
        { "2.5.3-beta.1", -1 },
        { "2.5.3+1", 1 },
        { "2.5.10", 1 },
        { "3.0.0-alpha", 1 },
        { "1.99.99", -1 },
    };
    for (auto const& c : cases) {
        int const order = compare_versions(v(c.release), v("2.5.3"));
        // Reduces the result to -1, 0 or 1, since the table fixes its sign and not its size.
        EXPECT_EQ((order > 0) - (order < 0), c.expected) << c.release;
    }
}

TEST(ReleaseVersion, PreReleaseAndBuildIdentifiers)
{
    // Numeric identifiers compare by value and sort before alphanumeric ones;
    // a shorter list that the longer one starts with sorts first.
    EXPECT_LT(compare_versions(v("1.0.0-alpha"), v("1.0.0-alpha.1")), 0);
    EXPECT_LT(compare_versions(v("1.0.0-alpha.1"), v("1.0.0-alpha.beta")), 0);
    // As text "11" would sort before "2"; by value 2 comes first.
    EXPECT_LT(compare_versions(v("1.0.0-beta.2"), v("1.0.0-beta.11")), 0);
    EXPECT_LT(compare_versions(v("1.0.0-rc.1"), v("1.0.0")), 0);
    EXPECT_LT(compare_versions(v("1.0.0+2"), v("1.0.0+10")), 0);
    // The same value spelt with leading zeros sorts after the plain one.
    EXPECT_GT(compare_versions(v("1.0.0+001"), v("1.0.0+1")), 0);
    // The same pair swapped must swap the sign, or the ordering would contradict itself.
    EXPECT_LT(compare_versions(v("1.0.0+1"), v("1.0.0+001")), 0);
    EXPECT_LT(compare_versions(v("1.0.0+9"), v("1.0.0+a")), 0);
    // The leading v is lost on the way through, while the pre-release and build parts survive.
    EXPECT_EQ(version_text(v("v2.6.0-beta.1+7")), "2.6.0-beta.1+7");
    EXPECT_FALSE(parse_release_version("2.6"));
    EXPECT_FALSE(parse_release_version("latest"));
}

TEST(Rfc3339, AcceptsDateTimesAndRefusesOthers)
{
    // Lower-case t, fractions of a second, numeric offsets and a leap second of 60 are accepted.
    // The year 2000 has a 29 February because it divides by 400.
    for (auto good : { "2026-01-31T09:30:00Z", "2026-01-31T09:30:00.123+05:30", "2024-02-29t23:59:60-08:00", "2000-02-29T00:00:00Z" })
        EXPECT_TRUE(check_rfc3339(good)) << good;
    // The day is checked against the real calendar: 2100 divides by 100 but not by 400, so it has
    // no 29 February. Hour 24, a missing offset and trailing text are refused too.
    for (auto bad : { "2026-01-31", "2026-02-30T00:00:00Z", "2025-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
             "2026-01-31T24:00:00Z", "2026-01-31T09:30:00", "2026-01-31T09:30:00Zjunk", "yesterday" })
        EXPECT_FALSE(check_rfc3339(bad)) << bad;
}

TEST(TargetKeys, OrderAndFallbackText)
{
    auto const windows = windows_target();
    // The order matters: the key with the bundle kind comes first, so a manifest holding both
    // entries yields the more specific package.
    EXPECT_EQ(target_keys(windows), (std::vector<std::string> { "windows-x86_64-nsis", "windows-x86_64" }));
    auto unknown_kind = windows;
    // Without a known kind there is no specific key to try, and the plain one remains.
    unknown_kind.bundle.reset();
    EXPECT_EQ(target_keys(unknown_kind), (std::vector<std::string> { "windows-x86_64" }));
    EXPECT_EQ(fallback_platforms_text(target_keys(windows)),
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
        "`platforms` object");
}

TargetInfo linux_target() { return { "linux", "x86_64", std::nullopt }; }

TEST(TargetKeys, EachBuildAsksForItsOwnPackagesOnly)
{
#ifdef _WIN32
    // A Windows build's kind is what the packaging step wrote into it (none in a test program).
    auto own = windows_target();
    // Taken from the marker rather than assumed, so the expectation follows how this binary was
    // built.
    own.bundle = marked_installer_kind();
#else
    auto const own = linux_target();
#endif
    auto const built = build_target();
    EXPECT_EQ(built.os, own.os);
    EXPECT_EQ(built.bundle, own.bundle);
    EXPECT_EQ(target_keys(linux_target()), (std::vector<std::string> { "linux-x86_64" }));
    // The target placeholder receives the system name alone, without the architecture, and a
    // missing bundle kind is written as "unknown".
    EXPECT_EQ(fill_endpoint("https://r.example/{{target}}-{{arch}}/{{bundle_type}}", "2.5.3", linux_target()),
        "https://r.example/linux-x86_64/unknown");

    auto const entry = [](char const* url) { return json { { "url", url }, { "signature", "c2ln" } }; };
    auto const windows_only = json { { "version", "2.6.0" },
        { "platforms", { { "windows-x86_64-nsis", entry("https://r/setup.exe") }, { "windows-x86_64", entry("https://r/setup.exe") } } } };
    auto const linux_only = json { { "version", "2.6.0" }, { "platforms", { { "linux-x86_64", entry("https://r/setup.sh") } } } };
    struct Case {
        char const* name;
        TargetInfo target;
        json manifest;
        char const* offered; // nullptr: the check fails with the fallback text
    };
    // Crosses both targets with both manifests: a package is offered where the systems agree, and
    // a newer version for the other system ends in an error rather than in "no update".
    Case const cases[] = {
        { "linux, windows-only manifest", linux_target(), windows_only, nullptr },
        { "linux, linux manifest", linux_target(), linux_only, "https://r/setup.sh" },
        { "windows, windows manifest", windows_target(), windows_only, "https://r/setup.exe" },
        { "windows, linux-only manifest", windows_target(), linux_only, nullptr },
    };
    for (auto const& c : cases) {
        auto release = parse_remote_release(c.manifest);
        ASSERT_TRUE(release) << c.name;
        auto outcome = decide_update(*release, v("2.5.3"), "2.5.3", target_keys(c.target));
        if (!c.offered) {
            ASSERT_FALSE(outcome) << c.name;
            // The text must list the keys of the target that asked, in the order they were tried.
            EXPECT_EQ(outcome.error(), fallback_platforms_text(target_keys(c.target))) << c.name;
            continue;
        }
        // The first test rules out an error, the second a success that offers nothing; the next
        // line dereferences both layers.
        ASSERT_TRUE(outcome && *outcome) << c.name;
        EXPECT_EQ((*outcome)->package.url, c.offered) << c.name;
    }
    EXPECT_EQ(fallback_platforms_text(target_keys(linux_target())),
        "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
}

TEST(InstallerKind, TheMarkerFieldNamesAKindOnlyOncePackaged)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the embedded zero bytes in the view; a plain C string would end at the
    // first one. Trailing zeros are padding and do not belong to the kind.
    EXPECT_EQ(read_installer_kind("nsis\0\0\0\0\0\0\0\0\0\0\0\0"sv), "nsis");
    // A field filled to its end needs no terminating zero.
    EXPECT_EQ(read_installer_kind("msi"sv), "msi");
    // The word "unknown", a field of zeros, an empty field, capitals and an inner blank all give
    // no kind.
    for (auto field : { "unknown\0\0\0\0\0\0\0\0\0"sv, "\0\0\0\0"sv, ""sv, "NSIS"sv, "ns is"sv })
        EXPECT_FALSE(read_installer_kind(field).has_value()) << field;
    // This test program was not packaged.
    EXPECT_FALSE(marked_installer_kind().has_value());
}

TEST(FillEndpoint, ReplacesPlainAndPercentEncodedPlaceholders)
{
    // The last placeholder has its braces written as %7B and %7D, as URL handling may leave them,
    // and is filled like the plain ones.
    EXPECT_EQ(fill_endpoint("https://r.example/{{target}}/{{arch}}/{{current_version}}?b=%7B%7Bbundle_type%7D%7D", "2.5.3",
                  windows_target()),
        "https://r.example/windows/x86_64/2.5.3?b=nsis");
    auto unknown_kind = windows_target();
    unknown_kind.bundle.reset();
    EXPECT_EQ(fill_endpoint("https://r.example/{{bundle_type}}", "2.5.3", unknown_kind), "https://r.example/unknown");
    // An address without placeholders comes back unchanged.
    EXPECT_EQ(fill_endpoint("https://r.example/latest.json", "2.5.3", windows_target()), "https://r.example/latest.json");
}

json entry(char const* url) { return { { "url", url }, { "signature", "c2ln" } }; }

// Runs a manifest through parsing and decision as a Windows nsis build at 2.5.3. Parse errors keep
// their text, so the table below can expect messages from either stage.
Result<std::optional<Update>> decide(json const& manifest)
{
    auto release = parse_remote_release(manifest);
    if (!release)
        return make_error(release.error());
    return decide_update(*release, v("2.5.3"), "2.5.3", target_keys(windows_target()));
}

TEST(Manifest, DecisionTable)
{
    auto const both = json { { "windows-x86_64-nsis", entry("https://r/nsis.exe") }, { "windows-x86_64", entry("https://r/plain.exe") } };
    auto const plain_only = json { { "windows-x86_64", entry("https://r/plain.exe") } };
    auto const other_arch = json { { "windows-aarch64", entry("https://r/arm.exe") } };
    auto const fallback = fallback_platforms_text(target_keys(windows_target()));

    struct Case {
        char const* name;
        json manifest;
        std::optional<std::string> offered_url; // nullopt: nothing offered
        // When set, this takes precedence over offered_url.
        std::string error;                      // non-empty: the check fails with this text
    };
    // A missing platform entry is an error even when the version is not newer, so "same version
    // without our entry" fails instead of reporting no update. A manifest with url and signature
    // at the top level needs no platforms object, and "name" can replace "version". Relative
    // package addresses are refused in both forms, because there is no base to resolve them
    // against.
    Case const cases[] = {
        { "newer with both keys takes nsis", { { "version", "2.6.0" }, { "platforms", both } }, "https://r/nsis.exe", "" },
        { "only the plain key", { { "version", "2.6.0" }, { "platforms", plain_only } }, "https://r/plain.exe", "" },
        { "same version", { { "version", "2.5.3" }, { "platforms", both } }, std::nullopt, "" },
        { "older version is no downgrade", { { "version", "2.4.0" }, { "platforms", both } }, std::nullopt, "" },
        { "same version without our entry fails", { { "version", "2.5.3" }, { "platforms", other_arch } }, std::nullopt, fallback },
        { "newer without our entry fails", { { "version", "2.6.0" }, { "platforms", other_arch } }, std::nullopt, fallback },
        { "name stands for version", { { "name", "v2.6.0" }, { "platforms", plain_only } }, "https://r/plain.exe", "" },
        { "dynamic form", { { "version", "2.6.0" }, { "url", "https://r/dyn.exe" }, { "signature", "c2ln" } }, "https://r/dyn.exe", "" },
        { "dynamic without url", { { "version", "2.6.0" } }, std::nullopt, "the `url` field was not set on the updater response" },
        { "dynamic without signature", { { "version", "2.6.0" }, { "url", "https://r/dyn.exe" } }, std::nullopt,
            "the `signature` field was not set on the updater response" },
        { "no version", { { "platforms", both } }, std::nullopt, "missing field `version`" },
        { "bad pub_date", { { "version", "2.6.0" }, { "pub_date", "soon" }, { "platforms", both } }, std::nullopt,
            "invalid value for `pub_date`: " },
        { "relative package url", { { "version", "2.6.0" }, { "platforms", { { "windows-x86_64", entry("/releases/setup.exe") } } } },
            std::nullopt, "invalid value for `url`: relative URL without a base: /releases/setup.exe" },
        { "relative url in the dynamic form", { { "version", "2.6.0" }, { "url", "setup.exe" }, { "signature", "c2ln" } },
            std::nullopt, "invalid value for `url`: relative URL without a base: setup.exe" },
        { "entry without signature", { { "version", "2.6.0" }, { "platforms", { { "windows-x86_64", { { "url", "https://r/x" } } } } } },
            std::nullopt, "missing field `signature`" },
    };
    for (auto const& c : cases) {
        auto outcome = decide(c.manifest);
        if (!c.error.empty()) {
            ASSERT_FALSE(outcome) << c.name;
            // Compares the beginning only, since some messages, such as the one for pub_date, go
            // on with details.
            EXPECT_EQ(outcome.error().substr(0, c.error.size()), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
        // Presence must agree before the address is read; otherwise an empty optional would be
        // dereferenced below.
        ASSERT_EQ(outcome->has_value(), c.offered_url.has_value()) << c.name;
        if (c.offered_url) {
            EXPECT_EQ((*outcome)->package.url, *c.offered_url) << c.name;
        }
    }
}

TEST(Manifest, UpdateCarriesVersionsWithoutV)
{
    auto outcome = decide({ { "version", "v2.6.0" }, { "notes", "Faster tills" }, { "pub_date", "2026-01-31T09:30:00Z" },
        { "platforms", { { "windows-x86_64", entry("https://r/plain.exe") } } } });
    ASSERT_TRUE(outcome && *outcome);
    auto const& update = **outcome;
    EXPECT_EQ(update.version, "2.6.0");
    EXPECT_EQ(update.current_version, "2.5.3");
    // Records the key that matched, not the first one tried: the nsis key has no entry in this
    // manifest.
    EXPECT_EQ(update.target_key, "windows-x86_64");
    EXPECT_EQ(update.notes, "Faster tills");
    EXPECT_EQ(prompt_message(update.version, update.current_version),
        "Korvane POS 2.6.0 is available (you have 2.5.3).\nInstall and restart now?");
}

TEST(Installer, PackageKindByContentAndCommandLines)
{
    auto kind = [](std::vector<std::uint8_t> bytes) { return package_kind(bytes); };
    // The kind comes from the leading bytes alone; no file name is passed in.
    EXPECT_EQ(kind({ 'P', 'K', 3, 4, 0 }), PackageKind::Zip);
    EXPECT_EQ(kind({ 'M', 'Z', 0x90 }), PackageKind::Nsis);
    // These eight bytes are the signature of the compound file format that MSI packages use.
    EXPECT_EQ(kind({ 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0 }), PackageKind::Msi);
    EXPECT_EQ(kind({ '#', '!', '/' }), PackageKind::Script);
    // Data shorter than a signature is Unknown, even where it agrees as far as it goes, as with
    // three of the eight MSI bytes below.
    EXPECT_EQ(kind({ 'M' }), PackageKind::Unknown);
    EXPECT_EQ(kind({ 0xD0, 0xCF, 0x11 }), PackageKind::Unknown);

    // The /ARGS switch stays even with nothing to pass on, and the application's own arguments
    // follow it.
    EXPECT_EQ(join_arguments(nsis_arguments({})), "/P /UPDATE /R /ARGS");
    EXPECT_EQ(join_arguments(nsis_arguments({ "--kiosk", "x" })), "/P /UPDATE /R /ARGS --kiosk x");
    // The path contains a blank on purpose: it must be quoted in the joined line, or msiexec would
    // see two arguments.
    auto msi = msi_command(std::string("C:\\Windows"), "C:\\Users\\Jo Ann\\kv.msi", { "--kiosk" });
    EXPECT_EQ(msi.program, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(join_arguments(msi.arguments),
        "/i \"C:\\Users\\Jo Ann\\kv.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--kiosk\"");
    // With no Windows directory known, the bare program name is used and finding it is left to the
    // system.
    EXPECT_EQ(msi_command(std::nullopt, "p.msi", {}).program, "msiexec.exe");
}

}
}
