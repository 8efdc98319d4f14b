/*
 * Parses the DER of each certificate to get its subject hash and numbers the files that share one,
 * so OpenSSL's lookup in a directory finds them all.
 */
#include "tests/support/trust_fixtures.h"

#include <QFile>
#include <QHash>

#include <openssl/x509.h>

namespace testsupport {

QString subjectHashName(const TestCert& certificate) {
    const QByteArray der = certificate.der();
    // d2i_X509 moves the pointer it is given, so it gets one of its own.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x509 = d2i_X509(nullptr, &p, long(der.size()));
    if (!x509)
        return {};
    int ok = 0;
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(x509), nullptr, nullptr, &ok);
    X509_free(x509);
    return ok ? QString::asprintf("%08lx", hash & 0xffffffffUL) : QString();
}

void writeHashedDirectory(const QString& dir, const QList<TestCert>& certificates) {
    QHash<QString, int> next;
    for (const TestCert& certificate : certificates) {
        const QString hash = subjectHashName(certificate);
        // Two certificates with one subject become .0 and .1; neither overwrites the other.
        const int n = next.value(hash, 0);
        next.insert(hash, n + 1);
        writeFile(dir, QStringLiteral("%1.%2").arg(hash).arg(n), certificate.pem());
    }
}

}  // namespace testsupport
