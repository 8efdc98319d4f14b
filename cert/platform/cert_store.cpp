#include "cert/platform/cert_store.h"

#include "cert/platform/digests.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/parallel_work.h"

#include <QSet>

#include <algorithm>
#include <climits>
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

// Deeper nesting than this is refused; no certificate bundle comes near it.
constexpr int kMaxNesting = 32;

// The content of the DER OBJECT IDENTIFIER 1.2.840.113549.1.7.2 (signedData).
constexpr unsigned char kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// One BER element. For an indefinite length, contentEnd is where its end-of-contents begins.
struct Element {
    int tag = 0;
    int tagClass = 0;
    bool constructed = false;
    const unsigned char* begin = nullptr;
    const unsigned char* content = nullptr;
    const unsigned char* contentEnd = nullptr;
    const unsigned char* end = nullptr;

    bool is(int expectedClass, int expectedTag, bool expectedConstructed) const {
        return tagClass == expectedClass && tag == expectedTag &&
               constructed == expectedConstructed;
    }
};

bool isEndOfContents(const unsigned char* p, const unsigned char* limit) {
    return limit - p >= 2 && p[0] == 0 && p[1] == 0;
}

// Element ::= identifier length contents, with definite or (constructed only) indefinite length.
// Reads the element starting at p that must end by limit; an indefinite one is walked child by
// child to its end-of-contents. An end-of-contents found here is out of place.
bool readElement(const unsigned char* p, const unsigned char* limit, int depth, Element* out) {
    if (depth > kMaxNesting || limit - p < 2 || isEndOfContents(p, limit))
        return false;
    const unsigned char* cursor = p;
    long length = 0;
    int tag = 0;
    int tagClass = 0;
    const int info = ASN1_get_object(&cursor, &length, &tag, &tagClass, long(limit - p));
    if (info & 0x80)
        return false;
    out->tag = tag;
    out->tagClass = tagClass;
    out->constructed = (info & V_ASN1_CONSTRUCTED) != 0;
    out->begin = p;
    out->content = cursor;
    if (!(info & 1)) {
        // The library has checked that the length fits before limit.
        out->contentEnd = cursor + length;
        out->end = out->contentEnd;
        return true;
    }
    if (!out->constructed)
        return false;
    // Each child is at least two bytes long, so the walk ends.
    const unsigned char* child = cursor;
    while (!isEndOfContents(child, limit)) {
        Element inner;
        if (!readElement(child, limit, depth + 1, &inner))
            return false;
        child = inner.end;
    }
    out->contentEnd = child;
    out->end = child + 2;
    return true;
}

// The children of a constructed element, read one at a time.
class Children {
public:
    explicit Children(const Element& parent, int depth)
        : cursor_(parent.content), end_(parent.contentEnd), depth_(depth) {}
    bool atEnd() const { return cursor_ == end_; }
    bool next(Element* child) {
        if (atEnd() || !readElement(cursor_, end_, depth_, child))
            return false;
        cursor_ = child->end;
        return true;
    }

private:
    const unsigned char* cursor_;
    const unsigned char* end_;
    int depth_;
};

