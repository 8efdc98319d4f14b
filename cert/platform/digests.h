#pragma once

// Platform-internal: the message digests, fetched from the crypto library once per process.
// Never include this outside cert/platform/.

#include <openssl/evp.h>

#include <QByteArray>

namespace cert::platform {

enum class Digest { None, Md5, Sha1, Sha224, Sha256, Sha384, Sha512 };

// The digest's implementation, fetched after the providers are loaded and kept until the module
// is unloaded; null for None or when the library lacks it. An implicit fetch instead (EVP_sha256()
// and the like) would take the provider lock on every use, and on first use may race another
// thread's explicit provider load and fail.
const EVP_MD* fetchedDigest(Digest digest);

// The digest of size bytes at data; empty when the library cannot compute it.
QByteArray digestOf(Digest digest, const void* data, qsizetype size);

}  // namespace cert::platform
