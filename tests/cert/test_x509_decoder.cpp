/*
 * Hands DER values, most of them hand-written, to the decoder of each certificate extension and
 * compares the fields it fills in a CertInfo. A second group mints whole certificates from a
 * CertSpec, decodes them through platform::Certificate and decodeCertificate, and checks names,
 * serials, dates, keys, hashes and extensions against the spec. The tests share no state beyond
 * constant OIDs and cached keys, so they can run alone or in any order. Malformed input has its
 * own expectations throughout: a damaged value must leave its fields empty or keep only what was
 * read before the damage, and the presence and well-formed flags must tell those cases apart.
 */
#include "cert/field_format.h"
#include "cert/x509_decoder.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimeZone>

using namespace cert;
using testsupport::CertSpec;
using testsupport::KeyKind;
using testsupport::NameEntry;
using testsupport::TestCert;
using testsupport::TestKey;

namespace {

// Spaces are there for reading only and are removed, so literals split over two lines join without
// a separator. fromHex skips characters that are not hex digits, so a typo gives a different value
// and not an error.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// One DER element; content shorter than 128 octets.
using testsupport::derw::tlv;

// 0x30 is the tag of a SEQUENCE, the outer element of most extension values here.
QByteArray seq(const QByteArray& content) {
    return tlv(0x30, content);
}

// Complete OID elements, with tag 06 and length 08 in front of the eight content octets, so they
// can be concatenated straight into a sequence. Each is ten octets long, which matters where a
// test writes the outer length by hand.
const QByteArray kServerAuth = hex("06 08 2B 06 01 05 05 07 03 01");
const QByteArray kOcspMethod = hex("06 08 2B 06 01 05 05 07 30 01");
const QByteArray kCaIssuersMethod = hex("06 08 2B 06 01 05 05 07 30 02");

// Runs one extension decoder on a fresh CertInfo. The decoders return nothing, so a test judges
// them by the fields alone, and whatever is filled here came from this one call.
CertInfo decodeValue(void (*decoder)(const QByteArray&, CertInfo*), const QByteArray& value) {
    CertInfo info;
    decoder(value, &info);
    return info;
}

// No extension field filled; the presence flags are set by the existence of the extension alone.
bool isEmptyDecode(const CertInfo& info) {
    // A field that a decoder starts to fill has to be added to this list, or the truncation test
    // will not notice when a cut value leaks into it.
    return info.subjectKeyId.isEmpty() && info.authorityKeyId.isEmpty() &&
           info.keyUsage.isEmpty() && !info.keyUsageBitsPresent && info.extKeyUsage.isEmpty() &&
           !info.extKeyUsageWellFormed && info.subjectAltNames.isEmpty() &&
           info.basicConstraints.isEmpty() && !info.isCa && info.aiaUrls.isEmpty();
}

// Both ways to fail end in a default CertInfo: bytes that do not parse as a certificate never
// reach the decoder, and a decode that reports failure has its partial fields thrown away. A test
// that expects empty fields must therefore also check one that a successful decode fills, such as
// der.
CertInfo decodeDer(const QByteArray& der) {
    CertInfo info;
    const platform::CertificatePtr certificate = platform::Certificate::fromDer(der);
    if (certificate && !decodeCertificate(*certificate, &info))
        info = CertInfo();
    return info;
}

// Takes a spec through the whole round trip: signed with its own cached key, encoded as DER,
// parsed and decoded again. The name, serial and extensions in the result can be compared with the
// spec directly.
CertInfo mint(const CertSpec& profile, KeyKind kind = KeyKind::EcP256) {
    return decodeDer(testsupport::selfSigned(profile, TestKey::cached(kind)).der());
}

// Returns the raw digest; the comparisons turn it into text with hexString, as the decoded fields
// hold text.
QByteArray sha(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(bytes, algorithm);
}

}  // namespace

using NamePairs = QList<std::pair<QString, QString>>;

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills a
// table, and the slot of the same name without the ending runs once for each row. QFETCH finds a
// column by its name and needs the exact type given to addColumn, so the two slots of a pair must
// change together.
class TestX509Decoder : public QObject {
    Q_OBJECT

private slots:
    void keyUsage_data();
    void keyUsage();
    void extKeyUsage_data();
    void extKeyUsage();
    void basicConstraints_data();
    void basicConstraints();
    void keyIdentifiers_data();
    void keyIdentifiers();
    void subjectAltNames_data();
    void subjectAltNames();
    void authorityInfoAccess_data();
    void authorityInfoAccess();
    void listsKeepAtMost4096Entries();
    void truncatedValuesYieldNothing_data();
    void truncatedValuesYieldNothing();
    void serialText_data();
    void serialText();
    void weakAlgorithms_data();
    void weakAlgorithms();

    // The slots from here on decode whole certificates; those above work on single values or on
    // fields set by hand.
    void decodesAChainCertificate();
    void mintedSerials_data();
    void mintedSerials();
    void keysAndSignatures_data();
    void keysAndSignatures();
    void shortNamesOfFormattedNames_data();
    void shortNamesOfFormattedNames();
    void certificateWithoutExtensions();
    void extensionListAndFirstOccurrence();
    void malformedExtensionLeavesTheOthers();
    void decodingAgainReplacesEarlierFields();
};

