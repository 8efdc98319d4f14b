#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The one rule for "this key belongs to this certificate": the public values of the key equal
// the certificate's public key. PEM keys decoded by the model, keys opened from a container and
// the container's binding by public key all ask this rule, so an encoding that differs only in
// form (a compressed EC point, say) gives the same answer on every route.
namespace cert::platform {

// How a key's public half compares with a certificate's public key.
enum class KeyComparison { Same, Different, Unknown };

// The public values of one key. Integers are big-endian without leading zero bytes.
struct PublicKeyValues {
    enum class Kind { Unreadable, Rsa, Ec, Other };
    Kind kind = Kind::Unreadable;
    QByteArray modulus;         // RSA
    QByteArray publicExponent;  // RSA
    QString curveOid;           // EC: dotted text of the named curve; empty when none is named
    QByteArray point;           // EC: the encoded point (first byte 2, 3, 4, 6 or 7)
    QString algorithmOid;       // Other: dotted text of the key's algorithm
    QByteArray parameters;      // Other: the whole parameters element, empty when absent
    QByteArray publicKey;       // Other: the BIT STRING's content after its unused-bits octet

    static PublicKeyValues rsa(const QByteArray& modulus, const QByteArray& publicExponent);
    static PublicKeyValues ec(const QString& curveOid, const QByteArray& point);
};

// The values a DER SubjectPublicKeyInfo carries; Unreadable when it is not one.
// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
PublicKeyValues publicKeyValuesOf(QByteArrayView subjectPublicKeyInfo);

// Same when the values are one key; Different when they are two keys (keys of two different
// algorithms the rule knows included); Unknown when the rule cannot tell: an unreadable side, an
// unnamed curve, an unreadable point, or an algorithm the rule does not know.
KeyComparison comparePublicKeys(const PublicKeyValues& key, const PublicKeyValues& certificate);

// Bytes that two values the rule finds Same always share, for looking keys up by their public
// half (the rule still decides among the keys found); empty when the values can match nothing.
QByteArray pairingKey(const PublicKeyValues& values);

// Results of compareEcPoints.
inline constexpr int kPointsEqual = 0;
inline constexpr int kPointsDiffer = 1;
inline constexpr int kPointUnreadable = 2;

// Compares two encoded EC points, compressed, uncompressed or hybrid: 0 equal, 1 different,
// 2 either point unreadable. A compressed point equals a full one when X is equal and the
// prefix states the parity of Y.
int compareEcPoints(QByteArrayView keyPoint, QByteArrayView certificatePoint);

// True for a public point in compressed, uncompressed or hybrid form.
bool hasPointForm(const char* data, qsizetype size);

}  // namespace cert::platform
