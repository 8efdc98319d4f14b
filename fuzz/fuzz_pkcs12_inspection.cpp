/*
 * Feeds arbitrary bytes to inspectPkcs12 and normalizeBer and traps when a result breaks one of
 * the bounds checked below.
 */
#include "cert/pkcs12_inspection.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The pre-flight inspection and the BER re-encoding on arbitrary bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const cert::Pkcs12Inspection result = cert::inspectPkcs12(bytes);
    if (!result.wellFormed && (result.totalIterations != 0 || result.error.isEmpty()))
        __builtin_trap();
    if (result.totalIterations > cert::kPkcs12IterationCap + 1)
        __builtin_trap();
    QByteArray normalized;
    // Output may grow to four times the input plus 64 bytes: 10 bytes in allow up to 104 out.
    if (cert::normalizeBer(bytes, &normalized) && normalized.size() > 4 * qsizetype(size) + 64)
        __builtin_trap();
    return 0;
}
