#include "cert/platform/cancellation.h"

namespace cert::platform {

namespace {
// A plain pointer: nothing to destroy when the thread ends.
thread_local const std::atomic<bool>* tCancelFlag = nullptr;
}  // namespace

CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(tCancelFlag) {
    tCancelFlag = flag;
}

CancelScope::~CancelScope() {
    tCancelFlag = previous_;
}

const std::atomic<bool>* currentCancelFlag() {
    return tCancelFlag;
}

bool workCancelled() {
    return tCancelFlag && tCancelFlag->load(std::memory_order_relaxed);
}

}  // namespace cert::platform