// A BIT STRING holds a count of unused bits and then the bits, highest first. The bitsPresent
// column separates a value that has bit octets, even all zero ones, from one that has none.
void TestX509Decoder::keyUsage_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("bitsPresent");

    // A0 is 1010 0000: bits 0 and 2 are set, which are digitalSignature and keyEncipherment.
    QTest::newRow("05 A0") << hex("03 02 05 A0")
                           << QStringList{"digitalSignature", "keyEncipherment"} << true;
    QTest::newRow("07 80 00") << hex("03 03 07 80 00") << QStringList{"digitalSignature"} << true;
    // The ninth usage does not fit the first octet; it is the top bit of the second, so 00 80 sets
    // bit 8 alone.
    QTest::newRow("07 00 80 is decipherOnly")
        << hex("03 03 07 00 80") << QStringList{"decipherOnly"} << true;
    // Seven unused bits would leave only bit 0 meaningful, yet 06 (0000 0110) still yields bits 5
    // and 6.
    QTest::newRow("unused-bits count ignored")
        << hex("03 02 07 06") << QStringList{"keyCertSign", "cRLSign"} << true;
    // FF FF sets sixteen bits, but only nine have names; the other seven add nothing to the list.
    QTest::newRow("bits past the ninth ignored")
        << hex("03 03 00 FF FF")
        << QStringList{"digitalSignature", "nonRepudiation", "keyEncipherment",
                       "dataEncipherment", "keyAgreement",   "keyCertSign",
                       "cRLSign",          "encipherOnly",   "decipherOnly"}
        << true;
    // The decoder also accepts the bit string as the child of a sequence. 04 is 0000 0100, bit 5.
    QTest::newRow("wrapped in a sequence")
        << hex("30 04 03 02 01 04") << QStringList{"keyCertSign"} << true;
    // The single content octet is the unused-bits count, so no bits follow and bitsPresent stays
    // false. In the next row a zero octet does follow: again no names, but the bits are present.
    QTest::newRow("only the unused-bits octet") << hex("03 01 00") << QStringList{} << false;
    QTest::newRow("no bits set") << hex("03 02 00 00") << QStringList{} << true;
    QTest::newRow("empty bit string") << hex("03 00") << QStringList{} << false;
    QTest::newRow("octet string") << hex("04 02 05 A0") << QStringList{} << false;
    QTest::newRow("sequence of an integer") << hex("30 03 02 01 05") << QStringList{} << false;
    // The length announces five octets and only two are there.
    QTest::newRow("truncated") << hex("03 05 05 A0") << QStringList{} << false;
    QTest::newRow("empty value") << QByteArray() << QStringList{} << false;
}

void TestX509Decoder::keyUsage() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, names);
    QFETCH(bool, bitsPresent);
    const CertInfo info = decodeValue(decodeKeyUsage, value);
    // Set for every row, the empty and truncated values included: the flag says that the extension
    // exists, not that it could be read.
    QVERIFY(info.hasKeyUsage);
    QCOMPARE(info.keyUsage, names);
    QCOMPARE(info.keyUsageBitsPresent, bitsPresent);
}

// The walk collects usages until the first child that is not a valid OID. The value is well formed
// only if it holds at least one usage and each child is one, so the list can be filled while the
// flag is false.
void TestX509Decoder::extKeyUsage_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("usages");
    QTest::addColumn<bool>("wellFormed");

    // 2A is 42, which is 1 * 40 + 2, so the octets 2A 03 04 read as 1.2.3.4. An OID without a
    // known name is listed in this dotted form.
    const QByteArray unknown = hex("06 03 2A 03 04");
    QTest::newRow("known and unknown")
        << seq(kServerAuth + unknown) << QStringList{"serverAuth", "1.2.3.4"} << true;
    // Names come out in the order of the OIDs in the value. serverAuth is covered by the row
    // above.
    QTest::newRow("every known name")
        << seq(hex("06 08 2B 06 01 05 05 07 03 02 06 08 2B 06 01 05 05 07 03 03"
                   "06 08 2B 06 01 05 05 07 03 04 06 08 2B 06 01 05 05 07 03 08"
                   "06 08 2B 06 01 05 05 07 03 09 06 04 55 1D 25 00"))
        << QStringList{"clientAuth",   "codeSigning", "emailProtection",
                       "timeStamping", "OCSPSigning", "anyExtendedKeyUsage"}
        << true;
    // The INTEGER is the last child, so the walk reaches the end and still is not well formed.
    QTest::newRow("integer last") << seq(kServerAuth + hex("02 01 05")) << QStringList{"serverAuth"}
                                  << false;
    // The walk ends at the INTEGER, so the serverAuth behind it is not listed.
    QTest::newRow("integer first") << seq(hex("02 01 05") + kServerAuth) << QStringList{} << false;
    // 81 has its continuation bit set but is the last octet, so the number it starts never ends.
    // The usage before it is kept and the intact OID after it is not reached.
    QTest::newRow("malformed oid stops the walk")
        << seq(kServerAuth + hex("06 01 81") + unknown) << QStringList{"serverAuth"} << false;
    QTest::newRow("empty oid") << seq(hex("06 00")) << QStringList{} << false;
    // An empty list names no usage and does not count as well formed, though nothing in it is
    // malformed.
    QTest::newRow("empty sequence") << seq({}) << QStringList{} << false;
    // The sequence claims 0B, eleven octets: the ten of serverAuth and just the tag of the next
    // OID. The rest of that OID lies in the buffer but outside the sequence, and must not be read
    // as part of it.
    QTest::newRow("child past the sequence") << (hex("30 0B") + kServerAuth + hex("06 03 2A 03 04"))
                                             << QStringList{"serverAuth"} << false;
    QTest::newRow("set instead of sequence") << tlv(0x31, kServerAuth) << QStringList{} << false;
}

