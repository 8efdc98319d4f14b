/*
 * Checks how x500NameToString turns a DER-encoded X.500 name into display text, and how that text
 * survives the helpers that split and shorten it. Small builders assemble names from OID octets, a
 * value tag and raw content, so a row can hold encodings a normal certificate library would refuse
 * to produce. Each _data slot fills a table, and Qt Test runs the slot of the same name once per
 * row. One case takes its name from a freshly issued certificate instead, which covers the path
 * through Certificate::fromDer. The last table feeds the formatted text on to splitNameComponents
 * and shortName, so the quoting rules and the splitter must agree.
 */
#include "cert/field_format.h"
#include "cert/platform/certificate.h"
#include "cert/platform/name_format.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"

#include <QTest>

using namespace cert::platform;

namespace {

// Turns spaced hex into octets, for example "55 04 03" into three. Rows use it where an encoding
// must be spelled out by hand, such as a wrong length that element() would not write.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The tag is a single octet, so values with a high tag number have to be written with hex()
// instead.
QByteArray element(quint8 tag, const QByteArray& content) {
    return testsupport::derw::tlv(tag, content);
}

// One AttributeTypeAndValue: the OID's content octets, the value's tag and content.
struct Attribute {
    // Without tag and length, which nameOf() adds.
    QByteArray oid;
    quint8 tag = 0x0C;  // UTF8String
    QByteArray value;
};

// The first octet packs two arcs as 40 * first + second: 0x55 is 85 = 2 * 40 + 5, so 55 04 03
// reads 2.5.4.3.
const QByteArray kCn = hex("55 04 03");
const QByteArray kO = hex("55 04 0A");
const QByteArray kOu = hex("55 04 0B");
const QByteArray kC = hex("55 04 06");

Attribute utf8(const QByteArray& oid, const QString& value) {
    return {oid, 0x0C, value.toUtf8()};
}

// Name ::= SEQUENCE OF SET OF SEQUENCE { type, value }
QByteArray nameOf(const QList<QList<Attribute>>& rdns) {
    // Works from the inside out, since each length depends on the content below it.
    // commonName("x") becomes 30 0C 31 0A 30 08 06 03 55 04 03 0C 01 78: eight octets of type and
    // value, wrapped as one attribute, one SET and one SEQUENCE.
    QByteArray sequence;
    for (const QList<Attribute>& rdn : rdns) {
        // Attributes go into the SET in the order given, without the sorting DER asks for, so a
        // row decides which attribute comes first. An empty inner list yields 31 00, an RDN with
        // no attribute.
        QByteArray set;
        for (const Attribute& a : rdn)
            set += element(0x30, element(0x06, a.oid) + element(a.tag, a.value));
        sequence += element(0x31, set);
    }
    return element(0x30, sequence);
}

QByteArray commonName(const QString& value) {
    return nameOf({{utf8(kCn, value)}});
}

}  // namespace

// Slots ending in _data supply the rows for the slot they are named after. Rows are independent,
// as the formatter is called afresh on the bytes of each one.
class TestPlatformNameFormat : public QObject {
    Q_OBJECT

private slots:
    void attributeKeys_data();
    void attributeKeys();
    void valueTypes_data();
    void valueTypes();
    void quoting_data();
    void quoting();
    void unreadableNames_data();
    void unreadableNames();
    void nameOfAMintedCertificate();
    void roundTripThroughTheNameHelpers_data();
    void roundTripThroughTheNameHelpers();
};

