/*
 * Checks the project's certificate decoder against a reference decoder, field by field, on the
 * system's CA bundle and on certificates minted for single features. disagreements() decodes the
 * bytes with both and returns a line of text for each field that differs; the tests expect an
 * empty list. A certificate the reference cannot parse is compared through a twin it can. Since an
 * unreadable reference also gives an empty list, the tests first make sure that the reference
 * decodes.
 */
#include "cert/x509_decoder.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/odd_certificates.h"
#include "tests/support/reference_decoder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using namespace cert;
using testsupport::CertSpec;
using testsupport::KeyKind;
using testsupport::ReferenceFields;
using testsupport::TestCert;
using testsupport::TestKey;

namespace {

const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// Takes octets written with spaces between them, so that "05 00" becomes the two bytes 05 and 00.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

using testsupport::derw::tlv;

// The text overloads only word the failure messages. Strings are quoted so that an empty value or
// a space at the end shows. Pass a QString, not a plain character pointer, which would convert to
// bool and print as true.
QString text(const QString& value) {
    return QLatin1Char('"') + value + QLatin1Char('"');
}
QString text(int value) {
    return QString::number(value);
}
QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
QString text(const QDateTime& value) {
    return value.toString(Qt::ISODateWithMs);
}
QString text(const QStringList& value) {
    return QLatin1Char('[') + value.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Both values must have the same type for T to be deduced, which is why some callers convert with
// toStringList() first. The values themselves are compared, not their texts, so the order in a
// list counts.
template <typename T>
void check(QStringList* out, const char* field, const T& ours, const T& reference) {
    if (ours != reference)
        *out << QStringLiteral("%1: ours %2, reference %3")
                    .arg(QLatin1String(field), text(ours), text(reference));
}

// Joins the pairs in order, so a missing, repeated or moved name changes the text. Two DNS names a
// and b read "DNS=a; DNS=b".
QString pairsText(const QList<std::pair<QString, QString>>& pairs) {
    QStringList parts;
    for (const auto& [kind, value] : pairs)
        parts << kind + QLatin1Char('=') + value;
    return parts.join(QLatin1String("; "));
}

QString extensionsText(const CertInfo& info) {
    QStringList parts;
    for (const CertExtension& ext : info.extensions)
        parts << ext.oid + (ext.critical ? QLatin1String("!") : QLatin1String(""));
    return parts.join(QLatin1Char(' '));
}

QString extensionsText(const ReferenceFields& ref) {
    QStringList parts;
    for (const testsupport::ReferenceExtension& ext : ref.extensions)
        parts << ext.oid + (ext.critical ? QLatin1String("!") : QLatin1String(""));
    return parts.join(QLatin1Char(' '));
}

// Every field both decoders read, compared in display form; empty when they agree. The
// reference reads `reference` (the certificate itself, or for one the library refuses, its
// twin: the same certificate with the odd part in a form the library takes); the fingerprints
// are always of `der`'s own bytes.
QStringList disagreements(const QByteArray& der, const QByteArray& reference) {
    const std::optional<ReferenceFields> ref = testsupport::referenceDecode(reference);
    if (!ref)
        return {};  // only certificates the library can parse are compared
    const platform::CertificatePtr certificate = platform::Certificate::fromDer(der);
    // Without a decoded certificate there are no fields to compare, so a refusal is reported as a
    // single disagreement instead of passing as agreement.
    if (!certificate)
        return {QStringLiteral("%1: our platform refused it").arg(ref->subject)};
    CertInfo ours;
    if (!decodeCertificate(*certificate, &ours))
        return {QStringLiteral("%1: decoding failed").arg(ref->subject)};

    // Builds the display form, uppercase hex with a colon between octets, independently of both
    // decoders.
    const auto fingerprint = [&](QCryptographicHash::Algorithm algorithm) {
        return QString::fromLatin1(QCryptographicHash::hash(der, algorithm).toHex(':')).toUpper();
    };
    QStringList out;
    check(&out, "subject", ours.subject, ref->x500Subject);
    check(&out, "issuer", ours.issuer, ref->x500Issuer);
    check(&out, "serial", ours.serial, ref->serial);
    check(&out, "sha1", ours.sha1, fingerprint(QCryptographicHash::Sha1));
    check(&out, "sha256", ours.sha256, fingerprint(QCryptographicHash::Sha256));
    // A twin has other bytes and therefore other fingerprints, so the library's own are comparable
    // only when both decoders read the same certificate.
    if (der == reference) {
        check(&out, "sha1 (library)", ours.sha1, ref->sha1);
        check(&out, "sha256 (library)", ours.sha256, ref->sha256);
    }
    check(&out, "notBefore", ours.notBefore, ref->notBefore);
    check(&out, "notAfter", ours.notAfter, ref->notAfter);
    check(&out, "signature", ours.signatureAlgorithm, ref->signatureDigest);
    check(&out, "key algorithm", ours.publicKeyAlgorithm, ref->keyAlgorithm);
    check(&out, "key bits", ours.keyBits, ref->keyBits);
    check(&out, "curve", ours.curveName, ref->curve);
    check(&out, "subject key id", ours.subjectKeyId, ref->subjectKeyId);
    check(&out, "authority key id", ours.authorityKeyId, ref->authorityKeyId);
    check(&out, "alt names", pairsText(ours.subjectAltNames), pairsText(ref->subjectAltNames));
    check(&out, "has key usage", ours.hasKeyUsage, ref->hasKeyUsage);
    check(&out, "key usage", ours.keyUsage, ref->keyUsage);
    check(&out, "has extended key usage", ours.hasExtKeyUsage, ref->hasExtKeyUsage);
    check(&out, "extended key usage", ours.extKeyUsage.toStringList(), ref->extKeyUsage);
    check(&out, "basic constraints", ours.basicConstraints, ref->basicConstraints);
    // The reference has no flag for this here; it is derived from the constraint text.
    check(&out, "is CA", ours.isCa, ref->basicConstraints.contains(QLatin1String("CA:TRUE")));
    check(&out, "AIA", ours.aiaUrls.toStringList(), ref->aiaUrls);
    check(&out, "extensions", extensionsText(ours), extensionsText(*ref));
    // A line ends up as the certificate's subject, the field and the two values, joined by ": ".
    // certificatesTheLibraryRefuses finds the subject's line by the text ": subject: ", so this
    // format and the field name must stay in step with its filter.
    for (QString& line : out)
        line = ref->subject + QLatin1String(": ") + line;
    return out;
}

// With the certificate as its own reference, the library's fingerprints are compared too.
QStringList disagreements(const QByteArray& der) {
    return disagreements(der, der);
}

TestCert self(const CertSpec& profile, KeyKind kind = KeyKind::EcP256) {
    return testsupport::selfSigned(profile, TestKey::cached(kind));
}

}  // namespace

class TestDecoderAgreement : public QObject {
    Q_OBJECT

private slots:
    void systemBundle();
    void mintedCertificates_data();
    void mintedCertificates();
    void certificatesTheLibraryRefuses_data();
    void certificatesTheLibraryRefuses();
};

void TestDecoderAgreement::systemBundle() {
    QFile file(QString::fromLatin1(kSystemBundle));
    if (!file.open(QIODevice::ReadOnly))
        QSKIP(
            "no system CA bundle at /etc/ssl/certs/ca-certificates.crt (install ca-certificates)");
    const QList<QByteArray> certificates = testsupport::referencePemCertificates(file.readAll());
    QVERIFY2(!certificates.isEmpty(), "the system CA bundle holds no certificate");
    QStringList failures;
    int compared = 0;
    for (const QByteArray& der : certificates) {
        // Skipped here and not counted, because disagreements() would return an empty list for it.
        if (!testsupport::referenceDecode(der))
            continue;
        ++compared;
        failures << disagreements(der);
    }
    // Keeps the test from passing when the reference could read none of the bundle.
    QVERIFY(compared > 0);
    // Shows the first 20 lines at most, since one faulty rule can fail on many certificates.
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(QLatin1Char('\n'))));
}

