// The DER reader walking arbitrary bytes, then the platform parser and our certificate decoder
// on the same bytes.

#include "cert/der_reader.h"
#include "cert/platform/certificate.h"
#include "cert/x509_decoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxDepth = 32;
constexpr quint8 kConstructed = 0x20;

// Every element at every level, with the scalar readers on the element kinds they take.
void walk(const QByteArray& array, const cert::DerItem& parent, int depth) {
    if (depth > kMaxDepth)
        return;
    cert::DerChildren children(array, parent);
    cert::DerItem child;
    while (children.next(&child)) {
        const qsizetype begin = cert::derContentOffset(array, child);
        const qsizetype end = cert::derEndOffset(array, child);
        if (begin < 0 || end < begin || end > array.size())
            std::abort();
        if (cert::derItemBytes(array, child).size() != child.headerLength + child.length)
            std::abort();
        if (child.tag == cert::der::kInteger) {
            quint64 value = 0;
            (void)cert::derUnsignedInteger(child, &value);
        } else if (child.tag == cert::der::kOid) {
            (void)cert::oidToDotted(child.content, child.length);
        } else if (child.tag == cert::der::kOctetString || child.tag == cert::der::kBitString) {
            // Extension values and keys nest DER inside primitive strings.
            const QByteArray inner = cert::derContentBytes(array, child);
            cert::DerItem nested;
            qsizetype next = 0;
            if (cert::readDerItem(inner, 0, &nested, &next) && (nested.tag & kConstructed))
                walk(inner, nested, depth + 1);
        }
        if (child.tag & kConstructed)
            walk(array, child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)cert::derTotalLength(bytes);
    qsizetype pos = 0;
    cert::DerItem item;
    qsizetype next = 0;
    // Top-level elements one after another, as a file of concatenated DER would hold them.
    for (int count = 0; count < 64 && cert::readDerItem(bytes, pos, &item, &next); ++count) {
        if (next <= pos || next > bytes.size())
            std::abort();
        if (item.tag & kConstructed)
            walk(bytes, item, 0);
        pos = next;
    }

    const cert::platform::CertificatePtr certificate = cert::platform::Certificate::fromDer(bytes);
    if (certificate) {
        cert::CertInfo info;
        if (cert::decodeCertificate(*certificate, &info) && info.der != bytes)
            std::abort();
        (void)cert::isWeakAlgorithm(info);
        (void)cert::certNameToString(certificate->fields().subjectName);
    }
    return 0;
}
