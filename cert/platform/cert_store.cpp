#include "cert/platform/cert_store.h"

#include "cert/platform/der_input.h"
#include "cert/platform/digests.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/parallel_work.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

namespace cert::platform {

namespace {

// The content type value callers see for a signed-data bundle.
constexpr int kPkcs7SignedContent = 8;

}  // namespace

CertStore::~CertStore() = default;

void CertStore::append(CertificatePtr certificate) {
    if (!certificate)
        return;
    Entry entry;
    entry.certificate = std::move(certificate);
    entries_.append(std::move(entry));
}

void CertStore::append(Entry entry) {
    // A key of a container without certificates is kept on its own.
    if (!entry.certificate && !entry.key && !entry.declaresKey)
        return;
    entries_.append(std::move(entry));
}

int CertStore::probePrivateKey(int i) const {
    if (i < 0 || i >= entries_.size())
        return 0;
    const Entry& entry = entries_.at(i);
    if (entry.key)
        return 1;
    return entry.declaresKey ? 2 : 0;
}

namespace {

// The content of the DER OBJECT IDENTIFIER 1.2.840.113549.1.7.2 (signedData).
constexpr quint8 kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

constexpr quint8 kExplicitZero = der::kContextSpecific | der::kConstructed | 0;
constexpr quint8 kImplicitOne = der::kContextSpecific | der::kConstructed | 1;

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER (signedData),
//                            content [0] EXPLICIT SignedData }
// SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET OF AlgorithmIdentifier,
//                           contentInfo ContentInfo,
//                           certificates [0] IMPLICIT SET OF Certificate OPTIONAL,
//                           crls [1] IMPLICIT SET OF CertificateList OPTIONAL,
//                           signerInfos SET OF SignerInfo }
// Read under the BER rules. The layout is checked down to the tag of each certificate, which
// must be a SEQUENCE; their contents and the other fields' contents are left unread. The
// structure must start the array; what follows it is left over (trailing receives its size), as
// the library's own reader leaves it. onCertificate sees each certificate element in file order.
template <typename Visitor>
bool walkSignedData(const QByteArray& bytes, qsizetype* trailing, Visitor&& onCertificate) {
    constexpr der::Rules kBer = der::Rules::Ber;
    der::Parser top(der::Input(bytes), kBer);
    der::Element contentInfo;
    if (!top.read(der::kSequence, &contentInfo))
        return false;
    der::Parser outer(contentInfo.content, kBer);
    der::Element type;
    der::Element explicitContent;
    if (!outer.read(der::kOid, &type) ||
        !(type.content == der::Input(kSignedDataOid, qsizetype(sizeof kSignedDataOid))) ||
        !outer.read(kExplicitZero, &explicitContent) || !outer.atEnd())
        return false;

    der::Parser wrapper(explicitContent.content, kBer);
    der::Element signedData;
    if (!wrapper.read(der::kSequence, &signedData) || !wrapper.atEnd())
        return false;

    der::Parser fields(signedData.content, kBer);
    der::Element element;
    der::Element innerContent;
    if (!fields.read(der::kInteger, &element) || !fields.read(der::kSet, &element) ||
        !fields.read(der::kSequence, &innerContent))
        return false;
    der::Parser innerFields(innerContent.content, kBer);
    if (!innerFields.read(der::kOid, &element))
        return false;

    if (fields.read(kExplicitZero, &element)) {
        der::Parser certificates(element.content, kBer);
        while (!certificates.atEnd()) {
            der::Element certificate;
            if (!certificates.read(der::kSequence, &certificate))
                return false;
            onCertificate(certificate.whole);
        }
    }
    if (fields.peek(kImplicitOne) && !fields.readAny(&element))
        return false;
    if (!fields.read(der::kSet, &element) || !fields.atEnd())
        return false;
    if (trailing)
        *trailing = top.rest().size;
    return true;
}

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm SEQUENCE, signature BIT STRING }
// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT OPTIONAL, serialNumber INTEGER,
//     signature SEQUENCE, issuer SEQUENCE, validity SEQUENCE, subject SEQUENCE,
//     subjectPublicKeyInfo SEQUENCE, ... }
// Tags only, a few reads of headers: an element without this layout cannot be a certificate,
// so it is neither parsed nor counted, however many of them a file packs.
bool hasCertificateLayout(der::Input input) {
    constexpr der::Rules kBer = der::Rules::Ber;
    der::Parser top(input, kBer);
    der::Element certificate;
    if (!top.read(der::kSequence, &certificate))
        return false;
    der::Parser parts(certificate.content, kBer);
    der::Element tbs;
    der::Element element;
    der::Element signature;
    if (!parts.read(der::kSequence, &tbs) || !parts.read(der::kSequence, &element) ||
        !parts.readAny(&signature) || signature.number != der::kBitString ||
        (signature.tag & der::kClassMask) || !parts.atEnd())
        return false;
    der::Parser fields(tbs.content, kBer);
    if (fields.peek(kExplicitZero) && !fields.readAny(&element))
        return false;
    if (!fields.read(der::kInteger, &element))
        return false;
    // signature, issuer, validity, subject, subjectPublicKeyInfo
    for (int i = 0; i < 5; ++i) {
        if (!fields.read(der::kSequence, &element))
            return false;
    }
    return true;
}

// What copies of an element share: its digest, or its bytes should the library fail to compute
// one (an element with a certificate's layout is longer than any digest).
QByteArray identityOf(const unsigned char* data, qsizetype size) {
    const QByteArray digest = digestOf(Digest::Sha256, data, size);
    return digest.isEmpty() ? QByteArray(reinterpret_cast<const char*>(data), size) : digest;
}

// Fills a store from the certificate elements of one bundle, met in file order. Certificates
// are parsed a batch at a time: a batch never holds more elements than the budget has room
// for, so nothing past the point where the budget runs out is ever parsed, and the store is
// the one a one-by-one walk would give. Only certificates that parse use up the budget; once
// it is spent, every element with a certificate's layout that is not a copy of a kept
// certificate is counted instead.
class StoreFiller {
public:
    StoreFiller(CertStore& store, int budget) : store_(store), budget_(budget) {}