// Known attribute types get a short key, and a type without one is written as "OID." and its
// dotted number. The rows for unknown types pin down the base-128 decoding of the arcs.
void TestPlatformNameFormat::attributeKeys_data() {
    QTest::addColumn<QByteArray>("oid");
    QTest::addColumn<QString>("key");

    QTest::newRow("commonName") << kCn << "CN";
    QTest::newRow("surname") << hex("55 04 04") << "SN";
    QTest::newRow("serialNumber") << hex("55 04 05") << "SERIALNUMBER";
    QTest::newRow("countryName") << kC << "C";
    QTest::newRow("localityName") << hex("55 04 07") << "L";
    QTest::newRow("stateOrProvinceName") << hex("55 04 08") << "S";
    QTest::newRow("streetAddress") << hex("55 04 09") << "STREET";
    QTest::newRow("organizationName") << kO << "O";
    QTest::newRow("organizationalUnitName") << kOu << "OU";
    QTest::newRow("title") << hex("55 04 0C") << "T";
    QTest::newRow("givenName") << hex("55 04 2A") << "G";
    QTest::newRow("initials") << hex("55 04 2B") << "I";
    QTest::newRow("emailAddress") << hex("2A 86 48 86 F7 0D 01 09 01") << "E";
    QTest::newRow("domainComponent") << hex("09 92 26 89 93 F2 2C 64 01 19") << "DC";
    // 0x2A is 42 = 1 * 40 + 2, which gives the arcs 1 and 2; the octets 03 and 04 are an arc each.
    QTest::newRow("unknown") << hex("2A 03 04") << "OID.1.2.3.4";
    // Octets with the top bit set continue an arc, seven bits at a time: 86 8D 1F is 6 * 16384 +
    // 13 * 128 + 31 = 99999, and 83 74 is 3 * 128 + 116 = 500.
    QTest::newRow("unknown, large arcs")
        << hex("2B 06 01 04 01 86 8D 1F 83 74") << "OID.1.3.6.1.4.1.99999.500";
    // 0x69 is 105 = 2 * 40 + 25. The remaining 19 octets form one arc of 128 bits, so the decimal
    // text cannot be produced by collecting the arc in a 64-bit integer.
    QTest::newRow("unknown, an arc above 64 bits")
        << hex("69 83 F0 9D A7 EB CF DE E0 C7 A1 A7 B2 C0 94 8C C8 F9 D7 76")
        << "OID.2.25.329800735698586629295641978511506172918";
    // The first two arcs may share more than one octet: 88 37 is 8 * 128 + 55 = 1079, and 1079 -
    // 80 leaves 999 as the second arc under 2.
    QTest::newRow("unknown, first arc 2 with a large second") << hex("88 37") << "OID.2.999";
}

void TestPlatformNameFormat::attributeKeys() {
    QFETCH(QByteArray, oid);
    QFETCH(QString, key);
    // The value "v" needs no quotes, so a mismatch here can only come from the key.
    QCOMPARE(x500NameToString(nameOf({{{oid, 0x0C, "v"}}})), key + QStringLiteral("=v"));
}

