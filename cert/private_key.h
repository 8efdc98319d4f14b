#pragma once

#include "cert/bundle.h"
#include "cert/platform/key_comparison.h"

#include <QByteArray>

// Private-key decoding by our own DER walking: PKCS#8 PrivateKeyInfo, PKCS#1 RSAPrivateKey and
// SEC1 ECPrivateKey. No key is handed to a crypto provider; only the public values are kept.
namespace cert {

// The public side of a decoded private key. Integers are big-endian without leading zero bytes
// (a single byte remains for zero).
struct ParsedPrivateKey {
    QByteArray modulus;
    QByteArray publicExponent;
    QByteArray ecPoint;   // the public point as encoded (first byte 2, 3, 4, 6 or 7)
    QByteArray curveOid;  // dotted text of the named curve
    bool isRsa = false;
    bool isEc = false;
    bool usable = false;  // enough public material to compare with a certificate
    int keyBits = 0;
};

inline constexpr char kOidRsaEncryption[] = "1.2.840.113549.1.1.1";
inline constexpr char kOidEcPublicKey[] = "1.2.840.10045.2.1";
inline constexpr char kOidCurveP521[] = "1.3.132.0.35";

ParsedPrivateKey parsePrivateKey(const QByteArray& der);

// Fills algorithm, keyBits and curveOid from the decoded key; leaves the entry unchanged when
// the bytes are neither an RSA nor an EC key.
void describePrivateKey(KeyEntry& key, const QByteArray& der);

// True when the bytes decode as an RSA or EC private key.
bool looksLikePrivateKey(const QByteArray& der);

// True for a public point in compressed, uncompressed or hybrid form.
using platform::hasPointForm;

}  // namespace cert
