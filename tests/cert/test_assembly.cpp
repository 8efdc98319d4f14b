#include "cert/assembly.h"
#include "cert/intake.h"
#include "cert/pem_scanner.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/odd_certificates.h"
#include "tests/support/pkcs7_raw.h"

#include <QCryptographicHash>
#include <QTest>

using namespace cert;
using namespace testsupport;

namespace {

QByteArray armor(const QByteArray& label, const QByteArray& bytes, const QByteArray& headers = {}) {
    QByteArray out = "-----BEGIN " + label + "-----\n" + headers;
    const QByteArray text = bytes.toBase64();
    for (qsizetype i = 0; i < text.size(); i += 64)
        out += text.mid(i, 64) + '\n';
    return out + "-----END " + label + "-----\n";
}

// Distinct self-signed certificates sharing one key, minted once per process.
const QList<TestCert>& manyCertificates() {
    static const QList<TestCert> certificates = [] {
        QList<TestCert> out;
        const TestKey key = TestKey::cached(KeyKind::EcP256);
        for (int i = 0; i < 1005; ++i) {
            CertSpec request;
            request.subject = {{QStringLiteral("CN"), QStringLiteral("Bulk %1").arg(i)}};
            out.append(selfSigned(request, key));
        }
        return out;
    }();
    return certificates;
}

TestCert oneCertificate() {
    static const TestCert cert =
        selfSigned(leafSpec(QStringLiteral("Single")), TestKey::cached(KeyKind::EcP256));
    return cert;
}

// A DER SEQUENCE with OID content, standing in for the trust settings that follow the
// certificate in a TRUSTED CERTIFICATE block.
QByteArray trustData() {
    return QByteArray::fromHex("300a06082b06010505070301");
}

struct PemResult {
    bool ok = false;
    QString error;
};

PemResult assemble(CertBundle& bundle, const QByteArray& pem) {
    PemResult result;
    result.error = QStringLiteral("untouched");
    result.ok = assemblePem(bundle, pem, &result.error);
    return result;
}

}  // namespace

class TestAssembly : public QObject {
    Q_OBJECT

private slots:
    void duplicatesAreDroppedPerStore();
    void certificateCapCountsTheRest();
    void capCountsAlikeOnBothRoutes_data();
    void capCountsAlikeOnBothRoutes();
    void pkcs7BlocksShareOneParseBudget();
    void pkcs7FileOfJunkAndOneCertificate();
    void oversizedOnlyBlockStillSucceeds();
    void oversizedCertificateCountsAlikeOnEveryRoute();
    void pkcs7WithTrailingBytesReadsItsCertificates();
    void trustedCertificateDropsTrustData_data();
    void trustedCertificateDropsTrustData();
    void keyBlocks_data();
    void keyBlocks();
    void keyBytesSurviveTheWipeOfTheScan();
    void seventeenthKeyIsCounted();
    void nothingUsableFails_data();
    void nothingUsableFails();
    void tooManyBlocksFailsEvenWithValidBlocks();
    void labelsAreListedOnceInOrder();
    void derEntryPoint_data();
    void derEntryPoint();
    void pkcs7EntryPoint();
    void digestSetRemembersUndecodableBytes();
    void entriesKnowTheirIndexAndCertificate();
};

void TestAssembly::duplicatesAreDroppedPerStore() {
    const TestCert cert = oneCertificate();
    {
        CertBundle bundle;
        QVERIFY(assemble(bundle, cert.pem() + cert.pem()).ok);
        QCOMPARE(bundle.certificates.size(), 1);
    }
    {
        // The PKCS#7 block is a store of its own with its own digest set.
        CertBundle bundle;
        QVERIFY(assemble(bundle, cert.pem() + armor("PKCS7", pkcs7Of({cert.der()}))).ok);
        QCOMPARE(bundle.certificates.size(), 2);
        QVERIFY(bundle.pkcs7Store);
    }
    {
        CertBundle bundle;
        const StoreHandle store = openPkcs7Store(pkcs7Of({cert.der(), cert.der()}));
        QVERIFY(store);
        QVERIFY(enumerateStore(bundle, *store));
        QCOMPARE(bundle.certificates.size(), 1);
    }
}

