/*
 * Exercises the platform layer's reading of X.509 certificates: what it takes or refuses, the
 * fields it reports, signature checks and chain verdicts. The helpers at the top build inputs by
 * taking a certificate apart into its signed fields, swapping one and signing again, so an input
 * differs from a good one in a chosen place. A row's bytes then go through Certificate::fromDer,
 * which answers null for a refusal, and the result is compared with values worked out by hand or
 * taken from the generator. Data functions build their own certificates, while several plain tests
 * share one chain made before they run. Two tests use the same certificate objects from eight
 * threads at once.
 */
#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"
#include "cert/platform/chain_engine.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/name_format.h"
#include "cert/trust.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/odd_certificates.h"
#include "tests/support/pkcs12_factory.h"
#include "tests/support/pkcs7_raw.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <thread>
#include <vector>

using namespace cert::platform;
using testsupport::KeyKind;
using testsupport::TestKey;

namespace {

// Lets expected octets be written in spaced pairs: "05 00" becomes the two octets 0x05 0x00.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The same certificate with one byte of its signature changed: still well formed, no longer
// signed by anyone.
QByteArray withDamagedSignature(const QByteArray& der) {
    // QByteArray shares its storage until written to, so the write below detaches this copy and
    // leaves the caller's bytes as they were.
    QByteArray damaged = der;
    // A certificate ends with its signature BIT STRING, so the last octet is signature data.
    // Flipping one bit there keeps the size and the enclosing lengths as they were; the input must
    // not be empty.
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x01);
    return damaged;
}

// The clock gives milliseconds while the generated certificates carry whole seconds, so expected
// values are cut to seconds before they are compared.
QDateTime wholeSeconds(const QDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), QTimeZone::utc());
}

using testsupport::derw::tlv;

// Octets of the signature value proper: the outer BIT STRING's content after its unused-bits
// octet, which ends the certificate.
qsizetype signatureLength(const QByteArray& der) {
    // Reads the length that follows a one-octet tag at pos and reports the header's size. Below
    // 0x80 the octet is the length itself. Otherwise its low seven bits count the length octets
    // that follow: 30 82 01 F4 gives 1 << 8 | 0xF4 = 500 and a header of 4. It expects well-formed
    // DER and does not check bounds.
    const auto lengthAt = [&](qsizetype pos, qsizetype* header) {
        const quint8 first = quint8(der[pos + 1]);
        qsizetype length = first;
        *header = 2;
        if (first & 0x80) {
            length = 0;
            for (int i = 0; i < (first & 0x7F); ++i)
                length = length << 8 | quint8(der[pos + 2 + i]);
            *header += first & 0x7F;
        }
        return length;
    };
    qsizetype header = 0;
    // The returned length is dropped here: the outer SEQUENCE is entered, not stepped over, so
    // just the size of its header matters.
    lengthAt(0, &header);
    qsizetype pos = header;
    pos += lengthAt(pos, &header) + header;  // TBSCertificate
    pos += lengthAt(pos, &header) + header;  // signatureAlgorithm
    return lengthAt(pos, &header) - 1;
}

const QString kCn = QStringLiteral("2.5.4.3");
const QString kO = QStringLiteral("2.5.4.10");

// A name of one organisation and one common name whose value is the given element.
QByteArray nameWith(const QByteArray& commonNameValue) {
    // The organisation is an ordinary UTF8String. The common name comes as a complete element, tag
    // and length included, so a caller can give it a tag that no name string has.
    return testsupport::nameWithValues({{kO, tlv(0x0C, "Odd Names")}, {kCn, commonNameValue}});
}

// The certificate with its subject (and, when self-signed, issuer) replaced, signed again.
QByteArray withSubject(const testsupport::TestCert& certificate, const QByteArray& name,
                       const testsupport::TestKey& signer, bool selfIssued) {
    // Signing happens after the fields are changed, so the signature covers the new name. To keep
    // the result verifiable under its issuer, signer has to be that issuer's key.
    QList<QByteArray> fields = testsupport::tbsFields(certificate.der());
    fields[testsupport::kTbsSubject] = name;
    // A self-signed certificate must name itself as issuer too, or its issuer and subject would no
    // longer match.
    if (selfIssued)
        fields[testsupport::kTbsIssuer] = name;
    return testsupport::signedCertificate(fields, signer);
}

// A self-signed certificate with the given Time elements as its validity.
QByteArray withValidity(const QByteArray& notBefore, const QByteArray& notAfter) {
    // The elements go in exactly as given, so they may hold text that is no date at all. The
    // certificate is signed again with the key it was made with.
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const auto cert = testsupport::selfSigned({}, key);
    return testsupport::withTbsField(cert.der(), testsupport::kTbsValidity,
                                     testsupport::validityOf(notBefore, notAfter), key);
}

// toUTC leaves the value with the time spec Qt::UTC, the spec the tests ask of the parsed dates.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toUTC();
}

}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without that ending, which then runs once for each
// row, so the two names must change together.
class TestPlatformCertificate : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows this slot by its name and runs it once before the tests.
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
    void chainEvaluationsFromManyThreads();
    void takesWellFormedCertificatesTheLibraryRefuses_data();
    void takesWellFormedCertificatesTheLibraryRefuses();
    void strictAboutStructure_data();
    void strictAboutStructure();
    void readsBerCertificatesKeepingTheirBytes_data();
    void readsBerCertificatesKeepingTheirBytes();
    void readsWellFormedOddities_data();
    void readsWellFormedOddities();
    void validityAtTheEdges_data();
    void validityAtTheEdges();
    void sha256IsOfTheOwnBytes();

private:
    // Set in initTestCase and just read afterwards. The data functions do not use it; those that
    // need a chain make their own.
    testsupport::Chain chain_;
};

void TestPlatformCertificate::initTestCase() {
    // The text given here ends up in the subject names: namesAreTheEncodedElements looks for
    // "Certificate Leaf" in the leaf, so the two change together.
    chain_ = testsupport::makeChain(QStringLiteral("Certificate"), KeyKind::EcP256);
    // A failure in initTestCase keeps Qt Test from running the other tests, so none of them meets
    // an unset chain.
    QVERIFY(!chain_.leaf.isNull());
}

