#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The roots the machine trusts: exactly those the crypto library's default paths would load.
namespace cert::platform {

// The bundle file (SSL_CERT_FILE, else the library's default file), the hashed directories
// (SSL_CERT_DIR, a ':'-separated list, else the library's default directory) and the store
// directory (SSL_CERT_DIR taken whole, else the default directory), which the library searches
// by file name when the hashed directories hold nothing of a name. Each variable replaces only
// its own default; one set to the empty text names no file or no directory.
struct TrustSources {
    QString file;
    QStringList directories;
    QString storeDirectory;

    static TrustSources fromEnvironment();
};

// A read-only trust store. The bundle file is read when the store is made and its certificate
// blocks are indexed by subject, each decoded only as far as its subject; a root is decoded and
// parsed whole only when a lookup asks for its subject. The directories are searched for a
// subject only when the bundle file holds none of it (the library's lookup order), once per
// hash. Only regular files are read. Safe to use from any thread; an answer never changes once
// given.
class TrustStore {
public:
    explicit TrustStore(const TrustSources& sources);
    // A store of the roots in this bundle text alone (PEM), without directories.
    explicit TrustStore(const QByteArray& bundleText);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The certificates whose subject equals the encoded Name, compared the way the crypto
    // library compares names (case and spacing folded): the bundle file's in file order; when it
    // has none, the hashed directories' in turn, and when they have none either, the store
    // directory's in the order of their file names; a certificate found twice only once.
    QList<CertificatePtr> withSubject(const QByteArray& encodedName) const;

    // Certificate blocks of the bundle file whose subject could be read, and how many of them
    // have been parsed whole so far.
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
