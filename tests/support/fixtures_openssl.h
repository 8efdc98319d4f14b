#pragma once

#include "tests/support/fixtures.h"

// For fixture code that needs the OpenSSL key behind a TestKey (container minting, say).
typedef struct evp_pkey_st EVP_PKEY;

namespace testsupport {

EVP_PKEY* rawKey(const TestKey& key);

// A TestKey that owns a key made elsewhere in the fixture code.
TestKey adoptKey(KeyKind kind, EVP_PKEY* key);

}  // namespace testsupport
