#include <korvane/shell/shell.hpp>
#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/service.hpp>

namespace korvane::single_instance {

namespace {

struct ServiceState {
    ServiceParts parts;
    SecondInstanceCallback callback;
    std::unique_ptr<InstanceLock> lock;
};

}

ServiceParts default_service_parts()
{
    return { &make_instance_lock, &current_working_directory, &command_line_arguments };
}

shell::Service make_service(SecondInstanceCallback callback, ServiceParts parts)
{
    auto state = std::make_shared<ServiceState>();
    state->parts = std::move(parts);
    state->callback = std::move(callback);

    shell::Service service;
    service.name = "single-instance";
    service.on_start = [state](shell::App& app) -> Result<shell::StartOutcome> {
        auto lock = state->parts.make_lock(app.identity().identifier);
        if (!lock)
            return shell::StartOutcome::Continue;

        // The handler holds the application and the state until the lock goes
        // away: at once for a new or independent copy, in on_exit for the
        // running copy.
        auto role = lock->acquire([state, app](LockMessage const& message) mutable {
            if (message.tag != handover_tag || !state->callback)
                return;
            auto handover = decode_handover(message.data);
            state->callback(app, handover.arguments, handover.working_directory);
        });

        switch (role) {
        case LockRole::NewCopy: {
            auto text = encode_handover(state->parts.working_directory(), state->parts.arguments());
            // The running copy may have gone or may ignore us; either way this
            // copy's work is done.
            (void)lock->send(LockMessage { handover_tag, std::move(text) });
            lock->release();
            return shell::StartOutcome::ExitProcess;
        }
        case LockRole::Independent:
            // Someone holds the lock but nobody answers (it is still starting):
            // run on our own, take no hand-overs and release nothing at exit.
            state->callback = nullptr;
            return shell::StartOutcome::Continue;
        case LockRole::Running:
            state->lock = std::move(lock);
            return shell::StartOutcome::Continue;
        }
        return shell::StartOutcome::Continue;
    };
    service.on_exit = [state](shell::App&) {
        if (state->lock) {
            state->lock->release();
            state->lock.reset();
        }
    };
    return service;
}

}
