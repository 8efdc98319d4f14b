/*
 * Checks that signed-data bundles open into stores of ordinary certificates without keys, and that
 * PFX containers are told apart from other input. Bundles come from the shared fixtures in DER,
 * from a converter that makes every length indefinite, or from the hand-assembled BER writer
 * below. The tests compare a store's entries with the certificates that went in, or parse each
 * entry again by itself and compare the fields. Refused input has to yield no store and a content
 * type of 0.
 */
#include "cert/platform/cert_store.h"
#include "cert/platform/pfx.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QTest>

#include <algorithm>

using namespace cert::platform;
using testsupport::KeyKind;

namespace {

// Spaces only group the digits and are removed before decoding: "30 00" becomes two bytes.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A degenerate signed-data bundle written in BER with indefinite lengths throughout, as some
// tools emit it; no generator writes this form, so it is assembled here.
QByteArray indefiniteLengthPkcs7(const QList<QByteArray>& certificates) {
    // Each 80 length opens an element that a 00 00 pair must close later. The head leaves four
    // open. The tail closes the certificate list, adds the empty SET 31 00 for the signer infos,
    // then closes the other three with six zero bytes, so head and tail have to change together.
    QByteArray out =
        hex("30 80 06 09 2A 86 48 86 F7 0D 01 07 02 A0 80 30 80 02 01 01 31 00"
            "30 80 06 09 2A 86 48 86 F7 0D 01 07 01 00 00 A0 80");
    // The certificates keep their own definite lengths and the order given, so a test can compare
    // the opened store with its input list directly.
    for (const QByteArray& der : certificates)
        out += der;
    out += hex("00 00 31 00 00 00 00 00 00 00");
    return out;
}

QList<QByteArray> encodedOf(const CertStore& store) {
    QList<QByteArray> out;
    for (const CertStore::Entry& entry : store.entries())
        out << entry.certificate->encoded();
    return out;
}

// The certificates in the order they appear in the file's bytes.
QList<QByteArray> inFileOrder(const QByteArray& file, QList<QByteArray> certificates) {
    // DER sorts the members of a SET OF, so a bundle may hold its certificates in another order
    // than they were passed in. Sorting by first offset recovers the order of the file. Each
    // certificate must occur in it: indexOf gives -1 for a missing one, which would sort to the
    // front.
    std::sort(certificates.begin(), certificates.end(),
              [&](const QByteArray& a, const QByteArray& b) {
                  return file.indexOf(a) < file.indexOf(b);
              });
    return certificates;
}

}  // namespace

class TestPlatformCertStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensSignedDataInFileOrder_data();
    void opensSignedDataInFileOrder();
    void opensIndefiniteLengthEncoding();
    void refusesWhatIsNotSignedData_data();
    void refusesWhatIsNotSignedData();
    void opensBerCertificatesInsideBer();
    void pfxTest_data();
    void pfxTest();

private:
    // Filled by initTestCase, which Qt Test runs before the _data slots that build rows from it.
    testsupport::Chain chain_;
};

void TestPlatformCertStore::initTestCase() {
    chain_ = testsupport::makeChain(QStringLiteral("Store"), KeyKind::EcP256);
}

void TestPlatformCertStore::opensSignedDataInFileOrder_data() {
    QTest::addColumn<QList<QByteArray>>("certificates");
    const auto chain = testsupport::makeChain(QStringLiteral("Store"), KeyKind::EcP256);

    // Without certificates the bundle still opens; assembly then reports it as empty.
    QTest::newRow("no certificates") << QList<QByteArray>{};
    QTest::newRow("one") << QList<QByteArray>{chain.leaf.der()};
    QTest::newRow("three") << QList<QByteArray>{chain.leaf.der(), chain.intermediate.der(),
                                                chain.root.der()};
}

void TestPlatformCertStore::opensSignedDataInFileOrder() {
    QFETCH(QList<QByteArray>, certificates);
    const QByteArray file = testsupport::pkcs7Of(certificates);
    int contentType = -1;
    const StoreHandle store = openPkcs7(file, &contentType);
    QVERIFY(store);
    QCOMPARE(contentType, 8);
    QCOMPARE(store->count(), certificates.size());
    QCOMPARE(encodedOf(*store), inFileOrder(file, certificates));
    for (const CertStore::Entry& entry : store->entries()) {
        // Signed data carries certificates but no private keys, so an entry may neither hold nor
        // announce one.
        QVERIFY(!entry.key);
        QVERIFY(!entry.declaresKey);
        // A store entry is an ordinary certificate, as if parsed from its own bytes.
        const CertificatePtr alone = Certificate::fromDer(entry.certificate->encoded());
        QVERIFY(alone);
        QCOMPARE(entry.certificate->fields().subjectName, alone->fields().subjectName);
        QCOMPARE(entry.certificate->fields().serialNumber, alone->fields().serialNumber);
        QCOMPARE(entry.certificate->fields().extensions.size(), alone->fields().extensions.size());
        QCOMPARE(entry.certificate->publicKeyBits(), alone->publicKeyBits());
        // The comparison above would also pass if both parses gave the same wrong size; the P-256
        // key fixes the true value.
        QCOMPARE(entry.certificate->publicKeyBits(), 256);
    }
}

