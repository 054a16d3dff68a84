#pragma once

// One page call through the desktop bridge, as the shell hands it to native code.
// Shared by the shell (which makes invocations) and the command dispatcher and
// services (which answer them).

#include <korvane/result.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

using Json = nlohmann::json;

// What the page sent: a JSON object of arguments, or a raw byte body.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Answers one call exactly once. Copies share one state: the first answer wins,
// later ones are ignored, and when the last copy goes away unanswered the call
// is rejected so the page's promise never hangs.
// Thread: any; the answer callback decides where the page is told.
class Responder {
public:
    using Deliver = std::function<void(Result<Json>)>;

    Responder() = default;
    explicit Responder(Deliver deliver) : m_state(std::make_shared<State>(std::move(deliver))) {}

    void resolve(Json value) const { answer(Result<Json>(std::move(value))); }
    void reject(std::string message) const { answer(Result<Json>(make_error(std::move(message)))); }
    void answer(Result<Json> result) const
    {
        if (m_state && !m_state->answered.exchange(true) && m_state->deliver)
            m_state->deliver(std::move(result));
    }
    bool answered() const { return m_state && m_state->answered.load(); }

private:
    struct State {
        explicit State(Deliver deliver_) : deliver(std::move(deliver_)) {}
        ~State()
        {
            if (!answered.exchange(true) && deliver)
                deliver(Result<Json>(make_error(std::string("The command ended without an answer"))));
        }
        State(State const&) = delete;
        State& operator=(State const&) = delete;
        Deliver deliver;
        std::atomic<bool> answered { false };
    };
    std::shared_ptr<State> m_state;
};

struct Invocation {
    std::string command;          // as the page sent it
    Payload payload;              // JSON arguments or a raw byte body
    Responder responder;          // answers exactly once
    std::string window_label;     // the calling window, e.g. "main"
    std::string webview_label;    // the calling web view
    std::string page_url;         // full address of the calling page (for the access check)
};

// The program's command dispatcher: true when it took the call (and will answer it),
// false when the name is not one of its commands; the shell then answers
// "Command {} not found".
using InvokeHandler = std::function<bool(Invocation&)>;

}