// Covers three things: how the octets of each string type are decoded, when a value falls back to
// '#' and hex, and how RDNs and their attributes are joined.
void TestPlatformNameFormat::valueTypes_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF8String") << commonName(QStringLiteral("Müller 日本")) << "CN=Müller 日本";
    QTest::newRow("PrintableString") << nameOf({{{kC, 0x13, "DE"}}}) << "C=DE";
    QTest::newRow("IA5String") << nameOf({{{kCn, 0x16, "host"}}}) << "CN=host";
    // Two octets per character, high octet first: 00 E4 is U+00E4 and 00 FC is U+00FC.
    QTest::newRow("BMPString") << nameOf({{{kCn, 0x1E, hex("00 E4 00 FC")}}}) << "CN=äü";
    // E9 on its own is not valid UTF-8, so the octet is taken as Latin-1. The next row has C3 A9,
    // which is valid UTF-8 and is read as one character.
    QTest::newRow("TeletexString as Latin-1") << nameOf({{{kCn, 0x14, hex("E9")}}}) << "CN=é";
    QTest::newRow("TeletexString holding UTF-8")
        << nameOf({{{kCn, 0x14, hex("63 61 66 C3 A9")}}}) << "CN=café";
    // C0 AF would be a two-octet spelling of '/', which UTF-8 forbids. A lenient decoder would
    // show a slash here; the expected text keeps both octets as Latin-1 characters.
    QTest::newRow("TeletexString with an overlong UTF-8 form as Latin-1")
        << nameOf({{{kCn, 0x14, hex("C0 AF")}}}) << QString::fromLatin1("CN=\xC0\xAF");
    QTest::newRow("NumericString") << nameOf({{{kCn, 0x12, "0815"}}}) << "CN=0815";
    QTest::newRow("VisibleString") << nameOf({{{kCn, 0x1A, "Visible"}}}) << "CN=Visible";
    QTest::newRow("GeneralString") << nameOf({{{kCn, 0x1B, "General"}}}) << "CN=General";
    QTest::newRow("GraphicString") << nameOf({{{kCn, 0x19, "Graphic"}}}) << "CN=Graphic";
    QTest::newRow("VideotexString") << nameOf({{{kCn, 0x15, "Videotex"}}}) << "CN=Videotex";
    // D83D and DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, one character from four
    // octets.
    QTest::newRow("BMPString with a surrogate pair")
        << nameOf({{{kCn, 0x1E, hex("00 41 D8 3D DE 00")}}}) << QStringLiteral("CN=A\U0001F600");
    // Four octets per character. U+1F600 does not fit one UTF-16 unit, so it has to become a
    // surrogate pair in the QString.
    QTest::newRow("UniversalString") << nameOf({{{kCn, 0x1C, hex("00 00 00 41 00 01 F6 00")}}})
                                     << QStringLiteral("CN=A\U0001F600");
    // EF BB BF is U+FEFF. A decoder that takes it for a byte order mark would drop the leading
    // one, but it belongs to the value and must stay visible.
    QTest::newRow("UTF8String starting with U+FEFF")
        << nameOf({{{kCn, 0x0C, hex("EF BB BF 61 EF BB BF")}}})
        << QStringLiteral("CN=\uFEFFa\uFEFF");
    QTest::newRow("T61String of UTF-8 starting with U+FEFF")
        << nameOf({{{kCn, 0x14, hex("EF BB BF 61")}}}) << QStringLiteral("CN=\uFEFFa");
    QTest::newRow("UniversalString with U+FEFF")
        << nameOf({{{kCn, 0x1C, hex("00 00 FE FF 00 00 00 41 00 00 FE FF")}}})
        << QStringLiteral("CN=\uFEFFA\uFEFF");
    // A UTF8String is not retried as Latin-1 the way a TeletexString is: the bad octet FF becomes
    // U+FFFD and its neighbours are kept.
    QTest::newRow("UTF8String with invalid bytes")
        << nameOf({{{kCn, 0x0C, hex("61 FF 62")}}}) << QStringLiteral("CN=a\uFFFDb");
    // Content that cannot be a string of its type is shown in the encoded form.
    QTest::newRow("BMPString of odd length")
        << nameOf({{{kCn, 0x1E, hex("00 41 00")}}}) << "CN=#1E03004100";
    QTest::newRow("UniversalString of six octets")
        << nameOf({{{kCn, 0x1C, hex("00 00 00 41 00 00")}}}) << "CN=#1C06000000410000";
    // The first character is a plain 'A' and the second is 0x110000, one past the last code point.
    // A single bad character sends the whole value to the hex form, not just the part after it.
    QTest::newRow("UniversalString above U+10FFFF")
        << nameOf({{{kCn, 0x1C, hex("00 00 00 41 00 11 00 00")}}}) << "CN=#1C080000004100110000";
    QTest::newRow("UniversalString holding a surrogate")
        << nameOf({{{kCn, 0x1C, hex("00 00 D8 3D")}}}) << "CN=#1C040000D83D";
    // 1F has all five low bits set, so the tag number follows in the next octet. The hex text must
    // start at 1F and include that extra octet.
    QTest::newRow("value with a high tag number")
        << element(0x30, element(0x31, element(0x30, element(0x06, kCn) + hex("1F 22 01 41"))))
        << "CN=#1F220141";
    QTest::newRow("INTEGER value") << nameOf({{{kCn, 0x02, hex("05")}}}) << "CN=#020105";
    QTest::newRow("OCTET STRING value") << nameOf({{{kCn, 0x04, "raw"}}}) << "CN=#0403726177";
    QTest::newRow("UTCTime value")
        << nameOf({{{kCn, 0x17, "300101000000Z"}}}) << "CN=#170D3330303130313030303030305A";
    // The hexadecimal form is of the value's own encoding, long-form length included.
    QTest::newRow("INTEGER value with a long-form length")
        << element(0x30, element(0x31, element(0x30, element(0x06, kCn) + hex("02 81 01 05"))))
        << "CN=#02810105";
    // The lengths are 0F, 0C and 09 from the outside in, each with an 81 in front. Non-minimal
    // lengths are accepted, although DER asks for the shortest form.
    QTest::newRow("long-form lengths around a string")
        << hex("30 81 0F 31 81 0C 30 81 09 06 03 55 04 03 0C 81 01 78") << "CN=x";
    // An empty value leaves the key and the equals sign, with no quotes.
    QTest::newRow("empty value") << nameOf({{{kCn, 0x0C, {}}}}) << "CN=";
    // Values that are no character string are shown as '#' and their encoding in hex.
    QTest::newRow("BIT STRING value") << nameOf({{{kCn, 0x03, hex("00 AB")}}}) << "CN=#030200AB";
    QTest::newRow("SEQUENCE value") << nameOf({{{kCn, 0x30, hex("02 01 05")}}}) << "CN=#3003020105";
    // An empty SEQUENCE is a well-formed name, yet its text equals that of an unreadable one, so
    // callers cannot tell the two apart by the text.
    QTest::newRow("empty name") << hex("30 00") << "";
    QTest::newRow("RDNs in encoded order")
        << nameOf({{utf8(kCn, "x")}, {utf8(kO, "y")}, {utf8(kC, "DE")}}) << "CN=x, O=y, C=DE";
    // An empty RDN still takes its place between separators, which is why two commas appear.
    // Dropping it would shift the components after it.
    QTest::newRow("empty RDN between two")
        << nameOf({{utf8(kO, "y")}, {}, {utf8(kCn, "x")}}) << "O=y, , CN=x";
    QTest::newRow("empty RDN first") << nameOf({{}, {utf8(kCn, "x")}}) << ", CN=x";
    QTest::newRow("empty RDN last") << nameOf({{utf8(kCn, "x")}, {}}) << "CN=x, ";
    QTest::newRow("two empty RDNs") << nameOf({{}, {}}) << ", ";
    // Attributes of one RDN are joined with " + " and RDNs with ", ".
    QTest::newRow("multi-valued RDN")
        << nameOf({{utf8(kC, "DE")}, {utf8(kOu, "a"), utf8(kCn, "b")}, {utf8(kO, "c")}})
        << "C=DE, OU=a + CN=b, O=c";
}