void TestAssembly::certificateCapCountsTheRest() {
    const QList<TestCert>& certificates = manyCertificates();
    CertBundle bundle;
    const PemResult result = assemble(bundle, pemOf(certificates));
    QVERIFY(result.ok);
    QCOMPARE(bundle.certificates.size(), kMaxCertificates);
    QCOMPARE(bundle.certificatesNotShown, 5);
    QCOMPARE(bundle.certificates.last().der, certificates.at(999).der());
    QCOMPARE(bundleNotes(bundle).value(0), QStringLiteral("5 certificates not shown"));

    // A full bundle still counts every store entry it cannot take.
    QList<QByteArray> extra;
    for (int i = 1000; i < 1005; ++i)
        extra << certificates.at(i).der();
    const StoreHandle store = openPkcs7Store(pkcs7Of(extra));
    QVERIFY(store);
    QVERIFY(enumerateStore(bundle, *store));
    QCOMPARE(bundle.certificatesNotShown, 10);

    // A PKCS#7 file of 1005 distinct certificates: the store parses 1000 and counts the rest.
    QList<QByteArray> all;
    for (const TestCert& certificate : certificates)
        all << certificate.der();
    CertBundle fromStore;
    QString error;
    QVERIFY(assemblePkcs7(fromStore, openPkcs7Store(pkcs7Of(all)), &error));
    QCOMPARE(fromStore.certificates.size(), kMaxCertificates);
    QCOMPARE(fromStore.certificatesNotShown, 5);
    QCOMPARE(fromStore.certificates.last().der, certificates.at(999).der());
}

void TestAssembly::capCountsAlikeOnBothRoutes_data() {
    QTest::addColumn<QList<QByteArray>>("elements");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("notShown");
    const QList<TestCert>& certificates = manyCertificates();
    QList<QByteArray> full;
    for (int i = 0; i < kMaxCertificates; ++i)
        full << certificates.at(i).der();
    const QByteArray other = certificates.at(1000).der();
    // A SEQUENCE that is no certificate: skipped on both routes, and it takes no room.
    const QByteArray junk = QByteArray::fromHex("3003020105");

    QTest::newRow("three copies of one more")
        << full + QList<QByteArray>(3, other) << kMaxCertificates << 3;
    QTest::newRow("junk first") << QList<QByteArray>{junk} + full << kMaxCertificates << 0;
    // Entries with a certificate's outer layout that are no certificate count nowhere, before
    // the cap or past it.
    QList<QByteArray> shaped;
    for (int i = 0; i < 5; ++i) {
        using namespace derw;
        shaped << sequence({sequence({integer(quint64(i)), sequence({}), sequence({}), sequence({}),
                                      sequence({}), sequence({})}),
                            sequence({}), tlv(0x03, QByteArray(1, '\0'))});
    }
    QTest::newRow("certificate-shaped junk past the cap") << full + shaped << kMaxCertificates << 0;
    QTest::newRow("certificate-shaped junk first") << shaped + full << kMaxCertificates << 0;
}

// The PEM route and a PKCS#7 file of the same certificates show the same and count the same.
void TestAssembly::capCountsAlikeOnBothRoutes() {
    QFETCH(QList<QByteArray>, elements);
    QFETCH(int, shown);
    QFETCH(int, notShown);

    QByteArray pem;
    for (const QByteArray& der : elements)
        pem += armor("CERTIFICATE", der);
    CertBundle fromPem;
    QVERIFY(assemble(fromPem, pem).ok);
    QCOMPARE(fromPem.certificates.size(), shown);
    QCOMPARE(fromPem.certificatesNotShown, notShown);

    CertBundle fromPkcs7;
    QString error;
    QVERIFY(assemblePkcs7(fromPkcs7, openPkcs7Store(rawPkcs7Of(elements)), &error));
    QCOMPARE(fromPkcs7.certificates.size(), shown);
    QCOMPARE(fromPkcs7.certificatesNotShown, notShown);
    for (qsizetype i = 0; i < fromPem.certificates.size(); ++i)
        QCOMPARE(fromPkcs7.certificates.at(i).der, fromPem.certificates.at(i).der);
}

