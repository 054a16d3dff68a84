/*
 * Parses the JSON that describes a release, decides whether it is newer than the current version
 * and picks the package for this build. parse_remote_release checks the JSON and fills a
 * RemoteRelease with either a list of platforms or one single package. target_keys names the build
 * from the most to the least specific key, find_package tries the keys in that order, and
 * decide_update joins the choice with the version comparison. fill_endpoint builds the request
 * address from the same target. Errors travel up as Result values, and no state is kept between
 * calls.
 */
#include <korvane/updater/release.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace korvane::updater {

namespace {

bool all_digits(std::string_view text)
{
    // all_of is true for an empty range, so empty text has to be ruled out separately. The test on
    // '0' to '9' does not depend on the locale.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_dots(std::string_view text)
{
    // Empty parts in the middle are kept, so "a..b" gives three. Empty text gives no parts, and a
    // dot at the end adds none. The parts are views into the text.
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

int compare_numeric_text(std::string_view left, std::string_view right)
{
    // Digit strings of any length: strip leading zeros, longer is larger.
    auto strip = [](std::string_view text) {
        // Stops at one character so that "0" and "000" both become "0" and not empty text.
        while (text.size() > 1 && text.front() == '0')
            text.remove_prefix(1);
        return text;
    };
    auto a = strip(left);
    auto b = strip(right);
    // Without leading zeros the longer number is the larger: "10" beats "9", though plain text
    // order would put it first. Nothing is converted, so no length can overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (int order = a.compare(b); order != 0)
        return order < 0 ? -1 : 1;
    // Equal values: the spelling with fewer leading zeros sorts first.
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return 0;
}

// Dot-separated identifiers: numeric ones by value and before alphanumeric
// ones, alphanumeric ones in ASCII order, a shorter list first when the other
// starts with it.
int compare_identifiers(std::string_view left, std::string_view right)
{
    auto a = split_dots(left);
    auto b = split_dots(right);
    // The first pair that differs decides: for "rc.2" and "rc.10" the first parts are equal, then
    // 2 against 10 gives -1.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool const a_number = all_digits(a[i]);
        bool const b_number = all_digits(b[i]);
        int order = 0;
        if (a_number && b_number)
            order = compare_numeric_text(a[i], b[i]);
        else if (a_number != b_number)
            order = a_number ? -1 : 1;
        else if (int c = a[i].compare(b[i]); c != 0)
            order = c < 0 ? -1 : 1;
        if (order != 0)
            return order;
    }
    // All shared parts are equal here, so "rc" comes before "rc.1".
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

// Compares instead of subtracting, because an unsigned difference would wrap around when b is
// larger.
int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Reads exactly `count` digits and moves `at` past them; on failure `at` stays, so the message
// gives the place where the digits should start. The value must fit an int, as it does for the two
// and four digits asked for here.
Result<int> read_digits(std::string_view text, std::size_t& at, std::size_t count, char const* what)
{
    if (at + count > text.size() || !all_digits(text.substr(at, count)))
        return make_error(std::string("expected ") + what + " at position " + std::to_string(at));
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + count, value);
    at += count;
    return value;
}

// Accepts one character out of `allowed` and moves past it. The message names only the first of
// them, which makes it the preferred spelling.
Result<void> expect_char(std::string_view text, std::size_t& at, std::string_view allowed)
{
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos)
        return make_error("expected '" + std::string(allowed.substr(0, 1)) + "' at position " + std::to_string(at));
    ++at;
    return {};
}

// The month must be from 1 to 12, as it indexes the table; check_rfc3339 tests that first. 2000 is
// a leap year because 400 divides it, 1900 is not.
int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Both a missing field and one of another type, null included, are errors. The type is tested
// before get, which would throw on a mismatch.
Result<std::string> read_text(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return make_error(std::string("missing field `") + key + "`");
    if (!found->is_string())
        return make_error(std::string("invalid type for `") + key + "`: expected a string");
    return found->get<std::string>();
}

// Here a missing field and null both mean no value, but another type is still an error, so a
// malformed field does not pass for an absent one.
Result<std::optional<std::string>> read_optional_text(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return make_error(std::string("invalid type for `") + key + "`: expected a string");
    return std::optional<std::string>(found->get<std::string>());
}

// Package addresses are used as they stand: a relative one has no base to
// resolve against.
Result<void> check_package_url(std::string const& url)
{
    if (url.find("://") == std::string::npos)
        return make_error("invalid value for `url`: relative URL without a base: " + url);
    return {};
}

Result<ReleasePackage> read_platform(nlohmann::json const& entry)
{
    if (!entry.is_object())
        return make_error(std::string("invalid type for a `platforms` entry: expected an object"));
    auto url = read_text(entry, "url");
    if (!url)
        return make_error(url.error());
    if (auto absolute = check_package_url(*url); !absolute)
        return make_error(absolute.error());
    auto signature = read_text(entry, "signature");
    if (!signature)
        return make_error(signature.error());
    return ReleasePackage { std::move(*url), std::move(*signature) };
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text. A value that itself contains `from` is
    // therefore not replaced again, and the loop comes to an end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}

// Tags such as "v1.2.3" are common, so each leading "v" is dropped before parsing. A capital "V"
// is left in place.
Result<SemanticVersion> parse_release_version(std::string_view text)
{
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    return config::parse_semantic_version(text);
}

// Gives a negative number, 0 or a positive one, decided by the first field that differs. Build
// metadata counts as well, unlike in the Semantic Versioning precedence rules, so 1.0.0+1 is newer
// than 1.0.0.
int compare_versions(SemanticVersion const& left, SemanticVersion const& right)
{
    if (int order = compare_numbers(left.major, right.major))
        return order;
    if (int order = compare_numbers(left.minor, right.minor))
        return order;
    if (int order = compare_numbers(left.patch, right.patch))
        return order;
    // A pre-release comes before its release: 1.0.0-rc.1 is older than 1.0.0. This has to be
    // settled first, since compare_identifiers would put the empty list in front.
    if (left.pre_release.empty() != right.pre_release.empty())
        return left.pre_release.empty() ? 1 : -1;
    if (int order = compare_identifiers(left.pre_release, right.pre_release))
        return order;
    // The other way round than for a pre-release: having build metadata makes a version newer. Two
    // empty ones compare as equal below.
    if (left.build.empty() != right.build.empty())
        return left.build.empty() ? -1 : 1;
    return compare_identifiers(left.build, right.build);
}

// Writes the version from its parsed fields, so a leading "v" in the release's JSON does not come
// back: "v1.2.3" is shown as "1.2.3".
std::string version_text(SemanticVersion const& version)
{
    auto text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    if (!version.pre_release.empty())
        text += "-" + version.pre_release;
    if (!version.build.empty())
        text += "+" + version.build;
    return text;
}

// Walks through the text once, with `at` as the shared position that each helper moves forward.
// Only the form and the ranges are checked; the caller keeps the original text and no time is
// computed.
Result<void> check_rfc3339(std::string_view text)
{
    std::size_t at = 0;
    auto year = read_digits(text, at, 4, "a four-digit year");
    if (!year)
        return make_error(year.error());
    if (auto ok = expect_char(text, at, "-"); !ok)
        return ok;
    auto month = read_digits(text, at, 2, "a two-digit month");
    if (!month)
        return make_error(month.error());
    if (auto ok = expect_char(text, at, "-"); !ok)
        return ok;
    auto day = read_digits(text, at, 2, "a two-digit day");
    if (!day)
        return make_error(day.error());
    // Must come before the day's check, which uses the month as a table index.
    if (*month < 1 || *month > 12)
        return make_error("month out of range: " + std::to_string(*month));
    if (*day < 1 || *day > days_in_month(*year, *month))
        return make_error("day out of range: " + std::to_string(*day));
    // The standard also allows a small "t", and a space is accepted for readability.
    if (auto ok = expect_char(text, at, "Tt "); !ok)
        return ok;
    auto hour = read_digits(text, at, 2, "a two-digit hour");
    if (!hour)
        return make_error(hour.error());
    if (auto ok = expect_char(text, at, ":"); !ok)
        return ok;
    auto minute = read_digits(text, at, 2, "two-digit minutes");
    if (!minute)
        return make_error(minute.error());
    if (auto ok = expect_char(text, at, ":"); !ok)
        return ok;
    auto second = read_digits(text, at, 2, "two-digit seconds");
    if (!second)
        return make_error(second.error());
    // 60 is a leap second.
    if (*hour > 23 || *minute > 59 || *second > 60)
        return make_error(std::string("time out of range"));
    // The fraction may be left out or have as many digits as it likes, but a dot needs at least
    // one digit after it.
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t const start = at;
        // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        if (at == start)
            return make_error("expected fractional seconds at position " + std::to_string(start));
    }
    // The zone is required: text that ends after the seconds goes to the branch below and fails
    // there.
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else {
        // The helper's own message would ask only for "+", so it is replaced by one that fits both
        // signs.
        if (auto ok = expect_char(text, at, "+-"); !ok)
            return make_error("expected a time zone offset at position " + std::to_string(at));
        auto offset_hour = read_digits(text, at, 2, "a two-digit offset hour");
        if (!offset_hour)
            return make_error(offset_hour.error());
        if (auto ok = expect_char(text, at, ":"); !ok)
            return ok;
        auto offset_minute = read_digits(text, at, 2, "two-digit offset minutes");
        if (!offset_minute)
            return make_error(offset_minute.error());
        if (*offset_hour > 23 || *offset_minute > 59)
            return make_error(std::string("time zone offset out of range"));
    }
    if (at != text.size())
        return make_error("trailing input at position " + std::to_string(at));
    return {};
}

TargetInfo build_target()
{
#ifdef _WIN32
    return TargetInfo { "windows", "x86_64", marked_installer_kind() };
#else
    // Without a bundle, target_keys gives the single key "linux-x86_64" and fill_endpoint writes
    // "unknown" for the bundle type.
    return { "linux", "x86_64", std::nullopt };
#endif
}

// The order matters to find_package: the key with the bundle comes first, so a package made for
// that installer kind wins over the general one for the same system.
std::vector<std::string> target_keys(TargetInfo const& target)
{
    std::vector<std::string> keys;
    if (target.bundle)
        keys.push_back(target.os + "-" + target.arch + "-" + *target.bundle);
    keys.push_back(target.os + "-" + target.arch);
    return keys;
}

// Replaces the placeholders, so "{{target}}/{{arch}}" becomes "linux/x86_64" on Linux. A name that
// is not in the table stays as it is.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, TargetInfo const& target)
{
    std::string text(endpoint);
    // The table below holds only views, so this text needs a variable of its own; a temporary
    // would be gone before the loop reads it.
    std::string const bundle = target.bundle.value_or("unknown");
    std::pair<std::string_view, std::string_view> const fills[] = {
        { "current_version", current_version },
        { "target", target.os },
        { "arch", target.arch },
        { "bundle_type", bundle },
    };
    for (auto const& [name, value] : fills) {
        replace_all(text, "{{" + std::string(name) + "}}", value);
        // An address that has been through URL encoding carries its braces as %7B and %7D, so that
        // spelling is replaced too.
        replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    return text;
}

Result<RemoteRelease> parse_remote_release(nlohmann::json const& json)
{
    if (!json.is_object())
        return make_error(std::string("invalid type: expected a release object"));
    RemoteRelease release;

    // "name" stands in when "version" is missing. If neither is there, "version" is asked for, so
    // that the error names the preferred field.
    auto version = read_text(json, json.contains("version") ? "version" : (json.contains("name") ? "name" : "version"));
    if (!version)
        return make_error(version.error());
    auto parsed = parse_release_version(*version);
    if (!parsed)
        return make_error(parsed.error());
    release.version = std::move(*parsed);

    auto notes = read_optional_text(json, "notes");
    if (!notes)
        return make_error(notes.error());
    release.notes = std::move(*notes);

    auto pub_date = read_optional_text(json, "pub_date");
    if (!pub_date)
        return make_error(pub_date.error());
    if (*pub_date) {
        if (auto valid = check_rfc3339(**pub_date); !valid)
            return make_error("invalid value for `pub_date`: " + valid.error());
    }
    release.pub_date = std::move(*pub_date);

    // A platform list takes precedence: once it is there, a top-level url and signature are not
    // read. Null counts as absent.
    if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return make_error(std::string("invalid type for `platforms`: expected an object"));
        std::vector<std::pair<std::string, ReleasePackage>> entries;
        for (auto const& [key, entry] : platforms->items()) {
            // One bad entry refuses the whole release, even if it is for another platform.
            auto package = read_platform(entry);
            if (!package)
                return make_error(package.error());
            entries.emplace_back(key, std::move(*package));
        }
        release.platforms = std::move(entries);
        return release;
    }

    // Without a platform list the release has a single package. Both fields are read as optional,
    // so that null gives the same message as a missing field.
    auto url = read_optional_text(json, "url");
    if (!url)
        return make_error(url.error());
    if (!*url)
        return make_error(std::string("the `url` field was not set on the updater response"));
    if (auto absolute = check_package_url(**url); !absolute)
        return make_error(absolute.error());
    auto signature = read_optional_text(json, "signature");
    if (!signature)
        return make_error(signature.error());
    if (!*signature)
        return make_error(std::string("the `signature` field was not set on the updater response"));
    release.dynamic = ReleasePackage { std::move(**url), std::move(**signature) };
    return release;
}

// The keys are written like a JSON list, so a single one reads ["linux-x86_64"] inside the
// message.
std::string fallback_platforms_text(std::vector<std::string> const& keys)
{
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            list += ", ";
        list += "\"" + keys[i] + "\"";
    }
    list += "]";
    return "None of the fallback platforms `" + list + "` were found in the response `platforms` object";
}

