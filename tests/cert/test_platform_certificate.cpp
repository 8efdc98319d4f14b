#include "cert/platform/certificate.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"

#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <thread>
#include <vector>

using namespace cert::platform;
using testsupport::KeyKind;
using testsupport::TestKey;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The same certificate with one byte of its signature changed: still well formed, no longer
// signed by anyone.
QByteArray withDamagedSignature(const QByteArray& der) {
    QByteArray damaged = der;
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x01);
    return damaged;
}

QDateTime wholeSeconds(const QDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), QTimeZone::utc());
}

}  // namespace

class TestPlatformCertificate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesWhatIsNotExactlyOneCertificate_data();
    void refusesWhatIsNotExactlyOneCertificate();
    void keepsItsOwnCopyOfTheBytes();
    void refusesCertificatesOverOneMegabyte();
    void serialNumberContentOctets_data();
    void serialNumberContentOctets();
    void namesAreTheEncodedElements();
    void validityInUtc_data();
    void validityInUtc();
    void publicKeyInfo_data();
    void publicKeyInfo();
    void extensionsInEncodedOrder();
    void findExtensionReturnsTheFirstOccurrence();
    void publicKeyBits_data();
    void publicKeyBits();
    void signatureChecks_data();
    void signatureChecks();
    void signatureChecksFromManyThreads();

private:
    testsupport::Chain chain_;
};

void TestPlatformCertificate::initTestCase() {
    chain_ = testsupport::makeChain(QStringLiteral("Certificate"), KeyKind::EcP256);
    QVERIFY(!chain_.leaf.isNull());
}

void TestPlatformCertificate::refusesWhatIsNotExactlyOneCertificate_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray der =
        testsupport::makeChain(QStringLiteral("Certificate"), KeyKind::EcP256).leaf.der();

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one trailing zero byte") << der + QByteArray(1, '\0');
    QTest::newRow("two certificates") << der + der;
    QTest::newRow("truncated by one byte") << der.left(der.size() - 1);
    QTest::newRow("header only") << der.left(4);
    QTest::newRow("text") << QByteArray("-----BEGIN CERTIFICATE-----\n");
    QTest::newRow("empty sequence") << hex("30 00");
}

void TestPlatformCertificate::refusesWhatIsNotExactlyOneCertificate() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!Certificate::fromDer(bytes));
}

// A hostile certificate can pack millions of names into 16 MB; it is refused before the library
// expands them. One just under the bound still parses.
void TestPlatformCertificate::refusesCertificatesOverOneMegabyte() {
    const auto withPadding = [](qsizetype padding) {
        testsupport::CertSpec spec = testsupport::leafSpec(QStringLiteral("Padded"));
        // An unknown extension holding one OCTET STRING of the given size.
        spec.extraExtensions.append({QStringLiteral("1.3.6.1.4.1.99999.1"), false,
                                     testsupport::derw::tlv(0x04, QByteArray(padding, 'x'))});
        return testsupport::selfSigned(spec, TestKey::cached(KeyKind::EcP256)).der();
    };
    const QByteArray small = withPadding(1048576 - 2048);
    const QByteArray large = withPadding(1048576 + 16);
    QVERIFY(small.size() <= 1048576);
    QVERIFY(large.size() > 1048576);
    QVERIFY(Certificate::fromDer(small));
    QVERIFY(!Certificate::fromDer(large));
}

void TestPlatformCertificate::keepsItsOwnCopyOfTheBytes() {
    // Callers hand in views of buffers they wipe afterwards (file bytes, container bytes).
    QByteArray buffer = chain_.leaf.der();
    const QByteArray original(buffer.constData(), buffer.size());
    const CertificatePtr certificate =
        Certificate::fromDer(QByteArray::fromRawData(buffer.constData(), buffer.size()));
    QVERIFY(certificate);
    buffer.fill('\0');
    QCOMPARE(certificate->encoded(), original);
}

void TestPlatformCertificate::serialNumberContentOctets_data() {
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("short") << hex("01 02 03") << hex("01 02 03");
    QTest::newRow("single zero") << hex("00") << hex("00");
    // A positive INTEGER whose first bit is set carries a leading zero octet.
    QTest::newRow("top bit set") << hex("80 11 22") << hex("00 80 11 22");
    QTest::newRow("twenty octets")
        << hex("7F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13")
        << hex("7F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13");
}

void TestPlatformCertificate::serialNumberContentOctets() {
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, content);
    testsupport::CertSpec spec;
    spec.serial = serial;
    const auto cert = testsupport::selfSigned(spec, TestKey::cached(KeyKind::EcP256));
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    QCOMPARE(certificate->fields().serialNumber, content);
}

