// The trust store's bundle indexing (PEM blocks, the DER walk to each subject) and a lookup.

#include "cert/platform/trust_store.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const cert::platform::TrustStore store(bytes);
    // The input itself as a name: parsed, hashed and looked up.
    (void)store.withSubject(bytes);
    (void)store.indexedCount();
    (void)store.parsedCount();
    return 0;
}