    void add(der::Input element) {
        const unsigned char* data = element.data;
        const qsizetype size = element.size;
        if (!hasCertificateLayout(element))
            return;
        const QByteArray digest = identityOf(data, size);
        if (kept_.contains(digest))
            return;
        // Past the budget or the size cap an entry counts only once it is known to be a
        // certificate; the structural check parses no certificate object.
        if (budget_ == 0 || size > kMaxCertificateBytes) {
            const QByteArray bytes =
                QByteArray::fromRawData(reinterpret_cast<const char*>(data), size);
            if (!isCertificate(bytes))
                return;
            if (size > kMaxCertificateBytes)
                store_.noteOversized();
            else
                store_.noteOmitted();
            return;
        }
        // A copy of an element already waiting parses the same way; only the first is kept.
        if (pendingDigests_.contains(digest))
            return;
        pendingDigests_.insert(digest);
        pending_.push_back({data, size, digest});
        if (qsizetype(pending_.size()) >= budget_)
            flush();
    }

    // Parses what is waiting and keeps, in order, the certificates among it.
    void flush() {
        std::vector<CertificatePtr> parsed(pending_.size());
        forEachIndex(qsizetype(pending_.size()), [&](qsizetype i) {
            const Pending& element = pending_[size_t(i)];
            parsed[size_t(i)] = Certificate::fromDer(
                QByteArray(reinterpret_cast<const char*>(element.data), element.size));
        });
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (!parsed[i])
                continue;
            kept_.insert(pending_[i].digest);
            store_.append(std::move(parsed[i]));
            --budget_;
        }
        pending_.clear();
        pendingDigests_.clear();
    }

private:
    struct Pending {
        const unsigned char* data;
        qsizetype size;
        QByteArray digest;
    };
    CertStore& store_;
    int budget_;
    QSet<QByteArray> kept_;
    QSet<QByteArray> pendingDigests_;
    std::vector<Pending> pending_;
};

}  // namespace

bool isPkcs7SignedData(const QByteArray& bytes) {
    return walkSignedData(bytes, nullptr, [](der::Input) {});
}

// Only signed data carries certificates, so it is the only content type opened; a signed-data
// bundle without certificates still opens, as an empty store. Each entry is made from the
// element's own bytes, so its encoding and fingerprints are the file's. Hashing an element is
// cheap next to parsing it, so copies and certificates past the budget are never parsed.
StoreHandle openPkcs7(const QByteArray& bytes, int* contentType, int parseBudget) {
    if (contentType)
        *contentType = 0;
    auto store = std::make_shared<CertStore>();
    StoreFiller filler(*store, std::max(0, parseBudget));
    qsizetype trailing = 0;
    const bool ok =
        walkSignedData(bytes, &trailing, [&](der::Input element) { filler.add(element); });
    if (ok)
        filler.flush();
    clearOpenSslErrors();
    if (!ok)
        return nullptr;
    store->setTrailingBytes(trailing);
    if (contentType)
        *contentType = kPkcs7SignedContent;
    return store;
}

}  // namespace cert::platform
