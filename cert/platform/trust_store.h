#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The roots the machine trusts, found where the crypto library's default paths look for them.
namespace cert::platform {

// The bundle file (SSL_CERT_FILE, else the library's default file) and the hashed directories
// (SSL_CERT_DIR, a ':'-separated list, else the library's default directory). Each variable
// replaces only its own default; one set to the empty text names no file or no directory.
struct TrustSources {
    QString file;
    QStringList directories;

    static TrustSources fromEnvironment();
};

// A read-only trust store. The bundle file is read and indexed by subject when the store is
// made, but a root is parsed only when a lookup asks for its subject; a directory is searched by
// subject hash, once per hash. Safe to use from any thread; an answer never changes once given.
class TrustStore {
public:
    explicit TrustStore(const TrustSources& sources);
    // A store of the roots in this bundle text alone (PEM), without directories.
    explicit TrustStore(const QByteArray& bundleText);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The certificates whose subject equals the encoded Name, compared the way the crypto
    // library compares names (case and spacing folded): the bundle file's in file order, then
    // each directory's in turn, a certificate found twice only once.
    QList<CertificatePtr> withSubject(const QByteArray& encodedName) const;

    // Certificates found in the bundle file, and how many of them have been parsed so far.
    int indexedCount() const;
    int parsedCount() const;

private:
    void index(const QByteArray& bundleText);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The process-wide store from the environment, made on first use and shared by all threads.
// Freed when the module that holds it is unloaded, never at process exit.
const TrustStore& processTrustStore();

}  // namespace cert::platform