constexpr int kUniversal = V_ASN1_UNIVERSAL;
constexpr int kContext = V_ASN1_CONTEXT_SPECIFIC;

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER (signedData),
//                            content [0] EXPLICIT SignedData }
// SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET OF AlgorithmIdentifier,
//                           contentInfo ContentInfo,
//                           certificates [0] IMPLICIT SET OF Certificate OPTIONAL,
//                           crls [1] IMPLICIT SET OF CertificateList OPTIONAL,
//                           signerInfos SET OF SignerInfo }
// The layout is checked down to the tag of each certificate, which must be a SEQUENCE; their
// contents and the other fields' contents are left unread. The structure must span the whole
// array. onCertificate sees each certificate element's bytes in file order.
template <typename Visitor>
bool walkSignedData(const QByteArray& bytes, Visitor&& onCertificate) {
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return false;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* limit = begin + bytes.size();

    Element contentInfo;
    if (!readElement(begin, limit, 0, &contentInfo) || contentInfo.end != limit ||
        !contentInfo.is(kUniversal, V_ASN1_SEQUENCE, true))
        return false;
    Children outer(contentInfo, 1);
    Element type;
    Element explicitContent;
    if (!outer.next(&type) || !type.is(kUniversal, V_ASN1_OBJECT, false) ||
        type.contentEnd - type.content != qsizetype(sizeof kSignedDataOid) ||
        memcmp(type.content, kSignedDataOid, sizeof kSignedDataOid) != 0)
        return false;
    if (!outer.next(&explicitContent) || !explicitContent.is(kContext, 0, true) || !outer.atEnd())
        return false;

    Children wrapper(explicitContent, 2);
    Element signedData;
    if (!wrapper.next(&signedData) || !signedData.is(kUniversal, V_ASN1_SEQUENCE, true) ||
        !wrapper.atEnd())
        return false;

    Children fields(signedData, 3);
    Element version;
    Element digestAlgorithms;
    Element innerContent;
    if (!fields.next(&version) || !version.is(kUniversal, V_ASN1_INTEGER, false) ||
        !fields.next(&digestAlgorithms) || !digestAlgorithms.is(kUniversal, V_ASN1_SET, true) ||
        !fields.next(&innerContent) || !innerContent.is(kUniversal, V_ASN1_SEQUENCE, true))
        return false;
    Children innerFields(innerContent, 4);
    Element innerType;
    if (!innerFields.next(&innerType) || !innerType.is(kUniversal, V_ASN1_OBJECT, false))
        return false;

    Element field;
    if (!fields.next(&field))
        return false;
    if (field.is(kContext, 0, true)) {
        Children certificates(field, 4);
        while (!certificates.atEnd()) {
            Element certificate;
            if (!certificates.next(&certificate) ||
                !certificate.is(kUniversal, V_ASN1_SEQUENCE, true))
                return false;
            onCertificate(certificate.begin, qsizetype(certificate.end - certificate.begin));
        }
        if (!fields.next(&field))
            return false;
    }
    if (field.is(kContext, 1, true) && !fields.next(&field))
        return false;
    return field.is(kUniversal, V_ASN1_SET, true) && fields.atEnd();
}

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm SEQUENCE, signature BIT STRING }
// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT OPTIONAL, serialNumber INTEGER,
//     signature SEQUENCE, issuer SEQUENCE, validity SEQUENCE, subject SEQUENCE,
//     subjectPublicKeyInfo SEQUENCE, ... }
// Tags only, a few reads of headers: an element without this layout cannot be a certificate,
// so it is neither parsed nor counted, however many of them a file packs.
bool hasCertificateLayout(const unsigned char* data, qsizetype size) {
    Element certificate;
    if (!readElement(data, data + size, 0, &certificate))
        return false;
    Children parts(certificate, 1);
    Element tbs;
    Element algorithm;
    Element signature;
    if (!parts.next(&tbs) || !tbs.is(kUniversal, V_ASN1_SEQUENCE, true) ||
        !parts.next(&algorithm) || !algorithm.is(kUniversal, V_ASN1_SEQUENCE, true) ||
        !parts.next(&signature) || signature.tagClass != kUniversal ||
        signature.tag != V_ASN1_BIT_STRING || !parts.atEnd())
        return false;
    Children fields(tbs, 2);
    Element field;
    if (!fields.next(&field))
        return false;
    if (field.is(kContext, 0, true) && !fields.next(&field))
        return false;
    if (!field.is(kUniversal, V_ASN1_INTEGER, false))
        return false;
    // signature, issuer, validity, subject, subjectPublicKeyInfo
    for (int i = 0; i < 5; ++i) {
        if (!fields.next(&field) || !field.is(kUniversal, V_ASN1_SEQUENCE, true))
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

    void add(const unsigned char* data, qsizetype size) {
        if (!hasCertificateLayout(data, size))
            return;
        const QByteArray digest = identityOf(data, size);
        if (kept_.contains(digest))
            return;
        if (budget_ == 0) {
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
    const bool ok = walkSignedData(bytes, [](const unsigned char*, qsizetype) {});
    clearOpenSslErrors();
    return ok;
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
    const bool ok = walkSignedData(
        bytes, [&](const unsigned char* data, qsizetype size) { filler.add(data, size); });
    if (ok)
        filler.flush();
    clearOpenSslErrors();
    if (!ok)
        return nullptr;
    if (contentType)
        *contentType = kPkcs7SignedContent;
    return store;
}

}  // namespace cert::platform
