#include <korvane/shell/shell.hpp>
#include <korvane/single_instance/handover.hpp>
#include <korvane/single_instance/service.hpp>

namespace korvane::single_instance {

namespace {

struct ServiceState {
    ServiceParts parts;
    SecondInstanceCallback callback;
    std::unique_ptr<InstanceLock> lock;
    // What acquire() needs again when the role is taken back.
    std::string identifier;
    MessageHandler on_message;
    bool released { false };
};

// The service of the running copy; one per process, touched on the UI thread.
std::weak_ptr<ServiceState>& running_state()
{
    static std::weak_ptr<ServiceState> state;
    return state;
}

}

bool release_running_role()
{
    auto state = running_state().lock();
    if (!state || !state->lock)
        return false;
    state->lock->release();
    state->lock.reset();
    state->released = true;
    return true;
}

void retake_running_role()
{
    auto state = running_state().lock();
    if (!state || !state->released)
        return;
    state->released = false;
    auto lock = state->parts.make_lock(state->identifier);
    // Another copy may have started in between: then this one runs on
    // without hand-overs, like an independent copy.
    if (lock && lock->acquire(state->on_message) == LockRole::Running)
        state->lock = std::move(lock);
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

        // The handler holds the application, and the state weakly: the state
        // owns the lock that owns the handler.
        MessageHandler on_message = [weak = std::weak_ptr<ServiceState>(state), app](LockMessage const& message) mutable {
            auto held = weak.lock();
            if (!held || message.tag != handover_tag || !held->callback)
                return;
            auto handover = decode_handover(message.data);
            held->callback(app, handover.arguments, handover.working_directory);
        };
        auto role = lock->acquire(on_message);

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
            state->identifier = app.identity().identifier;
            state->on_message = std::move(on_message);
            running_state() = state;
            return shell::StartOutcome::Continue;
        }
        return shell::StartOutcome::Continue;
    };
    service.on_exit = [state](shell::App&) {
        if (state->lock) {
            state->lock->release();
            state->lock.reset();
        }
        // The handler holds the application; nothing takes the role back now.
        state->on_message = nullptr;
        state->released = false;
    };
    return service;
}

}
