#include "cert/key_matching.h"

#include "cert/der_reader.h"
#include "cert/platform/secure_memory.h"
#include "cert/private_key.h"

#include <cstring>

namespace cert {

namespace {

constexpr quint8 kContext0 = 0xA0;
constexpr int kFieldsBeforePublicKey = 5;  // serial, signature, issuer, validity, subject

bool sameBytes(const char* a, qsizetype aSize, const char* b, qsizetype bSize) {
    return aSize == bSize && (aSize == 0 || memcmp(a, b, size_t(aSize)) == 0);
}

struct SplitPoint {
    quint8 form = 0;
    const char* x = nullptr;
    qsizetype xSize = 0;
    const char* y = nullptr;  // null for a compressed point
    qsizetype ySize = 0;
};

bool splitPoint(const QByteArray& point, SplitPoint* out) {
    if (!hasPointForm(point.constData(), point.size()))
        return false;
    out->form = static_cast<quint8>(point[0]);
    const qsizetype rest = point.size() - 1;
    if (out->form == 4 || out->form == 6 || out->form == 7) {
        if (point.size() % 2 == 0)
            return false;
        out->xSize = out->ySize = rest / 2;
        out->x = point.constData() + 1;
        out->y = out->x + out->xSize;
    } else {
        out->x = point.constData() + 1;
        out->xSize = rest;
    }
    return out->xSize > 0;
}

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier,
//     subjectPublicKey BIT STRING }
// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
struct PublicKeyInfo {
    QString algorithmOid;
    DerItem parameters;
    bool hasParameters = false;
    QByteArray publicKey;  // the BIT STRING's content after its unused-bits octet
};

[[nodiscard]] bool parsePublicKeyInfo(const QByteArray& spki, PublicKeyInfo* out) {
    DerItem outer;
    if (!readDerItem(spki, 0, &outer, nullptr) || outer.tag != der::kSequence)
        return false;
    DerChildren children(spki, outer);
    DerItem algorithm;
    DerItem bits;
    if (!children.next(&algorithm) || algorithm.tag != der::kSequence)
        return false;
    if (!children.next(&bits) || bits.tag != der::kBitString || bits.length < 1)
        return false;
    DerChildren parts(spki, algorithm);
    DerItem oid;
    if (!parts.next(&oid) || oid.tag != der::kOid)
        return false;
    out->algorithmOid = oidToDotted(oid.content, oid.length);
    out->hasParameters = parts.next(&out->parameters);
    out->publicKey = QByteArray(bits.content + 1, bits.length - 1);
    return true;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
bool rsaKeyMatches(const QByteArray& publicKey, const ParsedPrivateKey& key) {
    DerItem sequence;
    if (!readDerItem(publicKey, 0, &sequence, nullptr) || sequence.tag != der::kSequence)
        return false;
    DerChildren children(publicKey, sequence);
    DerItem modulus;
    DerItem exponent;
    if (!children.next(&modulus) || modulus.tag != der::kInteger || !children.next(&exponent) ||
        exponent.tag != der::kInteger)
        return false;
    const QByteArray n = derIntegerMagnitude(modulus);
    const QByteArray e = derIntegerMagnitude(exponent);
    return !n.isEmpty() && !e.isEmpty() && n == key.modulus && e == key.publicExponent;
}

}  // namespace

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, signatureAlgorithm, signature }
// TBSCertificate ::= SEQUENCE { version [0] EXPLICIT Version OPTIONAL, serialNumber,
//     signature, issuer, validity, subject, subjectPublicKeyInfo, ... }
QByteArray extractSubjectPublicKeyInfo(const QByteArray& certificateDer) {
    DerItem certificate;
    if (!readDerItem(certificateDer, 0, &certificate, nullptr) || certificate.tag != der::kSequence)
        return {};
    DerChildren top(certificateDer, certificate);
    DerItem tbs;
    if (!top.next(&tbs) || tbs.tag != der::kSequence)
        return {};
    DerChildren fields(certificateDer, tbs);
    DerItem item;
    if (!fields.next(&item))
        return {};
    if (item.tag == kContext0 && !fields.next(&item))
        return {};
    for (int i = 1; i < kFieldsBeforePublicKey; ++i) {
        if (!fields.next(&item))
            return {};
    }
    if (!fields.next(&item))
        return {};
    return derItemBytes(certificateDer, item);
}

int compareEcPoints(const QByteArray& keyPoint, const QByteArray& certificatePoint) {
    SplitPoint a;
    SplitPoint b;
    if (!splitPoint(keyPoint, &a) || !splitPoint(certificatePoint, &b))
        return kPointUnreadable;
    if (!sameBytes(a.x, a.xSize, b.x, b.xSize))
        return kPointsDiffer;
    if (a.y && b.y)
        return sameBytes(a.y, a.ySize, b.y, b.ySize) ? kPointsEqual : kPointsDiffer;
    if (!a.y && !b.y)
        return a.form == b.form ? kPointsEqual : kPointsDiffer;
    // One point is compressed: its prefix (2 even, 3 odd) must agree with the other's Y.
    const SplitPoint& full = a.y ? a : b;
    const SplitPoint& compressed = a.y ? b : a;
    const bool oddY = static_cast<quint8>(full.y[full.ySize - 1]) & 1;
    return (oddY ? 3 : 2) == compressed.form ? kPointsEqual : kPointsDiffer;
}

void matchKeyToCertificates(KeyEntry& key, const CertBundle& bundle) {
    key.matchedIndex = -1;
    const ParsedPrivateKey parsed = parsePrivateKey(key.der);
    if (!parsed.usable || bundle.certificates.isEmpty()) {
        key.match = KeyMatch::NotVerified;
        return;
    }
    bool unnamedCurve = false;
    bool unreadablePoint = false;
    for (const CertEntry& certificate : bundle.certificates) {
        const QByteArray spki = extractSubjectPublicKeyInfo(certificate.der);
        PublicKeyInfo info;
        if (spki.isEmpty() || !parsePublicKeyInfo(spki, &info))
            continue;
        bool matches = false;
        if (parsed.isRsa && info.algorithmOid == QLatin1String(kOidRsaEncryption)) {
            matches = rsaKeyMatches(info.publicKey, parsed);
        } else if (parsed.isEc && info.algorithmOid == QLatin1String(kOidEcPublicKey)) {
            QByteArray curve;
            if (info.hasParameters && info.parameters.tag == der::kOid)
                curve = oidToDotted(info.parameters.content, info.parameters.length).toLatin1();
            if (curve.isEmpty()) {
                unnamedCurve = true;
            } else if (curve == parsed.curveOid && !parsed.ecPoint.isEmpty()) {
                const int result = compareEcPoints(parsed.ecPoint, info.publicKey);
                matches = result == kPointsEqual;
                unreadablePoint = unreadablePoint || result == kPointUnreadable;
            }
        }
        if (matches) {
            key.match = KeyMatch::Matches;
            key.matchedIndex = int(&certificate - bundle.certificates.constData());
            return;
        }
    }
    key.match = (unnamedCurve || unreadablePoint) ? KeyMatch::NotVerified : KeyMatch::Mismatch;
}

void matchKeys(CertBundle& bundle) {
    for (KeyEntry& key : bundle.keys) {
        if (key.encrypted) {
            key.match = KeyMatch::Encrypted;
        } else if (!key.containerBound) {
            matchKeyToCertificates(key, bundle);
        }
        if (!key.containerBound)
            platform::wipe(key.der);
    }
}

}  // namespace cert