void TestPlatformCertificate::namesAreTheEncodedElements() {
    const CertificatePtr leaf = Certificate::fromDer(chain_.leaf.der());
    const CertificatePtr intermediate = Certificate::fromDer(chain_.intermediate.der());
    QVERIFY(leaf && intermediate);
    const CertificateFields& f = leaf->fields();

    QVERIFY(f.subjectName.startsWith('\x30'));
    QVERIFY(f.issuerName.startsWith('\x30'));
    QVERIFY(f.subjectName != f.issuerName);
    QCOMPARE(f.issuerName, intermediate->fields().subjectName);
    // Both names appear verbatim inside the certificate: issuer first, then the subject.
    const qsizetype issuerAt = chain_.leaf.der().indexOf(f.issuerName);
    const qsizetype subjectAt = chain_.leaf.der().indexOf(f.subjectName);
    QVERIFY(issuerAt > 0);
    QVERIFY(subjectAt > issuerAt);
    QVERIFY(f.subjectName.contains("Certificate Leaf"));
}

void TestPlatformCertificate::validityInUtc_data() {
    QTest::addColumn<QDateTime>("notBefore");
    QTest::addColumn<QDateTime>("notAfter");
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QTest::newRow("around now (UTCTime)") << now.addDays(-2) << now.addDays(30);
    // Years from 2050 on are written as GeneralizedTime.
    QTest::newRow("beyond 2049 (GeneralizedTime)") << now.addDays(-2) << now.addYears(60);
    QTest::newRow("long expired") << now.addYears(-20) << now.addYears(-19);
}

void TestPlatformCertificate::validityInUtc() {
    QFETCH(QDateTime, notBefore);
    QFETCH(QDateTime, notAfter);
    testsupport::CertSpec spec;
    spec.notBefore = notBefore;
    spec.notAfter = notAfter;
    const auto cert = testsupport::selfSigned(spec, TestKey::cached(KeyKind::EcP256));
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    QCOMPARE(certificate->fields().notBefore, wholeSeconds(notBefore));
    QCOMPARE(certificate->fields().notAfter, wholeSeconds(notAfter));
    QCOMPARE(certificate->fields().notAfter.timeSpec(), Qt::UTC);
}

void TestPlatformCertificate::publicKeyInfo_data() {
    QTest::addColumn<KeyKind>("kind");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QString>("signatureAlgorithm");

    QTest::newRow("RSA: NULL parameters")
        << KeyKind::Rsa2048 << QStringLiteral("1.2.840.113549.1.1.1") << hex("05 00")
        << QStringLiteral("1.2.840.113549.1.1.11");
    QTest::newRow("EC P-256: curve OID")
        << KeyKind::EcP256 << QStringLiteral("1.2.840.10045.2.1")
        << hex("06 08 2A 86 48 CE 3D 03 01 07") << QStringLiteral("1.2.840.10045.4.3.2");
    QTest::newRow("EC P-384: curve OID")
        << KeyKind::EcP384 << QStringLiteral("1.2.840.10045.2.1") << hex("06 05 2B 81 04 00 22")
        << QStringLiteral("1.2.840.10045.4.3.2");
    QTest::newRow("Ed25519: no parameters") << KeyKind::Ed25519 << QStringLiteral("1.3.101.112")
                                            << QByteArray() << QStringLiteral("1.3.101.112");
}

void TestPlatformCertificate::publicKeyInfo() {
    QFETCH(KeyKind, kind);
    QFETCH(QString, algorithm);
    QFETCH(QByteArray, parameters);
    QFETCH(QString, signatureAlgorithm);
    const TestKey key = TestKey::cached(kind);
    const auto cert = testsupport::selfSigned({}, key);
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    const CertificateFields& f = certificate->fields();
    QCOMPARE(f.subjectPublicKeyInfo, key.publicKeyInfoDer());
    QCOMPARE(f.publicKeyAlgorithmOid, algorithm);
    QCOMPARE(f.publicKeyParameters, parameters);
    QCOMPARE(f.signatureAlgorithmOid, signatureAlgorithm);
}

void TestPlatformCertificate::extensionsInEncodedOrder() {
    testsupport::CertSpec spec = testsupport::leafSpec(QStringLiteral("Ordered"));
    spec.extraExtensions = {{QStringLiteral("1.2.3.4"), true, hex("05 00")},
                            {QStringLiteral("1.3.6.1.4.1.99999.7"), false, hex("04 01 41")}};
    const auto cert = testsupport::issueCertificate(spec, TestKey::cached(KeyKind::EcP256, 7),
                                                    chain_.intermediate, chain_.intermediate.key());
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);

    QStringList oids;
    QList<bool> critical;
    for (const RawExtension& e : certificate->fields().extensions) {
        oids << e.oid;
        critical << e.critical;
    }
    QCOMPARE(oids, (QStringList{"2.5.29.19", "2.5.29.15", "2.5.29.37", "2.5.29.17", "2.5.29.14",
                                "2.5.29.35", "1.2.3.4", "1.3.6.1.4.1.99999.7"}));
    QCOMPARE(critical, (QList<bool>{true, true, false, false, false, false, true, false}));
    QCOMPARE(certificate->fields().extensions.at(6).value, hex("05 00"));
    QCOMPARE(certificate->fields().extensions.at(7).value, hex("04 01 41"));
    // Basic constraints CA:FALSE is an empty SEQUENCE.
    QCOMPARE(certificate->fields().extensions.at(0).value, hex("30 00"));
}

