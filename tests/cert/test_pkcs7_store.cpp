#include "cert/intake.h"
#include "cert/platform/cert_store.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QTest>

using namespace cert::platform;
using namespace testsupport::derw;
using testsupport::KeyKind;

namespace {

const QString kSignedData = QStringLiteral("1.2.840.113549.1.7.2");
const QString kData = QStringLiteral("1.2.840.113549.1.7.1");

QByteArray setOf(const QList<QByteArray>& children) {
    return tlv(0x31, children.isEmpty() ? QByteArray() : children.join());
}

QByteArray algorithm(const QString& dotted) {
    return sequence({oid(dotted)});
}

// ContentInfo { signedData, [0] SignedData { 1, {sha256}, { data }, [0] certificates,
// signerInfos } }, the certificates written in the order given.
QByteArray signedDataOf(const QList<QByteArray>& certificates,
                        const QList<QByteArray>& signerInfos = {}) {
    QList<QByteArray> fields{integer(1),
                             setOf({algorithm(QStringLiteral("2.16.840.1.101.3.4.2.1"))}),
                             sequence({oid(kData)})};
    if (!certificates.isEmpty())
        fields << tlv(0xA0, certificates.join());
    fields << setOf(signerInfos);
    return sequence({oid(kSignedData), explicitZero(sequence(fields))});
}

// SignerInfo { 1, { issuer, serial }, sha256, ecdsa-with-SHA256, signature }.
QByteArray signerInfo() {
    const QByteArray issuer = sequence(
        {setOf({sequence({oid(QStringLiteral("2.5.4.3")), tlv(0x0C, QByteArray("Signer"))})})});
    return sequence({integer(1), sequence({issuer, integer(7)}),
                     algorithm(QStringLiteral("2.16.840.1.101.3.4.2.1")),
                     algorithm(QStringLiteral("1.2.840.10045.4.3.2")),
                     octets(QByteArray(64, '\x5a'))});
}

// The certificate with only its outermost length in indefinite form; the parts the library
// keeps as they were read stay DER, so its re-encoding is the DER original.
QByteArray outerIndefinite(const QByteArray& der) {
    const int lengthBytes = (quint8(der.at(1)) & 0x80) ? 1 + (quint8(der.at(1)) & 0x7f) : 1;
    return QByteArray("\x30\x80", 2) + der.mid(1 + lengthBytes) + QByteArray(2, '\0');
}

QList<QByteArray> encodedOf(const CertStore& store) {
    QList<QByteArray> out;
    for (const CertStore::Entry& entry : store.entries())
        out << entry.certificate->encoded();
    return out;
}

}  // namespace

class TestPkcs7Store : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void testAndOpenerAgree_data();
    void testAndOpenerAgree();
    void keepsDistinctCertificatesUpToTheCap_data();
    void keepsDistinctCertificatesUpToTheCap();
    void berCopyOfAStoredCertificateIsADuplicate();
    void refusesEveryTruncation_data();
    void refusesEveryTruncation();

private:
    testsupport::Chain chain_;
    QList<QByteArray> distinct_;  // 1005 different certificates
};

void TestPkcs7Store::initTestCase() {
    chain_ = testsupport::makeChain(QStringLiteral("Seven"), KeyKind::EcP256);
    const testsupport::TestKey key = testsupport::TestKey::cached(KeyKind::EcP256);
    for (int i = 0; i < 1005; ++i) {
        testsupport::CertSpec request;
        request.subject = {{QStringLiteral("CN"), QStringLiteral("Many %1").arg(i)}};
        distinct_ << testsupport::selfSigned(request, key).der();
    }
}

void TestPkcs7Store::testAndOpenerAgree_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("entries");
    const QList<QByteArray> three{chain_.leaf.der(), chain_.intermediate.der(), chain_.root.der()};
    const QByteArray one = signedDataOf({chain_.leaf.der()});

    QTest::newRow("degenerate bundle") << testsupport::pkcs7Of(three) << true << 3;
    QTest::newRow("no certificates") << signedDataOf({}) << true << 0;
    QTest::newRow("one certificate") << one << true << 1;
    QTest::newRow("three certificates") << signedDataOf(three) << true << 3;
    QTest::newRow("BER throughout")
        << testsupport::indefiniteLengthForm(signedDataOf(three)) << true << 3;
    QTest::newRow("with signer infos")
        << signedDataOf({chain_.leaf.der()}, {signerInfo(), signerInfo()}) << true << 1;
    // Only the layout decides acceptance: an element that fails to parse is skipped.
    QTest::newRow("unparseable certificate")
        << signedDataOf({sequence({integer(5)}), chain_.root.der()}) << true << 1;

    QTest::newRow("data content") << sequence({oid(kData), explicitZero(octets("hello"))}) << false
                                  << 0;
    QTest::newRow("signed data without content") << sequence({oid(kSignedData)}) << false << 0;
    QTest::newRow("certificate that is not a SEQUENCE")
        << signedDataOf({chain_.leaf.der(), integer(5)}) << false << 0;
    QTest::newRow("signer infos missing")
        << sequence({oid(kSignedData),
                     explicitZero(sequence({integer(1), setOf({}), sequence({oid(kData)}),
                                            tlv(0xA0, chain_.leaf.der())}))})
        << false << 0;
    QTest::newRow("trailing byte") << one + QByteArray(1, '\0') << false << 0;
    QTest::newRow("truncated") << one.chopped(1) << false << 0;
    QTest::newRow("unterminated indefinite length")
        << testsupport::indefiniteLengthForm(one).chopped(2) << false << 0;
    QTest::newRow("garbage") << QByteArray("\x30\x82\xff\xff garbage", 12) << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("PFX") << testsupport::makePkcs12(testsupport::pkcs12WithKey(chain_.leaf))
                         << false << 0;
    QTest::newRow("DER certificate") << chain_.leaf.der() << false << 0;
}