void TestPlatformCertStore::opensIndefiniteLengthEncoding() {
    // Root before leaf, the reverse of the usual chain order, so a store that rearranged its
    // entries by issuer would fail.
    const QList<QByteArray> certificates{chain_.root.der(), chain_.leaf.der()};
    int contentType = -1;
    const StoreHandle store = openPkcs7(indefiniteLengthPkcs7(certificates), &contentType);
    QVERIFY(store);
    QCOMPARE(contentType, 8);
    QCOMPARE(encodedOf(*store), certificates);
}

void TestPlatformCertStore::refusesWhatIsNotSignedData_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray bundle = testsupport::pkcs7Of({chain_.leaf.der()});

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("this is not a certificate bundle");
    QTest::newRow("a bare certificate") << chain_.leaf.der();
    QTest::newRow("truncated") << bundle.left(bundle.size() - 1);
    QTest::newRow("unterminated indefinite length")
        << indefiniteLengthPkcs7({chain_.leaf.der()}).chopped(2);
    // ContentInfo { data, [0] OCTET STRING "hello" }: a PKCS#7 structure, but no certificates.
    QTest::newRow("data content") << hex(
        "30 14 06 09 2A 86 48 86 F7 0D 01 07 01 A0 07 04 05 68 65 6C 6C 6F");
}

void TestPlatformCertStore::refusesWhatIsNotSignedData() {
    QFETCH(QByteArray, bytes);
    // Starts at neither 0 nor 8, so the check after the call shows that a refusal sets the output
    // instead of leaving it untouched.
    int contentType = -1;
    QVERIFY(!openPkcs7(bytes, &contentType));
    QCOMPARE(contentType, 0);
}

void TestPlatformCertStore::opensBerCertificatesInsideBer() {
    // Every constructed element in indefinite form, the certificates' own included.
    const QList<QByteArray> certificates{chain_.leaf.der(), chain_.intermediate.der(),
                                         chain_.root.der()};
    // The conversion changes the certificates' own bytes, so the entries are not compared with the
    // DER originals in chain_. What must hold is that each entry parses again to the same subject
    // and expiry.
    const QByteArray ber = testsupport::indefiniteLengthForm(testsupport::pkcs7Of(certificates));
    const StoreHandle store = openPkcs7(ber);
    QVERIFY(store);
    QCOMPARE(store->count(), 3);
    for (const CertStore::Entry& entry : store->entries()) {
        // Each entry stands on its own: its bytes parse again into the same certificate.
        const CertificatePtr again = Certificate::fromDer(entry.certificate->encoded());
        QVERIFY(again);
        QCOMPARE(again->fields().subjectName, entry.certificate->fields().subjectName);
        QCOMPARE(again->fields().notAfter, entry.certificate->fields().notAfter);
    }
}

void TestPlatformCertStore::pfxTest_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("pfx");
    // Protected with a password, yet isPfxBlob receives nothing but the bytes: recognition has to
    // work from the outer structure, before any password is known.
    const QByteArray container =
        testsupport::makePkcs12(testsupport::pkcs12WithKey(chain_.leaf, QByteArray("secret")));
    // The spec is changed in place, so this has to happen before makePkcs12 reads it in the row
    // below.
    testsupport::Pkcs12Spec legacy = testsupport::pkcs12WithKey(chain_.leaf);
    testsupport::useLegacyProtection(legacy);

    QTest::newRow("container") << container << true;
    QTest::newRow("legacy container") << testsupport::makePkcs12(legacy) << true;
    QTest::newRow("indefinite lengths") << testsupport::indefiniteLengthForm(container) << true;
    QTest::newRow("trailing bytes") << container + QByteArray(7, '\0') << true;
    QTest::newRow("truncated") << container.chopped(1) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("certificate") << chain_.leaf.der() << false;
    QTest::newRow("PKCS#7") << testsupport::pkcs7Of({chain_.leaf.der()}) << false;
    // A complete, well-formed SEQUENCE, refused because it has no members: the outer tag alone
    // does not make a container.
    QTest::newRow("empty sequence") << hex("30 00") << false;
    QTest::newRow("text") << QByteArray("-----BEGIN PKCS12-----") << false;
}

void TestPlatformCertStore::pfxTest() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, pfx);
    QCOMPARE(isPfxBlob(bytes), pfx);
}

QTEST_GUILESS_MAIN(TestPlatformCertStore)
#include "test_platform_cert_store.moc"
