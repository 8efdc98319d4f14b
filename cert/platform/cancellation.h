#pragma once

#include <atomic>

// Work that its owner may call off. A task's thread names the flag its owner raises; the signature
// checks of the analysis look at it before each check, so a cancelled task stops within one check
// instead of running its whole file to the end for nobody.
namespace cert::platform {

// Makes flag the current thread's cancellation flag for the scope's lifetime (null: none).
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The current thread's flag, or null; helper threads take over their starter's.
const std::atomic<bool>* currentCancelFlag();

// True once the current thread's work has been called off.
bool workCancelled();

}  // namespace cert::platform
