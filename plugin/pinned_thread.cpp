#include "plugin/pinned_thread.h"

#include "cert/platform/cancellation.h"
#include "sdk/module_reference.h"

#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <memory>
#include <utility>

// How a worker keeps the module mapped on glibc. dlclose never unmaps an object while a thread
// still has to run thread_local destructors defined in it; the count glibc keeps for that is
// dropped only after such a destructor has returned. So the worker's first act is to touch a
// thread_local pin with a non-trivial destructor defined here: from then on the module stays
// mapped until the thread's own destructors have run, which is after the worker's last
// instruction in the module. The next dlclose of anything then unloads it.
//
// Between pthread_create and that first touch the pin does not hold yet, so the starter also
// takes a counted dlopen reference, which the worker drops at the end of its run.
namespace cert {
namespace {

struct ModulePin {
    ~ModulePin() { touched = false; }
    bool touched = false;
};

thread_local ModulePin modulePin;

// Out of line so the compiler cannot drop the access that registers the pin's destructor.
[[gnu::noinline]] void touchModulePin() {
    modulePin.touched = true;
}

struct ThreadPayload {
    TaskStatePtr state;
    std::function<void()> work;
};

// glibc gives each thread that allocates while others do a malloc arena of its own and keeps
// what is freed there resident, also after the thread has ended; with a thread per task, a host
// previewing file after file would hold ever more of it. Once a task's work is done and freed,
// hand the free pages of every arena back.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void* workerEntry(void* parameter) {
    touchModulePin();
    auto* heldPayload = static_cast<std::shared_ptr<ThreadPayload>*>(parameter);
    std::shared_ptr<ThreadPayload> payload = *heldPayload;
    // Written before the thread was created and never changed afterwards.
    void* module = payload->state->module;
    if (payload->work) {
        // A task its viewer has let go stops its analysis instead of running on for nobody.
        platform::CancelScope cancelScope(&payload->state->stopWork);
        payload->work();
    }
    // Everything the worker holds goes here, inside the module and before its reference.
    payload.reset();
    delete heldPayload;
    releaseFreedMemory();
    // Cannot unmap the module yet: the pin's destructor is still to run.
    if (module)
        dlclose(module);
    return nullptr;
}

}  // namespace

bool startPinnedThread(const TaskStatePtr& state, std::function<void()> work) {
    if (!state)
        return false;
    void* module = zorvane::referenceThisObject();
    if (!module)
        return false;
    state->module = module;

    auto payload = std::make_shared<ThreadPayload>(ThreadPayload{state, std::move(work)});
    auto* parameter = new std::shared_ptr<ThreadPayload>(std::move(payload));
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &workerEntry, parameter) != 0) {
        delete parameter;
        dlclose(module);
        state->module = nullptr;
        return false;
    }
    std::lock_guard lock(state->mutex);
    state->thread = thread;
    return true;
}

}  // namespace cert
