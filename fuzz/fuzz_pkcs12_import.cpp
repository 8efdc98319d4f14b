#include "cert/pkcs12_import.h"
#include "cert/pkcs12_inspection.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The import path on arbitrary bytes: the automatic empty-password attempt and one typed
// password, as the viewer runs them on a container the pre-flight admitted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const cert::Pkcs12Inspection inspection = cert::inspectPkcs12(bytes);
    // Only admitted containers reach the importer; small declared costs keep the fuzzer busy
    // with parsing rather than with key derivation.
    constexpr quint64 kFuzzIterationBudget = 20000;
    if (!inspection.wellFormed || inspection.totalIterations > kFuzzIterationBudget)
        return 0;
    for (const QString& password : {QString(), QStringLiteral("secret")}) {
        const auto [outcome, why, bundle] = cert::importPkcs12(bytes, password, password.isEmpty(),
                                                               inspection.unsupportedAlgorithm);
        if ((outcome == cert::ImportOutcome::Imported) != bool(bundle))
            __builtin_trap();
        if ((outcome == cert::ImportOutcome::Failed) == (why == cert::ImportFailure::None))
            __builtin_trap();
    }
    return 0;
}