void TestPlatformNameFormat::valueTypes() {
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QCOMPARE(x500NameToString(name), text);
}

// A value is put in quotes when its plain form could be misread; quotes inside it are doubled. The
// rows pair characters that force quoting with similar ones that do not.
void TestPlatformNameFormat::quoting_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << "Plain Name"
                           << "Plain Name";
    QTest::newRow("comma") << "Doe, John"
                           << "\"Doe, John\"";
    QTest::newRow("plus") << "a+b"
                          << "\"a+b\"";
    QTest::newRow("equals") << "a=b"
                            << "\"a=b\"";
    // The two inner quotes become four, and the enclosing pair adds two more: Say "hi" is written
    // "Say ""hi""".
    QTest::newRow("quotes doubled") << "Say \"hi\""
                                    << "\"Say \"\"hi\"\"\"";
    // A backslash brings on the quotes but is not doubled, so the closing quote directly follows a
    // backslash. Readers of this text must not treat the backslash as an escape.
    QTest::newRow("backslash") << "C:\\dir\\"
                               << "\"C:\\dir\\\"";
    QTest::newRow("angle brackets") << "<x>"
                                    << "\"<x>\"";
    // The quotes keep a value that starts with '#' apart from the unquoted hex form, such as
    // #020105.
    QTest::newRow("hash") << "#1"
                          << "\"#1\"";
    QTest::newRow("semicolon") << "a;b"
                               << "\"a;b\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("leading blank") << " a"
                                   << "\" a\"";
    QTest::newRow("trailing blank") << "a "
                                    << "\"a \"";
    // An apostrophe forces quotes at the start of a value but not inside one, as the next row
    // shows.
    QTest::newRow("leading apostrophe") << "'tis"
                                        << "\"'tis\"";
    QTest::newRow("inner apostrophe") << "Joe's Shop"
                                      << "Joe's Shop";
    QTest::newRow("inner blanks") << "a  b"
                                  << "a  b";
}

