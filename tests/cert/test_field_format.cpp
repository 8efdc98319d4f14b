/*
 * Checks the text shown for certificates and private keys: hex, names, alternative names,
 * internationalised domains, validity, algorithm and key labels, and PEM. Rows supply small
 * inputs, and the slots pass them directly or through a CertInfo or KeyEntry with just the needed
 * fields set. Exact strings are compared, so spacing, separators and letter case are part of what
 * is fixed here. Validity is tested mainly against a constant instant and once against the real
 * clock, with wide margins.
 */
#include "cert/field_format.h"
#include "tests/support/fixtures.h"

#include <QTest>
#include <QTimeZone>

using namespace cert;

namespace {

// Zero octets are spelled as digits in the text, so they survive where a raw C string would end at
// the first one.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A fixed instant, so the boundary cases never depend on the clock.
QDateTime referenceNow() {
    // UTC keeps local time zones and clock changes out of the arithmetic. The milliseconds matter
    // because the boundary rows move by a single one.
    return QDateTime(QDate(2031, 3, 14), QTime(15, 9, 26, 535), QTimeZone::utc());
}

// U+00B7, the middle dot, given by its code point so that the encoding of the source file cannot
// change it.
const QString kDot = QString(QChar(0x00B7));

}  // namespace

class TestFieldFormat : public QObject {
    Q_OBJECT

private slots:
    void hexDigits_data();
    void hexDigits();
    void nameComponents_data();
    void nameComponents();
    void shortNames_data();
    void shortNames();
    void generalNames_data();
    void generalNames();
    void generalNameOutsideItsArrayIsSkipped();
    void idn_data();
    void idn();
    void validityAtTheBoundaries_data();
    void validityAtTheBoundaries();
    void validityAgainstTheClock();
    void algorithmSummaries_data();
    void algorithmSummaries();
    void keyLabels_data();
    void keyLabels();
    void keyStatusTexts_data();
    void keyStatusTexts();
    void pemText();
};

// Two upper-case digits per byte, with colons between bytes and none at either end. The second
// argument of hexString turns the colons on.
void TestFieldFormat::hexDigits_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("separated");

    QTest::newRow("two bytes") << hex("0A FF") << QStringLiteral("0AFF") << QStringLiteral("0A:FF");
    QTest::newRow("one byte") << hex("07") << QStringLiteral("07") << QStringLiteral("07");
    // The bytes are not treated as a number: leading zeros stay, so 00 00 10 has six digits and
    // not two.
    QTest::newRow("zero bytes kept")
        << hex("00 00 10") << QStringLiteral("000010") << QStringLiteral("00:00:10");
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void TestFieldFormat::hexDigits() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, plain);
    QFETCH(QString, separated);
    QCOMPARE(hexString(bytes, false), plain);
    QCOMPARE(hexString(bytes, true), separated);
}

// Splits at commas that are neither escaped nor quoted. The space after a comma stays with the
// next component, and quotes are kept, while a backslash outside quotes is removed once it has
// done its work.
void TestFieldFormat::nameComponents_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("components");

    QTest::newRow("plain") << QStringLiteral("CN=a, O=b, C=DE")
                           << QStringList{"CN=a", " O=b", " C=DE"};
    // In C++ source \\, is one backslash and a comma. The comma becomes plain text and the
    // backslash disappears, so two components come out and not three.
    QTest::newRow("escaped comma")
        << QStringLiteral("CN=Doe\\, John, O=x") << QStringList{"CN=Doe, John", " O=x"};
    QTest::newRow("escaped backslash") << QStringLiteral("CN=a\\\\b") << QStringList{"CN=a\\b"};
    QTest::newRow("double quotes keep commas")
        << QStringLiteral("CN=\"Doe, John\", O=x") << QStringList{"CN=\"Doe, John\"", " O=x"};
    // A doubled quote does not end the quoted run: the comma before now still belongs to the
    // value. Both characters of each pair are kept in the result.
    QTest::newRow("doubled inner quotes") << QStringLiteral("CN=\"say \"\"hi\"\", now\", O=x")
                                          << QStringList{"CN=\"say \"\"hi\"\", now\"", " O=x"};
    QTest::newRow("single quotes keep commas")
        << QStringLiteral("CN='Doe, John', O=x") << QStringList{"CN='Doe, John'", " O=x"};
    // The value is "C:\" with its quotes. If the backslash escaped the closing quote, the run
    // would stay open and swallow the comma before O=x.
    QTest::newRow("backslash inside quotes is text")
        << QStringLiteral("CN=\"C:\\\", O=x") << QStringList{"CN=\"C:\\\"", " O=x"};
    // This apostrophe comes in the middle of the value, not right after the equals sign. Taking it
    // for an opening quote would hide the comma before CN.
    QTest::newRow("apostrophe inside a value")
        << QStringLiteral("O=Joe's Shop, CN=www") << QStringList{"O=Joe's Shop", " CN=www"};
    // There is always one component more than there are separating commas, so a comma at the end
    // gives a last empty one, and the empty name in the next row gives a single empty one.
    QTest::newRow("trailing comma") << QStringLiteral("CN=a,") << QStringList{"CN=a", ""};
    QTest::newRow("empty") << QString() << QStringList{""};
}

