#pragma once

#include "cert/platform/cert_store.h"
#include "cert/platform/secure_memory.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <functional>

// Password checks and the import of a PKCS#12 container into a certificate store whose
// certificates keep their bound private keys inside it.
namespace cert::platform {

// A container as handed to the importer: its size and a pointer to its bytes.
struct PfxBlob {
    qsizetype size = 0;
    const char* data = nullptr;
};

// Error codes of the thread's last PKCS#12 failure.
inline constexpr quint32 kPfxErrorNone = 0;
inline constexpr quint32 kPfxErrorInvalidData = 13;      // not a readable container
inline constexpr quint32 kPfxErrorNotSupported = 50;     // an algorithm that cannot be used
inline constexpr quint32 kPfxErrorInvalidPassword = 86;  // the MAC does not match
inline constexpr quint32 kPfxErrorWrongPassword = 1323;  // content does not decrypt

void setPfxLastError(quint32 code);
quint32 pfxLastError();

// Asked before every key derivation for content: each encrypted safe and each shrouded key,
// wherever it sits, with the DER of the AlgorithmIdentifier it is encrypted under. False refuses:
// nothing is derived for it and the whole call fails with kPfxErrorNotSupported. An empty guard
// refuses everything. The MAC is not asked about.
using PfxDerivationGuard = std::function<bool(const QByteArray& algorithmIdentifierDer)>;

// Checks a password: the MAC when the container has one, otherwise the decryption of its
// encrypted content and shrouded keys. password is UTF-16 ending in a zero unit, or null for
// the null password (which differs from the empty string). On failure the last error is set.
[[nodiscard]] bool pfxVerifyPassword(const PfxBlob& blob, const char16_t* password,
                                     const PfxDerivationGuard& guard);

// What one import parses and opens at most. A bundle holds no more certificates and shows no
// more keys than this; the rest of a container is only counted.
inline constexpr int kMaxPfxCertificates = kMaxPkcs7Certificates;  // distinct ones parsed
inline constexpr int kMaxPfxBoundKeys = 16;    // certificates whose key is looked for
inline constexpr int kMaxPfxKeyOpenings = 64;  // key bags decrypted and decoded
// Safe contents nested deeper than this are refused. The crypto library's own decoder reads
// no deeper (its bound on nested constructed elements), so nothing it could open is refused.
inline constexpr int kMaxPfxBagNesting = 28;

// Opens the container into a new store: certificates in bag order, each with the key bound to
// it by localKeyId, or else by public-key equality. Distinct certificates past
// kMaxPfxCertificates are counted in omittedDistinct(), not parsed. A container without
// certificates gives one certificate-less entry per key. Null on failure (the last error is
// set).
StoreHandle pfxImportCertStore(const PfxBlob& blob, const char16_t* password,
                               const PfxDerivationGuard& guard);

// What one pfxOpenCertStore call found.
struct PfxOpening {
    bool checked = false;  // the password passed its check (the MAC, or the content decrypted)
    // The null and the empty password would have derived different keys somewhere the call
    // went: a MAC, or a PKCS#12 PBE. When false, the other form gives the very same answer.
    bool formMatters = false;
};

enum class PfxStep { CheckOnly, CheckAndImport };

// The password check and, with CheckAndImport, the import, in one pass: a container without
// a MAC, whose check is the decryption of its content, is read and decrypted once for both.
// Null on failure, or after CheckOnly (the last error is set on failure).
StoreHandle pfxOpenCertStore(const PfxBlob& blob, const char16_t* password,
                             const PfxDerivationGuard& guard, PfxOpening* opening, PfxStep step);

// Key derivations this thread has started for containers (MAC checks, safes, shrouded keys),
// counted so that a refusal before any derivation can be observed.
quint64 pfxDerivationCount();
// Private keys this thread has decoded from containers.
quint64 pfxKeyDecodeCount();

}  // namespace cert::platform
