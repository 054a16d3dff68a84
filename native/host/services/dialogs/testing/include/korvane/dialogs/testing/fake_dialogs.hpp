#pragma once

// Dialogs for tests: records every request with its caption and owner, and
// answers either at once (from `scripted`) or when the test says so.

#include <korvane/dialogs/dialogs.hpp>

#include <deque>
#include <mutex>

namespace korvane::dialogs::testing {

class FakeDialogs final : public Dialogs {
public:
    struct Shown {
        MessageDialogRequest request;
        std::string caption;
        std::string owner; // label of the owner window, empty for none
        std::function<void(DialogAnswer)> on_answer;
    };

    // Answers given in order as dialogs are shown; when empty, dialogs wait
    // for answer().
    std::deque<DialogAnswer> scripted;
    std::vector<std::string> attached_windows;

    void show(MessageDialogRequest const& request, std::string const& caption, shell::Window* owner,
        std::function<void(DialogAnswer)> on_answer) override
    {
        std::optional<DialogAnswer> now;
        {
            std::lock_guard lock(m_mutex);
            m_shown.push_back({ request, caption, owner ? owner->label() : std::string {}, on_answer });
            if (!scripted.empty()) {
                now = scripted.front();
                scripted.pop_front();
            }
        }
        if (now)
            on_answer(*now);
    }

    void attach_page_dialogs(shell::Window& window, std::string const&) override { attached_windows.push_back(window.label()); }

    // Answers the dialog shown as number `index`.
    void answer(std::size_t index, DialogAnswer answer)
    {
        std::function<void(DialogAnswer)> callback;
        {
            std::lock_guard lock(m_mutex);
            callback = m_shown.at(index).on_answer;
        }
        callback(std::move(answer));
    }

    std::vector<Shown> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

}