void TestPlatformCertificate::refusesWhatIsNotExactlyOneCertificate_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray der =
        testsupport::makeChain(QStringLiteral("Certificate"), KeyKind::EcP256).leaf.der();

    // The rows differ in where reading has to stop: no element at all, octets left over after one,
    // an element cut short, something that is no DER, and an element with nothing in it.
    QTest::newRow("empty") << QByteArray();
    // The outer length is still right, so this is refused just because an octet is left over
    // behind the element.
    QTest::newRow("one trailing zero byte") << der + QByteArray(1, '\0');
    QTest::newRow("two certificates") << der + der;
    // The outer length now promises one octet more than there is.
    QTest::newRow("truncated by one byte") << der.left(der.size() - 1);
    // Four octets are the outer tag and its long-form length, 30 82 LL LL, with none of the
    // contents they announce.
    QTest::newRow("header only") << der.left(4);
    // PEM armour is not decoded here: fromDer takes the binary form.
    QTest::newRow("text") << QByteArray("-----BEGIN CERTIFICATE-----\n");
    // The element is complete in itself, tag 30 and length 0, so it must be refused for what it
    // does not hold, not for its framing.
    QTest::newRow("empty sequence") << hex("30 00");
}

void TestPlatformCertificate::refusesWhatIsNotExactlyOneCertificate() {
    QFETCH(QByteArray, bytes);
    // A refusal shows as a null CertificatePtr.
    QVERIFY(!Certificate::fromDer(bytes));
}

// A hostile certificate can pack millions of names into 16 MB; it is refused before the library
// expands them. One just under the bound still parses.
void TestPlatformCertificate::refusesCertificatesOverOneMegabyte() {
    // The padding sits in the value of an extension, so the certificate's size is the padding plus
    // a modest overhead for names, key, signature and headers.
    const auto withPadding = [](qsizetype padding) {
        testsupport::CertSpec spec = testsupport::leafSpec(QStringLiteral("Padded"));
        // An unknown extension holding one OCTET STRING of the given size.
        spec.extraExtensions.append({QStringLiteral("1.3.6.1.4.1.99999.1"), false,
                                     testsupport::derw::tlv(0x04, QByteArray(padding, 'x'))});
        return testsupport::selfSigned(spec, TestKey::cached(KeyKind::EcP256)).der();
    };
    // 1048576 is 1024 * 1024. The 2048 octets held back leave room for the rest of the
    // certificate.
    const QByteArray small = withPadding(1048576 - 2048);
    // Here the padding alone is already 16 octets over the bound, whatever the rest adds.
    const QByteArray large = withPadding(1048576 + 16);
    // These two size checks keep the test honest: if the generator's overhead grew, they would
    // fail instead of letting both inputs land on the same side of the bound.
    QVERIFY(small.size() <= 1048576);
    QVERIFY(large.size() > 1048576);
    QVERIFY(Certificate::fromDer(small));
    QVERIFY(!Certificate::fromDer(large));
}

void TestPlatformCertificate::keepsItsOwnCopyOfTheBytes() {
    // Callers hand in views of buffers they wipe afterwards (file bytes, container bytes).
    QByteArray buffer = chain_.leaf.der();
    // Building from pointer and size copies the octets, so the expected value has storage of its
    // own, apart from buffer.
    const QByteArray original(buffer.constData(), buffer.size());
    // fromRawData makes a QByteArray that points into buffer without copying. Merely assigning
    // that QByteArray to another would keep the same pointer, so the certificate has to make a
    // real copy.
    const CertificatePtr certificate =
        Certificate::fromDer(QByteArray::fromRawData(buffer.constData(), buffer.size()));
    QVERIFY(certificate);
    buffer.fill('\0');
    QCOMPARE(certificate->encoded(), original);
}

// The serial column is the number as given to the generator; the content column is what the
// INTEGER holds after its tag and length, sign octet included.
void TestPlatformCertificate::serialNumberContentOctets_data() {
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("short") << hex("01 02 03") << hex("01 02 03");
    // Zero takes one content octet; it is not an empty INTEGER.
    QTest::newRow("single zero") << hex("00") << hex("00");
    // A positive INTEGER whose first bit is set carries a leading zero octet.
    QTest::newRow("top bit set") << hex("80 11 22") << hex("00 80 11 22");
    // 7F has its top bit clear, so twenty octets stay twenty. Starting with 80 they would need a
    // leading zero and become twenty-one.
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
    // The field is the raw content, compared octet for octet: a leading zero is neither stripped
    // nor added.
    QCOMPARE(certificate->fields().serialNumber, content);
}

void TestPlatformCertificate::namesAreTheEncodedElements() {
    const CertificatePtr leaf = Certificate::fromDer(chain_.leaf.der());
    const CertificatePtr intermediate = Certificate::fromDer(chain_.intermediate.der());
    QVERIFY(leaf && intermediate);
    const CertificateFields& f = leaf->fields();

    // 0x30 is the SEQUENCE tag: the field is the whole encoded name with its header, not just the
    // contents.
    QVERIFY(f.subjectName.startsWith('\x30'));
    QVERIFY(f.issuerName.startsWith('\x30'));
    QVERIFY(f.subjectName != f.issuerName);
    // Issuer and subject match as raw bytes, without any decoding or normalising of the strings in
    // them.
    QCOMPARE(f.issuerName, intermediate->fields().subjectName);
    // Both names appear verbatim inside the certificate: issuer first, then the subject.
    const qsizetype issuerAt = chain_.leaf.der().indexOf(f.issuerName);
    const qsizetype subjectAt = chain_.leaf.der().indexOf(f.subjectName);
    // indexOf gives -1 when nothing is found, and offset 0 belongs to the certificate's own outer
    // SEQUENCE, so a real hit lies above 0.
    QVERIFY(issuerAt > 0);
    QVERIFY(subjectAt > issuerAt);
    // Guards against issuer and subject being read in swapped roles, which the comparison of the
    // two names alone would not notice.
    QVERIFY(f.subjectName.contains("Certificate Leaf"));
}

void TestPlatformCertificate::validityInUtc_data() {
    QTest::addColumn<QDateTime>("notBefore");
    QTest::addColumn<QDateTime>("notAfter");
    // Taken once, so both ends of a row count from the same instant. Adding 60 years leads past
    // 2049 for any clock that stands at 1990 or later.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QTest::newRow("around now (UTCTime)") << now.addDays(-2) << now.addDays(30);
    // Years from 2050 on are written as GeneralizedTime.
    QTest::newRow("beyond 2049 (GeneralizedTime)") << now.addDays(-2) << now.addYears(60);
    // Reading a certificate does not judge its dates: an expired one is parsed like a current one.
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
    // QDateTime compares instants whatever zone they are expressed in, so the comparisons above
    // would also pass for local time. The time spec needs a check of its own.
    QCOMPARE(certificate->fields().notAfter.timeSpec(), Qt::UTC);
}

