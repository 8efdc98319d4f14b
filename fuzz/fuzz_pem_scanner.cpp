// The PEM scanner on arbitrary text: no crash, and every limit of the scan holds.

#include "cert/pem_scanner.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Wraps the fuzzer's buffer without copying, so no terminating zero is added and a read past
    // the end leaves the input; data must outlive bytes.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const cert::PemScan scan = cert::scanPem(bytes);
    if (scan.blocks.size() > cert::kMaxPemBlocks || scan.keyLabels.size() > cert::kMaxPemKeyLabels)
        std::abort();
    for (const cert::PemBlock& block : scan.blocks) {
        // A hyphen in a label would blur into the dashes that close a PEM boundary line; a body of
        // exactly the maximum size passes.
        if (block.label.isEmpty() || block.label.contains(QLatin1Char('-')) ||
            block.der.size() > cert::kMaxPemBlockBytes)
            std::abort();
    }
    for (const QString& label : scan.keyLabels) {
        if (!cert::isKeyLabel(label))
            std::abort();
    }
    return 0;
}
