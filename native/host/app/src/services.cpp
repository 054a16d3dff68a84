// The program's four services. Each is filled in by its own work; their names
// and their order are fixed here because the shell starts them in that order
// and the single-instance check must come first.

#include <korvane/app/app.hpp>
#include <korvane/app/updates.hpp>
#include <korvane/dialogs/dialogs.hpp>
#include <korvane/single_instance/service.hpp>
#include <korvane/window_state/service.hpp>

namespace korvane::app {

shell::Service single_instance_service(SecondInstanceCallback callback)
{
    return single_instance::make_service(std::move(callback));
}

shell::Service window_state_service()
{
    return window_state::make_service();
}

shell::Service updater_service() { return make_updater_service(); }

shell::Service dialog_service() { return dialogs::make_dialog_service(dialogs::platform_dialogs()); }

std::vector<shell::Service> program_services()
{
    std::vector<shell::Service> services;
    services.push_back(single_instance_service(&on_second_instance));
    services.push_back(window_state_service());
    services.push_back(updater_service());
    services.push_back(dialog_service());
    return services;
}

void on_second_instance(shell::App& app, std::vector<std::string> const&, std::string const&)
{
    auto* window = app.window("main");
    if (!window)
        return;
    // Both requests are made even when the first fails; failures are dropped.
    (void)window->set_focus();
    (void)window->unminimize();
}

}
