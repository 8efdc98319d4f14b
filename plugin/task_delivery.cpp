#include "plugin/task_delivery.h"

#include "cert/platform/secure_memory.h"
#include "plugin/tessaly.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <utility>

namespace cert {
namespace {

// A load result in flight. Wiping in the destructor covers every fate of a queued call: run,
// discarded with its receiver, or never queued.
struct PendingLoad {
    explicit PendingLoad(LoadOutcome result) : outcome(std::move(result)) {}
    ~PendingLoad() { platform::wipe(outcome.containerBytes); }
    PendingLoad(const PendingLoad&) = delete;
    PendingLoad& operator=(const PendingLoad&) = delete;
    LoadOutcome outcome;
};

void post(const TaskStatePtr& state, std::function<void(Tessaly*)> deliver) {
    if (!state)
        return;
    // Queuing under the lock: a detach that takes the lock first always prevents it.
    std::lock_guard lock(state->mutex);
    if (state->cancelled || !state->owner)
        return;
    QMetaObject::invokeMethod(
        state->owner,
        [state, deliver = std::move(deliver)] {
            Tessaly* viewer = nullptr;
            {
                std::lock_guard lock(state->mutex);
                viewer = qobject_cast<Tessaly*>(state->owner);
            }
            if (viewer)
                deliver(viewer);
        },
        Qt::QueuedConnection);
}

}  // namespace

void postLoadOutcome(const TaskStatePtr& state, LoadOutcome outcome) {
    auto pending = std::make_shared<PendingLoad>(std::move(outcome));
    post(state, [pending](Tessaly* viewer) {
        // The viewer wipes the copy's bytes as it returns, through the storage the copy
        // shares with the pending result.
        viewer->onLoadOutcome(pending->outcome);
    });
}

void postImportOutcome(const TaskStatePtr& state, ImportResult result) {
    post(state, [result = std::move(result)](Tessaly* viewer) { viewer->onImportOutcome(result); });
}

}  // namespace cert