void TestFieldFormat::nameComponents() {
    QFETCH(QString, name);
    QFETCH(QStringList, components);
    QCOMPARE(splitNameComponents(name), components);
}

// The values of CN and O are joined with " | ". A name with neither is shown whole, with the space
// at its ends trimmed.
void TestFieldFormat::shortNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("country, organisation, common name")
        << QStringLiteral("C=US, O=Example Org, CN=Example Root")
        << QStringLiteral("Example Org | Example Root");
    // The parts follow their order in the name. CN is not moved to the front or grouped, and a
    // repeated key is shown again.
    QTest::newRow("two CNs and an O")
        << QStringLiteral("CN=first, O=org, CN=second") << QStringLiteral("first | org | second");
    QTest::newRow("escaped comma")
        << QStringLiteral("CN=Doe\\, John, C=DE") << QStringLiteral("Doe, John");
    QTest::newRow("quoted keeps its quotes")
        << QStringLiteral("CN=\"Doe, John\"") << QStringLiteral("\"Doe, John\"");
    // The component is cut at its first equals sign, and later ones belong to the value.
    QTest::newRow("value holding =") << QStringLiteral("CN=a=b") << QStringLiteral("a=b");
    QTest::newRow("neither CN nor O")
        << QStringLiteral("  OU=Unit, C=DE  ") << QStringLiteral("OU=Unit, C=DE");
    // A lower-case cn does not count as CN, so this name has neither key and falls back to the
    // whole text.
    QTest::newRow("case-sensitive keys")
        << QStringLiteral("cn=lower, OU=x") << QStringLiteral("cn=lower, OU=x");
    // The key is compared in full. Testing for a first letter O would also pick up the unit.
    QTest::newRow("OU is not O") << QStringLiteral("OU=unit, O=org") << QStringLiteral("org");
    QTest::newRow("empty") << QString() << QString();
}

void TestFieldFormat::shortNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(shortName(name), expected);
}

// The low five bits of the tag select the kind of name, such as 1 for e-mail, 2 for DNS, 6 for URI
// and 7 for an IP address. Rows with shown false expect no entry at all, not an entry with empty
// text.
void TestFieldFormat::generalNames_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");

    QTest::newRow("email") << hex("81 0D 61 40 65 78 61 6D 70 6C 65 2E 6F 72 67") << true
                           << QStringLiteral("Email") << QStringLiteral("a@example.org");
    QTest::newRow("dns") << hex("82 05 61 2E 63 6F 6D") << true << QStringLiteral("DNS")
                         << QStringLiteral("a.com");
    // E9 followed by 41 is not valid UTF-8, so each byte has to map to one character. The expected
    // literal is in two pieces because \xE9 directly followed by A would be read as one longer hex
    // escape.
    QTest::newRow("dns as Latin-1") << hex("82 02 E9 41") << true << QStringLiteral("DNS")
                                    << QString::fromLatin1(
                                           "\xE9"
                                           "A");
    QTest::newRow("uri") << hex("86 08 68 74 74 70 3A 2F 2F 78") << true << QStringLiteral("URI")
                         << QStringLiteral("http://x");
    // One decimal number per octet: C0 = 192, A8 = 168, 00 = 0 and FF = 255.
    QTest::newRow("ipv4") << hex("87 04 C0 A8 00 FF") << true << QStringLiteral("IP")
                          << QStringLiteral("192.168.0.255");
    // Sixteen octets give eight groups of four lower-case digits. Runs of zero groups are not
    // shortened to :: and leading zeros stay, so 0A BC becomes 0abc.
    QTest::newRow("ipv6 with zero groups")
        << hex("87 10 20 01 0D B8 00 00 00 00 00 00 00 00 0A BC 00 01") << true
        << QStringLiteral("IP") << QStringLiteral("2001:0db8:0000:0000:0000:0000:0abc:0001");
    QTest::newRow("ip with mask") << hex("87 08 0A 00 00 00 FF 00 00 00") << false << QString()
                                  << QString();
    // Unlike the two kinds below, this one is listed, with a fixed text in place of its undecoded
    // content.
    QTest::newRow("other name") << hex("A0 05 06 03 2A 03 04") << true << QStringLiteral("Other")
                                << QStringLiteral("(unsupported)");
    QTest::newRow("directory name") << hex("A4 02 30 00") << false << QString() << QString();
    QTest::newRow("registered id") << hex("88 03 2A 03 04") << false << QString() << QString();
}

