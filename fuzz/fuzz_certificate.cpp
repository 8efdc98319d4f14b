// The DER reader walking arbitrary bytes, then the platform's certificate reader and our
// certificate decoder on the same bytes: names, dates, key sizes, the fingerprint, the
// signature check (direct and through the library's certificate object) and the chain engine.

#include "cert/der_reader.h"
#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"
#include "cert/platform/chain_engine.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/name_format.h"
#include "cert/x509_decoder.h"

#include <QDate>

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
    if (!certificate)
        return 0;
    const cert::platform::CertificateFields& fields = certificate->fields();
    // The reader accepted the names, so the formatter must read them too; only an empty Name
    // formats as an empty string.
    for (const QByteArray& name : {fields.subjectName, fields.issuerName}) {
        cert::DerItem sequence;
        qsizetype end = 0;
        if (!cert::readDerItem(name, 0, &sequence, &end) || end != name.size())
            std::abort();
        if (cert::platform::x500NameToString(name).isEmpty() && sequence.length != 0)
            std::abort();
    }
    // A valid date lies after the platform's zero instant.
    for (const QDateTime& date : {fields.notBefore, fields.notAfter}) {
        if (date.isValid() && date.date() < QDate(1601, 1, 1))
            std::abort();
    }
    if (certificate->publicKeyBits() < 0)
        std::abort();
    if (certificate->sha256() != cert::platform::sha256(bytes))
        std::abort();

    cert::CertInfo info;
    if (!cert::decodeCertificate(*certificate, &info) || info.der != bytes)
        std::abort();
    (void)cert::isWeakAlgorithm(info);
    (void)cert::certNameToString(fields.subjectName);

    // Signed by itself: the key decoded once, the signature checked directly or by the library.
    const bool selfSigned = cert::platform::verifySignedBy(*certificate, *certificate);
    if (cert::platform::verifySignedBy(*certificate, *certificate) != selfSigned)
        std::abort();
    // The chain engine makes the library's certificate object, or finds it cannot.
    cert::platform::CertStore store;
    store.append(certificate);
    (void)cert::platform::evaluateChain(*certificate, store);
    return 0;
}
