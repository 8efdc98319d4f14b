#pragma once

#include "tests/support/fixtures.h"

// For fixture code that needs the OpenSSL key behind a TestKey (container minting, say).
typedef struct evp_pkey_st EVP_PKEY;

namespace testsupport {

EVP_PKEY* rawKey(const TestKey& key);

// Frees a library object with its own free function, for std::unique_ptr.
template <auto Free>
struct LibraryFree {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

// A TestKey that owns a key made elsewhere in the fixture code.
TestKey adoptKey(KeyKind kind, EVP_PKEY* key);

}  // namespace testsupport