void TestPlatformNameFormat::quoting() {
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(x500NameToString(commonName(value)), QStringLiteral("CN=") + written);
}

// Names that give an empty text. Most rows are one defect away from a readable name, so that each
// check in the parser is reached.
void TestPlatformNameFormat::unreadableNames_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray name = commonName(QStringLiteral("x"));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("CN=x");
    // The name itself is complete; the extra octet after it is enough to reject everything.
    QTest::newRow("trailing byte") << name + QByteArray(1, '\0');
    QTest::newRow("truncated") << name.chopped(1);
    QTest::newRow("not a SEQUENCE") << hex("31 00");
    // A single empty RDN has no neighbour and therefore no separator, so its text is empty, while
    // two of them give ", ".
    QTest::newRow("empty RDN") << hex("30 02 31 00");
    QTest::newRow("attribute with two values") << element(
        0x30, element(0x31, element(0x30, element(0x06, kCn) + hex("0C 01 78 0C 01 79"))));
    QTest::newRow("attribute without a value")
        << element(0x30, element(0x31, element(0x30, element(0x06, kCn))));
    QTest::newRow("type that is no OBJECT IDENTIFIER")
        << element(0x30, element(0x31, element(0x30, hex("02 01 03 0C 01 78"))));
    // 84 has its continuation bit set but is the last octet of the type, so the arc never ends.
    QTest::newRow("unterminated type")
        << element(0x30, element(0x31, element(0x30, hex("06 02 55 84 0C 01 78"))));
    // The outer lengths all fit. The fault is one level down, where an INTEGER claims five octets
    // and has one, so constructed values must be checked inside as well.
    QTest::newRow("value with a broken inner element")
        << element(0x30, element(0x31, element(0x30, element(0x06, kCn) + hex("30 03 02 05 01"))));
    // 80 announces an indefinite length, which BER allows and DER does not.
    QTest::newRow("indefinite length") << hex("30 80 31 08 30 06 06 03 55 04 03 0C 00 00 00");
    // 85 says five length octets follow. They are all zero, so the length itself would be
    // harmless; it is their number that is refused.
    QTest::newRow("five length octets") << hex("30 85 00 00 00 00 00");
}

void TestPlatformNameFormat::unreadableNames() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(x500NameToString(bytes), QString());
}

