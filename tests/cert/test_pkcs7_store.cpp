/*
 * Exercises recognition and opening of PKCS#7 signed data on bundles assembled element by element,
 * so that malformed, repeated and surplus certificates can be written. One test holds two
 * recognisers and two openers to the same verdict on each input; another compares what a store
 * kept with what it counted as omitted. The others check that an entry keeps its exact bytes and
 * that no proper prefix of a bundle is accepted. The rows draw on certificates generated in
 * initTestCase, which has to run before them.
 */
#include "cert/intake.h"
#include "cert/platform/cert_store.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"
#include "tests/support/pkcs7_raw.h"

#include <QTest>

using namespace cert::platform;
using namespace testsupport::derw;
using testsupport::KeyKind;

namespace {

const QString kSignedData = QStringLiteral("1.2.840.113549.1.7.2");
const QString kData = QStringLiteral("1.2.840.113549.1.7.1");

// Children are written in the order given, without the sorting DER asks of a SET OF; the calls
// here pass at most one. An empty list gives a SET of length zero.
QByteArray setOf(const QList<QByteArray>& children) {
    return tlv(0x31, children.isEmpty() ? QByteArray() : children.join());
}

QByteArray algorithm(const QString& dotted) {
    return sequence({oid(dotted)});
}

QByteArray signedDataOf(const QList<QByteArray>& certificates,
                        const QList<QByteArray>& signerInfos = {}) {
    return testsupport::rawPkcs7Of(certificates, signerInfos);
}

// SignerInfo { 1, { issuer, serial }, sha256, ecdsa-with-SHA256, signature }.
QByteArray signerInfo() {
    const QByteArray issuer = sequence(
        {setOf({sequence({oid(QStringLiteral("2.5.4.3")), tlv(0x0C, QByteArray("Signer"))})})});
    // The signature is 64 filler bytes, so a bundle holding this opens only as long as opening
    // verifies no signer.
    return sequence({integer(1), sequence({issuer, integer(7)}),
                     algorithm(QStringLiteral("2.16.840.1.101.3.4.2.1")),
                     algorithm(QStringLiteral("1.2.840.10045.4.3.2")),
                     octets(QByteArray(64, '\x5a'))});
}

// The certificate with only its outermost length in indefinite form; the parts the library
// keeps as they were read stay DER, so its re-encoding is the DER original.
QByteArray outerIndefinite(const QByteArray& der) {
    // A length byte with its top bit set tells how many length octets follow: 0x82 gives 1 + 2 = 3
    // bytes, a short form such as 0x20 gives 1. The contents left after tag and length need the
    // closing 00 00 pair, because 0x80 states no length.
    const int lengthBytes = (quint8(der.at(1)) & 0x80) ? 1 + (quint8(der.at(1)) & 0x7f) : 1;
    return QByteArray("\x30\x80", 2) + der.mid(1 + lengthBytes) + QByteArray(2, '\0');
}

// Keeps store order, so one comparison of the result checks count, order and exact bytes.
QList<QByteArray> encodedOf(const CertStore& store) {
    QList<QByteArray> out;
    for (const CertStore::Entry& entry : store.entries())
        out << entry.certificate->encoded();
    return out;
}

}  // namespace

// Qt Test runs initTestCase first, then the tests in declaration order, each fed by the slot that
// has its name plus _data; the two names must match.
class TestPkcs7Store : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void testAndOpenerAgree_data();
    void testAndOpenerAgree();
    void keepsDistinctCertificatesUpToTheCap_data();
    void keepsDistinctCertificatesUpToTheCap();
    void entriesKeepTheFilesOwnBytes();
    void refusesEveryTruncation_data();
    void refusesEveryTruncation();

private:
    testsupport::Chain chain_;
    QList<QByteArray> distinct_;  // 1005 different certificates
};