Result<FoundPackage> find_package(RemoteRelease const& release, std::vector<std::string> const& keys)
{
    if (!release.platforms) {
        // A single package has no platform name, so its target key stays empty.
        if (release.dynamic)
            return FoundPackage { {}, *release.dynamic };
        return make_error(std::string("the `url` field was not set on the updater response"));
    }
    // The keys are the outer loop, so their order decides and not the order of the release's list.
    // With the loops swapped, a general package listed first would win over the specific one.
    for (auto const& key : keys)
        for (auto const& [name, package] : *release.platforms)
            if (name == key)
                return FoundPackage { name, package };
    return make_error(fallback_platforms_text(keys));
}

Result<std::optional<Update>> decide_update(RemoteRelease const& release, SemanticVersion const& current,
    std::string_view current_text, std::vector<std::string> const& keys)
{
    // The package is looked up before the versions are compared, so a release without one for this
    // build is an error even when it is not newer.
    auto found = find_package(release, keys);
    if (!found)
        return make_error(found.error());
    // An equal or older release is not an error: the result is a success that holds no update, so
    // downgrades are not offered.
    if (compare_versions(release.version, current) <= 0)
        return std::optional<Update> {};
    return std::optional<Update>(Update { version_text(release.version), std::string(current_text),
        std::move(found->package), release.notes, release.pub_date, std::move(found->target_key) });
}

std::string prompt_message(std::string_view new_version, std::string_view current_version)
{
    return "Korvane POS " + std::string(new_version) + " is available (you have " + std::string(current_version)
        + ").\nInstall and restart now?";
}

}