void TestPlatformNameFormat::nameOfAMintedCertificate() {
    testsupport::CertSpec spec;
    // The true on the last entry puts the e-mail address into the same RDN as CN, which shows up
    // as " + " in the expected text. The spec's names ST and emailAddress come back as S and E.
    spec.subject = {{"C", "DE"},    {"ST", "Bavaria"},  {"O", "Doe, Inc."},
                    {"OU", "Unit"}, {"CN", "Doe Root"}, {"emailAddress", "ca@doe.example", true}};
    const auto cert =
        testsupport::selfSigned(spec, testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
    const CertificatePtr certificate = Certificate::fromDer(cert.der());
    QVERIFY(certificate);
    const QString expected =
        QStringLiteral("C=DE, S=Bavaria, O=\"Doe, Inc.\", OU=Unit, CN=Doe Root + E=ca@doe.example");
    // A self-signed certificate names itself as issuer, so both fields must give the same text.
    QCOMPARE(x500NameToString(certificate->fields().subjectName), expected);
    QCOMPARE(x500NameToString(certificate->fields().issuerName), expected);
}

// Each row gives the components expected after splitting and the short name made from the whole
// text. In these rows the short name joins the O and CN values with " | " in the order the name
// has them, quotes included, and leaves out C and OU.
void TestPlatformNameFormat::roundTripThroughTheNameHelpers_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("shortName");

    QTest::newRow("comma inside a quoted organisation")
        << nameOf({{utf8(kC, "DE")}, {utf8(kO, "Doe, Inc.")}, {utf8(kCn, "Doe CA")}})
        << QStringList{"C=DE", "O=\"Doe, Inc.\"", "CN=Doe CA"} << "\"Doe, Inc.\" | Doe CA";
    // The text is CN="C:\", O=x. A splitter that took \" for an escaped quote would run past the
    // comma and return one component.
    QTest::newRow("value ending in a backslash")
        << nameOf({{utf8(kCn, "C:\\")}, {utf8(kO, "x")}}) << QStringList{"CN=\"C:\\\"", "O=x"}
        << "\"C:\\\" | x";
    // The comma lies between doubled quotes. Each doubled pair closes and reopens the quoted part,
    // so the comma still counts as quoted.
    QTest::newRow("doubled quotes around a comma")
        << nameOf({{utf8(kCn, "a \"b, c\" d")}, {utf8(kOu, "u")}})
        << QStringList{"CN=\"a \"\"b, c\"\" d\"", "OU=u"} << "\"a \"\"b, c\"\" d\"";
    QTest::newRow("leading apostrophe with a comma")
        << nameOf({{utf8(kO, "'a, b")}, {utf8(kCn, "c")}}) << QStringList{"O=\"'a, b\"", "CN=c"}
        << "\"'a, b\" | c";
    QTest::newRow("inner apostrophe")
        << nameOf({{utf8(kO, "Joe's Shop")}, {utf8(kCn, "Joe's CA")}})
        << QStringList{"O=Joe's Shop", "CN=Joe's CA"} << "Joe's Shop | Joe's CA";
    QTest::newRow("empty RDN an empty component") << nameOf({{utf8(kO, "y")}, {}, {utf8(kCn, "x")}})
                                                  << QStringList{"O=y", "", "CN=x"} << "y | x";
    // With its two attributes in one component, the first RDN offers no separate CN, and the short
    // name falls back to the full text.
    QTest::newRow("multi-valued RDN stays one component")
        << nameOf({{utf8(kOu, "a"), utf8(kCn, "b, c")}, {utf8(kC, "DE")}})
        << QStringList{"OU=a + CN=\"b, c\"", "C=DE"} << "OU=a + CN=\"b, c\", C=DE";
}

void TestPlatformNameFormat::roundTripThroughTheNameHelpers() {
    QFETCH(QByteArray, name);
    QFETCH(QStringList, components);
    QFETCH(QString, shortName);
    const QString text = x500NameToString(name);
    QStringList split = cert::splitNameComponents(text);
    // RDNs are joined with a comma and a blank; trimming makes the comparison independent of
    // whether the splitter leaves that blank on the component.
    for (QString& component : split)
        component = component.trimmed();
    QCOMPARE(split, components);
    QCOMPARE(cert::shortName(text), shortName);
}

QTEST_GUILESS_MAIN(TestPlatformNameFormat)
#include "test_platform_name_format.moc"