// The parameters column holds the complete encoded element, or nothing when the algorithm
// identifier has no parameters.
void TestPlatformCertificate::publicKeyInfo_data() {
    QTest::addColumn<KeyKind>("kind");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QString>("signatureAlgorithm");

    // 05 00 is an encoded NULL, which is not the same as absent parameters: compare the Ed25519
    // row, where the array is empty.
    QTest::newRow("RSA: NULL parameters")
        << KeyKind::Rsa2048 << QStringLiteral("1.2.840.113549.1.1.1") << hex("05 00")
        << QStringLiteral("1.2.840.113549.1.1.11");
    // For EC keys the algorithm OID just says "elliptic curve"; which curve it is stands in the
    // parameters, as the OID element 06 08 and its eight octets.
    QTest::newRow("EC P-256: curve OID")
        << KeyKind::EcP256 << QStringLiteral("1.2.840.10045.2.1")
        << hex("06 08 2A 86 48 CE 3D 03 01 07") << QStringLiteral("1.2.840.10045.4.3.2");
    // The signature algorithm is the same as for P-256, ECDSA with SHA-256: the default digest of
    // the generator does not grow with the curve.
    QTest::newRow("EC P-384: curve OID")
        << KeyKind::EcP384 << QStringLiteral("1.2.840.10045.2.1") << hex("06 05 2B 81 04 00 22")
        << QStringLiteral("1.2.840.10045.4.3.2");
    // Ed25519 uses one OID for the key and for the signature.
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
    // The whole SubjectPublicKeyInfo must come back byte for byte, header included.
    QCOMPARE(f.subjectPublicKeyInfo, key.publicKeyInfoDer());
    QCOMPARE(f.publicKeyAlgorithmOid, algorithm);
    QCOMPARE(f.publicKeyParameters, parameters);
    QCOMPARE(f.signatureAlgorithmOid, signatureAlgorithm);
}

void TestPlatformCertificate::extensionsInEncodedOrder() {
    // This spec brings six standard extensions of its own. The two extra ones are written behind
    // them, which puts them at indexes 6 and 7.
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
    // The value is what the extension's OCTET STRING holds, without that string's own tag and
    // length: 05 00, not 04 02 05 00.
    QCOMPARE(certificate->fields().extensions.at(6).value.toByteArray(), hex("05 00"));
    QCOMPARE(certificate->fields().extensions.at(7).value.toByteArray(), hex("04 01 41"));
    // Basic constraints CA:FALSE is an empty SEQUENCE.
    QCOMPARE(certificate->fields().extensions.at(0).value.toByteArray(), hex("30 00"));
}

void TestPlatformCertificate::findExtensionReturnsTheFirstOccurrence() {
    testsupport::CertSpec spec;
    // The same OID twice, with a different value and a different critical flag, so the result
    // shows which of the two was returned. A certificate with a repeated extension is still read.
    spec.extraExtensions = {{QStringLiteral("1.2.3.4"), false, hex("04 01 01")},
                            {QStringLiteral("1.2.3.4"), true, hex("04 01 02")}};
    const auto cert = testsupport::selfSigned(spec, TestKey::cached(KeyKind::EcP256));
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    const std::optional<RawExtension> found = certificate->findExtension(QStringLiteral("1.2.3.4"));
    QVERIFY(found);
    QCOMPARE(found->value.toByteArray(), hex("04 01 01"));
    QVERIFY(!found->critical);
    QVERIFY(!certificate->findExtension(QStringLiteral("1.2.3")));
    // The default spec writes no basic constraints, so an extension that is not there is reported
    // as an empty optional.
    QVERIFY(!certificate->findExtension(QStringLiteral("2.5.29.19")));
    // Queries that are no OID, or whose encoding would read as another, find nothing.
    for (const char* odd : {"1.2.3.04", "1.2.3.+4", "1", "", "1.2.3.4.", "3.2.3.4"})
        QVERIFY2(!certificate->findExtension(QString::fromLatin1(odd)), odd);

    // An arc past 64 bits, as UUID-based identifiers use, is found by its text.
    const QString uuidOid = QStringLiteral("2.25.329800735698586629295641978511506172918");
    testsupport::CertSpec wide;
    wide.extraExtensions = {{uuidOid, true, hex("05 00")}};
    const CertificatePtr withUuid =
        Certificate::fromDer(testsupport::selfSigned(wide, TestKey::cached(KeyKind::EcP256)).der());
    QVERIFY(withUuid);
    const std::optional<RawExtension> uuid = withUuid->findExtension(uuidOid);
    QVERIFY(uuid);
    // The last arc has 39 decimal digits, while an unsigned 64-bit number has at most 20. The text
    // must come back digit for digit, so the arc cannot pass through a machine integer.
    QCOMPARE(uuid->oid, uuidOid);
    QVERIFY(uuid->critical);
}

