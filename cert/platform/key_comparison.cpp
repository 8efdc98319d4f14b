/*
 * Reduces encoded public keys to plain values and compares those instead of the encodings.
 * publicKeyValuesOf walks a SubjectPublicKeyInfo and takes RSA, EC and other algorithms down
 * separate branches; comparePublicKeys then compares by kind and hands EC points to
 * compareEcPoints. pairingKey turns the same values into lookup bytes and must leave out whatever
 * the comparison ignores, or a matching pair would be missed. A failed parse travels on as
 * Kind::Unreadable, which ends as Unknown or as empty lookup bytes.
 */
#include "cert/platform/key_comparison.h"

#include "cert/platform/der_walk.h"
#include "cert/platform/oid_text.h"

#include <array>

namespace cert::platform {

namespace {

constexpr char kOidRsa[] = "1.2.840.113549.1.1.1";
constexpr char kOidEc[] = "1.2.840.10045.2.1";

// Algorithms whose keys cannot be the key of a certificate of another of them.
constexpr std::array<const char*, 7> kDistinctAlgorithms = {
    kOidRsa,       kOidEc,        "1.2.840.10040.4.1",  // DSA
    "1.3.101.112", "1.3.101.113",                       // Ed25519, Ed448
    "1.3.101.110", "1.3.101.111",                       // X25519, X448
};

bool isDistinctAlgorithm(const QString& oid) {
    for (const char* known : kDistinctAlgorithms) {
        if (oid == QLatin1String(known))
            return true;
    }
    return false;
}

// Rsa and Ec values leave algorithmOid empty, so their OID comes from the kind; Unreadable gives
// an empty string.
QString algorithmOf(const PublicKeyValues& values) {
    switch (values.kind) {
        case PublicKeyValues::Kind::Rsa:
            return QString::fromLatin1(kOidRsa);
        case PublicKeyValues::Kind::Ec:
            return QString::fromLatin1(kOidEc);
        case PublicKeyValues::Kind::Other:
            return values.algorithmOid;
        case PublicKeyValues::Kind::Unreadable:
            break;
    }
    return {};
}

// DER puts a zero byte before an integer whose top bit is set, so 00 C1 05 becomes C1 05. The loop
// stops before the last byte, so zero stays the single byte 00; empty content stays empty.
QByteArray magnitude(der::Input content) {
    qsizetype skip = 0;
    while (skip + 1 < content.size && content[skip] == 0)
        ++skip;
    return QByteArray(content.chars() + skip, content.size - skip);
}

// The views point into the caller's bytes, which must outlive this struct.
struct SplitPoint {
    quint8 form = 0;
    QByteArrayView x;
    QByteArrayView y;  // empty for a compressed point
};

bool splitPoint(QByteArrayView point, SplitPoint* out) {
    if (!hasPointForm(point.data(), point.size()))
        return false;
    out->form = static_cast<quint8>(point[0]);
    const QByteArrayView rest = point.sliced(1);
    // These forms carry X and Y at equal length: 65 bytes leave 64 after the prefix, 32 for each.
    // An odd remainder cannot be halved and is refused. Neither the length nor the coordinates are
    // checked against a curve.
    if (out->form == 4 || out->form == 6 || out->form == 7) {
        if (rest.size() % 2 != 0)
            return false;
        out->x = rest.first(rest.size() / 2);
        out->y = rest.last(rest.size() / 2);
    } else {
        out->x = rest;
    }
    return !out->x.isEmpty();
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
PublicKeyValues rsaValuesOf(der::Input bits) {
    der::Parser outer(bits);
    der::Element sequence;
    if (!outer.read(der::kSequence, &sequence))
        return {};
    der::Parser fields(sequence.content);
    der::Element modulus;
    der::Element exponent;
    if (!fields.read(der::kInteger, &modulus) || !fields.read(der::kInteger, &exponent) ||
        modulus.content.empty() || exponent.content.empty())
        return {};
    return PublicKeyValues::rsa(magnitude(modulus.content), magnitude(exponent.content));
}

// Writes a four-byte big-endian length before the part, so 3 bytes become 00 00 00 03 and the
// bytes. Without it, parts AB and C would join to the same bytes as A and BC.
void appendCounted(QByteArray& out, QByteArrayView part) {
    const quint32 size = quint32(part.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((size >> shift) & 0xFF));
    out.append(part.data(), part.size());
}

}  // namespace

// Stores the integers as given, so the caller must strip leading zeros first; otherwise equal keys
// would compare as Different. An empty integer leaves the result Unreadable.
PublicKeyValues PublicKeyValues::rsa(const QByteArray& modulus, const QByteArray& publicExponent) {
    PublicKeyValues values;
    if (modulus.isEmpty() || publicExponent.isEmpty())
        return values;
    values.kind = Kind::Rsa;
    values.modulus = modulus;
    values.publicExponent = publicExponent;
    return values;
}

// The kind is Ec even with no curve or a malformed point; the comparison and pairingKey check for
// those later.
PublicKeyValues PublicKeyValues::ec(const QString& curveOid, const QByteArray& point) {
    PublicKeyValues values;
    values.kind = Kind::Ec;
    values.curveOid = curveOid;
    values.point = point;
    return values;
}

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
PublicKeyValues publicKeyValuesOf(QByteArrayView subjectPublicKeyInfo) {
    der::Parser top(der::inputOf(subjectPublicKeyInfo));
    der::Element info;
    if (!top.read(der::kSequence, &info))
        return {};
    der::Parser fields(info.content);
    der::Element algorithm;
    der::Element bits;
    // An empty BIT STRING must be refused here, because the key below starts one byte into its
    // content.
    if (!fields.read(der::kSequence, &algorithm) || !fields.read(der::kBitString, &bits) ||
        bits.content.empty())
        return {};
    der::Parser parts(algorithm.content);
    der::Element oid;
    if (!parts.read(der::kOid, &oid))
        return {};
    der::Element parameters;
    const bool hasParameters = parts.readAny(&parameters);
    const QString algorithmOid = dottedOid(oid.content);
    const der::Input key(bits.content.data + 1, bits.content.size - 1);

    if (algorithmOid == QLatin1String(kOidRsa))
        return rsaValuesOf(key);
    if (algorithmOid == QLatin1String(kOidEc)) {
        // Parameters that are not an OID, such as explicitly written curve parameters, leave the
        // curve empty, and the comparison then answers Unknown.
        const QString curve = hasParameters && parameters.tag == der::kOid
                                  ? dottedOid(parameters.content)
                                  : QString();
        return PublicKeyValues::ec(curve, key.toByteArray());
    }
    PublicKeyValues values;
    if (algorithmOid.isEmpty())
        return values;
    values.kind = PublicKeyValues::Kind::Other;
    values.algorithmOid = algorithmOid;
    // Tag and length are kept as well, so absent parameters (empty) stay distinct from an explicit
    // NULL (05 00).
    if (hasParameters)
        values.parameters = parameters.whole.toByteArray();
    values.publicKey = key.toByteArray();
    return values;
}

KeyComparison comparePublicKeys(const PublicKeyValues& key, const PublicKeyValues& certificate) {
    using Kind = PublicKeyValues::Kind;
    // This comes first because two unreadable sides would both yield an empty algorithm and pass
    // as equal.
    if (key.kind == Kind::Unreadable || certificate.kind == Kind::Unreadable)
        return KeyComparison::Unknown;
    const QString keyAlgorithm = algorithmOf(key);
    const QString certificateAlgorithm = algorithmOf(certificate);
    // Differing algorithms prove two keys only when both are in the list. RSA against Ed25519 is
    // Different; RSA against the unlisted 1.2.840.113549.1.1.10 (RSASSA-PSS) is Unknown, since
    // that certificate may carry the same RSA key.
    if (keyAlgorithm != certificateAlgorithm) {
        return isDistinctAlgorithm(keyAlgorithm) && isDistinctAlgorithm(certificateAlgorithm)
                   ? KeyComparison::Different
                   : KeyComparison::Unknown;
    }
    switch (key.kind) {
        case Kind::Rsa:
            return key.modulus == certificate.modulus &&
                           key.publicExponent == certificate.publicExponent
                       ? KeyComparison::Same
                       : KeyComparison::Different;
        case Kind::Ec: {
            if (key.curveOid.isEmpty() || certificate.curveOid.isEmpty())
                return KeyComparison::Unknown;
            if (key.curveOid != certificate.curveOid)
                return KeyComparison::Different;
            switch (compareEcPoints(key.point, certificate.point)) {
                case kPointsEqual:
                    return KeyComparison::Same;
                case kPointsDiffer:
                    return KeyComparison::Different;
                default:
                    return KeyComparison::Unknown;
            }
        }
        case Kind::Other:
            // Parameters a certificate may leave to its issuer make unequal ones inconclusive.
            if (key.parameters != certificate.parameters)
                return KeyComparison::Unknown;
            return key.publicKey == certificate.publicKey ? KeyComparison::Same
                                                          : KeyComparison::Different;
        case Kind::Unreadable:
            break;
    }
    return KeyComparison::Unknown;
}

// The leading letter keeps the kinds apart. Parameters of other algorithms may go in, because
// unequal ones never compare as Same.
QByteArray pairingKey(const PublicKeyValues& values) {
    QByteArray out;
    switch (values.kind) {
        case PublicKeyValues::Kind::Rsa:
            out.append('R');
            appendCounted(out, values.modulus);
            appendCounted(out, values.publicExponent);
            break;
        case PublicKeyValues::Kind::Ec: {
            SplitPoint split;
            if (values.curveOid.isEmpty() || !splitPoint(values.point, &split))
                return {};
            out.append('E');
            appendCounted(out, values.curveOid.toLatin1());
            // Y and the form byte stay out, so compressed and full encodings of one point share
            // these bytes. Two points with equal X and opposite Y share them too, and
            // comparePublicKeys separates them.
            appendCounted(out, split.x);
            break;
        }
        case PublicKeyValues::Kind::Other:
            out.append('O');
            appendCounted(out, values.algorithmOid.toLatin1());
            appendCounted(out, values.parameters);
            appendCounted(out, values.publicKey);
            break;
        case PublicKeyValues::Kind::Unreadable:
            break;
    }
    return out;
}

int compareEcPoints(QByteArrayView keyPoint, QByteArrayView certificatePoint) {
    SplitPoint a;
    SplitPoint b;
    if (!splitPoint(keyPoint, &a) || !splitPoint(certificatePoint, &b))
        return kPointUnreadable;
    if (a.x != b.x)
        return kPointsDiffer;
    // The form byte is ignored between two full points, so an uncompressed and a hybrid encoding
    // with equal coordinates are equal.
    if (!a.y.isEmpty() && !b.y.isEmpty())
        return a.y == b.y ? kPointsEqual : kPointsDiffer;
    // With equal X, prefixes 2 and 3 name the two points of opposite Y.
    if (a.y.isEmpty() && b.y.isEmpty())
        return a.form == b.form ? kPointsEqual : kPointsDiffer;
    // One point is compressed: its prefix (2 even, 3 odd) must agree with the other's Y.
    const SplitPoint& full = a.y.isEmpty() ? b : a;
    const SplitPoint& compressed = a.y.isEmpty() ? a : b;
    // Y is big-endian, so its last byte holds the parity: a Y ending in 5B is odd and needs prefix
    // 3.
    const bool oddY = static_cast<quint8>(full.y.back()) & 1;
    return (oddY ? 3 : 2) == compressed.form ? kPointsEqual : kPointsDiffer;
}

// Needs a form byte and at least one coordinate byte, which also refuses the point at infinity,
// encoded as a single 00.
bool hasPointForm(const char* data, qsizetype size) {
    if (!data || size < 2)
        return false;
    const auto form = static_cast<quint8>(data[0]);
    return form == 2 || form == 3 || form == 4 || form == 6 || form == 7;
}

}  // namespace cert::platform
