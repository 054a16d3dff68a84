#pragma once

// The access table of window "main" and the check every page call passes
// before it reaches a service of the shell or the program's own commands.
//
// A page names a command by its access key: "plugin:<service>|<command>" for a
// service of the shell, or the bare name of one of the program's own commands.
// Keys compare byte for byte: no case folding, trimming or wildcards.
//
// The table is compiled in, built once and never changes, so checks need no
// lock: every thread reads the same immutable table.

#include <korvane/invocation.hpp>
#include <korvane/result.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::config {

// Whether a call comes from one of the program's own pages.
struct CallOrigin {
    enum class Kind { Local, Remote };
    Kind kind { Kind::Remote };
    std::string address; // the calling page's full address (kept for remote pattern checks)

    bool is_local() const { return kind == Kind::Local; }
};

// Which pages are the program's own. Taken as a parameter so the check does
// not depend on one platform's origin; program_origin_facts() gives this
// build's values.
struct OriginFacts {
    // The shell's reserved host of the internal origin; its http and https
    // forms are both ours. Empty where the shell serves no such host.
    std::string internal_host;
    // The window's start address; any page with its scheme, host and port is ours.
    std::string start_address;
    // URI schemes the shell registered; http(s)://<scheme>.localhost is ours.
    std::vector<std::string> registered_schemes;
};

// This build's origin facts: on Windows the internal host, the start address
// and the custom scheme; on Linux, where the pages come from the custom scheme
// alone, only the start address.
OriginFacts program_origin_facts();

// Classes a page address. Local when:
// 1. its scheme is http or https and its host is the internal host;
// 2. else its scheme, host and port equal those of the start address;
// 3. else its scheme is http or https and its host is "<registered scheme>.localhost".
// Anything else, an address that cannot be read included, is remote.
// Thread: any; pure.
CallOrigin classify_origin(std::string_view page_address, OriginFacts const& facts);

// Where a grant holds.
struct AccessContext {
    enum class Kind { Local, Remote };
    Kind kind { Kind::Local };
    std::string remote_pattern; // Remote only: a glob over the page's full address
};

// One resolved grant of one command.
struct AccessEntry {
    AccessContext context;
    std::vector<std::string> windows;  // globs over window labels
    std::vector<std::string> webviews; // globs over webview labels
    std::optional<std::uint64_t> scope_id;
};

struct ScopeValues {
    std::vector<Json> allowed;
    std::vector<Json> refused;
};

using AccessMap = std::map<std::string, std::vector<AccessEntry>>;

class AccessTable {
public:
    AccessTable(AccessMap allowed, AccessMap refused, std::map<std::uint64_t, ScopeValues> command_scopes,
        std::map<std::string, ScopeValues> global_scopes, bool checks_own_commands);

    // Keys in byte order.
    AccessMap const& allowed_commands() const { return m_allowed; }
    AccessMap const& refused_commands() const { return m_refused; }
    std::map<std::uint64_t, ScopeValues> const& command_scopes() const { return m_command_scopes; }
    std::map<std::string, ScopeValues> const& global_scopes() const { return m_global_scopes; }
    bool checks_own_commands() const { return m_checks_own_commands; }

    // The entries of `key` that fit the call: the context fits the origin, and
    // a webview pattern matches the webview label or a window pattern matches
    // the window label. Empty when the key is refused, absent or nothing fits.
    std::vector<AccessEntry const*> lookup(std::string_view key, std::string_view window_label,
        std::string_view webview_label, CallOrigin const& origin) const;

private:
    AccessMap m_allowed;
    AccessMap m_refused;
    std::map<std::uint64_t, ScopeValues> m_command_scopes;
    std::map<std::string, ScopeValues> m_global_scopes;
    bool m_checks_own_commands;
};

// Builds the table of window "main": 102 keys of twelve services, each with
// one entry (local pages, window "main", no webviews, no scope); nothing
// refused, no scopes, own commands unchecked.
AccessTable build_main_window_access_table();

// The same table, built on first use and shared for the life of the process.
// Thread: any.
AccessTable const& main_window_access_table();
std::shared_ptr<AccessTable const> shared_main_window_access_table();

// The key of the bridge's own command that fetches data queued on a response
// channel. It is never refused, from whatever page it comes.
inline constexpr std::string_view channel_fetch_key = "plugin:__channel__|fetch";

// Where a call that passed goes next.
struct AccessRoute {
    enum class Kind { Service, OwnCommand };
    Kind kind { Kind::OwnCommand };
    std::string service; // Service: the part between "plugin:" and the first "|"
    std::string command; // Service: the rest after that "|"; own command: the whole key
};

// "Command <key> not allowed by ACL", the key exactly as the page sent it.
std::string refusal_text(std::string_view key);

struct AccessRequest {
    std::string_view key;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view page_address;
};

// The check, in this order: class the origin; look the key up; a key that
// begins with "plugin:" is a service command, any other an own command;
// refuse when nothing fits and the key is a service command, own commands are
// checked, or the call is remote; the channel fetch is never refused. On
// refusal the error is refusal_text(key); otherwise the route.
// Thread: any; pure.
Result<AccessRoute> check_access(AccessTable const& table, AccessRequest const& request, OriginFacts const& facts);
Result<AccessRoute> check_access(AccessTable const& table, Invocation const& invocation, OriginFacts const& facts);

// Glob over labels and addresses: "*" any run of bytes, "?" one byte, every
// other byte itself.
bool glob_match(std::string_view pattern, std::string_view text);

}
