#pragma once

#include "tests/support/fixtures.h"

#include <QByteArray>
#include <QList>

// Fixtures for files built to make the analysis work hard: keys whose every signature check is
// far costlier than any CA key's.
namespace testsupport {

// An RSA key with a public exponent of exactly exponentBits bits (odd), with its private half to
// sign with. The same key for the same (modulusBits, exponentBits, slot) within one process.
TestKey rsaKeyWithExponentBits(int modulusBits, int exponentBits, int slot = 0);

// count certificates sharing one subject and no key identifiers, their keys taken in turn from
// keys (at least 2), each signed by the next key: every certificate is a candidate issuer of every
// other. PEM, in one file.
QByteArray sameNameCrowdPem(int count, const QList<TestKey>& keys);

// The same crowd, its RSA-3072 keys with 3071-bit
// public exponents taken in turn from `keys` distinct keys (at least 2), each signed by the next
// key: every certificate is a candidate issuer of every other, and each check would be a full
// modular exponentiation. PEM, in one file.
QByteArray sameNameLongExponentPem(int count, int keys);

}  // namespace testsupport