void TestAssembly::pkcs7BlocksShareOneParseBudget() {
    const QList<TestCert>& certificates = manyCertificates();
    QByteArray pem;
    for (int i = 0; i < kMaxCertificates - 1; ++i)
        pem += certificates.at(i).pem();
    QList<QByteArray> extra;
    for (int i = 1000; i < 1005; ++i)
        extra << certificates.at(i).der();
    const QByteArray block = armor("PKCS7", pkcs7Of(extra));

    // One slot is left: the block's store parses one certificate and counts the other four.
    CertBundle bundle;
    QVERIFY(assemble(bundle, pem + block).ok);
    QCOMPARE(bundle.certificates.size(), kMaxCertificates);
    QCOMPARE(bundle.certificates.last().der, extra.at(0));
    QCOMPARE(bundle.certificatesNotShown, 4);
    QVERIFY(bundle.pkcs7Store);
    QCOMPARE(bundle.pkcs7Store->count(), 1);

    // Once the bundle is full, a further block's certificates are counted, not parsed.
    CertBundle twice;
    QVERIFY(assemble(twice, pem + block + block).ok);
    QCOMPARE(twice.certificates.size(), kMaxCertificates);
    QCOMPARE(twice.certificatesNotShown, 9);
    QVERIFY(twice.pkcs7Store);
    QCOMPARE(twice.pkcs7Store->count(), 0);
    QCOMPARE(twice.pkcs7Store->omitted(), 5);
}

void TestAssembly::pkcs7FileOfJunkAndOneCertificate() {
    QList<QByteArray> elements;
    for (int i = 0; i < kMaxCertificates; ++i)
        elements << derw::sequence({derw::integer(quint64(i))});
    elements << oneCertificate().der();
    CertBundle bundle;
    QString error;
    QVERIFY2(assemblePkcs7(bundle, openPkcs7Store(rawPkcs7Of(elements)), &error),
             qPrintable(error));
    QCOMPARE(bundle.certificates.size(), 1);
    QCOMPARE(bundle.certificates.first().der, oneCertificate().der());
    QCOMPARE(bundle.certificatesNotShown, 0);
}

void TestAssembly::oversizedOnlyBlockStillSucceeds() {
    CertBundle bundle;
    const QByteArray big(kMaxPemBlockBytes + 1, 'x');
    QVERIFY(assemble(bundle, armor("CERTIFICATE", big)).ok);
    QVERIFY(bundle.certificates.isEmpty());
    QVERIFY(bundle.keys.isEmpty());
    QCOMPARE(bundle.oversizedBlocksSkipped, 1);
    QCOMPARE(bundleNotes(bundle), QStringList{QStringLiteral("1 oversized block skipped")});
}

// A certificate over the size cap is dropped on every route, and counted and said alike.
void TestAssembly::oversizedCertificateCountsAlikeOnEveryRoute() {
    using namespace derw;
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const QByteArray der = oneCertificate().der();
    const QByteArray padding =
        sequence({oid(QStringLiteral("1.2.3.4")), octets(QByteArray(kMaxPemBlockBytes, 'x'))});
    const QByteArray big = withTbsField(der, kTbsExtensions, tlv(0xA3, sequence({padding})), key);
    QVERIFY(big.size() > kMaxPemBlockBytes);
    const QStringList note{QStringLiteral("1 oversized block skipped")};

    QCOMPARE(sniffFormat(big), SourceKind::Der);
    CertBundle fromDer;
    QString error;
    QVERIFY2(assembleDer(fromDer, big, &error), qPrintable(error));
    QCOMPARE(bundleNotes(fromDer), note);

    CertBundle fromPem;
    QVERIFY(assemble(fromPem, armor("CERTIFICATE", big)).ok);
    QCOMPARE(bundleNotes(fromPem), note);

    CertBundle fromPkcs7;
    QVERIFY2(assemblePkcs7(fromPkcs7, openPkcs7Store(rawPkcs7Of({big, der})), &error),
             qPrintable(error));
    QCOMPARE(fromPkcs7.certificates.size(), 1);
    QCOMPARE(bundleNotes(fromPkcs7), note);

    // Junk of the same size is no certificate: nothing to count.
    const QByteArray junk = sequence({octets(QByteArray(kMaxPemBlockBytes, 'x'))});
    CertBundle fromJunk;
    QVERIFY(!assembleDer(fromJunk, junk, &error));
    QVERIFY(assemblePkcs7(fromJunk, openPkcs7Store(rawPkcs7Of({junk, der})), &error));
    QVERIFY(bundleNotes(fromJunk).isEmpty());
}