void TestDecoderAgreement::mintedCertificates_data() {
    QTest::addColumn<QByteArray>("der");

    const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Agreement"));
    QTest::newRow("root") << chain.root.der();
    QTest::newRow("intermediate with pathlen 0") << chain.intermediate.der();
    QTest::newRow("leaf") << chain.leaf.der();

    CertSpec everything = testsupport::leafSpec(QStringLiteral("all.example"));
    everything.keyUsage = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                           "dataEncipherment", "keyAgreement",   "keyCertSign",
                           "cRLSign",          "encipherOnly",   "decipherOnly"};
    everything.extKeyUsage = {"serverAuth",         "clientAuth",   "codeSigning",
                              "emailProtection",    "timeStamping", "OCSPSigning",
                              "anyExtendedKeyUsage"};
    // The second IP address has two runs of two zero groups, 2001:db8:0:0:1:0:0:1 in full, so both
    // decoders must choose the same run to shorten.
    everything.subjectAltNames = {{"DNS", "all.example"},       {"DNS", "*.xn--bcher-kva.example"},
                                  {"IP", "198.51.100.1"},       {"IP", "2001:db8::1:0:0:1"},
                                  {"Email", "ops@all.example"}, {"URI", "https://all.example/x"}};
    everything.ocspUrls = {"http://ocsp.all.example"};
    everything.caIssuerUrls = {"http://ca.all.example/a.cer", "http://ca.all.example/b.cer"};
    QTest::newRow("every extension")
        << testsupport::issueCertificate(everything, TestKey::cached(KeyKind::Rsa2048),
                                         chain.intermediate, chain.intermediate.key())
               .der();

    CertSpec otherName;
    otherName.extraExtensions = {
        {"2.5.29.17", false,
         tlv(0x30, tlv(0xA0, hex("06 03 2A 03 04") + tlv(0xA0, tlv(0x0C, "x"))) +
                       tlv(0x82, "other.example"))}};
    QTest::newRow("other name") << self(otherName).der();

    CertSpec unknownCritical;
    unknownCritical.extraExtensions = {{"1.3.6.1.4.1.99999.7", true, hex("05 00")}};
    QTest::newRow("critical unknown extension") << self(unknownCritical).der();

    CertSpec unknownUsage;
    unknownUsage.extKeyUsage = {"serverAuth", "1.2.3.4"};
    QTest::newRow("unknown extended key usage") << self(unknownUsage).der();

    // The factory's own authority key identifier is turned off so that the hand-built one is the
    // only one. It has no key identifier, just the issuer name CN=Issuer under tag A1 and serial 5
    // under tag 82.
    CertSpec issuerAndSerial;
    issuerAndSerial.authorityKeyId = false;
    issuerAndSerial.extraExtensions = {
        {"2.5.29.35", false,
         tlv(0x30, tlv(0xA1, tlv(0xA4, tlv(0x30, tlv(0x31, tlv(0x30, hex("06 03 55 04 03") +
                                                                         tlv(0x0C, "Issuer")))))) +
                       hex("82 01 05"))}};
    QTest::newRow("authority key id by issuer and serial") << self(issuerAndSerial).der();

    CertSpec bare;
    bare.subjectKeyId = false;
    QTest::newRow("no extensions") << self(bare).der();

    CertSpec serials;
    // A DER INTEGER whose first bit is set reads as negative unless a zero octet precedes it, so
    // this value tests how the sign is handled.
    serials.serial = hex("80 00 00 00 00 00 00 00 01");
    QTest::newRow("serial with the top bit set") << self(serials).der();
    // A zero serial must still show as a number, even if leading zeros are dropped elsewhere.
    serials.serial = hex("00");
    QTest::newRow("serial zero") << self(serials).der();

    CertSpec sha1;
    sha1.digest = QStringLiteral("SHA-1");
    QTest::newRow("rsa 1024 with sha-1") << self(sha1, KeyKind::Rsa1024).der();
    // The defaults stay the same for these rows, so only the key kind varies.
    CertSpec plain;
    QTest::newRow("p-521") << self(plain, KeyKind::EcP521).der();
    QTest::newRow("secp256k1") << self(plain, KeyKind::EcSecp256k1).der();
    QTest::newRow("ed25519") << self(plain, KeyKind::Ed25519).der();
    QTest::newRow("dsa") << self(plain, KeyKind::Dsa2048).der();

    // TeletexString values, which the library takes: UTF-8 when they are valid UTF-8.
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    // Puts the same name, C=FR and the given CN, into both subject and issuer, then signs again
    // because the signed part has changed. The value is passed as a complete element, tag
    // included, so that a row can choose its string type.
    const auto teletex = [&](const QByteArray& value) {
        const QByteArray name = testsupport::nameWithValues(
            {{QStringLiteral("2.5.4.6"), tlv(0x13, "FR")}, {QStringLiteral("2.5.4.3"), value}});
        QList<QByteArray> fields = testsupport::tbsFields(self(plain).der());
        fields[testsupport::kTbsSubject] = name;
        fields[testsupport::kTbsIssuer] = name;
        return testsupport::signedCertificate(fields, key);
    };
    // Both rows spell "café". C3 A9 is valid UTF-8 for the last letter, while a lone E9 is not, as
    // its continuation bytes are missing, so the second value has to be read as Latin-1.
    QTest::newRow("TeletexString holding UTF-8") << teletex(tlv(0x14, hex("63 61 66 C3 A9")));
    QTest::newRow("TeletexString in Latin-1") << teletex(tlv(0x14, hex("63 61 66 E9")));
}