void TestFieldFormat::generalNames() {
    QFETCH(QByteArray, encoded);
    QFETCH(bool, shown);
    DerItem item;
    // The read must succeed for rows with shown false as well, so that a missing entry is the
    // formatter's choice and not a broken row.
    QVERIFY(readDerItem(encoded, 0, &item, nullptr));
    const auto entry = generalNameEntry(encoded, item);
    QCOMPARE(entry.has_value(), shown);
    // Stops before the entry is used, since an empty optional must not be dereferenced.
    if (!shown)
        return;
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QCOMPARE(entry->first, kind);
    QCOMPARE(entry->second, value);
}

// An entry is made only if the item lies inside the array given with it. Equal bytes at another
// address are not enough.
void TestFieldFormat::generalNameOutsideItsArrayIsSkipped() {
    const QByteArray encoded = hex("82 05 61 2E 63 6F 6D");
    DerItem item;
    QVERIFY(readDerItem(encoded, 0, &item, nullptr));
    // Built from pointer and size to force a real copy. A plain copy would share storage with
    // encoded, and the item would still belong to it.
    const QByteArray elsewhere(encoded.constData(), encoded.size());
    QVERIFY(!generalNameEntry(elsewhere, item).has_value());
}

// A name with an encoded label is shown decoded, with the original in parentheses. A name with
// nothing to decode comes back unchanged and without parentheses.
void TestFieldFormat::idn_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // In xn--bcher-kva the plain letters come before the last hyphen, and kva encodes which
    // character is missing and where: U+00FC after the b.
    const QString unicode = QStringLiteral("b\u00FCcher.example");
    QTest::newRow("ace name") << QStringLiteral("xn--bcher-kva.example")
                              << unicode + QStringLiteral(" (xn--bcher-kva.example)");
    // The prefix is matched without regard to case, but the text in parentheses keeps the spelling
    // it came with.
    QTest::newRow("upper-case prefix") << QStringLiteral("XN--bcher-kva.example")
                                       << unicode + QStringLiteral(" (XN--bcher-kva.example)");
    // The asterisk label is passed through as it is, and so is the part before the @ in the next
    // row. Only the encoded label changes.
    QTest::newRow("wildcard") << QStringLiteral("*.xn--bcher-kva.example")
                              << QStringLiteral("*.") + unicode +
                                     QStringLiteral(" (*.xn--bcher-kva.example)");
    QTest::newRow("e-mail domain")
        << QStringLiteral("info@xn--bcher-kva.example")
        << QStringLiteral("info@") + unicode + QStringLiteral(" (info@xn--bcher-kva.example)");
    QTest::newRow("no prefix") << QStringLiteral("www.example.org")
                               << QStringLiteral("www.example.org");
    QTest::newRow("unicode already") << unicode << unicode;
    QTest::newRow("empty") << QString() << QString();
}

void TestFieldFormat::idn() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(idnDisplay(value), expected);
}