void TestPlatformCertificate::findExtensionReturnsTheFirstOccurrence() {
    testsupport::CertSpec spec;
    spec.extraExtensions = {{QStringLiteral("1.2.3.4"), false, hex("04 01 01")},
                            {QStringLiteral("1.2.3.4"), true, hex("04 01 02")}};
    const auto cert = testsupport::selfSigned(spec, TestKey::cached(KeyKind::EcP256));
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    const RawExtension* found = certificate->findExtension(QStringLiteral("1.2.3.4"));
    QVERIFY(found);
    QCOMPARE(found->value, hex("04 01 01"));
    QVERIFY(!found->critical);
    QVERIFY(!certificate->findExtension(QStringLiteral("1.2.3")));
    QVERIFY(!certificate->findExtension(QStringLiteral("2.5.29.19")));
}

void TestPlatformCertificate::publicKeyBits_data() {
    QTest::addColumn<KeyKind>("kind");
    QTest::addColumn<int>("bits");
    QTest::newRow("RSA 1024") << KeyKind::Rsa1024 << 1024;
    QTest::newRow("RSA 2048") << KeyKind::Rsa2048 << 2048;
    QTest::newRow("EC P-256") << KeyKind::EcP256 << 256;
    QTest::newRow("EC P-384") << KeyKind::EcP384 << 384;
    QTest::newRow("EC P-521") << KeyKind::EcP521 << 521;
}

void TestPlatformCertificate::publicKeyBits() {
    QFETCH(KeyKind, kind);
    QFETCH(int, bits);
    const auto cert = testsupport::selfSigned({}, TestKey::cached(kind));
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    QCOMPARE(certificate->publicKeyBits(), bits);
}

void TestPlatformCertificate::signatureChecks_data() {
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("issuer");
    QTest::addColumn<bool>("expected");
    const auto chain = testsupport::makeChain(QStringLiteral("Certificate"), KeyKind::EcP256);
    const auto rsa = testsupport::makeChain(QStringLiteral("Rsa signatures"), KeyKind::Rsa2048);

    QTest::newRow("leaf by its issuer") << chain.leaf.der() << chain.intermediate.der() << true;
    QTest::newRow("intermediate by the root")
        << chain.intermediate.der() << chain.root.der() << true;
    QTest::newRow("root by itself") << chain.root.der() << chain.root.der() << true;
    QTest::newRow("RSA leaf by its issuer") << rsa.leaf.der() << rsa.intermediate.der() << true;
    QTest::newRow("leaf by the root (wrong key)") << chain.leaf.der() << chain.root.der() << false;
    QTest::newRow("issuer by its child") << chain.intermediate.der() << chain.leaf.der() << false;
    QTest::newRow("leaf by itself") << chain.leaf.der() << chain.leaf.der() << false;
    QTest::newRow("EC leaf by an RSA issuer")
        << chain.leaf.der() << rsa.intermediate.der() << false;
    QTest::newRow("damaged RSA signature")
        << withDamagedSignature(rsa.leaf.der()) << rsa.intermediate.der() << false;
    QTest::newRow("damaged EC signature")
        << withDamagedSignature(chain.leaf.der()) << chain.intermediate.der() << false;
}

void TestPlatformCertificate::signatureChecks() {
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, issuer);
    QFETCH(bool, expected);
    const CertificatePtr s = Certificate::fromDer(subject);
    const CertificatePtr i = Certificate::fromDer(issuer);
    QVERIFY(s && i);
    QCOMPARE(verifySignedBy(*s, *i), expected);
    // The answer does not depend on what was asked before.
    QCOMPARE(verifySignedBy(*s, *i), expected);
}

void TestPlatformCertificate::signatureChecksFromManyThreads() {
    // Certificates are shared read-only by the analysis threads.
    const CertificatePtr leaf = Certificate::fromDer(chain_.leaf.der());
    const CertificatePtr issuer = Certificate::fromDer(chain_.intermediate.der());
    const CertificatePtr root = Certificate::fromDer(chain_.root.der());
    QVERIFY(leaf && issuer && root);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                if (!verifySignedBy(*leaf, *issuer) || verifySignedBy(*leaf, *root) ||
                    leaf->publicKeyBits() != 256)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestPlatformCertificate)
#include "test_platform_certificate.moc"