void TestPkcs7Store::initTestCase() {
    chain_ = testsupport::makeChain(QStringLiteral("Seven"), KeyKind::EcP256);
    // One key signs them all, and the subject number keeps them distinct: i = 0 gives "Many 0", i
    // = 1004 gives "Many 1004". Equal ones would merge as repeats and upset the expected counts.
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
    // A SEQUENCE with the wrong contents is merely skipped, as above, but a bare INTEGER breaks
    // the layout of the list, so the whole bundle is refused, good leaf included.
    QTest::newRow("certificate that is not a SEQUENCE")
        << signedDataOf({chain_.leaf.der(), integer(5)}) << false << 0;
    QTest::newRow("signer infos missing")
        << sequence({oid(kSignedData),
                     explicitZero(sequence({integer(1), setOf({}), sequence({oid(kData)}),
                                            tlv(0xA0, chain_.leaf.der())}))})
        << false << 0;
    // Bytes after the structure are left over, as the library's reader leaves them.
    QTest::newRow("trailing bytes") << one + QByteArray(3, '\0') << true << 1;
    QTest::newRow("truncated") << one.chopped(1) << false << 0;
    // Dropping two bytes removes the 00 00 pair that closes the outermost element, which the
    // indefinite form needs in place of a length.
    QTest::newRow("unterminated indefinite length")
        << testsupport::indefiniteLengthForm(one).chopped(2) << false << 0;
    // The header promises 0xffff = 65535 content bytes, and 8 follow.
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
    // Preset to a value neither outcome expects, so the comparison below also proves that the
    // opener wrote the output, on refusal too.
    int contentType = -1;
    const StoreHandle store = openPkcs7(bytes, &contentType);
    QCOMPARE(bool(store), opens);
    QCOMPARE(bool(cert::openPkcs7Store(bytes)), opens);
    QCOMPARE(contentType, opens ? 8 : 0);
    if (store) {
        QCOMPARE(store->count(), entries);
        // Zero holds for the unparseable row as well: a skipped element does not count as omitted.
        QCOMPARE(store->omitted(), 0);
    }
}

void TestPkcs7Store::keepsDistinctCertificatesUpToTheCap_data() {
    QTest::addColumn<QList<QByteArray>>("elements");
    QTest::addColumn<int>("budget");
    QTest::addColumn<QList<QByteArray>>("kept");
    QTest::addColumn<int>("omitted");
    // The expected counts fit a cap of 1000: full takes the first 1000 of the 1005 certificates
    // and rest the last 5. A different cap needs a new size for distinct_ and new literals in the
    // rows.
    const QList<QByteArray> full = distinct_.first(kMaxPkcs7Certificates);
    const QList<QByteArray> rest = distinct_.mid(kMaxPkcs7Certificates);
    QList<QByteArray> junk;
    for (int i = 0; i < kMaxPkcs7Certificates; ++i)
        junk << sequence({integer(i)});

    QTest::newRow("five past the cap") << distinct_ << kMaxPkcs7Certificates << full << 5;
    QTest::newRow("one certificate 1000 times")
        << QList<QByteArray>(1000, distinct_.at(7)) << kMaxPkcs7Certificates
        << QList<QByteArray>{distinct_.at(7)} << 0;
    // Repeats take no room: every certificate twice still leaves room for all of them.
    QTest::newRow("each twice") << full + full << kMaxPkcs7Certificates << full << 0;
    // Past the cap every copy of a certificate that was not kept counts; copies of kept ones
    // do not.
    QTest::newRow("copies past the cap") << full + QList<QByteArray>(3, rest.at(0)) + full.first(2)
                                         << kMaxPkcs7Certificates << full << 3;
    // Elements that do not parse take no room.
    QTest::newRow("junk before a full bundle")
        << QList<QByteArray>{junk.at(0)} + full << kMaxPkcs7Certificates << full << 0;
    QTest::newRow("1000 junk elements before a certificate")
        << junk + QList<QByteArray>{rest.at(0)} << kMaxPkcs7Certificates
        << QList<QByteArray>{rest.at(0)} << 0;
    QTest::newRow("junk between certificates")
        << QList<QByteArray>{junk.at(1), rest.at(0), junk.at(2), junk.at(1), rest.at(1)} << 2
        << QList<QByteArray>{rest.at(0), rest.at(1)} << 0;
    // A budget smaller than the cap: the room left in a bundle that already holds some.
    QTest::newRow("budget of two") << rest << 2 << rest.first(2) << 3;
    QTest::newRow("budget of two, junk first")
        << QList<QByteArray>{junk.at(3)} + rest << 2 << rest.first(2) << 3;
    // Nothing is kept, so the repeated certificate counts both times: 5 + 1 = 6 omitted.
    QTest::newRow("no budget") << rest + rest.first(1) << 0 << QList<QByteArray>{} << 6;
    // Past the budget only an element that is a certificate counts: neither one without a
    // certificate's layout nor one with the layout that is no certificate.
    const QByteArray shaped = sequence({sequence({integer(1), sequence({}), sequence({}),
                                                  sequence({}), sequence({}), sequence({})}),
                                        sequence({}), tlv(0x03, QByteArray(1, '\0'))});
    QTest::newRow("junk past the budget")
        << rest.first(2) + QList<QByteArray>{junk.at(4), shaped, rest.at(2)} << 2 << rest.first(2)
        << 1;
    QTest::newRow("a certificate's layout, not a certificate")
        << QList<QByteArray>{shaped, rest.at(0)} << 1 << rest.first(1) << 0;
}

