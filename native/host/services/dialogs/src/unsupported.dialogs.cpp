// Builds without a window system have no dialogs: every dialog is answered as
// closed at once, so a question is never taken as a yes.

#include <korvane/dialogs/dialogs.hpp>

namespace korvane::dialogs {

namespace {

class NoDialogs final : public Dialogs {
public:
    void show(MessageDialogRequest const&, std::string const&, shell::Window*, std::function<void(DialogAnswer)> on_answer) override
    {
        on_answer(DialogAnswer { DialogAnswer::Kind::Closed, {} });
    }
};

}

std::shared_ptr<Dialogs> platform_dialogs()
{
    static auto const instance = std::make_shared<NoDialogs>();
    return instance;
}

}