void TestX509Decoder::extKeyUsage() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, usages);
    QFETCH(bool, wellFormed);
    const CertInfo info = decodeValue(decodeExtKeyUsage, value);
    QVERIFY(info.hasExtKeyUsage);
    QCOMPARE(info.extKeyUsage, usages);
    QCOMPARE(info.extKeyUsageWellFormed, wellFormed);
}

// The CA flag comes first in the result whatever the order of the children, and a child that
// cannot be used is ignored without spoiling the others.
void TestX509Decoder::basicConstraints_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("constraints");
    QTest::addColumn<bool>("isCa");

    // An empty sequence is a complete value whose CA flag has its default, so it yields CA:FALSE.
    // A value that is no sequence at all yields an empty list, as the last two rows show.
    QTest::newRow("no children") << seq({}) << QStringList{"CA:FALSE"} << false;
    QTest::newRow("ca, pathlen 0")
        << seq(hex("01 01 FF 02 01 00")) << QStringList{"CA:TRUE", "pathlen:0"} << true;
    QTest::newRow("any non-zero octet is true")
        << seq(hex("01 01 01")) << QStringList{"CA:TRUE"} << true;
    QTest::newRow("pathlen before the flag")
        << seq(hex("02 01 03 01 01 FF")) << QStringList{"CA:TRUE", "pathlen:3"} << true;
    QTest::newRow("explicit false") << seq(hex("01 01 00")) << QStringList{"CA:FALSE"} << false;
    QTest::newRow("pathlen without the flag")
        << seq(hex("02 01 07")) << QStringList{"CA:FALSE", "pathlen:7"} << false;
    // A BOOLEAN has exactly one content octet; with two it is ignored and the default stays.
    QTest::newRow("two-octet boolean ignored")
        << seq(hex("01 02 FF FF")) << QStringList{"CA:FALSE"} << false;
    // FF as a one-octet INTEGER is -1, which is no path length.
    QTest::newRow("negative pathlen ignored")
        << seq(hex("01 01 FF 02 01 FF")) << QStringList{"CA:TRUE"} << true;
    // The leading 00 is needless, because the top bit of 05 is clear, so the number is not in its
    // shortest form and is dropped. In the next row the 00 is required: without it 80 00 00 00
    // would be negative.
    QTest::newRow("non-minimal pathlen ignored")
        << seq(hex("01 01 FF 02 02 00 05")) << QStringList{"CA:TRUE"} << true;
    QTest::newRow("pathlen with the sign bit of 32 bits")
        << seq(hex("01 01 FF 02 05 00 80 00 00 00")) << QStringList{"CA:TRUE", "pathlen:2147483648"}
        << true;
    // 01 00 00 00 05 is 4294967296 + 5. Kept in 32 bits it would turn into a believable pathlen:5.
    QTest::newRow("pathlen above 32 bits") << seq(hex("01 01 FF 02 05 01 00 00 00 05"))
                                           << QStringList{"CA:TRUE", "pathlen:4294967301"} << true;
    QTest::newRow("not a sequence") << hex("01 01 FF") << QStringList{} << false;
    QTest::newRow("empty value") << QByteArray() << QStringList{} << false;
}

void TestX509Decoder::basicConstraints() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, constraints);
    QFETCH(bool, isCa);
    const CertInfo info = decodeValue(decodeBasicConstraints, value);
    QCOMPARE(info.basicConstraints, constraints);
    QCOMPARE(info.isCa, isCa);
}

// The authority column picks the decoder. Both kinds of identifier come out as upper-case hex
// without separators, and as an empty string when there is none to use.
void TestX509Decoder::keyIdentifiers_data() {
    QTest::addColumn<bool>("authority");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("id");

    // The two optional parts that may follow the key identifier: an issuer, tag A1, here with an
    // empty directory name, and a serial, tag 82. The identifier itself has tag 80.
    const QByteArray issuerAndSerial = tlv(0xA1, tlv(0xA4, seq({}))) + hex("82 01 05");
    QTest::newRow("subject key id") << false << hex("04 03 0A 0B FF") << "0A0BFF";
    QTest::newRow("subject key id not an octet string") << false << hex("03 03 0A 0B FF") << "";
    QTest::newRow("authority key id") << true << seq(hex("80 02 01 FE")) << "01FE";
    QTest::newRow("key id with issuer and serial")
        << true << seq(hex("80 02 01 FE") + issuerAndSerial) << "01FE";
    QTest::newRow("issuer and serial only") << true << seq(issuerAndSerial) << "";
    // Only the first child is considered as the key identifier; one that follows a serial is out
    // of order and gives nothing.
    QTest::newRow("key id not first") << true << seq(hex("82 01 05 80 02 01 FE")) << "";
    // 30 00 closes the sequence at once, so the well-formed identifier behind it does not belong
    // to the value.
    QTest::newRow("key id outside the sequence") << true << (hex("30 00 80 02 01 FE")) << "";
    QTest::newRow("authority key id not a sequence") << true << hex("80 02 01 FE") << "";
}