void TestDecoderAgreement::mintedCertificates() {
    QFETCH(QByteArray, der);
    // Without this, a row the reference refuses would pass with nothing compared.
    QVERIFY(testsupport::referenceDecode(der).has_value());
    const QStringList failures = disagreements(der);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

// Certificates with one part the library's strict parser refuses, each beside its twin: the
// same certificate with that part in a form the library takes and that the formatter's rules
// show the same way. A value that is no character string has no such twin; its text is given.
void TestDecoderAgreement::certificatesTheLibraryRefuses_data() {
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QByteArray>("twin");
    QTest::addColumn<bool>("libraryRefuses");
    QTest::addColumn<QString>("subject");  // empty: the twin's

    const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Refused"));
    CertSpec everything = testsupport::leafSpec(QStringLiteral("odd.example"));
    everything.subjectAltNames = {{"DNS", "odd.example"}, {"IP", "198.51.100.7"}};
    everything.ocspUrls = {"http://ocsp.odd.example"};
    const TestCert leaf =
        testsupport::issueCertificate(everything, TestKey::cached(KeyKind::Rsa2048),
                                      chain.intermediate, chain.intermediate.key());
    // The leaf's real issuer key signs the altered certificates too, so issuer and key still
    // belong together.
    const TestKey signer = chain.intermediate.key();

    using testsupport::nameWithValues;
    const QString cn = QStringLiteral("2.5.4.3");
    const QString o = QStringLiteral("2.5.4.10");
    // Swaps only the leaf's subject and signs again; the other fields stay equal between a
    // certificate and its twin.
    const auto subject = [&](const QByteArray& name) {
        return testsupport::withTbsField(leaf.der(), testsupport::kTbsSubject, name, signer);
    };
    // O=Odd stands in front in both names, so the odd value is also checked as a later part of a
    // longer name.
    const auto pair = [&](const char* row, const QByteArray& odd, const QByteArray& plain) {
        QTest::newRow(row) << subject(nameWithValues({{o, tlv(0x13, "Odd")}, {cn, odd}}))
                           << subject(nameWithValues({{o, tlv(0x13, "Odd")}, {cn, plain}})) << true
                           << QString();
    };
    pair("VisibleString", tlv(0x1A, "Visible, Inc."), tlv(0x0C, "Visible, Inc."));
    pair("GeneralString", tlv(0x1B, "General"), tlv(0x0C, "General"));
    // 00 41 is "A". The pair D83D DE00 combines to 0x10000 + 0xF400 + 0x200 = U+1F600, which is F0
    // 9F 98 80 in UTF-8.
    pair("BMPString with a surrogate pair", tlv(0x1E, hex("00 41 D8 3D DE 00")),
         tlv(0x0C, hex("41 F0 9F 98 80")));
    // The octet FF can't occur in UTF-8, and the twin has the replacement character U+FFFD, EF BF
    // BD, in its place.
    pair("UTF8String with invalid bytes", tlv(0x0C, hex("61 FF 62")),
         tlv(0x0C, hex("61 EF BF BD 62")));

    // The unaltered leaf serves as twin for the other fields; its subject differs, so the expected
    // one is given as text.
    const auto encoded = [&](const char* row, const QByteArray& odd, const char* text) {
        QTest::newRow(row) << subject(nameWithValues({{o, tlv(0x13, "Odd")}, {cn, odd}}))
                           << leaf.der() << true << QString::fromLatin1(text);
    };
    // The text after "#" is the hex of the whole element: tag 02, length 01, value 05. In the next
    // row 04 03 is followed by 72 61 77, the letters "raw".
    encoded("INTEGER value", tlv(0x02, hex("05")), "O=Odd, CN=#020105");
    encoded("OCTET STRING value", tlv(0x04, "raw"), "O=Odd, CN=#0403726177");

    // Every length of the signed part in the four-octet form.
    QList<QByteArray> fields = testsupport::tbsFields(leaf.der());
    for (QByteArray& field : fields)
        field = testsupport::withLongFormLengths(field);
    // False here leaves out the check that the library refuses the certificate; it does not claim
    // that the library accepts it.
    QTest::newRow("long-form lengths")
        << testsupport::signedCertificate(fields, signer) << leaf.der() << false << QString();
}

void TestDecoderAgreement::certificatesTheLibraryRefuses() {
    QFETCH(QByteArray, der);
    QFETCH(QByteArray, twin);
    QFETCH(bool, libraryRefuses);
    QFETCH(QString, subject);
    if (libraryRefuses)
        QVERIFY(!testsupport::referenceDecode(der).has_value());
    // The twin supplies all expected values, and an unreadable one would end the comparison with
    // an empty list.
    QVERIFY(testsupport::referenceDecode(twin).has_value());
    QStringList failures = disagreements(der, twin);
    if (!subject.isEmpty()) {
        // The twin's subject differs; only the given text counts.
        failures.removeIf(
            [](const QString& line) { return line.contains(QLatin1String(": subject: ")); });
        // disagreements() returns only its messages, so the certificate is decoded once more to
        // get at the subject itself.
        const platform::CertificatePtr certificate = platform::Certificate::fromDer(der);
        QVERIFY(certificate);
        CertInfo ours;
        QVERIFY(decodeCertificate(*certificate, &ours));
        QCOMPARE(ours.subject, subject);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestDecoderAgreement)
#include "test_decoder_agreement.moc"