// Bytes after the ContentInfo are left over, as the library's reader leaves them, and noted.
void TestAssembly::pkcs7WithTrailingBytesReadsItsCertificates() {
    const QByteArray bundleBytes = pkcs7Of({oneCertificate().der()});
    for (const QByteArray& trailing : {QByteArray("\x00\x01\x02", 3), QByteArray(1, 'x')}) {
        const QByteArray bytes = bundleBytes + trailing;
        QCOMPARE(sniffFormat(bytes), SourceKind::Pkcs7);
        CertBundle bundle;
        QString error;
        QVERIFY2(assemblePkcs7(bundle, openPkcs7Store(bytes), &error), qPrintable(error));
        QCOMPARE(bundle.certificates.size(), 1);
        QCOMPARE(bundle.certificates.first().der, oneCertificate().der());
        QCOMPARE(
            bundleNotes(bundle),
            QStringList{trailing.size() == 1
                            ? QStringLiteral("1 trailing byte after the PKCS#7 content ignored")
                            : QStringLiteral("3 trailing bytes after the PKCS#7 content ignored")});
    }
    CertBundle exact;
    QString error;
    QVERIFY(assemblePkcs7(exact, openPkcs7Store(bundleBytes), &error));
    QVERIFY(bundleNotes(exact).isEmpty());
}

void TestAssembly::trustedCertificateDropsTrustData_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("added");
    const QByteArray der = oneCertificate().der();
    QTest::newRow("with trust data") << der + trustData() << true;
    QTest::newRow("without trust data") << der << true;
    QTest::newRow("truncated certificate") << der.chopped(1) << false;
    QTest::newRow("not a SEQUENCE") << QByteArray::fromHex("0403010203") << false;
}

void TestAssembly::trustedCertificateDropsTrustData() {
    QFETCH(QByteArray, body);
    QFETCH(bool, added);
    CertBundle bundle;
    QCOMPARE(assemble(bundle, armor("TRUSTED CERTIFICATE", body)).ok, added);
    QCOMPARE(bundle.certificates.size(), added ? 1 : 0);
    if (added)
        QCOMPARE(bundle.certificates.first().der, oneCertificate().der());
}

void TestAssembly::keyBlocks_data() {
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("unsupported");
    QTest::addColumn<QString>("algorithm");

    const TestKey rsa = TestKey::cached(KeyKind::Rsa2048);
    const TestKey ec = TestKey::cached(KeyKind::EcP256);
    QTest::newRow("PKCS#8 RSA") << rsa.pem(KeyForm::Pkcs8) << "PRIVATE KEY" << false << false
                                << "RSA";
    QTest::newRow("PKCS#1 RSA") << rsa.pem(KeyForm::Traditional) << "RSA PRIVATE KEY" << false
                                << false << "RSA";
    QTest::newRow("SEC1 EC") << ec.pem(KeyForm::Traditional) << "EC PRIVATE KEY" << false << false
                             << "EC";
    QTest::newRow("encrypted PKCS#8")
        << ec.pem(KeyForm::EncryptedPkcs8) << "ENCRYPTED PRIVATE KEY" << true << false << "";
    QTest::newRow("legacy encrypted headers")
        << rsa.pem(KeyForm::LegacyEncrypted) << "RSA PRIVATE KEY" << true << false << "";
    QTest::newRow("undecodable key block")
        << QByteArray("-----BEGIN RSA PRIVATE KEY-----\n%%%%\n-----END RSA PRIVATE KEY-----\n")
        << "RSA PRIVATE KEY" << false << true << "";
    QTest::newRow("unknown key label") << armor("OPENSSH PRIVATE KEY", "openssh-key-v1")
                                       << "OPENSSH PRIVATE KEY" << false << true << "";
    QTest::newRow("key bytes under another label")
        << armor("MYSTERY", ec.pkcs8Der()) << "MYSTERY" << false << true << "";
}

