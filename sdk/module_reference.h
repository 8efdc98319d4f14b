#pragma once

namespace zorvane {

// A counted reference (dlopen handle) on the loaded object this code is linked into: the
// plugin module, or the program itself when the code is linked into a host. flags are added to
// RTLD_LAZY | RTLD_NOLOAD. Null when the object cannot be found.
void* referenceThisObject(int flags = 0);

}  // namespace zorvane