void TestX509Decoder::keyIdentifiers() {
    QFETCH(bool, authority);
    QFETCH(QByteArray, value);
    QFETCH(QString, id);
    // Each branch also checks the other identifier, so a decoder that writes to the wrong field
    // fails here.
    if (authority) {
        const CertInfo info = decodeValue(decodeAuthorityKeyId, value);
        QCOMPARE(info.authorityKeyId, id);
        QVERIFY(info.subjectKeyId.isEmpty());
    } else {
        const CertInfo info = decodeValue(decodeSubjectKeyId, value);
        QCOMPARE(info.subjectKeyId, id);
        QVERIFY(info.authorityKeyId.isEmpty());
    }
}

void TestX509Decoder::subjectAltNames_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<NamePairs>("names");

    // Eight children give six names. The directory name (A4) and the eight-octet IP entry, which
    // is neither an IPv4 nor an IPv6 address, leave no entry, while an other name (A0) is listed
    // as unsupported. IPv6 is written in full groups, without the :: short form.
    QTest::newRow("every kind in order")
        << seq(hex("82 01 61") + hex("A4 02 30 00") + hex("87 04 0A 00 00 01") +
               hex("87 08 0A 00 00 00 FF 00 00 00") + hex("A0 05 06 03 2A 03 04") +
               hex("87 10 FE 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01") + hex("81 01 62") +
               hex("86 01 63"))
        << NamePairs{{"DNS", "a"},
                     {"IP", "10.0.0.1"},
                     {"Other", "(unsupported)"},
                     {"IP", "fe80:0000:0000:0000:0000:0000:0000:0001"},
                     {"Email", "b"},
                     {"URI", "c"}};
    // The outer length of six is right, but the second child claims three octets where one is
    // left. The name before it is kept, unlike in the truncation test, where the outer element
    // itself is cut.
    QTest::newRow("walk stops at a child past the end")
        << (hex("30 06 82 01 61 82 03 62")) << NamePairs{{"DNS", "a"}};
    QTest::newRow("not a sequence") << hex("82 01 61") << NamePairs{};
}

void TestX509Decoder::subjectAltNames() {
    QFETCH(QByteArray, value);
    QFETCH(NamePairs, names);
    QCOMPARE(decodeValue(decodeSubjectAltNames, value).subjectAltNames, names);
}

// A hostile certificate can pack millions of entries into one extension; only the first 4096 are
// kept, and an EKU list stays well formed when every entry is.
void TestX509Decoder::listsKeepAtMost4096Entries() {
    const QByteArray dns = hex("82 01 61");
    const CertInfo names = decodeValue(decodeSubjectAltNames, seq(dns.repeated(5000)));
    QCOMPARE(names.subjectAltNames.size(), 4096);
    QCOMPARE(names.subjectAltNames.last(), NamePairs::value_type("DNS", "a"));

    // The cap limits what is stored, not what is checked: the flag still speaks for all 5000
    // entries. The broken value below shows it, as its INTEGER is child 5001, far past the last
    // usage kept.
    const CertInfo usages = decodeValue(decodeExtKeyUsage, seq(kServerAuth.repeated(5000)));
    QCOMPARE(usages.extKeyUsage.size(), 4096);
    QVERIFY(usages.extKeyUsageWellFormed);
    const CertInfo broken =
        decodeValue(decodeExtKeyUsage, seq(kServerAuth.repeated(5000) + hex("02 01 01")));
    QVERIFY(!broken.extKeyUsageWellFormed);

    const QByteArray ocsp = seq(kOcspMethod + tlv(0x86, "http://o"));
    QCOMPARE(decodeValue(decodeAuthorityInfoAccess, seq(ocsp.repeated(5000))).aiaUrls.size(), 4096);
}

// Each entry is a sequence of a method OID and a location. A URL is kept only if the method is
// OCSP or CA issuers and the location is a URI, tag 86.
void TestX509Decoder::authorityInfoAccess_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("urls");

    const QByteArray ocsp = seq(kOcspMethod + tlv(0x86, "http://o"));
    const QByteArray issuers = seq(kCaIssuersMethod + tlv(0x86, "http://i"));
    const QByteArray otherMethod = seq(hex("06 03 2A 03 04") + tlv(0x86, "http://x"));
    const QByteArray dnsLocation = seq(kOcspMethod + tlv(0x82, "x.example"));
    const QByteArray methodNotOid = seq(hex("02 01 01") + tlv(0x86, "http://y"));
    const QByteArray noLocation = seq(kOcspMethod);

    // URLs keep the order of the entries and are not grouped by method.
    QTest::newRow("ocsp and ca issuers in order")
        << seq(issuers + ocsp) << QStringList{"http://i", "http://o"};
    // Four entries fail in four ways: unknown method, DNS location, method that is no OID, no
    // location. Each is still a sequence, so the walk steps over it and reaches the good one.
    QTest::newRow("bad entries skipped")
        << seq(otherMethod + dnsLocation + methodNotOid + noLocation + ocsp)
        << QStringList{"http://o"};
    // A child that is not a sequence, here a NULL, ends the walk instead of being skipped, so the
    // issuers URL after it is missing.
    QTest::newRow("a non-sequence child ends the walk")
        << seq(ocsp + hex("05 00") + issuers) << QStringList{"http://o"};
    QTest::newRow("not a sequence") << tlv(0x31, ocsp) << QStringList{};
}

void TestX509Decoder::authorityInfoAccess() {
    QFETCH(QByteArray, value);
    QFETCH(QStringList, urls);
    QCOMPARE(decodeValue(decodeAuthorityInfoAccess, value).aiaUrls, urls);
}

