#include "plugin/task_state.h"

namespace cert {

TaskState::~TaskState() {
    // The last reference may be dropped by the worker itself; detaching oneself is allowed.
    if (thread)
        pthread_detach(*thread);
}

void detachTask(const TaskStatePtr& state) {
    if (!state)
        return;
    std::optional<pthread_t> thread;
    {
        std::lock_guard lock(state->mutex);
        state->cancelled = true;
        state->stopWork.store(true, std::memory_order_relaxed);
        state->owner = nullptr;
        thread.swap(state->thread);
    }
    // Releasing the handle is the whole of it: a finished thread is reaped, a running one
    // frees itself when it ends.
    if (thread)
        pthread_detach(*thread);
}

}  // namespace cert
