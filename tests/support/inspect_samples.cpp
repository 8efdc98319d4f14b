/*
 * Writes a folder of sample inputs and returns, for each, a label, a path and the options to run
 * it with. One generated chain supplies most of the certificates, keys and issuers, so the samples
 * belong together and the root written first can anchor them. Most samples pass through a small
 * helper that writes the bytes and records the path. The folder and the absent file are recorded
 * directly, because they are not files written here.
 */
#include "tests/support/inspect_samples.h"

#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"
#include "tests/support/revocation_fixtures.h"

#include <QDir>

namespace testsupport {

QList<InspectSample> writeInspectSamples(const QString& dir) {
    const Chain chain = makeChain(QStringLiteral("Sample"));
    writeFile(dir, QStringLiteral("anchor.pem"), chain.root.pem());
    const auto at = [&dir](const QString& name) { return QDir(dir).filePath(name); };

    QList<InspectSample> samples;
    const auto add = [&](const QString& kind, const QString& name, const QByteArray& bytes,
                         const QStringList& extra = {}) {
        // The recorded path is the one writeFile returns, so the list and the disk cannot disagree
        // about names.
        samples.append({kind, writeFile(dir, name, bytes), extra});
    };
    add(QStringLiteral("PEM chain"), QStringLiteral("chain.pem"),
        pemOf({chain.leaf, chain.intermediate, chain.root}));
    add(QStringLiteral("DER"), QStringLiteral("leaf.der"), chain.leaf.der());
    add(QStringLiteral("host name checked"), QStringLiteral("leaf-host.pem"), chain.leaf.pem(),
        {QStringLiteral("--check-host"), QStringLiteral("sample-leaf.example")});
    add(QStringLiteral("PKCS#7"), QStringLiteral("bundle.p7b"),
        pkcs7Of({chain.leaf.der(), chain.intermediate.der(), chain.root.der()}));
    add(QStringLiteral("PKCS#12 opened"), QStringLiteral("open.p12"),
        makePkcs12(pkcs12WithKey(chain.leaf, QByteArray(""))));
    // Carries a password but no option that supplies it, which is what sets it apart from
    // protected-too.p12 below.
    add(QStringLiteral("PKCS#12 waiting for a password"), QStringLiteral("protected.p12"),
        makePkcs12(pkcs12WithKey(chain.leaf, QByteArray("secret"))));
    // The file ends in a newline that the container's password lacks, so the sample opens only
    // when the line end is not taken as part of the password.
    writeFile(dir, QStringLiteral("password.txt"), "secret\n");
    add(QStringLiteral("PKCS#12 opened with a password"), QStringLiteral("protected-too.p12"),
        makePkcs12(pkcs12WithKey(chain.leaf, QByteArray("secret"))),
        {QStringLiteral("--password-file"), at(QStringLiteral("password.txt"))});
    Pkcs12Spec broken = pkcs12WithKey(chain.leaf);
    // makePkcs12 changes the version octet after the container is complete. The MAC does not cover
    // that octet, so the version is the only thing wrong with this sample.
    broken.version = 2;
    add(QStringLiteral("PKCS#12 refused"), QStringLiteral("broken.p12"), makePkcs12(broken));
    // Two PEM encodings in one file, one of them encrypted, with no certificate beside them.
    add(QStringLiteral("keys only"), QStringLiteral("keys.pem"),
        TestKey::cached(KeyKind::Rsa2048).pem(KeyForm::Traditional) +
            TestKey::cached(KeyKind::EcP256).pem(KeyForm::EncryptedPkcs8));
    add(QStringLiteral("key with its certificate"), QStringLiteral("leaf-key.pem"),
        chain.leaf.key().pem(KeyForm::Pkcs8) + chain.leaf.pem());
    // The list is issued by the intermediate, which also issued the leaf in the same file. Its
    // date is relative to now, so the entry is in the past whenever the samples are made.
    CrlSpec list;
    list.revoked = {{QByteArray::fromHex("7F01"), QDateTime::currentDateTimeUtc().addDays(-1), 1}};
    RequestSpec request;
    request.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("shop.example")}};
    request.challengePassword = QStringLiteral("challenge");
    add(QStringLiteral("request and revocation list"), QStringLiteral("request-list.pem"),
        pemOf({chain.leaf, chain.intermediate}) +
            pemBlock("CERTIFICATE REQUEST", makeRequest(request, chain.leaf.key())) +
            pemBlock("X509 CRL", makeCrl(list, chain.intermediate, chain.intermediate.key())));
    add(QStringLiteral("DER revocation list"), QStringLiteral("root.crl"),
        makeCrl({}, chain.root, chain.root.key()));
    add(QStringLiteral("expiring summary"), QStringLiteral("chain-expiring.pem"),
        pemOf({chain.leaf, chain.intermediate}),
        {QStringLiteral("--expiring"), QStringLiteral("30")});
    // Creates both levels at once, before either file is written. The text file sits one level
    // below the certificate, so only a recursive scan reaches it.
    QDir(dir).mkpath(QStringLiteral("folder/inner"));
    writeFile(at(QStringLiteral("folder")), QStringLiteral("leaf.pem"), chain.leaf.pem());
    writeFile(at(QStringLiteral("folder/inner")), QStringLiteral("notes.txt"),
              "not a certificate\n");
    samples.append({QStringLiteral("folder scan"),
                    at(QStringLiteral("folder")),
                    {QStringLiteral("--recursive")}});
    add(QStringLiteral("empty"), QStringLiteral("empty.pem"), {});
    add(QStringLiteral("text"), QStringLiteral("notes.txt"), "nothing to see here\n");
    // Nothing is written under this name, so opening it fails.
    samples.append({QStringLiteral("unreadable"), at(QStringLiteral("absent.pem")), {}});

    // Quotes, backslashes, control characters and text beyond ASCII in names and alternative
    // names: what escaping must get right.
    CertSpec odd = leafSpec(QStringLiteral("Odd \"quoted\" \\ name\t\x01 caf\u00e9 \u65e5\u672c"));
    // The line break needs an escape in JSON, and U+1F510 lies outside the basic plane, so QString
    // holds it as a surrogate pair.
    odd.subject.append({QStringLiteral("O"), QStringLiteral("Line\nbreak \U0001F510 org")});
    odd.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("xn--caf-dma.example")},
                           {QStringLiteral("Email"), QStringLiteral("a\"b@example.org")},
                           {QStringLiteral("URI"), QStringLiteral("https://example.org/a\\b")}};
    add(QStringLiteral("names needing escapes"), QStringLiteral("odd.pem"),
        issueCertificate(odd, TestKey::cached(KeyKind::EcP256, 7), chain.intermediate,
                         chain.intermediate.key())
            .pem());
    return samples;
}

}  // namespace testsupport
