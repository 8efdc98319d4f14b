#pragma once

// Process-wide state of the module that holds this code (trust store, crypto providers).
namespace cert::platform {

// Runs release when the module is unloaded, releases in the reverse order of registration.
// Never at process exit: a worker may still be using the state then, and the process is going
// away anyway. Code linked into a program (not a module) is only ever released by the exit.
void releaseAtUnload(void (*release)());

}  // namespace cert::platform