void TestAssembly::keyBlocks() {
    QFETCH(QByteArray, pem);
    QFETCH(QString, label);
    QFETCH(bool, encrypted);
    QFETCH(bool, unsupported);
    QFETCH(QString, algorithm);

    CertBundle bundle;
    QVERIFY(assemble(bundle, pem).ok);
    QCOMPARE(bundle.keys.size(), 1);
    const KeyEntry& key = bundle.keys.first();
    QCOMPARE(key.label, label);
    QCOMPARE(key.encrypted, encrypted);
    QCOMPARE(key.formatUnsupported, unsupported);
    QCOMPARE(key.algorithm, algorithm);
    QCOMPARE(key.match, unsupported ? KeyMatch::NotVerified : KeyMatch::None);
    // Only an unencrypted key of a decoded label keeps bytes.
    QCOMPARE(key.der.isEmpty(), encrypted || unsupported);
    QVERIFY(bundle.sawPrivateKey);
    QVERIFY(bundle.keysOnly);
}

void TestAssembly::keyBytesSurviveTheWipeOfTheScan() {
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    CertBundle bundle;
    QVERIFY(assemble(bundle, key.pem(KeyForm::Pkcs8) + oneCertificate().pem()).ok);
    QCOMPARE(bundle.keys.size(), 1);
    QCOMPARE(bundle.keys.first().der, key.pkcs8Der());
    QCOMPARE(bundle.keys.first().keyBits, 256);
    QVERIFY(!bundle.keysOnly);
}

void TestAssembly::seventeenthKeyIsCounted() {
    const QByteArray keyPem = TestKey::cached(KeyKind::EcP256).pem(KeyForm::Traditional);
    QByteArray pem;
    for (int i = 0; i < kMaxKeys + 1; ++i)
        pem += keyPem;
    CertBundle bundle;
    QVERIFY(assemble(bundle, pem).ok);
    QCOMPARE(bundle.keys.size(), kMaxKeys);
    QCOMPARE(bundle.keysNotShown, 1);
    QCOMPARE(bundleNotes(bundle).last(), QStringLiteral("1 key not shown"));
}

void TestAssembly::nothingUsableFails_data() {
    QTest::addColumn<QByteArray>("pem");
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    QTest::newRow("PUBLIC KEY only") << armor("PUBLIC KEY", key.publicKeyInfoDer());
    QTest::newRow("certificate request only") << armor("CERTIFICATE REQUEST", "request");
    QTest::newRow("undecodable certificate") << armor("CERTIFICATE", "not a certificate");
    QTest::newRow("unknown label") << armor("X509 CRL", "revocations");
    QTest::newRow("PKCS7 without certificates") << armor("PKCS7", pkcs7Of({}));
}

void TestAssembly::nothingUsableFails() {
    QFETCH(QByteArray, pem);
    CertBundle bundle;
    const PemResult result = assemble(bundle, pem);
    QVERIFY(!result.ok);
    QVERIFY(result.error.isEmpty());
    QVERIFY(bundle.errorText.isEmpty());
    QVERIFY(!bundle.sawPrivateKey);
    QVERIFY(!bundle.pkcs7Store);
}

void TestAssembly::tooManyBlocksFailsEvenWithValidBlocks() {
    QByteArray pem = oneCertificate().pem() + TestKey::cached(KeyKind::EcP256).pem(KeyForm::Pkcs8);
    for (int i = 0; i < kMaxPemBlocks - 1; ++i)
        pem += "-----BEGIN X-----\nAAAA\n-----END X-----\n";
    CertBundle bundle;
    const PemResult result = assemble(bundle, pem);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("Too many PEM blocks (limit 4096)"));
    QCOMPARE(bundle.errorText, result.error);
    QVERIFY(bundle.sawPrivateKey);
    QVERIFY(bundle.certificates.isEmpty());
}

