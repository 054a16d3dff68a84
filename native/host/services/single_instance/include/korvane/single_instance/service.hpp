#pragma once

// The single-instance service: the first service the shell starts. A new copy
// hands its working directory and arguments to the running copy and the
// process ends with 0 before any window exists; the running copy calls the
// program's callback for each hand-over.

#include <korvane/shell/service.hpp>
#include <korvane/single_instance/instance_lock.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::single_instance {

// The program's callback: application, arguments, working directory.
// Thread: UI (the running copy's).
using SecondInstanceCallback = std::function<void(shell::App&, std::vector<std::string> const&, std::string const&)>;

struct ServiceParts {
    // Makes the lock for the application's identifier.
    std::function<std::unique_ptr<InstanceLock>(std::string const& identifier)> make_lock;
    std::function<std::string()> working_directory;
    std::function<std::vector<std::string>()> arguments;
};

// The parts of this build: the platform lock, the process's own directory and
// arguments.
ServiceParts default_service_parts();

// The service registered as "single-instance".
shell::Service make_service(SecondInstanceCallback callback, ServiceParts parts = default_service_parts());

// Gives up the running copy's lock and channel while the process is still
// ending, so that a copy started now (by an update installer) becomes the
// running copy instead of handing over to this one. False when this process
// is not the running copy. Thread: UI.
bool release_running_role();

// Takes the role back after release_running_role(), for a process that goes
// on running after all (its installer did not start). Thread: UI.
void retake_running_role();

}
