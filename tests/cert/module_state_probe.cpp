// A module of its own for test_module_state: registers one release and reports when it runs.

#include "cert/platform/module_state.h"

#include <cstdio>

namespace {

int* releases = nullptr;

void release() {
    std::fputs("module state released\n", stderr);
    if (releases)
        ++*releases;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void registerProbe(int* counter) {
    releases = counter;
    cert::platform::releaseAtUnload(&release);
}
