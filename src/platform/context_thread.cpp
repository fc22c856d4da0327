/*
 * Runs the work on a joined thread and carries its outcome back through a ThreadWork on the
 * caller's stack. That record and the caller's function are shared by pointer, which holds only
 * because the caller joins before returning.
 */
#include "platform/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace penmar::platform {
namespace {

struct ThreadWork {
    const std::function<void()>* work;
    std::optional<std::string> failure;
};

// No exception may leave a thread's entry function, as that would terminate the process, so both
// handlers turn it into text.
void* run_work(void* argument) {
    auto* state = static_cast<ThreadWork*>(argument);
    try {
        (*state->work)();
    } catch (const std::exception& error) {
        state->failure = error.what();
    } catch (...) {
        state->failure = "unknown error";
    }
    return nullptr;
}

}  // namespace

std::expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
        return std::unexpected(ThreadError{ThreadFailure::not_created, std::strerror(error)});
    ThreadWork state{&work, std::nullopt};
    pthread_t thread;
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    // These calls return their error number instead of setting errno; a refused stack size skips
    // the creation.
    if (error == 0) error = pthread_create(&thread, &attributes, run_work, &state);
    pthread_attr_destroy(&attributes);
    if (error != 0) return std::unexpected(ThreadError{ThreadFailure::not_created, std::strerror(error)});
    pthread_join(thread, nullptr);
    // Read only after the join, when the thread can no longer write it.
    if (state.failure) return std::unexpected(ThreadError{ThreadFailure::work_failed, *state.failure});
    return {};
}

}  // namespace penmar::platform