void TestPlatformCertificate::publicKeyBits_data() {
    QTest::addColumn<KeyKind>("kind");
    QTest::addColumn<int>("bits");
    QTest::newRow("RSA 1024") << KeyKind::Rsa1024 << 1024;
    QTest::newRow("RSA 2048") << KeyKind::Rsa2048 << 2048;
    QTest::newRow("EC P-256") << KeyKind::EcP256 << 256;
    QTest::newRow("EC P-384") << KeyKind::EcP384 << 384;
    // The size is that of the curve, not of the octets that hold a coordinate: 521 bits need 66
    // octets, which would count as 528.
    QTest::newRow("EC P-521") << KeyKind::EcP521 << 521;
    QTest::newRow("RSA 3072") << KeyKind::Rsa3072 << 3072;
    QTest::newRow("secp256k1") << KeyKind::EcSecp256k1 << 256;
    // An Ed25519 public key is 32 octets, reported as 256 bits.
    QTest::newRow("Ed25519") << KeyKind::Ed25519 << 256;
    // Sized by the library: the parameters are in the key's algorithm identifier.
    QTest::newRow("DSA 2048") << KeyKind::Dsa2048 << 2048;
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
    // Two chains with different key types allow pairs of matching keys, wrong keys of the same
    // type, and keys of another type.
    const auto chain = testsupport::makeChain(QStringLiteral("Certificate"), KeyKind::EcP256);
    const auto rsa = testsupport::makeChain(QStringLiteral("Rsa signatures"), KeyKind::Rsa2048);

    QTest::newRow("leaf by its issuer") << chain.leaf.der() << chain.intermediate.der() << true;
    QTest::newRow("intermediate by the root")
        << chain.intermediate.der() << chain.root.der() << true;
    QTest::newRow("root by itself") << chain.root.der() << chain.root.der() << true;
    QTest::newRow("RSA leaf by its issuer") << rsa.leaf.der() << rsa.intermediate.der() << true;
    // Both keys are P-256 here, so the check must fail in the arithmetic and not on a difference
    // of type.
    QTest::newRow("leaf by the root (wrong key)") << chain.leaf.der() << chain.root.der() << false;
    QTest::newRow("issuer by its child") << chain.intermediate.der() << chain.leaf.der() << false;
    QTest::newRow("leaf by itself") << chain.leaf.der() << chain.leaf.der() << false;
    // An RSA key cannot check an ECDSA signature. The answer is a plain false, as for any other
    // wrong key.
    QTest::newRow("EC leaf by an RSA issuer")
        << chain.leaf.der() << rsa.intermediate.der() << false;
    // The true issuer is given in both damaged rows, so the changed bit is what turns the answer
    // to false.
    QTest::newRow("damaged RSA signature")
        << withDamagedSignature(rsa.leaf.der()) << rsa.intermediate.der() << false;
    QTest::newRow("damaged EC signature")
        << withDamagedSignature(chain.leaf.der()) << chain.intermediate.der() << false;

    // Each digest and key type the direct check maps, on a self-signed certificate.
    const struct {
        // Label of the form, used to name the two rows made from it.
        const char* row;
        KeyKind kind;
        // Handed to the generator as the digest to sign with. Ed25519 works without a separately
        // chosen digest, so the value in its entry just fills the column.
        const char* digest;
    } selfSignedForms[] = {
        {"RSA SHA-1", KeyKind::Rsa2048, "SHA-1"},     {"RSA SHA-384", KeyKind::Rsa2048, "SHA-384"},
        {"RSA SHA-512", KeyKind::Rsa2048, "SHA-512"}, {"RSA MD5", KeyKind::Rsa1024, "MD5"},
        {"EC SHA-384", KeyKind::EcP384, "SHA-384"},   {"EC SHA-512", KeyKind::EcP521, "SHA-512"},
        {"EC SHA-1", KeyKind::EcP256, "SHA-1"},       {"Ed25519", KeyKind::Ed25519, "SHA-256"},
        {"DSA SHA-256", KeyKind::Dsa2048, "SHA-256"},
    };
    for (const auto& form : selfSignedForms) {
        testsupport::CertSpec spec;
        spec.digest = QString::fromLatin1(form.digest);
        const QByteArray der = testsupport::selfSigned(spec, TestKey::cached(form.kind)).der();
        // The nine forms give two rows each. The damaged one is checked against the undamaged
        // certificate, which carries the same key, so the rows of a pair differ in the signature
        // alone.
        QTest::addRow("%s by itself", form.row) << der << der << true;
        QTest::addRow("%s, damaged", form.row) << withDamagedSignature(der) << der << false;
    }

    // A leaf whose subject the library's parser refuses is checked like any other.
    const QByteArray oddLeaf = withSubject(chain.leaf, nameWith(tlv(0x1A, "Visible Leaf")),
                                           chain.intermediate.key(), false);
    // The signature covers bytes and does not care what the name means, so an odd common name must
    // not change either answer: true under the issuer's key, false under the root's.
    QTest::newRow("refused by the library, by its issuer")
        << oddLeaf << chain.intermediate.der() << true;
    QTest::newRow("refused by the library, by the root") << oddLeaf << chain.root.der() << false;
    // The common name is an INTEGER holding 5. Subject and issuer are both replaced, so the root
    // stays self-issued.
    const QByteArray oddRoot =
        withSubject(chain.root, nameWith(tlv(0x02, "\x05")), chain.root.key(), true);
    QTest::newRow("refused root by itself") << oddRoot << oddRoot << true;

    // An issuer key written as a compressed point, and one whose point is off its curve.
    const TestKey p256 = TestKey::cached(KeyKind::EcP256, 3);
    // The base for the next rows: a self-signed certificate with its key in the usual form and a
    // signature that holds.
    const QByteArray plainSelf = testsupport::selfSigned({}, p256).der();
    // The compressed form keeps x and one bit for the sign of y, so it names the same point. The
    // same private key signs, and the signature holds once the point is expanded.
    const QByteArray compressed = testsupport::withTbsField(
        plainSelf, testsupport::kTbsPublicKeyInfo, p256.publicKeyInfoCompressedDer(), p256);
    QTest::newRow("compressed point by itself") << compressed << compressed << true;
    // The encoded key ends with the low octet of y. Flipping its last bit changes y by one while x
    // stays, and the pair no longer satisfies the curve equation.
    QByteArray offCurve = p256.publicKeyInfoDer();
    offCurve[offCurve.size() - 1] = char(offCurve.at(offCurve.size() - 1) ^ 0x01);
    // The subject is the untouched certificate, so the false comes from the issuer's key. The
    // issuer must still parse, because signatureChecks requires both certificates: a point is not
    // tested against its curve while reading.
    QTest::newRow("issuer key off its curve")
        << plainSelf
        << testsupport::withTbsField(plainSelf, testsupport::kTbsPublicKeyInfo, offCurve, p256)
        << false;

    // The signed part names one algorithm, the outer field another: no valid signature.
    QList<QByteArray> fields = testsupport::tbsFields(rsa.leaf.der());
    fields[testsupport::kTbsSignature] = testsupport::derw::sequence(
        {testsupport::derw::oid(QStringLiteral("1.2.840.113549.1.1.12")),
         testsupport::derw::null()});
    // Signed by the true issuer's key after the algorithm was changed, so the signature does cover
    // the altered fields. It is the disagreement between the two algorithm names that must give
    // false.
    QByteArray mismatched = testsupport::signedCertificate(fields, rsa.intermediate.key());
    QTest::newRow("signed part names another algorithm")
        << mismatched << rsa.intermediate.der() << false;
}