void TestPkcs7Store::keepsDistinctCertificatesUpToTheCap() {
    QFETCH(QList<QByteArray>, elements);
    QFETCH(int, budget);
    QFETCH(QList<QByteArray>, kept);
    QFETCH(int, omitted);
    const QByteArray bundle = signedDataOf(elements);
    QVERIFY(cert::isPkcs7Blob(bundle));
    const StoreHandle store = openPkcs7(bundle, nullptr, budget);
    QVERIFY(store);
    QCOMPARE(encodedOf(*store), kept);
    QCOMPARE(store->omitted(), omitted);
}

void TestPkcs7Store::entriesKeepTheFilesOwnBytes() {
    const QByteArray der = chain_.leaf.der();
    // The prefix built next relies on exactly two length octets: 30 82 hi lo becomes 30 83 00 hi
    // lo, the same length with a leading zero. Any other form would make it declare a wrong size.
    QVERIFY(quint8(der.at(1)) == 0x82);
    // The same certificate with its outer length written in three octets instead of two.
    const QByteArray longForm = QByteArray("\x30\x83\x00", 3) + der.mid(2);
    const QByteArray ber = outerIndefinite(der);

    // Each encoding is a certificate of its own, as it would be read from its own file.
    const QList<QByteArray> encodings{longForm, ber, der};
    // Six elements give four entries. The last two repeat earlier bytes and are dropped, while the
    // three encodings of the leaf stay apart, because repeats are judged by bytes and not by
    // meaning.
    const StoreHandle store =
        openPkcs7(signedDataOf({longForm, ber, der, chain_.root.der(), ber, longForm}));
    QVERIFY(store);
    QCOMPARE(encodedOf(*store), encodings + QList<QByteArray>{chain_.root.der()});
    for (const QByteArray& encoding : encodings) {
        const CertificatePtr alone = Certificate::fromDer(encoding);
        QVERIFY(alone);
        QCOMPARE(alone->encoded(), encoding);
    }
}

void TestPkcs7Store::refusesEveryTruncation_data() {
    QTest::addColumn<QByteArray>("bundle");
    const QByteArray der = signedDataOf({chain_.leaf.der(), chain_.root.der()}, {signerInfo()});
    QTest::newRow("DER") << der;
    QTest::newRow("BER") << testsupport::indefiniteLengthForm(der);
}

void TestPkcs7Store::refusesEveryTruncation() {
    QFETCH(QByteArray, bundle);
    // The whole bundle has to open first, or refusing its prefixes would prove nothing.
    QVERIFY(openPkcs7(bundle));
    // Runs from the empty prefix to one byte short of the whole. QFAIL returns at once, so the
    // report names the shortest prefix that either function accepted.
    for (qsizetype length = 0; length < bundle.size(); ++length) {
        const QByteArray prefix = bundle.first(length);
        if (isPkcs7SignedData(prefix) || openPkcs7(prefix))
            QFAIL(qPrintable(QStringLiteral("accepted the first %1 bytes").arg(length)));
    }
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_GUILESS_MAIN(TestPkcs7Store)
#include "test_pkcs7_store.moc"
