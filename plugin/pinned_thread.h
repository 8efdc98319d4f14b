#pragma once

#include "plugin/task_state.h"

#include <functional>

namespace cert {

// Runs work on a worker thread of its own that keeps this module mapped until the thread has
// ended, so the host may unload the plugin while a worker still runs. Returns false, having
// destroyed work, when no state is given or the thread cannot be started.
[[nodiscard]] bool startPinnedThread(const TaskStatePtr& state, std::function<void()> work);

}  // namespace cert