// The start is inclusive and the end is exclusive. State 0 means inside, 1 before notBefore, and 2
// at or after notAfter, and the suffix must tell the same story, empty for state 0.
void TestFieldFormat::validityAtTheBoundaries_data() {
    QTest::addColumn<QDateTime>("notBefore");
    QTest::addColumn<QDateTime>("notAfter");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("suffix");

    const QDateTime now = referenceNow();
    const QString notYet = QStringLiteral("   ") + kDot + QStringLiteral("   not yet valid");
    const QString expired = QStringLiteral("   ") + kDot + QStringLiteral("   expired");

    QTest::newRow("inside") << now.addDays(-1) << now.addDays(1) << 0 << QString();
    // Valid from the very instant of notBefore. The next row, one millisecond earlier in effect,
    // is not yet valid.
    QTest::newRow("notBefore is now") << now << now.addDays(1) << 0 << QString();
    QTest::newRow("notBefore a millisecond ahead")
        << now.addMSecs(1) << now.addDays(1) << 1 << notYet;
    // At the instant of notAfter the certificate already counts as expired, and one millisecond
    // before it is still valid.
    QTest::newRow("notAfter is now") << now.addDays(-1) << now << 2 << expired;
    QTest::newRow("notAfter a millisecond ahead")
        << now.addDays(-1) << now.addMSecs(1) << 0 << QString();
    QTest::newRow("long expired") << now.addYears(-3) << now.addYears(-2) << 2 << expired;
    // notAfter alone would say expired, yet one unreadable date is enough to give no verdict:
    // state 0 and no suffix. The next row does the same with a notBefore that lies ahead.
    QTest::newRow("invalid notBefore") << QDateTime() << now.addYears(-2) << 0 << QString();
    QTest::newRow("invalid notAfter") << now.addDays(1) << QDateTime() << 0 << QString();
}

void TestFieldFormat::validityAtTheBoundaries() {
    QFETCH(QDateTime, notBefore);
    QFETCH(QDateTime, notAfter);
    QFETCH(int, state);
    QFETCH(QString, suffix);
    CertInfo info;
    info.notBefore = notBefore;
    info.notAfter = notAfter;
    // Both functions get the same fixed instant, so state and suffix cannot disagree because time
    // passed between the calls.
    QCOMPARE(validityState(info, referenceNow()), state);
    QCOMPARE(validitySuffix(info, referenceNow()), suffix);
}

// Calls the functions without an instant, so they take the current time themselves. A day of
// margin keeps a slow run from crossing a boundary.
void TestFieldFormat::validityAgainstTheClock() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CertInfo info;
    info.notBefore = now.addDays(-1);
    info.notAfter = now.addDays(1);
    QCOMPARE(validityState(info), kValidityValid);
    QVERIFY(validitySuffix(info).isEmpty());
    // One second in the past is enough here, because the clock has moved on since now was taken
    // and the gap only grows.
    info.notAfter = now.addSecs(-1);
    QCOMPARE(validityState(info), kValidityExpired);
    QVERIFY(validitySuffix(info).endsWith(QLatin1String("expired")));
    // Both dates move forward before the next check. With notAfter left in the past, the period
    // would end before it begins.
    info.notBefore = now.addDays(1);
    info.notAfter = now.addDays(2);
    QCOMPARE(validityState(info), kValidityNotYetValid);
}

// The signature algorithm comes first, then the dot, then the key algorithm and its size. Each
// half falls back to Unknown independently.
void TestFieldFormat::algorithmSummaries_data() {
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("summary");

    QTest::newRow("rsa") << "SHA-256"
                         << "RSA" << 2048
                         << QStringLiteral("SHA-256 ") + kDot + QStringLiteral(" RSA 2048");
    // A size of 0 means not known and is left out together with the space before it.
    QTest::newRow("no key size") << "SHA-384"
                                 << "EC" << 0
                                 << QStringLiteral("SHA-384 ") + kDot + QStringLiteral(" EC");
    QTest::newRow("nothing known")
        << ""
        << "" << 0 << QStringLiteral("Unknown ") + kDot + QStringLiteral(" Unknown");
    // An algorithm without a name appears as its dotted identifier, and a known size is shown even
    // when the key algorithm is Unknown.
    QTest::newRow("dotted oid and size")
        << "1.2.3.4"
        << "" << 512 << QStringLiteral("1.2.3.4 ") + kDot + QStringLiteral(" Unknown 512");
}