void TestPlatformCertificate::signatureChecks() {
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, issuer);
    QFETCH(bool, expected);
    const CertificatePtr s = Certificate::fromDer(subject);
    const CertificatePtr i = Certificate::fromDer(issuer);
    // Both inputs have to parse in each row. What is wrong with a pair must show in verifySignedBy
    // and not as a refusal by fromDer.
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
    // The threads count wrong answers instead of using QVERIFY or QCOMPARE, which are meant for
    // the test function itself: on failure they return from the function they stand in, here the
    // lambda.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Everything is captured by reference, so the certificates and the counter must outlive
        // the threads; the joins below see to that.
        threads.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                // One check that must hold, one that must not, and a key size, all on the same
                // objects: 8 threads times 20 rounds make 160 passes over them.
                if (!verifySignedBy(*leaf, *issuer) || verifySignedBy(*leaf, *root) ||
                    leaf->publicKeyBits() != 256)
                    ++wrong;
            }
        });
    }
    // Joining comes before the counter is read, so the work of the threads is complete, and before
    // the function's locals go away.
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TestPlatformCertificate::chainEvaluationsFromManyThreads() {
    // The library's certificate objects are made on first use by whichever thread asks first;
    // every thread must see the one object, and the same verdict.
    const CertificatePtr leaf = Certificate::fromDer(chain_.leaf.der());
    const CertificatePtr issuer = Certificate::fromDer(chain_.intermediate.der());
    const CertificatePtr root = Certificate::fromDer(chain_.root.der());
    QVERIFY(leaf && issuer && root);
    CertStore store;
    // The store gets the same objects that the threads evaluate, so the leaf, the intermediate and
    // the root are all shared between them.
    for (const CertificatePtr& certificate : {leaf, issuer, root})
        store.append(certificate);
    // The verdict of separate objects over the same bytes, so the shared ones stay untouched
    // until the threads start.
    CertStore separate;
    for (const QByteArray& der : {chain_.leaf.der(), chain_.intermediate.der(), chain_.root.der()})
        separate.append(Certificate::fromDer(der));
    // at(0) is the leaf because it was appended first; the order of the list above matters.
    const cert::TrustStatus expected =
        cert::trustVerdict(evaluateChain(*separate.at(0).certificate, separate));
    // The chain is complete but ends in a root made for this test, which the system has no reason
    // to trust. Pinning the verdict keeps the comparison from passing on some failure common to
    // both sides.
    QCOMPARE(expected, cert::TrustStatus::UntrustedRoot);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // One evaluation for each thread is enough: what is tested is the first use of the shared
        // objects, and that happens once.
        threads.emplace_back([&] {
            if (cert::trustVerdict(evaluateChain(*leaf, store)) != expected)
                ++wrong;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TestPlatformCertificate::takesWellFormedCertificatesTheLibraryRefuses_data() {
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QByteArray>("subject");
    // What the chain engine makes of the self-signed certificate.
    QTest::addColumn<cert::TrustStatus>("verdict");

    // Builds a self-signed CA certificate, puts the odd name in as both subject and issuer and
    // signs again. The expected verdict is Unverified for the rows made here.
    const auto add = [](const char* row, const QByteArray& commonNameValue) {
        const TestKey key = TestKey::cached(KeyKind::EcP256);
        const QByteArray name = nameWith(commonNameValue);
        const auto cert = testsupport::selfSigned(testsupport::caSpec(QStringLiteral("Odd")), key);
        QTest::newRow(row) << withSubject(cert, name, key, true) << name
                           << cert::TrustStatus::Unverified;
    };
    add("VisibleString", tlv(0x1A, "Visible"));
    add("GeneralString", tlv(0x1B, "General"));
    // 00 41 is "A"; D8 3D DE 00 is a surrogate pair for one character beyond 16 bits, U+1F600.
    add("BMPString with a surrogate pair", tlv(0x1E, hex("00 41 D8 3D DE 00")));
    // FF and FE occur nowhere in valid UTF-8. The bytes in the name are kept as they are, without
    // replacement characters.
    add("UTF8String with invalid bytes", tlv(0x0C, hex("61 FF FE 62")));
    add("INTEGER value", tlv(0x02, hex("05")));
    add("OCTET STRING value", tlv(0x04, "raw"));

    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const auto cert = testsupport::selfSigned(testsupport::caSpec(QStringLiteral("Long")), key);
    // Lengths are rewritten in the signed fields, for instance 05 as 81 05, which BER allows and
    // DER does not. The fields are signed afterwards, so the signature covers the rewritten bytes.
    QList<QByteArray> fields = testsupport::tbsFields(cert.der());
    for (QByteArray& field : fields)
        field = testsupport::withLongFormLengths(field);
    // The expected verdict differs from the rows above: the chain engine does take this
    // certificate and ends at its untrusted root. The expected subject is the rewritten one,
    // because the long-form lengths stay in the field.
    QTest::newRow("long-form lengths throughout the signed part")
        << testsupport::signedCertificate(fields, key) << fields.at(testsupport::kTbsSubject)
        << cert::TrustStatus::UntrustedRoot;
}

void TestPlatformCertificate::takesWellFormedCertificatesTheLibraryRefuses() {
    QFETCH(QByteArray, der);
    QFETCH(QByteArray, subject);
    QFETCH(cert::TrustStatus, verdict);
    const CertificatePtr certificate = Certificate::fromDer(der);
    // fromDer does not depend on the library's parser: names, key size, extensions and signature
    // are all available for a certificate that the library would turn down.
    QVERIFY(certificate);
    QCOMPARE(certificate->encoded(), der);
    QCOMPARE(certificate->fields().subjectName, subject);
    QCOMPARE(certificate->fields().issuerName, subject);
    QCOMPARE(certificate->publicKeyBits(), 256);
    QCOMPARE(certificate->fields().publicKeyAlgorithmOid, QStringLiteral("1.2.840.10045.2.1"));
    // The certificates were made from caSpec, which writes basic constraints.
    QVERIFY(certificate->findExtension(QStringLiteral("2.5.29.19")));
    QVERIFY(certificate->fields().notAfter.isValid());
    QVERIFY(verifySignedBy(*certificate, *certificate));

    // The chain engine cannot take what the library refuses: no chain, so no verdict beyond
    // Unverified, and no crash.
    CertStore store;
    store.append(certificate);
    QCOMPARE(cert::trustVerdict(evaluateChain(*certificate, store)), verdict);
}

// Each row breaks one rule of the encoding or of the certificate's layout. Most are signed again
// after the change, and all must be refused by fromDer itself, long before a signature is looked
// at.
void TestPlatformCertificate::strictAboutStructure_data() {
    QTest::addColumn<QByteArray>("bytes");
    using namespace testsupport::derw;
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const QByteArray der = testsupport::selfSigned({}, key).der();
    const QList<QByteArray> fields = testsupport::tbsFields(der);
    // Replaces one field of the signed part and signs again, leaving the other fields untouched.
    const auto with = [&](int field, const QByteArray& element) {
        return testsupport::withTbsField(der, field, element, key);
    };
    const auto reordered = [&](int a, int b) {
        QList<QByteArray> swapped = fields;
        swapped.swapItemsAt(a, b);
        return testsupport::signedCertificate(swapped, key);
    };
    // Wraps the given contents as one extension: the context tag A3 around the list, the list's
    // SEQUENCE, and the extension's own SEQUENCE.
    const auto extension = [&](const QByteArray& inside) {
        return with(testsupport::kTbsExtensions, tlv(0xA3, tlv(0x30, tlv(0x30, inside))));
    };

    QTest::newRow("issuer and validity swapped")
        << reordered(testsupport::kTbsIssuer, testsupport::kTbsValidity);
    QTest::newRow("serial and signature swapped")
        << reordered(testsupport::kTbsSerial, testsupport::kTbsSignature);
    // Removing the subject moves the public key into its place, so a SEQUENCE still stands there
    // and must be recognised as no name.
    QList<QByteArray> missing = fields;
    missing.removeAt(testsupport::kTbsSubject);
    QTest::newRow("no subject") << testsupport::signedCertificate(missing, key);
    QList<QByteArray> extra = fields;
    extra.append(integer(1));
    QTest::newRow("an element after the extensions") << testsupport::signedCertificate(extra, key);
    // An INTEGER needs at least one content octet; zero itself is 02 01 00.
    QTest::newRow("empty serial") << with(testsupport::kTbsSerial, hex("02 00"));
    QTest::newRow("validity with one time")
        << with(testsupport::kTbsValidity, tlv(0x30, tlv(0x17, "300101000000Z")));
    // A wrong type is a broken structure and refuses the certificate. A time of the right type
    // with unreadable text is treated differently: validityAtTheEdges expects an empty date there.
    QTest::newRow("a time of another type") << with(
        testsupport::kTbsValidity, testsupport::validityOf(integer(5), tlv(0x17, "300101000000Z")));
    // The middle element should be a SET, tag 31, and is a SEQUENCE, tag 30.
    QTest::newRow("RDN that is no SET") << with(
        testsupport::kTbsSubject, tlv(0x30, tlv(0x30, tlv(0x30, oid(kCn) + tlv(0x0C, "x")))));
    QTest::newRow("attribute with two values")
        << with(testsupport::kTbsSubject,
                tlv(0x30, tlv(0x31, tlv(0x30, oid(kCn) + tlv(0x0C, "x") + tlv(0x0C, "y")))));
    // In an OID a set top bit means that the arc goes on in the next octet. 84 has it set and is
    // the last octet, so the arc has no end.
    QTest::newRow("attribute type unterminated")
        << with(testsupport::kTbsSubject,
                tlv(0x30, tlv(0x31, tlv(0x30, hex("06 02 55 84") + tlv(0x0C, "x")))));
    // The SEQUENCE holds three octets, 02 05 01: an INTEGER that claims five octets with one left.
    // Elements inside a name value are therefore checked too, even though the value is kept as raw
    // bytes.
    QTest::newRow("attribute value with a broken inner element")
        << with(testsupport::kTbsSubject,
                tlv(0x30, tlv(0x31, tlv(0x30, oid(kCn) + hex("30 03 02 05 01")))));
    QTest::newRow("public key that is no BIT STRING")
        << with(testsupport::kTbsPublicKeyInfo,
                tlv(0x30, sequence({oid(QStringLiteral("1.2.840.10045.2.1"))}) + octets("k")));
    QTest::newRow("extension value that is no OCTET STRING")
        << extension(oid(QStringLiteral("2.5.29.19")) + tlv(0x30, {}));
    // A BOOLEAN has exactly one content octet, so this is refused and not read as true.
    QTest::newRow("critical flag of two octets")
        << extension(oid(QStringLiteral("2.5.29.19")) + hex("01 02 FF FF") + octets(hex("30 00")));
    // One level is left out: the list directly holds an OID and an OCTET STRING where it should
    // hold extension SEQUENCEs.
    QTest::newRow("extensions not wrapped in their SEQUENCE")
        << with(testsupport::kTbsExtensions,
                tlv(0xA3, tlv(0x30, oid(QStringLiteral("2.5.29.19")) + octets(hex("30 00")))));
    QTest::newRow("signature algorithm with two parameters")
        << with(testsupport::kTbsSignature,
                sequence({oid(QStringLiteral("1.2.840.10045.4.3.2")), null(), null()}));
    // In 2A 80 01 the second arc starts with 80, which contributes just zero bits. It would read
    // as 1.2.1, the same as 2A 01; refusing it keeps one encoding for one OID.
    QTest::newRow("signature algorithm OID with a padded arc")
        << with(testsupport::kTbsSignature, sequence({hex("06 03 2A 80 01")}));
    // The outer signature's unused-bits octet says 8: no BIT STRING has that.
    QByteArray badBits = der;
    // Counts back from the end: in a certificate of 300 octets with 70 signature octets, those
    // take 230 to 299, and 300 - 70 - 1 = 229 is the unused-bits octet before them.
    badBits[der.size() - signatureLength(der) - 1] = 0x08;
    QTest::newRow("signature with eight unused bits") << badBits;
    QByteArray outerLong = der;
    // 30 82 LL LL becomes 30 80 82 LL LL, so the old length octets also turn into the start of the
    // contents.
    outerLong.insert(1, char(0x80));  // indefinite outer length, without its end octets
    QTest::newRow("indefinite outer length") << outerLong;
}

void TestPlatformCertificate::strictAboutStructure() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!Certificate::fromDer(bytes));
}

// Bundle writers in the wild use indefinite lengths; such a certificate is still a certificate,
// read like its DER twin, and its encoding stays the bytes it came as. Its signature is checked
// over the signed part as the file holds it: a signature over the DER twin's signed part does
// not hold for BER bytes.
void TestPlatformCertificate::readsBerCertificatesKeepingTheirBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("twinDer");
    QTest::addColumn<bool>("selfSignatureHolds");
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const testsupport::TestCert twin =
        testsupport::selfSigned(testsupport::caSpec(QStringLiteral("BER Root")), key);
    // The signature was made over the DER form of the signed part. Rewriting the lengths inside
    // that part changes the signed bytes, so the certificate is read but its signature does not
    // hold.
    QTest::newRow("every constructed element indefinite, signed over the DER form")
        << testsupport::indefiniteLengthForm(twin.der()) << twin.der() << false;
    QByteArray outer = twin.der();
    // Outer SEQUENCE 30 82 LL LL becomes 30 80 ... 00 00.
    outer.replace(0, 4, QByteArray("\x30\x80", 2));
    // Two zero octets close an element of indefinite length. The signed part inside is unchanged,
    // so the signature still holds.
    outer.append(QByteArray(2, '\0'));
    QTest::newRow("outer SEQUENCE indefinite") << outer << twin.der() << true;
    const QList<QByteArray> fields = testsupport::tbsFields(twin.der());
    QByteArray berTbs;
    for (const QByteArray& field : fields)
        berTbs += testsupport::indefiniteLengthForm(field);
    // The signed part gets an indefinite length of its own as well, around fields that already
    // have one. The explicit size 2 makes it plain that two octets are meant.
    berTbs = QByteArray("\x30\x80", 2) + berTbs + QByteArray(2, '\0');
    // signedOver signs these very bytes, so here the signature holds although the signed part is
    // not DER. The twin shares the key and the field values, but not the signature.
    QTest::newRow("signed part indefinite, signed as it is")
        << testsupport::signedOver(berTbs, fields.at(testsupport::kTbsSignature), key) << twin.der()
        << true;
}

