/*
 * Checks how a certificate's public key is extracted, how EC points and public keys are compared,
 * and how private keys are paired with certificates. The helpers build certificates from test keys
 * and rebuild their DER around an altered part, so a row can hold an encoding that the fixtures do
 * not produce directly. Table rows cover each layer by itself, from extraction through point and
 * key comparison to a verdict for one key against a list. The last test runs a whole bundle
 * through matchKeys() and also checks that the key bytes are erased afterwards.
 */
#include "cert/der_reader.h"
#include "cert/key_matching.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"

#include <QTest>

using namespace cert;
using namespace testsupport;

// Makes the enum known to Qt's meta-type system, which the KeyMatch column in match_data() relies
// on. The macro has to stand outside every namespace, hence the qualified name.
Q_DECLARE_METATYPE(cert::KeyMatch)

namespace {

using testsupport::derw::tlv;

// The certificate with its to-be-signed part rewritten; the signature no longer verifies,
// which matching never looks at.
QByteArray withTbs(const QByteArray& certificate,
                   const std::function<QByteArray(const QByteArray&)>& rewrite) {
    // Two reads are enough: the outer SEQUENCE at offset 0, then the first element of its content,
    // which is the to-be-signed part. If either cannot be read the result is an empty array, which
    // match() rejects before it uses a row.
    DerItem outer;
    DerItem tbs;
    qsizetype afterTbs = 0;
    if (!readDerItem(certificate, 0, &outer, nullptr) ||
        !readDerItem(certificate, derContentOffset(certificate, outer), &tbs, &afterTbs))
        return {};
    // Everything between the end of the to-be-signed part and the end of the outer element, that
    // is the signature algorithm and the signature, is carried over byte for byte.
    const QByteArray rest = certificate.mid(afterTbs, derEndOffset(certificate, outer) - afterTbs);
    // Both SEQUENCE headers are written anew, so the rewritten content may be shorter or longer
    // than the old one without leaving stale lengths behind.
    return tlv(0x30, tlv(0x30, rewrite(derContentBytes(certificate, tbs))) + rest);
}

QByteArray withPublicKeyInfo(const QByteArray& certificate, const QByteArray& oldInfo,
                             const QByteArray& newInfo) {
    // The lambda takes its argument by value because replace() edits in place. Requiring exactly
    // one occurrence keeps the edit from missing the key or touching a second copy of the same
    // bytes; otherwise the body becomes empty.
    return withTbs(certificate, [&](QByteArray tbs) {
        return tbs.count(oldInfo) == 1 ? tbs.replace(oldInfo, newInfo) : QByteArray();
    });
}

// Both constants are complete elements with their own tag and length (06 07 and 06 08), so they
// are concatenated directly and must not be wrapped in tlv() again.
const QByteArray kEcOid = QByteArray::fromHex("06072a8648ce3d0201");
const QByteArray kP256Oid = QByteArray::fromHex("06082a8648ce3d030107");

// The parameters must come as a finished element: a curve OID for a named curve or a SEQUENCE for
// explicit parameters. The zero octet before the point is the BIT STRING's count of unused bits,
// not part of the point.
QByteArray ecPublicKeyInfo(const QByteArray& parameters, const QByteArray& point) {
    return tlv(0x30, tlv(0x30, kEcOid + parameters) + tlv(0x03, QByteArray(1, '\0') + point));
}

// The uncompressed point at the end of a P-256 SubjectPublicKeyInfo.
QByteArray p256Point(const TestKey& key) {
    // 65 octets are the form octet 04 plus 32 octets each for X and Y. The number holds for P-256
    // only; a P-384 point would take 97.
    return key.publicKeyInfoDer().right(65);
}

// Self-signed, so the key passed in is also the one whose public half the certificate carries.
TestCert certificateFor(const TestKey& key, const QString& name) {
    return selfSigned(caSpec(name), key);
}

// The label is the same for every encoding, including the PKCS#1 and SEC1 rows of match_data(), so
// those verdicts cannot come from the label telling the formats apart.
KeyEntry keyWith(const QByteArray& der) {
    KeyEntry key;
    key.label = QStringLiteral("PRIVATE KEY");
    key.der = der;
    return key;
}

// Each entry's index equals its place in the list, so an expected matchedIndex of 1 means the
// second certificate of the row.
CertBundle bundleOf(const QList<QByteArray>& ders) {
    CertBundle bundle;
    for (const QByteArray& der : ders) {
        CertEntry entry;
        entry.index = int(bundle.certificates.size());
        entry.der = der;
        bundle.certificates.append(entry);
    }
    return bundle;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestKeyMatching : public QObject {
    Q_OBJECT

private slots:
    // Expected values are the complete SubjectPublicKeyInfo including its header. Input from which
    // no key can be read is expected to give an empty array.
    void extractSubjectPublicKeyInfo_data() {
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<QByteArray>("expected");
        const TestKey ec = TestKey::cached(KeyKind::EcP384);
        const TestKey rsa = TestKey::cached(KeyKind::Rsa2048);
        const QByteArray ecCert = certificateFor(ec, QStringLiteral("Extract EC")).der();
        QTest::newRow("EC") << ecCert << ec.publicKeyInfoDer();
        QTest::newRow("RSA") << certificateFor(rsa, QStringLiteral("Extract RSA")).der()
                             << rsa.publicKeyInfoDer();
        // A version-1 layout has no [0] element before the serial number.
        const QByteArray v1 = withTbs(ecCert, [](const QByteArray& tbs) {
            // Drops the first element only if it really carries tag A0. Otherwise the body becomes
            // empty and the row cannot produce the expected key, instead of passing on an
            // unchanged certificate.
            DerItem version;
            qsizetype next = 0;
            return readDerItem(tbs, 0, &version, &next) && version.tag == 0xA0 ? tbs.mid(next)
                                                                               : QByteArray();
        });
        QTest::newRow("no version element") << v1 << ec.publicKeyInfoDer();
        QTest::newRow("truncated") << ecCert.left(ecCert.size() / 2) << QByteArray();
        // A PKCS#8 key is readable DER with an outer SEQUENCE, so this row needs the structure to
        // be checked beyond the first tag.
        QTest::newRow("not a certificate") << ec.pkcs8Der() << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void extractSubjectPublicKeyInfo() {
        QFETCH(QByteArray, certificate);
        QFETCH(QByteArray, expected);
        QCOMPARE(cert::extractSubjectPublicKeyInfo(certificate), expected);
    }

    void compareEcPoints_data() {
        QTest::addColumn<QByteArray>("keyPoint");
        QTest::addColumn<QByteArray>("certificatePoint");
        QTest::addColumn<int>("result");
        // Two-octet coordinates keep the rows readable; they need not lie on a curve. Only the
        // last bit of Y decides the parity: 3345 is odd and pairs with prefix 03, 3344 is even and
        // pairs with 02.
        const QByteArray x = QByteArray::fromHex("1122");
        const QByteArray yOdd = QByteArray::fromHex("3345");
        const QByteArray yEven = QByteArray::fromHex("3344");
        const QByteArray full = "\x04" + x + yOdd;
        QTest::newRow("equal uncompressed") << full << full << kPointsEqual;
        QTest::newRow("Y differs") << full << QByteArray("\x04" + x + yEven) << kPointsDiffer;
        QTest::newRow("X differs") << full << QByteArray("\x04\x11\x23" + yOdd) << kPointsDiffer;
        // The same numbers padded to three octets each still count as different, since coordinates
        // of another width belong to another field size. The explicit length 7 is needed because
        // the literal contains zero octets.
        QTest::newRow("X length differs")
            << full << QByteArray("\x04\x00\x11\x22\x00\x33\x45", 7) << kPointsDiffer;
        QTest::newRow("odd Y, prefix 3") << full << QByteArray("\x03" + x) << kPointsEqual;
        QTest::newRow("odd Y, prefix 2") << full << QByteArray("\x02" + x) << kPointsDiffer;
        QTest::newRow("even Y, prefix 2")
            << QByteArray("\x02" + x) << QByteArray("\x04" + x + yEven) << kPointsEqual;
        QTest::newRow("even Y, prefix 3")
            << QByteArray("\x03" + x) << QByteArray("\x04" + x + yEven) << kPointsDiffer;
        // With no Y on either side, the prefix and X must decide: equal prefixes mean the same
        // point, 02 against 03 means the two points that share this X.
        QTest::newRow("both compressed alike")
            << QByteArray("\x02" + x) << QByteArray("\x02" + x) << kPointsEqual;
        QTest::newRow("both compressed, prefixes differ")
            << QByteArray("\x02" + x) << QByteArray("\x03" + x) << kPointsDiffer;
        // Hybrid form 07 holds both coordinates and also states that Y is odd, which fits 3345.
        QTest::newRow("hybrid against uncompressed")
            << QByteArray("\x07" + x + yOdd) << full << kPointsEqual;
        // One form octet plus two coordinates of equal width always gives an odd total. Here it is
        // 1 + 2 + 1 = 4, so X and Y cannot be split.
        QTest::newRow("uncompressed of even length")
            << full << QByteArray("\x04" + x + "\x33") << kPointUnreadable;
        QTest::newRow("unknown form") << QByteArray("\x05" + x + yOdd) << full << kPointUnreadable;
        QTest::newRow("one octet") << full << QByteArray("\x04") << kPointUnreadable;
        QTest::newRow("empty") << QByteArray() << full << kPointUnreadable;
    }
    void compareEcPoints() {
        QFETCH(QByteArray, keyPoint);
        QFETCH(QByteArray, certificatePoint);
        QFETCH(int, result);
        QCOMPARE(cert::compareEcPoints(keyPoint, certificatePoint), result);
    }

    // The rule every route asks: PEM keys, keys opened from a container, binding by public key.
    void comparePublicKeys_data() {
        QTest::addColumn<QByteArray>("keyInfo");
        QTest::addColumn<QByteArray>("certificateInfo");
        QTest::addColumn<int>("result");  // platform::KeyComparison
        using platform::KeyComparison;
        const TestKey rsa = TestKey::cached(KeyKind::Rsa2048, 0);
        const TestKey p256 = TestKey::cached(KeyKind::EcP256, 0);
        const TestKey p256Other = TestKey::cached(KeyKind::EcP256, 1);
        const TestKey ed = TestKey::cached(KeyKind::Ed25519, 0);
        // The structure is well formed, with an algorithm OID and a BIT STRING of three octets, so
        // it is the algorithm alone that leads to Unknown.
        const QByteArray unknownAlgorithm =
            tlv(0x30, tlv(0x30, QByteArray::fromHex("06052b0601040f")) +
                          tlv(0x03, QByteArray::fromHex("00010203")));
        QTest::newRow("RSA, itself")
            << rsa.publicKeyInfoDer() << rsa.publicKeyInfoDer() << int(KeyComparison::Same);
        QTest::newRow("EC, compressed certificate point")
            << p256.publicKeyInfoDer() << p256.publicKeyInfoCompressedDer()
            << int(KeyComparison::Same);
        QTest::newRow("EC, another key compressed")
            << p256.publicKeyInfoDer() << p256Other.publicKeyInfoCompressedDer()
            << int(KeyComparison::Different);
        QTest::newRow("Ed25519, itself")
            << ed.publicKeyInfoDer() << ed.publicKeyInfoDer() << int(KeyComparison::Same);
        QTest::newRow("RSA against Ed25519")
            << rsa.publicKeyInfoDer() << ed.publicKeyInfoDer() << int(KeyComparison::Different);
        // Two recognised algorithms that differ settle the question as Different. Unknown is kept
        // for cases where one side could not be interpreted.
        QTest::newRow("RSA against EC")
            << rsa.publicKeyInfoDer() << p256.publicKeyInfoDer() << int(KeyComparison::Different);
        QTest::newRow("RSA against an unknown algorithm")
            << rsa.publicKeyInfoDer() << unknownAlgorithm << int(KeyComparison::Unknown);
        // The point is the key's own, so comparing points alone would wrongly report Same. Without
        // a named curve the result has to stay Unknown.
        QTest::newRow("EC against explicit parameters")
            << p256.publicKeyInfoDer()
            << ecPublicKeyInfo(tlv(0x30, QByteArray::fromHex("020101")), p256Point(p256))
            << int(KeyComparison::Unknown);
        QTest::newRow("unreadable certificate key")
            << p256.publicKeyInfoDer() << QByteArray("\x30\x00", 2) << int(KeyComparison::Unknown);
    }
    void comparePublicKeys() {
        QFETCH(QByteArray, keyInfo);
        QFETCH(QByteArray, certificateInfo);
        QFETCH(int, result);
        const platform::PublicKeyValues key = platform::publicKeyValuesOf(keyInfo);
        const platform::PublicKeyValues certificate = platform::publicKeyValuesOf(certificateInfo);
        QCOMPARE(int(platform::comparePublicKeys(key, certificate)), result);
        // The rule must be symmetric, so each row is also asked with the sides swapped.
        QCOMPARE(int(platform::comparePublicKeys(certificate, key)), result);
        // Keys the rule finds Same are found by the same lookup bytes.
        if (result == int(platform::KeyComparison::Same))
            QCOMPARE(platform::pairingKey(key), platform::pairingKey(certificate));
    }

    // Mismatch means a comparison was made and failed; NotVerified means none was possible. In
    // both cases matchedIndex is -1.
    void match_data() {
        QTest::addColumn<QByteArray>("keyDer");
        QTest::addColumn<QList<QByteArray>>("certificates");
        QTest::addColumn<KeyMatch>("match");
        QTest::addColumn<int>("matchedIndex");

        const TestKey rsa = TestKey::cached(KeyKind::Rsa2048, 0);
        const TestKey rsaOther = TestKey::cached(KeyKind::Rsa2048, 1);
        const TestKey p256 = TestKey::cached(KeyKind::EcP256, 0);
        const TestKey p256Other = TestKey::cached(KeyKind::EcP256, 1);
        const TestKey p384 = TestKey::cached(KeyKind::EcP384, 0);
        const TestKey p521 = TestKey::cached(KeyKind::EcP521, 0);
        const QByteArray rsaCert = certificateFor(rsa, QStringLiteral("RSA")).der();
        const QByteArray rsaOtherCert = certificateFor(rsaOther, QStringLiteral("RSA other")).der();
        const QByteArray p256Cert = certificateFor(p256, QStringLiteral("P-256")).der();
        const QByteArray p256OtherCert =
            certificateFor(p256Other, QStringLiteral("P-256 other")).der();
        const QByteArray p384Cert = certificateFor(p384, QStringLiteral("P-384")).der();
        const QByteArray p521Cert = certificateFor(p521, QStringLiteral("P-521")).der();
        using List = QList<QByteArray>;

        QTest::newRow("PKCS#8 RSA") << rsa.pkcs8Der() << List{rsaCert} << KeyMatch::Matches << 0;
        QTest::newRow("PKCS#1 RSA, second certificate")
            << rsa.traditionalDer() << List{rsaOtherCert, rsaCert} << KeyMatch::Matches << 1;
        QTest::newRow("RSA, unrelated certificate")
            << rsa.pkcs8Der() << List{rsaOtherCert} << KeyMatch::Mismatch << -1;
        QTest::newRow("RSA against EC")
            << rsa.pkcs8Der() << List{p256Cert} << KeyMatch::Mismatch << -1;
        QTest::newRow("SEC1 P-256")
            << p256.traditionalDer() << List{p256Cert} << KeyMatch::Matches << 0;
        QTest::newRow("PKCS#8 P-256")
            << p256.pkcs8Der() << List{p256Cert} << KeyMatch::Matches << 0;
        QTest::newRow("SEC1 P-384")
            << p384.traditionalDer() << List{p384Cert} << KeyMatch::Matches << 0;
        QTest::newRow("PKCS#8 P-384")
            << p384.pkcs8Der() << List{p384Cert} << KeyMatch::Matches << 0;
        QTest::newRow("SEC1 P-521")
            << p521.traditionalDer() << List{p521Cert} << KeyMatch::Matches << 0;
        QTest::newRow("PKCS#8 P-521")
            << p521.pkcs8Der() << List{p521Cert} << KeyMatch::Matches << 0;
        QTest::newRow("P-256 key, P-384 certificate")
            << p256.pkcs8Der() << List{p384Cert} << KeyMatch::Mismatch << -1;
        QTest::newRow("P-256, unrelated certificate")
            << p256.pkcs8Der() << List{p256OtherCert} << KeyMatch::Mismatch << -1;
        // The certificate is the key's own, yet the verdict is NotVerified: without the stored
        // point there is nothing to compare.
        QTest::newRow("EC key without its point")
            << p256.sec1WithoutPublicKeyDer() << List{p256Cert} << KeyMatch::NotVerified << -1;
        QTest::newRow("no certificates")
            << p256.pkcs8Der() << List{} << KeyMatch::NotVerified << -1;
        // NotVerified although the certificate holds an EC key, unlike the RSA against EC row,
        // which is a Mismatch.
        QTest::newRow("Ed25519 key") << TestKey::cached(KeyKind::Ed25519).pkcs8Der()
                                     << List{p256Cert} << KeyMatch::NotVerified << -1;
        // The skipped certificate still counts in the numbering, so the match is reported at 1.
        QTest::newRow("unreadable certificate skipped")
            << p256.pkcs8Der() << List{QByteArray("\x30\x00", 2), p256Cert} << KeyMatch::Matches
            << 1;

        const QByteArray compressedInfo = p256.publicKeyInfoCompressedDer();
        const QByteArray compressedCert =
            withPublicKeyInfo(p256Cert, p256.publicKeyInfoDer(), compressedInfo);
        QTest::newRow("compressed certificate point")
            << p256.pkcs8Der() << List{compressedCert} << KeyMatch::Matches << 0;
        QByteArray flippedInfo = compressedInfo;
        // The compressed point is the last 33 octets, so size - 33 addresses its prefix. XOR with
        // 1 turns 02 into 03 or back, which names the point with the same X and the opposite Y.
        flippedInfo[flippedInfo.size() - 33] = char(flippedInfo.at(flippedInfo.size() - 33) ^ 1);
        QTest::newRow("compressed point of the other parity")
            << p256.pkcs8Der()
            << List{withPublicKeyInfo(p256Cert, p256.publicKeyInfoDer(), flippedInfo)}
            << KeyMatch::Mismatch << -1;

        // Explicit parameters name no curve, so the key cannot be compared with it.
        const QByteArray explicitInfo = ecPublicKeyInfo(
            tlv(0x30, QByteArray::fromHex("020101") + tlv(0x30, QByteArray(8, '\x01'))),
            p256Point(p256));
        const QByteArray explicitCert =
            withPublicKeyInfo(p256Cert, p256.publicKeyInfoDer(), explicitInfo);
        QTest::newRow("explicit curve")
            << p256.pkcs8Der() << List{explicitCert} << KeyMatch::NotVerified << -1;
        // A certificate that cannot be compared must not end the search, or the real one behind it
        // would be missed.
        QTest::newRow("explicit curve, then the real certificate")
            << p256.pkcs8Der() << List{explicitCert, p256Cert} << KeyMatch::Matches << 1;
        // Cutting the 65-octet point to 64 leaves an even length, the same unreadable case as in
        // compareEcPoints_data().
        const QByteArray brokenPointCert = withPublicKeyInfo(
            p256Cert, p256.publicKeyInfoDer(), ecPublicKeyInfo(kP256Oid, p256Point(p256).left(64)));
        QTest::newRow("unreadable certificate point")
            << p256.pkcs8Der() << List{brokenPointCert} << KeyMatch::NotVerified << -1;
    }
    void match() {
        QFETCH(QByteArray, keyDer);
        QFETCH(QList<QByteArray>, certificates);
        QFETCH(KeyMatch, match);
        QFETCH(int, matchedIndex);
        // An empty entry means that building the certificate failed. Without this check, rows
        // expecting NotVerified could pass for the wrong reason.
        for (const QByteArray& der : certificates)
            QVERIFY(!der.isEmpty());
        const CertBundle bundle = bundleOf(certificates);
        KeyEntry key = keyWith(keyDer);
        // No row lists enough certificates to reach index 5, so a leftover value always shows up
        // in the comparison below.
        key.matchedIndex = 5;  // stale values must not survive
        matchKeyToCertificates(key, bundle);
        QCOMPARE(key.match, match);
        QCOMPARE(key.matchedIndex, matchedIndex);
    }

    void matchKeysSetsVerdictsAndWipes() {
        const TestKey rsa = TestKey::cached(KeyKind::Rsa2048, 0);
        const TestKey p256 = TestKey::cached(KeyKind::EcP256, 0);
        // The P-256 certificate comes first, so the RSA key must be found at index 1 and not at a
        // default of 0.
        CertBundle bundle = bundleOf({certificateFor(p256, QStringLiteral("Wipe P-256")).der(),
                                      certificateFor(rsa, QStringLiteral("Wipe RSA")).der()});
        bundle.keys.append(keyWith(rsa.pkcs8Der()));
        KeyEntry encrypted;
        encrypted.label = QStringLiteral("ENCRYPTED PRIVATE KEY");
        encrypted.encrypted = true;
        bundle.keys.append(encrypted);
        // This entry has no DER to compare. Its preset verdict and index must come through
        // matchKeys() unchanged, whereas match() expects old values of an ordinary key to be
        // replaced.
        KeyEntry bound;
        bound.label = QStringLiteral("PKCS#12");
        bound.algorithm = QStringLiteral("CNG");
        bound.containerBound = true;
        bound.match = KeyMatch::Matches;
        bound.matchedIndex = 0;
        bundle.keys.append(bound);
        bundle.keys.append(keyWith(p256.sec1WithoutPublicKeyDer()));

        // Shares the first key's storage: the wipe must reach the bytes themselves.
        const QByteArray alias = bundle.keys[0].der;
        const qsizetype keySize = alias.size();
        matchKeys(bundle);

        QCOMPARE(bundle.keys[0].match, KeyMatch::Matches);
        QCOMPARE(bundle.keys[0].matchedIndex, 1);
        QCOMPARE(bundle.keys[1].match, KeyMatch::Encrypted);
        QCOMPARE(bundle.keys[2].match, KeyMatch::Matches);
        QCOMPARE(bundle.keys[2].matchedIndex, 0);
        QCOMPARE(bundle.keys[3].match, KeyMatch::NotVerified);
        // Every entry must end up without DER, including the one whose verdict is NotVerified.
        for (const KeyEntry& key : std::as_const(bundle.keys))
            QVERIFY(key.der.isEmpty());
        QCOMPARE(alias.size(), keySize);
        // QByteArray is implicitly shared, so a wipe through a detaching call such as data() would
        // zero a fresh copy and leave the key readable here. The alias keeps its own size, which
        // is why it can still show the old buffer after the entry was emptied.
        QCOMPARE(alias, QByteArray(keySize, '\0'));
    }
};

// Runs without a GUI application, so no display is needed. The moc include must follow the class
// because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestKeyMatching)
#include "test_key_matching.moc"