void TestFieldFormat::algorithmSummaries() {
    QFETCH(QString, signature);
    QFETCH(QString, key);
    QFETCH(int, bits);
    QFETCH(QString, summary);
    CertInfo info;
    info.signatureAlgorithm = signature;
    info.publicKeyAlgorithm = key;
    info.keyBits = bits;
    QCOMPARE(algorithmSummary(info), summary);
}

// The size is added for exactly RSA and EC, and only when it is not 0. Other names are shown as
// they are.
void TestFieldFormat::keyLabels_data() {
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("label");

    QTest::newRow("rsa") << "RSA" << 3072 << "RSA 3072";
    QTest::newRow("rsa without size") << "RSA" << 0 << "RSA";
    QTest::newRow("ec") << "EC" << 384 << "EC 384";
    QTest::newRow("ec without size") << "EC" << 0 << "EC";
    // An empty algorithm gives a general label, and the 2048 is dropped because it says little
    // without a name.
    QTest::newRow("unknown") << "" << 2048 << "Private key";
    QTest::newRow("other text keeps no size") << "Ed25519" << 256 << "Ed25519";
    // Lower-case rsa is not recognised as RSA, so it is treated like other text and loses its
    // size.
    QTest::newRow("case-sensitive") << "rsa" << 2048 << "rsa";
}

void TestFieldFormat::keyLabels() {
    QFETCH(QString, algorithm);
    QFETCH(int, bits);
    QFETCH(QString, label);
    KeyEntry key;
    key.algorithm = algorithm;
    key.keyBits = bits;
    QCOMPARE(keyLabel(key), label);
}

// The rows fix the order of precedence: an unsupported format first, then encryption, and the
// match result last.
void TestFieldFormat::keyStatusTexts_data() {
    QTest::addColumn<bool>("unsupported");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<KeyMatch>("match");
    QTest::addColumn<QString>("text");

    // All three fields could supply a text here. The format wins because nothing can be said about
    // a key that cannot be read.
    QTest::newRow("unsupported wins")
        << true << true << KeyMatch::Matches << "Private key format not supported";
    // The encrypted flag hides the mismatch, so a comparison result left in the entry does not
    // show.
    QTest::newRow("encrypted") << false << true << KeyMatch::Mismatch << "Private key is encrypted";
    QTest::newRow("matches") << false << false << KeyMatch::Matches << "Key matches certificate";
    QTest::newRow("mismatch") << false << false << KeyMatch::Mismatch
                              << "Key does NOT match certificate";
    QTest::newRow("not verified") << false << false << KeyMatch::NotVerified
                                  << QStringLiteral("Private key present ") + kDot +
                                         QStringLiteral(" not verified");
    // Encryption can be reported by the flag or by the match value, and both must lead to the same
    // text.
    QTest::newRow("match says encrypted")
        << false << false << KeyMatch::Encrypted << "Private key is encrypted";
    QTest::newRow("not examined") << false << false << KeyMatch::None << "Private key";
}

void TestFieldFormat::keyStatusTexts() {
    QFETCH(bool, unsupported);
    QFETCH(bool, encrypted);
    QFETCH(KeyMatch, match);
    QFETCH(QString, text);
    KeyEntry key;
    key.formatUnsupported = unsupported;
    key.encrypted = encrypted;
    key.match = match;
    QCOMPARE(keyStatusText(key), text);
}

// A certificate without DER bytes gives an empty text, not a pair of PEM markers with nothing
// between them.
void TestFieldFormat::pemText() {
    CertInfo info;
    QVERIFY(certificatePem(info).isEmpty());

    testsupport::CertSpec profile;
    profile.subjectAltNames = {{"DNS", "pem.example"}};  // long enough for several base64 lines
    const testsupport::TestCert cert = testsupport::selfSigned(
        profile, testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
    info.der = cert.der();
    const QString pem = certificatePem(info);
    // Compares the whole text with the PEM of the same certificate from the fixture, so the marker
    // lines, the line width and the final line break all have to agree.
    QCOMPARE(pem, QString::fromLatin1(cert.pem()));
    // Equality alone would also hold if both sides used carriage returns. This fixes plain line
    // feeds.
    QVERIFY(!pem.contains(QLatin1Char('\r')));
}

// Starts without a GUI application object, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestFieldFormat)
#include "test_field_format.moc"