void TestPlatformCertificate::readsBerCertificatesKeepingTheirBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, twinDer);
    QFETCH(bool, selfSignatureHolds);
    const CertificatePtr twin = Certificate::fromDer(twinDer);
    const CertificatePtr ber = Certificate::fromDer(bytes);
    QVERIFY(twin);
    QVERIFY(ber);
    QCOMPARE(ber->encoded(), bytes);
    // The hash is that of the bytes as received and so differs from the twin's hash.
    QCOMPARE(ber->sha256(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    // The names come out equal to the DER twin's even where the file writes them with indefinite
    // lengths, so names can be compared as bytes across both forms.
    QCOMPARE(ber->fields().subjectName, twin->fields().subjectName);
    QCOMPARE(ber->fields().serialNumber, twin->fields().serialNumber);
    QCOMPARE(ber->fields().notAfter, twin->fields().notAfter);
    QCOMPARE(ber->publicKeyBits(), 256);
    QCOMPARE(verifySignedBy(*ber, *ber), selfSignatureHolds);
    // Against the twin as issuer the answer must be the same: the key is equal, and the bytes that
    // are checked come from the BER certificate.
    QCOMPARE(verifySignedBy(*ber, *twin), selfSignatureHolds);
}

// Well-formed certificates that other readers take, though odd: each is read, alone and inside
// a PKCS#7 bundle, its subject written as the name formatter writes it and its basic
// constraints value read whole.
void TestPlatformCertificate::readsWellFormedOddities_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("subject");              // empty: not looked at
    QTest::addColumn<QByteArray>("basicConstraints");  // the value read; empty: not looked at
    using namespace testsupport::derw;
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const QByteArray der = testsupport::selfSigned({}, key).der();
    const auto with = [&](int field, const QByteArray& element) {
        return testsupport::withTbsField(der, field, element, key);
    };
    // Wraps an element in the given number of SEQUENCEs, one around the other.
    const auto nested = [](int levels, QByteArray inner) {
        for (int i = 0; i < levels; ++i)
            inner = tlv(0x30, inner);
        return inner;
    };

    // The first RDN is a SET without attributes. It contributes empty text but keeps its place,
    // hence the leading ", " in the expected string.
    QTest::newRow("empty RDN")
        << with(testsupport::kTbsSubject,
                tlv(0x30, tlv(0x31, {}) + tlv(0x31, tlv(0x30, oid(kCn) + tlv(0x0C, "x")))))
        << ", CN=x" << QByteArray();
    // 1F says that the tag number follows in the next octet: 22 is tag number 34, then length 01
    // and value 41. A value that is no known string is written as "#" and the hex of the whole
    // element, header included.
    QTest::newRow("value with a high tag number")
        << with(testsupport::kTbsSubject,
                tlv(0x30, tlv(0x31, tlv(0x30, oid(kCn) + hex("1F 22 01 41")))))
        << "CN=#1F220141" << QByteArray();
    // The INTEGER takes 3 octets and each of the 20 levels adds a header of 2, so the value is 43
    // octets and is written as 86 hex digits.
    const QByteArray deepValue = nested(20, integer(5));
    QTest::newRow("name value nested 20 deep")
        << with(testsupport::kTbsSubject, tlv(0x30, tlv(0x31, tlv(0x30, oid(kCn) + deepValue))))
        << QStringLiteral("CN=#") + QString::fromLatin1(deepValue.toHex().toUpper())
        << QByteArray();
    const QByteArray ecdsa = oid(QStringLiteral("1.2.840.10045.4.3.2"));
    QTest::newRow("algorithm parameters nested 12 deep")
        << with(testsupport::kTbsSignature, sequence({ecdsa, nested(12, null())})) << QString()
        << QByteArray();
    // Deep nesting alone is no ground for refusal: a fixed limit that stops short of 100 levels
    // would break this row.
    QTest::newRow("algorithm parameters nested 100 deep")
        << with(testsupport::kTbsSignature, sequence({ecdsa, nested(100, null())})) << QString()
        << QByteArray();
    // A constructed string is read as its primitive form, whatever form its lengths take.
    const QByteArray pieces = tlv(0x0C, "a") + tlv(0x0C, "bc");
    // 2C is the UTF8String tag 0C with the constructed bit 20 set. Its pieces "a" and "bc" are
    // joined to "abc".
    const QByteArray constructedName =
        tlv(0x30, tlv(0x31, tlv(0x30, oid(kCn) + tlv(0x2C, pieces))));
    QTest::newRow("constructed UTF8String, definite lengths")
        << with(testsupport::kTbsSubject, constructedName) << "CN=abc" << QByteArray();
    // 24 is a constructed OCTET STRING. Its pieces are the single octets 30 and 00; neither is an
    // element by itself, and joined they are the empty SEQUENCE 30 00.
    const QByteArray constructedValue =
        tlv(0xA3, sequence({sequence({oid(QStringLiteral("2.5.29.19")),
                                      tlv(0x24, octets(hex("30")) + octets(hex("00")))})}));
    // Read as its primitive form: basic constraints of an empty SEQUENCE, CA:FALSE.
    QTest::newRow("constructed extension value, definite lengths")
        << with(testsupport::kTbsExtensions, constructedValue) << QString() << hex("30 00");
    // The same certificate with indefinite lengths must give the same value, so joining the pieces
    // cannot rely on a definite length of the string around them.
    QTest::newRow("constructed extension value, indefinite lengths")
        << testsupport::indefiniteLengthForm(with(testsupport::kTbsExtensions, constructedValue))
        << QString() << hex("30 00");
    QTest::newRow("constructed UTF8String, indefinite lengths")
        << testsupport::indefiniteLengthForm(with(testsupport::kTbsSubject, constructedName))
        << "CN=abc" << QByteArray();
}