// Each value must be one outer element that fills at least one field when whole. The cast turns
// the function into the exact pointer type of the column, which QFETCH asks for by the same alias.
void TestX509Decoder::truncatedValuesYieldNothing_data() {
    using Decoder = void (*)(const QByteArray&, CertInfo*);
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("key usage") << Decoder(decodeKeyUsage) << hex("30 04 03 02 05 A0");
    QTest::newRow("extended key usage")
        << Decoder(decodeExtKeyUsage) << seq(kServerAuth + kServerAuth);
    QTest::newRow("alt names") << Decoder(decodeSubjectAltNames)
                               << seq(hex("82 01 61 87 04 0A 00 00 01 A0 05 06 03 2A 03 04"));
    QTest::newRow("basic constraints")
        << Decoder(decodeBasicConstraints) << seq(hex("01 01 FF 02 01 00"));
    QTest::newRow("authority key id") << Decoder(decodeAuthorityKeyId) << seq(hex("80 02 01 FE"));
    QTest::newRow("subject key id") << Decoder(decodeSubjectKeyId) << hex("04 02 01 FE");
    QTest::newRow("info access") << Decoder(decodeAuthorityInfoAccess)
                                 << seq(seq(kOcspMethod + tlv(0x86, "http://o")));
}

// Every strict prefix of a value is cut inside its outer element, so no field may be filled.
// Each prefix is its own allocation so that a read past it is caught by the sanitizers.
void TestX509Decoder::truncatedValuesYieldNothing() {
    using Decoder = void (*)(const QByteArray&, CertInfo*);
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, value);
    // The whole value has to fill something first; otherwise the empty results below would prove
    // nothing about the cuts.
    QVERIFY(!isEmptyDecode(decodeValue(decoder, value)));
    // Starts with the empty value and ends one octet short of the whole. On failure the message is
    // the length of the prefix.
    for (qsizetype n = 0; n < value.size(); ++n) {
        const QByteArray prefix(value.constData(), n);
        QVERIFY2(isEmptyDecode(decodeValue(decoder, prefix)), qPrintable(QString::number(n)));
    }
}

