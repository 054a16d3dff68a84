/*
 * Lets a test hand out a responder and read later what was answered through it. The accessors give
 * placeholder values when nothing fitting was answered, so a comparison fails with readable text.
 */
#pragma once

// A responder whose answer a test can read back.

#include <korvane/invocation.hpp>

#include <memory>
#include <optional>
#include <string>

namespace korvane::testing {

struct AnswerCapture {
    // Copies share this slot, and the responder holds it too, so an answer given after the capture
    // was copied is still seen.
    std::shared_ptr<std::optional<Result<Json>>> answer = std::make_shared<std::optional<Result<Json>>>();

    Responder responder() const
    {
        return Responder([answer = answer](Result<Json> result) { answer->emplace(std::move(result)); });
    }

    bool answered() const { return answer->has_value(); }
    bool succeeded() const { return answered() && (*answer)->has_value(); }
    Json value() const { return succeeded() ? (*answer)->value() : Json("<no value>"); }
    std::string error() const { return answered() && !(*answer)->has_value() ? (*answer)->error() : "<no error>"; }
};

inline Invocation make_invocation(std::string command, Payload payload, AnswerCapture const& capture,
    std::string window = "main", std::string webview = "main")
{
    return Invocation { std::move(command), std::move(payload), capture.responder(), std::move(window),
        std::move(webview), "korvane://localhost/index.html" };
}

}
