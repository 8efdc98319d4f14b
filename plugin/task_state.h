#pragma once

#include <QObject>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace cert {

// One background task, shared by the viewer, its worker and any result in flight. The mutex
// guards every other field; work never runs under it.
struct TaskState {
    explicit TaskState(QObject* taskOwner) : owner(taskOwner) {}
    // Detaches the worker thread if nobody did.
    ~TaskState();
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    std::mutex mutex;
    bool cancelled = false;
    // Raised with cancelled, read without the mutex by the worker's analysis, which stops at its
    // next signature check.
    std::atomic<bool> stopWork{false};
    QObject* owner = nullptr;  // receiver of the result; cleared on cancel
    void* module = nullptr;    // the module reference taken for the worker thread
    std::optional<pthread_t> thread;
};

using TaskStatePtr = std::shared_ptr<TaskState>;

// Cuts the task off from its owner: its result will be dropped. Never waits for the worker;
// the thread handle is released and the worker runs on to its end.
void detachTask(const TaskStatePtr& state);

}  // namespace cert
