#include "cert/private_key.h"

#include "cert/der_reader.h"

namespace cert {

namespace {

constexpr quint8 kContext0 = 0xA0;
constexpr quint8 kContext1 = 0xA1;
constexpr int kMinTraditionalModulusOctets = 64;
constexpr int kMaxTraditionalExponentOctets = 16;
constexpr int kP521EncodedBits = 528;
constexpr int kP521Bits = 521;

// The first element inside item's content, which must end within it.
bool readInner(const QByteArray& array, const DerItem& outer, DerItem* inner) {
    const qsizetype start = derContentOffset(array, outer);
    qsizetype next = 0;
    if (!readDerItem(array, start, inner, &next))
        return false;
    return next <= start + outer.length;
}

void applyP521Rule(ParsedPrivateKey* key, const QByteArray& curve) {
    if (key->keyBits == kP521EncodedBits && curve == kOidCurveP521)
        key->keyBits = kP521Bits;
}

// RSAPrivateKey ::= SEQUENCE { version INTEGER, modulus INTEGER, publicExponent INTEGER,
//     privateExponent INTEGER, prime1 INTEGER, prime2 INTEGER, exponent1 INTEGER,
//     exponent2 INTEGER, coefficient INTEGER, otherPrimeInfos OtherPrimeInfos OPTIONAL }
// Only the modulus and the public exponent are copied out.
bool parseRsaPrivateKey(const QByteArray& array, const DerItem& sequence, ParsedPrivateKey* out) {
    if (sequence.tag != der::kSequence)
        return false;
    DerChildren children(array, sequence);
    DerItem integers[9];
    for (DerItem& item : integers) {
        if (!children.next(&item) || item.tag != der::kInteger)
            return false;
    }
    if (integers[3].length <= 0)
        return false;
    QByteArray modulus = derIntegerMagnitude(integers[1]);
    QByteArray exponent = derIntegerMagnitude(integers[2]);
    if (modulus.isEmpty() || exponent.isEmpty())
        return false;
    out->modulus = modulus;
    out->publicExponent = exponent;
    return true;
}

// ECPrivateKey ::= SEQUENCE { version INTEGER, privateKey OCTET STRING,
//     parameters [0] ECParameters OPTIONAL, publicKey [1] BIT STRING OPTIONAL }
// The private octets are only measured, never copied; ownCurve receives a named curve of [0].
bool parseEcPrivateKey(const QByteArray& array, const DerItem& sequence, ParsedPrivateKey* out,
                       QByteArray* ownCurve) {
    if (sequence.tag != der::kSequence)
        return false;
    DerChildren children(array, sequence);
    DerItem version;
    DerItem privateKey;
    if (!children.next(&version) || version.tag != der::kInteger)
        return false;
    if (!children.next(&privateKey) || privateKey.tag != der::kOctetString ||
        privateKey.length <= 0)
        return false;
    out->keyBits = 8 * privateKey.length;
    DerItem element;
    while (children.next(&element)) {
        DerItem inner;
        if (element.tag == kContext0) {
            if (readInner(array, element, &inner) && inner.tag == der::kOid)
                *ownCurve = oidToDotted(inner.content, inner.length).toLatin1();
        } else if (element.tag == kContext1) {
            // The BIT STRING's first octet counts unused bits; the point follows it.
            if (readInner(array, element, &inner) && inner.tag == der::kBitString &&
                inner.length >= 1 && hasPointForm(inner.content + 1, inner.length - 1))
                out->ecPoint = QByteArray(inner.content + 1, inner.length - 1);
        }
    }
    applyP521Rule(out, *ownCurve);
    return true;
}

// PrivateKeyInfo ::= SEQUENCE { version INTEGER, privateKeyAlgorithm AlgorithmIdentifier,
//     privateKey OCTET STRING, attributes [0] Attributes OPTIONAL }
// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL }
// Returns false when the input does not have this shape; the key's own success is in the flags.
bool parsePkcs8(const QByteArray& der, const DerItem& outer, ParsedPrivateKey* out) {
    DerChildren children(der, outer);
    DerItem version;
    DerItem algorithm;
    DerItem privateKey;
    if (!children.next(&version) || version.tag != der::kInteger)
        return false;
    if (!children.next(&algorithm) || algorithm.tag != der::kSequence)
        return false;
    if (!children.next(&privateKey) || privateKey.tag != der::kOctetString)
        return false;

    QString oid;
    DerItem parameters;
    bool hasParameters = false;
    {
        DerChildren parts(der, algorithm);
        DerItem oidItem;
        if (parts.next(&oidItem) && oidItem.tag == der::kOid) {
            oid = oidToDotted(oidItem.content, oidItem.length);
            hasParameters = parts.next(&parameters);
        }
    }

    DerItem inner;
    const bool innerReadable = privateKey.length > 0 && readInner(der, privateKey, &inner);
    if (oid == QLatin1String(kOidRsaEncryption)) {
        out->isRsa = innerReadable && parseRsaPrivateKey(der, inner, out);
        if (out->isRsa)
            out->keyBits = 8 * int(out->modulus.size());
    } else if (oid == QLatin1String(kOidEcPublicKey)) {
        QByteArray parameterCurve;
        if (hasParameters && parameters.tag == der::kOid)
            parameterCurve = oidToDotted(parameters.content, parameters.length).toLatin1();
        QByteArray ownCurve;
        out->isEc = innerReadable && parseEcPrivateKey(der, inner, out, &ownCurve);
        out->curveOid = parameterCurve.isEmpty() ? ownCurve : parameterCurve;
        applyP521Rule(out, out->curveOid);
    }
    return true;
}

// The traditional forms: SEC1 ECPrivateKey (second element an OCTET STRING) or PKCS#1
// RSAPrivateKey (second element a modulus of at least 64 octets, third a short exponent).
void parseTraditional(const QByteArray& der, const DerItem& outer, ParsedPrivateKey* out) {
    DerChildren children(der, outer);
    DerItem first;
    DerItem second;
    if (!children.next(&first) || first.tag != der::kInteger || !children.next(&second))
        return;
    if (second.tag == der::kOctetString) {
        QByteArray ownCurve;
        out->isEc = parseEcPrivateKey(der, outer, out, &ownCurve);
        out->curveOid = ownCurve;
        return;
    }
    DerItem third;
    if (second.tag == der::kInteger && second.length >= kMinTraditionalModulusOctets &&
        children.next(&third) && third.tag == der::kInteger &&
        third.length <= kMaxTraditionalExponentOctets) {
        out->isRsa = parseRsaPrivateKey(der, outer, out);
        if (out->isRsa)
            out->keyBits = 8 * int(out->modulus.size());
    }
}

}  // namespace

ParsedPrivateKey parsePrivateKey(const QByteArray& der) {
    ParsedPrivateKey key;
    DerItem outer;
    if (!readDerItem(der, 0, &outer, nullptr) || outer.tag != der::kSequence)
        return key;
    // The decoder reads the private octets in place and copies none of them, so nothing
    // secret is left behind to wipe.
    if (!parsePkcs8(der, outer, &key))
        parseTraditional(der, outer, &key);
    key.usable = key.isRsa || (key.isEc && !key.ecPoint.isEmpty() && !key.curveOid.isEmpty());
    return key;
}

void describePrivateKey(KeyEntry& key, const QByteArray& der) {
    const ParsedPrivateKey parsed = parsePrivateKey(der);
    if (parsed.isRsa) {
        key.algorithm = QStringLiteral("RSA");
        key.keyBits = qMax(1, 8 * int(parsed.modulus.size()));
    } else if (parsed.isEc) {
        key.algorithm = QStringLiteral("EC");
        key.curveOid = parsed.curveOid;
        key.keyBits = parsed.keyBits;
    }
}

bool looksLikePrivateKey(const QByteArray& der) {
    const ParsedPrivateKey parsed = parsePrivateKey(der);
    return parsed.isRsa || parsed.isEc;
}

}  // namespace cert
