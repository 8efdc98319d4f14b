#include "tests/support/display_fixtures.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

namespace testsupport {

QList<TestCert> deepChain(int depth, const QString& prefix) {
    QList<TestCert> chain;
    TestKey previousKey;
    for (int level = 0; level < depth; ++level) {
        const bool leaf = level == depth - 1 && depth > 1;
        const QString name = level == 0 ? prefix + QStringLiteral(" Root")
                             : leaf     ? prefix + QStringLiteral(" Leaf")
                                        : prefix + QStringLiteral(" CA %1").arg(level);
        CertSpec spec = leaf ? leafSpec(name) : caSpec(name);
        // A key of its own for every level, so each certificate has exactly one issuer.
        const TestKey key = TestKey::cached(KeyKind::EcP256, 1000 + level);
        chain.append(level == 0 ? selfSigned(spec, key)
                                : issueCertificate(spec, key, chain.last(), previousKey));
        previousKey = key;
    }
    return chain;
}

TestCert certificateWithSubject(const QList<NameEntry>& subject) {
    // The string table caps CN at 64 characters and OU at 64; a hostile file has no such cap.
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
        ASN1_STRING_TABLE_add(nid, 1, 1 << 24, B_ASN1_UTF8STRING, STABLE_NO_MASK);
    }
    CertSpec spec = leafSpec(QStringLiteral("long name"));
    spec.subject = subject;
    spec.subjectAltNames.clear();
    return selfSigned(spec, TestKey::cached(KeyKind::EcP256, 42));
}

}  // namespace testsupport
