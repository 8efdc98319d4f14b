// The whole load body on arbitrary bytes: sniffing, every assembly path and the analysis.

#include "cert/load_pipeline.h"
#include "cert/pkcs12_inspection.h"
#include "cert/platform/secure_memory.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    cert::LoadOutcome out = cert::runLoadOnBytes(bytes);
    if (out.bundle) {
        const cert::CertBundle& bundle = *out.bundle;
        if (bundle.certificates.size() > cert::kMaxCertificates ||
            bundle.keys.size() > cert::kMaxKeys || bundle.pkcs7Store)
            std::abort();
        for (qsizetype i = 0; i < bundle.certificates.size(); ++i) {
            if (bundle.certificates.at(i).index != i)
                std::abort();
        }
        if (bundle.keysOnly != (bundle.certificates.isEmpty() && !bundle.keys.isEmpty()))
            std::abort();
    } else if (!out.containerBytes.isEmpty()) {
        // The container kept for the import is its definite-length form: read again, it is
        // admitted and re-encodes to itself.
        QByteArray again;
        const cert::Pkcs12Inspection inspection = cert::inspectPkcs12(out.containerBytes, &again);
        if (!inspection.wellFormed || again != out.containerBytes)
            std::abort();
        cert::platform::wipe(again);
    }
    cert::platform::wipe(out.containerBytes);
    return 0;
}