void TestPlatformCertificate::readsWellFormedOddities() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, subject);
    QFETCH(QByteArray, basicConstraints);
    const CertificatePtr certificate = Certificate::fromDer(bytes);
    QVERIFY(certificate);
    // An empty column means that the row makes no statement about that part, so it is passed over
    // and not compared with an empty value.
    if (!subject.isEmpty())
        QCOMPARE(x500NameToString(certificate->fields().subjectName), subject);
    if (!basicConstraints.isEmpty()) {
        const std::optional<RawExtension> basic =
            certificate->findExtension(QStringLiteral("2.5.29.19"));
        QVERIFY(basic);
        QCOMPARE(basic->value.toByteArray(), basicConstraints);
    }
    // The same bytes inside a PKCS#7 bundle go through another entry point, which must neither
    // drop the certificate nor encode it anew.
    const StoreHandle store = openPkcs7(testsupport::rawPkcs7Of({bytes}));
    QVERIFY(store);
    QCOMPARE(store->count(), 1);
    QCOMPARE(store->at(0).certificate->encoded(), bytes);
}

void TestPlatformCertificate::validityAtTheEdges_data() {
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QDateTime>("expected");  // invalid: the date is shown as invalid
    // 18 is the tag of GeneralizedTime with a four-digit year, 17 that of UTCTime with two digits.
    // The text goes in unchecked, so bad dates can be written.
    const auto generalized = [](const char* text) { return tlv(0x18, text); };
    const auto utcTime = [](const char* text) { return tlv(0x17, text); };

    // The first instant of 1601 is reported as no date, while one millisecond later is a date like
    // any other. The two rows fix that border exactly.
    QTest::newRow("zero instant") << generalized("16010101000000Z") << QDateTime();
    QTest::newRow("a millisecond after the zero instant")
        << generalized("16010101000000.001Z") << utc(1601, 1, 1, 0, 0, 0, 1);
    QTest::newRow("before 1601") << generalized("16001231235959Z") << QDateTime();
    QTest::newRow("year one") << generalized("00010101000000Z") << QDateTime();
    QTest::newRow("milliseconds kept")
        << generalized("20300101000000.999Z") << utc(2030, 1, 1, 0, 0, 0, 999);
    // The digits are a decimal fraction of a second: .5 is 500 milliseconds, not 5.
    QTest::newRow("one fraction digit")
        << generalized("20300101000000.5Z") << utc(2030, 1, 1, 0, 0, 0, 500);
    // Cut off and not rounded: rounding .9999999 would carry into the next second.
    QTest::newRow("finer than milliseconds cut off")
        << generalized("20300101000000.9999999Z") << utc(2030, 1, 1, 0, 0, 0, 999);
    QTest::newRow("generalized without seconds")
        << generalized("203001011230Z") << utc(2030, 1, 1, 12, 30, 0);
    QTest::newRow("year 9999") << generalized("99991231235959Z") << utc(9999, 12, 31, 23, 59, 59);
    // An offset of -1200 means that UTC is twelve hours ahead of the written time, which leads to
    // 11:59:59 on the first day of year 10000, beyond the range that is reported.
    QTest::newRow("past year 9999 after the offset")
        << generalized("99991231235959-1200") << QDateTime();
    // Here the twelve hours are taken off, so the instant stays inside year 9999.
    QTest::newRow("year 9999 before the offset")
        << generalized("99991231235959+1200") << utc(9999, 12, 31, 11, 59, 59);
    // Two-digit years from 00 to 49 belong to 2000 and those from 50 to 99 to 1900. This row and
    // the next stand on either side of that border.
    QTest::newRow("UTCTime 49 is 2049")
        << utcTime("491231235959Z") << utc(2049, 12, 31, 23, 59, 59);
    QTest::newRow("UTCTime 50 is 1950") << utcTime("500101000000Z") << utc(1950, 1, 1, 0, 0, 0);
    QTest::newRow("UTCTime without seconds") << utcTime("3001010000Z") << utc(2030, 1, 1, 0, 0, 0);
    // Midnight at +0130 is an hour and a half earlier in UTC: 22:30 on the day before, which here
    // is also the year before.
    QTest::newRow("positive offset")
        << utcTime("300101000000+0130") << utc(2029, 12, 31, 22, 30, 0);
    QTest::newRow("negative offset") << utcTime("300101000000-0200") << utc(2030, 1, 1, 2, 0, 0);
    QTest::newRow("leap day") << utcTime("280229120000Z") << utc(2028, 2, 29, 12, 0, 0);
    // 2029 is no leap year. The day is not rolled over to 1 March; the whole date counts as
    // unreadable.
    QTest::newRow("no leap day") << utcTime("290229120000Z") << QDateTime();
    QTest::newRow("month 13") << utcTime("301301000000Z") << QDateTime();
    QTest::newRow("hour 24") << utcTime("300101240000Z") << QDateTime();
    // A time without a zone is not taken to be UTC.
    QTest::newRow("no zone") << utcTime("300101000000") << QDateTime();
    QTest::newRow("fraction in a UTCTime") << utcTime("300101000000.5Z") << QDateTime();
    QTest::newRow("fraction without digits") << generalized("20300101000000.Z") << QDateTime();
    QTest::newRow("trailing text") << utcTime("300101000000Zx") << QDateTime();
    // The element is well formed with length 0. It is the date that cannot be read, so the
    // certificate still is.
    QTest::newRow("empty") << utcTime("") << QDateTime();
}

