#pragma once

// The window-state service ("window-state"): loads the state file when it
// starts, restores each window as it is created, follows its moves and
// resizes, and writes the file at the exit event. Its page commands are
// "filename", "restore_state" and "save_window_state".

#include <korvane/shell/service.hpp>
#include <korvane/window_state/window_state.hpp>

#include <memory>
#include <string>

namespace korvane::window_state {

struct ServiceParts {
    std::shared_ptr<KnownFolders const> folders;
};

ServiceParts default_service_parts();

// The page script that adds `windowState` to the desktop bridge.
std::string page_script();

shell::Service make_service(ServiceParts parts = default_service_parts());

}