void TestAssembly::labelsAreListedOnceInOrder() {
    const TestCert cert = oneCertificate();
    const QByteArray keyPem = TestKey::cached(KeyKind::EcP256).pem(KeyForm::Pkcs8);
    CertBundle bundle;
    QVERIFY(assemble(bundle, armor("PUBLIC KEY", "x") + cert.pem() + keyPem + cert.pem() +
                                 armor("X509 CERTIFICATE", cert.der()))
                .ok);
    QCOMPARE(bundle.pemLabels,
             QStringLiteral("PUBLIC KEY, CERTIFICATE, PRIVATE KEY, X509 CERTIFICATE"));
    QCOMPARE(bundle.certificates.size(), 1);
}

void TestAssembly::derEntryPoint_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    const QByteArray der = oneCertificate().der();
    QTest::newRow("certificate") << der << true;
    QTest::newRow("trailing byte") << der + '\0' << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("garbage") << QByteArray("\x30\x03\x02\x01\x01", 5) << false;
}

void TestAssembly::derEntryPoint() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    CertBundle bundle;
    QString error;
    QCOMPARE(assembleDer(bundle, bytes, &error), ok);
    QCOMPARE(error, ok ? QString() : QStringLiteral("Not a DER certificate"));
    QCOMPARE(bundle.certificates.size(), ok ? 1 : 0);
}

void TestAssembly::pkcs7EntryPoint() {
    const Chain chain = makeChain(QStringLiteral("Store"));
    {
        CertBundle bundle;
        QString error;
        QVERIFY(!assemblePkcs7(bundle, nullptr, &error));
        QCOMPARE(error, QStringLiteral("Corrupted PKCS#7"));
    }
    {
        CertBundle bundle;
        QString error;
        QVERIFY(!assemblePkcs7(bundle, openPkcs7Store(pkcs7Of({})), &error));
        QCOMPARE(error, QStringLiteral("PKCS#7 contains no certificates"));
        QVERIFY(!bundle.keysOnly);
    }
    {
        CertBundle bundle;
        QString error;
        const QList<QByteArray> ders{chain.leaf.der(), chain.root.der(), chain.intermediate.der()};
        QVERIFY(assemblePkcs7(bundle, openPkcs7Store(pkcs7Of(ders)), &error));
        QVERIFY(bundle.pkcs7Store);
        QCOMPARE(bundle.certificates.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bundle.certificates.at(i).der, ders.at(i));
    }
}

void TestAssembly::digestSetRemembersUndecodableBytes() {
    CertBundle bundle;
    QSet<QString> digests;
    const QByteArray garbage("not a certificate");
    QVERIFY(!addCertificateFromDer(bundle, garbage, &digests));
    QCOMPARE(digests.size(), 1);
    QCOMPARE(
        *digests.cbegin(),
        QString::fromLatin1(QCryptographicHash::hash(garbage, QCryptographicHash::Sha256).toHex()));
    QVERIFY(addCertificateFromDer(bundle, oneCertificate().der(), &digests));
    QVERIFY(!addCertificateFromDer(bundle, oneCertificate().der(), &digests));
    QVERIFY(addCertificateFromDer(bundle, oneCertificate().der(), nullptr));
    QCOMPARE(bundle.certificates.size(), 2);
}

void TestAssembly::entriesKnowTheirIndexAndCertificate() {
    const Chain chain = makeChain(QStringLiteral("Index"));
    CertBundle bundle;
    QVERIFY(assemble(bundle, armor("CERTIFICATE", "bad") + pemOf({chain.leaf, chain.root})).ok);
    QCOMPARE(bundle.certificates.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const CertEntry& entry = bundle.certificates.at(i);
        QCOMPARE(entry.index, i);
        QVERIFY(entry.context);
        QCOMPARE(entry.context->encoded(), entry.der);
    }
    QVERIFY(!bundle.certificates.first().subject.isEmpty());
}

QTEST_GUILESS_MAIN(TestAssembly)
#include "test_assembly.moc"
