/*
 * Warms the trust store on a detached background thread, letting one caller through and reopening
 * the gate if the thread cannot start.
 */
#include "plugin/trust_preparation.h"

#include "cert/trust.h"
#include "plugin/pinned_thread.h"

#include <atomic>
#include <memory>

namespace cert {

namespace {

std::atomic<bool> started{false};

}  // namespace

void prepareTrustInBackground() {
    // The store is checked first, so one already warm leaves the flag untouched.
    if (platform::trustStoreWarmed() || started.exchange(true))
        return;
    auto state = std::make_shared<TaskState>(nullptr);
    if (startPinnedThread(state, [] { platform::warmTrustStore(); }))
        detachTask(state);
    else
        started = false;
}

}  // namespace cert