void TestPkcs7Store::testAndOpenerAgree() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QFETCH(int, entries);
    QCOMPARE(isPkcs7SignedData(bytes), opens);
    QCOMPARE(cert::isPkcs7Blob(bytes), opens);
    int contentType = -1;
    const StoreHandle store = openPkcs7(bytes, &contentType);
    QCOMPARE(bool(store), opens);
    QCOMPARE(bool(cert::openPkcs7Store(bytes)), opens);
    QCOMPARE(contentType, opens ? 8 : 0);
    if (store) {
        QCOMPARE(store->count(), entries);
        QCOMPARE(store->omittedDistinct(), 0);
    }
}

void TestPkcs7Store::keepsDistinctCertificatesUpToTheCap_data() {
    QTest::addColumn<QList<QByteArray>>("certificates");
    QTest::addColumn<int>("keptDistinct");
    QTest::addColumn<int>("omitted");
    const QList<QByteArray> full = distinct_.first(kMaxPkcs7Certificates);

    QTest::newRow("five past the cap") << distinct_ << 1000 << 5;
    QTest::newRow("one certificate 1000 times")
        << QList<QByteArray>(1000, distinct_.at(7)) << 1 << 0;
    // Repeats take no room: every certificate twice still leaves room for all of them.
    QTest::newRow("each twice") << full + full << 1000 << 0;
    // Past the cap a certificate seen again is not counted again.
    QList<QByteArray> repeatedPastCap = distinct_;
    repeatedPastCap << distinct_.mid(1000) << distinct_.mid(1000) << distinct_.first(3);
    QTest::newRow("repeats past the cap") << repeatedPastCap << 1000 << 5;
}

void TestPkcs7Store::keepsDistinctCertificatesUpToTheCap() {
    QFETCH(QList<QByteArray>, certificates);
    QFETCH(int, keptDistinct);
    QFETCH(int, omitted);
    const QByteArray bundle = signedDataOf(certificates);
    QVERIFY(cert::isPkcs7Blob(bundle));
    const StoreHandle store = openPkcs7(bundle);
    QVERIFY(store);
    QCOMPARE(store->omittedDistinct(), omitted);

    // The first occurrences, in file order, up to the cap.
    QList<QByteArray> expected;
    for (const QByteArray& der : certificates) {
        if (!expected.contains(der))
            expected << der;
    }
    QCOMPARE(expected.size(), keptDistinct + omitted);
    QCOMPARE(encodedOf(*store), expected.first(keptDistinct));
}

void TestPkcs7Store::berCopyOfAStoredCertificateIsADuplicate() {
    const QByteArray der = chain_.leaf.der();
    const QByteArray ber = outerIndefinite(der);
    QVERIFY(ber != der);
    const StoreHandle store = openPkcs7(signedDataOf({der, ber, chain_.root.der(), ber}));
    QVERIFY(store);
    QCOMPARE(encodedOf(*store), (QList<QByteArray>{der, chain_.root.der()}));

    // A BER original is kept as its DER form.
    const StoreHandle berFirst = openPkcs7(signedDataOf({ber, der}));
    QVERIFY(berFirst);
    QCOMPARE(encodedOf(*berFirst), QList<QByteArray>{der});
}

void TestPkcs7Store::refusesEveryTruncation_data() {
    QTest::addColumn<QByteArray>("bundle");
    const QByteArray der = signedDataOf({chain_.leaf.der(), chain_.root.der()}, {signerInfo()});
    QTest::newRow("DER") << der;
    QTest::newRow("BER") << testsupport::indefiniteLengthForm(der);
}

void TestPkcs7Store::refusesEveryTruncation() {
    QFETCH(QByteArray, bundle);
    QVERIFY(openPkcs7(bundle));
    for (qsizetype length = 0; length < bundle.size(); ++length) {
        const QByteArray prefix = bundle.first(length);
        if (isPkcs7SignedData(prefix) || openPkcs7(prefix))
            QFAIL(qPrintable(QStringLiteral("accepted the first %1 bytes").arg(length)));
    }
}

QTEST_GUILESS_MAIN(TestPkcs7Store)
#include "test_pkcs7_store.moc"