// Leading zero octets are dropped, but the last octet always stays: 00 00 00 gives 00 and not an
// empty text. Only an empty input gives an empty serial.
void TestX509Decoder::serialText_data() {
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QString>("serial");

    QTest::newRow("00 00 01") << hex("00 00 01") << "01";
    QTest::newRow("single zero") << hex("00") << "00";
    QTest::newRow("all zeros") << hex("00 00 00") << "00";
    QTest::newRow("sign octet dropped") << hex("00 80 01") << "8001";
    QTest::newRow("inner zeros kept") << hex("12 00 00 34") << "12000034";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestX509Decoder::serialText() {
    QFETCH(QByteArray, octets);
    QFETCH(QString, serial);
    QCOMPARE(formatSerial(octets), serial);
}

// A digest of SHA-1, MD5 or MD2 is weak with any key listed here. Otherwise the key size decides:
// RSA below 2048 bits and EC below 256 are weak, and the rows on either side of each limit pin it.
void TestX509Decoder::weakAlgorithms_data() {
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("weak");

    QTest::newRow("rsa 2048") << "SHA-256"
                              << "RSA" << 2048 << false;
    QTest::newRow("rsa 2047") << "SHA-256"
                              << "RSA" << 2047 << true;
    QTest::newRow("rsa 1024") << "SHA-256"
                              << "RSA" << 1024 << true;
    // Zero stands for a size that is not known, so it must not be compared with the limit as if it
    // were a tiny key.
    QTest::newRow("rsa of unknown size") << "SHA-256"
                                         << "RSA" << 0 << false;
    QTest::newRow("ec 256") << "SHA-256"
                            << "EC" << 256 << false;
    QTest::newRow("ec 255") << "SHA-256"
                            << "EC" << 255 << true;
    QTest::newRow("sha-1 whatever the key") << "SHA-1"
                                            << "EC" << 384 << true;
    QTest::newRow("md5") << "MD5"
                         << "RSA" << 4096 << true;
    QTest::newRow("md2") << "MD2"
                         << "RSA" << 4096 << true;
    // Digest names are matched exactly as the decoder writes them; other spellings are not
    // recognised as weak.
    QTest::newRow("case-sensitive digest") << "sha-1"
                                           << "RSA" << 4096 << false;
    QTest::newRow("small dsa not judged") << "1.2.3"
                                          << "DSA" << 1024 << false;
}

void TestX509Decoder::weakAlgorithms() {
    QFETCH(QString, signature);
    QFETCH(QString, key);
    QFETCH(int, bits);
    QFETCH(bool, weak);
    // The three fields the judgement depends on are set by hand, so no certificate is needed and
    // sizes such as 2047 can be tried.
    CertInfo info;
    info.signatureAlgorithm = signature;
    info.publicKeyAlgorithm = key;
    info.keyBits = bits;
    QCOMPARE(isWeakAlgorithm(info), weak);
}

// Decodes a root and a leaf it signed and checks nearly every field of the leaf. The two keys
// differ in kind, so key fields taken from the issuer by mistake would show.
void TestX509Decoder::decodesAChainCertificate() {
    const TestKey rootKey = TestKey::cached(KeyKind::EcP384, 1);
    const TestKey leafKey = TestKey::cached(KeyKind::Rsa2048, 1);
    CertSpec rootProfile = testsupport::caSpec(QStringLiteral("Decoder Root"));
    rootProfile.subject = {{"C", "DE"}, {"O", "Decoder Org"}, {"CN", "Decoder Root"}};
    const TestCert root = testsupport::selfSigned(rootProfile, rootKey);

    CertSpec profile = testsupport::leafSpec(QStringLiteral("leaf.example"));
    profile.subject = {{"CN", "leaf.example"}};
    // The leading zeros must be gone from the decoded serial, which reads 5A01.
    profile.serial = hex("00 00 5A 01");
    profile.notBefore = QDateTime::currentDateTimeUtc().addDays(-10);
    profile.notAfter = QDateTime::currentDateTimeUtc().addDays(20);
    profile.subjectAltNames = {
        {"DNS", "leaf.example"}, {"IP", "192.0.2.7"}, {"Email", "a@b.example"}};
    profile.extKeyUsage = {"serverAuth", "clientAuth"};
    profile.ocspUrls = {"http://ocsp.example/"};
    profile.caIssuerUrls = {"http://ca.example/root.cer"};
    const TestCert leaf = testsupport::issueCertificate(profile, leafKey, root, rootKey);

    const CertInfo rootInfo = decodeDer(root.der());
    const CertInfo info = decodeDer(leaf.der());
    QCOMPARE(info.subject, QStringLiteral("CN=leaf.example"));
    QCOMPARE(info.subjectShort, QStringLiteral("leaf.example"));
    QCOMPARE(info.issuer, QStringLiteral("C=DE, O=Decoder Org, CN=Decoder Root"));
    // The short form leaves out the country and joins organisation and common name in the order of
    // the full name.
    QCOMPARE(info.issuerShort, QStringLiteral("Decoder Org | Decoder Root"));
    QCOMPARE(info.serial, QStringLiteral("5A01"));
    // The spec's time carries milliseconds, which a certificate cannot store, so the expected
    // value is rebuilt from whole seconds in UTC.
    QCOMPARE(info.notBefore,
             QDateTime::fromSecsSinceEpoch(profile.notBefore.toSecsSinceEpoch(), QTimeZone::utc()));
    QCOMPARE(info.notAfter,
             QDateTime::fromSecsSinceEpoch(profile.notAfter.toSecsSinceEpoch(), QTimeZone::utc()));
    QCOMPARE(info.signatureAlgorithm, QStringLiteral("SHA-256"));
    QCOMPARE(info.publicKeyAlgorithm, QStringLiteral("RSA"));
    QCOMPARE(info.keyBits, 2048);
    QVERIFY(info.curveName.isEmpty());
    QCOMPARE(info.der, leaf.der());
    QCOMPARE(info.sha1, hexString(sha(leaf.der(), QCryptographicHash::Sha1), true));
    QCOMPARE(info.sha256, hexString(sha(leaf.der(), QCryptographicHash::Sha256), true));

    // Forty hex digits are an identifier of twenty octets.
    QCOMPARE(info.subjectKeyId.size(), 40);
    QCOMPARE(info.authorityKeyId, rootInfo.subjectKeyId);
    // Without this, the equality above would also hold for two empty identifiers.
    QVERIFY(!rootInfo.subjectKeyId.isEmpty());
    QCOMPARE(info.subjectAltNames,
             (NamePairs{{"DNS", "leaf.example"}, {"IP", "192.0.2.7"}, {"Email", "a@b.example"}}));
    // The test sets no key usage itself; these two come with the leaf spec of the fixtures.
    QCOMPARE(info.keyUsage, (QStringList{"digitalSignature", "keyEncipherment"}));
    QVERIFY(info.hasKeyUsage && info.keyUsageBitsPresent);
    QCOMPARE(info.extKeyUsage, (QStringList{"serverAuth", "clientAuth"}));
    QVERIFY(info.hasExtKeyUsage && info.extKeyUsageWellFormed);
    QCOMPARE(info.basicConstraints, QStringList{"CA:FALSE"});
    QVERIFY(!info.isCa);
    QCOMPARE(info.aiaUrls, (QStringList{"http://ocsp.example/", "http://ca.example/root.cer"}));

    // The extensions are gathered into two parallel lists so that their order and critical flags
    // are compared in one step each. Both follow the order in the certificate, so a change in how
    // the fixtures write extensions shows up here.
    QStringList oids;
    QList<bool> critical;
    for (const CertExtension& ext : info.extensions) {
        oids << ext.oid;
        critical << ext.critical;
    }
    QCOMPARE(oids, (QStringList{"2.5.29.19", "2.5.29.15", "2.5.29.37", "2.5.29.17", "2.5.29.14",
                                "2.5.29.35", "1.3.6.1.5.5.7.1.1"}));
    QCOMPARE(critical, (QList<bool>{true, true, false, false, false, false, false}));

    QCOMPARE(rootInfo.basicConstraints, QStringList{"CA:TRUE"});
    QVERIFY(rootInfo.isCa);
    QCOMPARE(rootInfo.curveName, QStringLiteral("P-384"));
    // The digest is independent of the curve: a P-384 key signs with SHA-256 here.
    QCOMPARE(rootInfo.signatureAlgorithm, QStringLiteral("SHA-256"));
    QVERIFY(rootInfo.authorityKeyId.isEmpty());
}

// Checks the serial through a real certificate, where serialText only checks the formatting. A
// positive serial starting with 80 needs an extra 00 in DER to keep its sign, and that octet must
// not appear in the text.
void TestX509Decoder::mintedSerials_data() {
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << hex("00") << "00";
    QTest::newRow("top bit set") << hex("80 01") << "8001";
    QTest::newRow("twenty octets")
        << hex("7F 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13")
        << "7F0102030405060708090A0B0C0D0E0F10111213";
}

void TestX509Decoder::mintedSerials() {
    QFETCH(QByteArray, serial);
    QFETCH(QString, text);
    CertSpec profile;
    profile.serial = serial;
    QCOMPARE(mint(profile).serial, text);
}

// The digest column is what the spec asks for, the signature column what the decoder reports. They
// agree for RSA and EC and differ for the last two rows.
void TestX509Decoder::keysAndSignatures_data() {
    QTest::addColumn<KeyKind>("kind");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("curve");
    QTest::addColumn<bool>("weak");

    QTest::newRow("rsa 1024, sha-1") << KeyKind::Rsa1024 << "SHA-1"
                                     << "SHA-1"
                                     << "RSA" << 1024 << "" << true;
    QTest::newRow("rsa 3072, sha-512") << KeyKind::Rsa3072 << "SHA-512"
                                       << "SHA-512"
                                       << "RSA" << 3072 << "" << false;
    QTest::newRow("p-256, sha-384") << KeyKind::EcP256 << "SHA-384"
                                    << "SHA-384"
                                    << "EC" << 256 << "P-256" << false;
    // The size is that of the curve, 521 bits, and not the 528 of its 66-octet coordinates.
    QTest::newRow("p-521") << KeyKind::EcP521 << "SHA-512"
                           << "SHA-512"
                           << "EC" << 521 << "P-521" << false;
    QTest::newRow("secp256k1") << KeyKind::EcSecp256k1 << "SHA-256"
                               << "SHA-256"
                               << "EC" << 256 << "secp256k1" << false;
    // The P-384 key is strong enough by itself; SHA-1 alone makes this certificate weak.
    QTest::newRow("ecdsa with sha-1") << KeyKind::EcP384 << "SHA-1"
                                      << "SHA-1"
                                      << "EC" << 384 << "P-384" << true;
    // Ed25519 has no separately chosen digest, so the one requested has no effect and the
    // algorithm itself is named. It reports a size but no curve name.
    QTest::newRow("ed25519") << KeyKind::Ed25519 << "SHA-256"
                             << "Ed25519"
                             << "Ed25519" << 256 << "" << false;
    // A signature algorithm without a short name is shown as its dotted OID.
    QTest::newRow("dsa") << KeyKind::Dsa2048 << "SHA-256"
                         << "2.16.840.1.101.3.4.3.2"
                         << "DSA" << 2048 << "" << false;
}

void TestX509Decoder::keysAndSignatures() {
    QFETCH(KeyKind, kind);
    QFETCH(QString, digest);
    QFETCH(QString, signature);
    QFETCH(QString, algorithm);
    QFETCH(int, bits);
    QFETCH(QString, curve);
    QFETCH(bool, weak);
    CertSpec profile;
    profile.digest = digest;
    const CertInfo info = mint(profile, kind);
    QCOMPARE(info.signatureAlgorithm, signature);
    QCOMPARE(info.publicKeyAlgorithm, algorithm);
    QCOMPARE(info.keyBits, bits);
    QCOMPARE(info.curveName, curve);
    QCOMPARE(isWeakAlgorithm(info), weak);
}

// The short name joins the CN and O values with a bar, in the order of the name, repeated ones
// included; other attributes are left out.
void TestX509Decoder::shortNamesOfFormattedNames_data() {
    QTest::addColumn<QList<NameEntry>>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("country, organisation, common name")
        << QList<NameEntry>{{"C", "US"}, {"O", "Example Org"}, {"CN", "Example CA"}}
        << "Example Org | Example CA";
    QTest::newRow("two CNs and an O")
        << QList<NameEntry>{{"CN", "first"}, {"O", "org"}, {"CN", "second"}}
        << "first | org | second";
    // A comma separates the parts of a formatted name, so a value that contains one is put in
    // quotes, and the short name keeps them.
    QTest::newRow("comma in the common name")
        << QList<NameEntry>{{"CN", "Doe, John"}, {"O", "Acme"}} << "\"Doe, John\" | Acme";
    QTest::newRow("quote and backslash in the organisation")
        << QList<NameEntry>{{"O", "say \"hi\", C:\\"}, {"CN", "x"}}
        << "\"say \"\"hi\"\", C:\\\" | x";
    QTest::newRow("apostrophe") << QList<NameEntry>{{"O", "Joe's Shop"}, {"CN", "www.joes.example"}}
                                << "Joe's Shop | www.joes.example";
    // With neither CN nor O to pick from, the whole formatted name is used instead of an empty
    // text.
    QTest::newRow("no CN and no O")
        << QList<NameEntry>{{"OU", "Unit"}, {"C", "DE"}} << "OU=Unit, C=DE";
    QTest::newRow("unicode common name")
        << QList<NameEntry>{{"CN", QStringLiteral("M\u00FCller \u20AC")}}
        << QStringLiteral("M\u00FCller \u20AC");
}

void TestX509Decoder::shortNamesOfFormattedNames() {
    QFETCH(QList<NameEntry>, name);
    QFETCH(QString, expected);
    CertSpec profile;
    profile.subject = name;
    // The issuer name is set apart from the subject although the certificate is signed by its own
    // key, so a short issuer built from the subject would fail.
    profile.issuerName = QList<NameEntry>{{"CN", "Issuer, Inc."}};
    const CertInfo info = mint(profile);
    QVERIFY2(!info.subject.isEmpty(), "the name did not format");
    QCOMPARE(info.subjectShort, expected);
    QCOMPARE(info.issuerShort, QStringLiteral("\"Issuer, Inc.\""));
}

void TestX509Decoder::certificateWithoutExtensions() {
    CertSpec profile;
    // A default spec adds a subject key identifier and no other extension; turning it off leaves
    // the list empty.
    profile.subjectKeyId = false;
    const CertInfo info = mint(profile);
    // A failed decode also returns empty fields, so this shows that the certificate really was
    // decoded before their emptiness is checked.
    QVERIFY(!info.der.isEmpty());
    QVERIFY(info.extensions.isEmpty());
    QVERIFY(info.subjectKeyId.isEmpty() && info.authorityKeyId.isEmpty());
    QVERIFY(!info.hasKeyUsage && !info.keyUsageBitsPresent && info.keyUsage.isEmpty());
    QVERIFY(!info.hasExtKeyUsage && !info.extKeyUsageWellFormed);
    QVERIFY(info.basicConstraints.isEmpty() && !info.isCa);
    QVERIFY(info.subjectAltNames.isEmpty() && info.aiaUrls.isEmpty());
    QVERIFY(!info.sha256.isEmpty());
}

// The list keeps every extension in order, duplicates and unknown ones included, while a decoded
// field takes the first occurrence: AA01, not BB02.
void TestX509Decoder::extensionListAndFirstOccurrence() {
    CertSpec profile;
    profile.subjectKeyId = false;
    profile.extraExtensions = {
        {"1.3.6.1.4.1.99999.1", true, hex("05 00")},
        {"2.5.29.14", false, hex("04 02 AA 01")},
        {"2.5.29.14", false, hex("04 02 BB 02")},
    };
    const CertInfo info = mint(profile);
    QCOMPARE(info.subjectKeyId, QStringLiteral("AA01"));
    QCOMPARE(info.extensions.size(), 3);
    QCOMPARE(info.extensions.at(0).oid, QStringLiteral("1.3.6.1.4.1.99999.1"));
    QVERIFY(info.extensions.at(0).critical);
    QCOMPARE(info.extensions.at(2).oid, QStringLiteral("2.5.29.14"));
    QVERIFY(!info.extensions.at(2).critical);
}

// Each broken extension affects only its own fields. The presence flags stay true for key usage
// and extended key usage, which lets a reader of CertInfo tell an unreadable extension from an
// absent one.
void TestX509Decoder::malformedExtensionLeavesTheOthers() {
    CertSpec profile;
    profile.subjectAltNames = {{"DNS", "ok.example"}};
    profile.extraExtensions = {
        {"2.5.29.19", true, hex("30 05 01 01 FF")},   // runs past its value
        {"2.5.29.15", true, hex("03 00")},            // no unused-bits octet
        {"2.5.29.37", false, hex("30 03 02 01 01")},  // an INTEGER where an OID belongs
    };
    const CertInfo info = mint(profile);
    QVERIFY(info.basicConstraints.isEmpty());
    QVERIFY(info.hasKeyUsage && !info.keyUsageBitsPresent);
    QVERIFY(info.hasExtKeyUsage && !info.extKeyUsageWellFormed && info.extKeyUsage.isEmpty());
    QCOMPARE(info.subjectAltNames, (NamePairs{{"DNS", "ok.example"}}));
    QVERIFY(!info.subjectKeyId.isEmpty());
    // The three broken extensions are still listed, next to the alternative names and the key
    // identifier the spec adds by default.
    QCOMPARE(info.extensions.size(), 5);
}

// Decodes two certificates into the same entry, the second without extensions. A field that the
// second decode neither fills nor clears would keep the value of the first.
void TestX509Decoder::decodingAgainReplacesEarlierFields() {
    CertSpec full = testsupport::leafSpec(QStringLiteral("first.example"));
    CertSpec bare;
    bare.subjectKeyId = false;
    const auto first = platform::Certificate::fromDer(
        testsupport::selfSigned(full, TestKey::cached(KeyKind::EcP256)).der());
    const auto second = platform::Certificate::fromDer(
        testsupport::selfSigned(bare, TestKey::cached(KeyKind::EcP256)).der());
    QVERIFY(first && second);

    CertEntry entry;
    // The index is no decoded field, so both decodes must leave it alone.
    entry.index = 5;
    QVERIFY(decodeCertificate(*first, &entry));
    // The first decode has to fill these fields, or finding them empty after the second would mean
    // nothing.
    QVERIFY(!entry.subjectAltNames.isEmpty() && !entry.keyUsage.isEmpty());
    QVERIFY(decodeCertificate(*second, &entry));
    QCOMPARE(entry.index, 5);
    QVERIFY(entry.subjectAltNames.isEmpty());
    QVERIFY(entry.keyUsage.isEmpty() && !entry.hasKeyUsage);
    QVERIFY(entry.basicConstraints.isEmpty() && entry.extensions.isEmpty());
    QCOMPARE(entry.der, second->encoded());
}

// The main function sets up a core application without a GUI, so no display is needed. The moc
// include must stay below the class, since Q_OBJECT is used in a source file and the generated
// code needs the full definition.
QTEST_GUILESS_MAIN(TestX509Decoder)
#include "test_x509_decoder.moc"