void TestPlatformCertificate::validityAtTheEdges() {
    QFETCH(QByteArray, time);
    QFETCH(QDateTime, expected);
    // The other end of the validity gets a fixed good date, so a row tests one time element at a
    // time.
    const QByteArray later = tlv(0x18, "20500101000000Z");
    const CertificatePtr asNotBefore = Certificate::fromDer(withValidity(time, later));
    // For most rows this puts notAfter before notBefore. Reading does not compare the two, so such
    // a certificate is still taken.
    const CertificatePtr asNotAfter = Certificate::fromDer(withValidity(later, time));
    // An unreadable date is a field left empty, not a refused certificate.
    QVERIFY(asNotBefore && asNotAfter);
    for (const QDateTime& got : {asNotBefore->fields().notBefore, asNotAfter->fields().notAfter}) {
        // Validity is compared first, because an invalid date carries no instant or time spec
        // worth comparing.
        QCOMPARE(got.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(got, expected);
            QCOMPARE(got.timeSpec(), Qt::UTC);
        }
    }
    // The good end is still read when the other one is unreadable: one bad date does not spoil its
    // neighbour.
    QCOMPARE(asNotBefore->fields().notAfter, utc(2050, 1, 1, 0, 0, 0));
}

void TestPlatformCertificate::sha256IsOfTheOwnBytes() {
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    const auto cert = testsupport::selfSigned({}, key);
    QList<QByteArray> fields = testsupport::tbsFields(cert.der());
    // The subject gets long-form lengths, which a fresh DER encoding would shorten. A hash taken
    // over re-encoded bytes would therefore differ from the one expected below.
    fields[testsupport::kTbsSubject] = testsupport::withLongFormLengths(fields.at(5));
    const QByteArray der = testsupport::signedCertificate(fields, key);
    const CertificatePtr certificate = Certificate::fromDer(der);
    QVERIFY(certificate);
    QCOMPARE(certificate->sha256(), QCryptographicHash::hash(der, QCryptographicHash::Sha256));
    // Asking twice must give the same value, whether or not the first answer is kept.
    QCOMPARE(certificate->sha256(), certificate->sha256());
}

// Runs the tests with a QCoreApplication, so no display is needed. The include that follows brings
// in the generated meta-object code, which is needed here because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestPlatformCertificate)
#include "test_platform_certificate.moc"
