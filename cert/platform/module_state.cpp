#include "cert/platform/module_state.h"

#include <atomic>
#include <mutex>

namespace cert::platform {

namespace {

// How glibc tells the two ends apart. At exit, every C++ static destructor (all of them are
// registered exit handlers) runs before the dynamic linker calls the objects' destructor
// functions. At dlclose it is the other way round: the module's destructor functions run first,
// and its static destructors only afterwards, from the module's own finalizer. So a destructor
// function that finds the witness below already destroyed is running at process exit.
std::atomic<bool> staticsDestroyed{false};

struct ExitWitness {
    ~ExitWitness() { staticsDestroyed.store(true); }
};
ExitWitness witness;

constexpr int kMaxReleases = 8;
constinit std::mutex releasesMutex;
using Release = void (*)();
constinit Release releases[kMaxReleases] = {};
constinit int releaseCount = 0;

[[gnu::destructor]] void releaseModuleState() {
    if (staticsDestroyed.load())
        return;  // process exit: keep everything for workers that may still run
    std::lock_guard lock(releasesMutex);
    while (releaseCount > 0)
        releases[--releaseCount]();
}

}  // namespace

void releaseAtUnload(void (*release)()) {
    std::lock_guard lock(releasesMutex);
    // A handful of singletons register, each once; more would be a programming error, and
    // keeping the state is the safe answer to it.
    if (releaseCount < kMaxReleases)
        releases[releaseCount++] = release;
}

}  // namespace cert::platform
