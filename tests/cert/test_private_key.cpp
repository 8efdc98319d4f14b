/*
 * Checks that parsePrivateKey recognises RSA and EC private keys in PKCS#8 and traditional DER
 * form, and that looksLikePrivateKey and describePrivateKey agree with it. Real keys come from the
 * cached test keys; odd ones are put together octet by octet with the builders below. The tables
 * keep recognised apart from usable: a key can be known as EC, with size and curve, and still lack
 * what is needed to use it. Further slots cut real keys at every length and check which fields of
 * a KeyEntry a decoded key may overwrite.
 */
#include "cert/private_key.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"

#include <QTest>

using namespace cert;
using namespace testsupport;

namespace {

using testsupport::derw::tlv;

// Takes the content octets as they are, so a caller whose number has its top bit set would have to
// add the sign octet itself.
QByteArray integer(const QByteArray& bytes) {
    return tlv(0x02, bytes);
}

QByteArray oid(const QByteArray& content) {
    return tlv(0x06, content);
}

const QByteArray kRsaOid = QByteArray::fromHex("2a864886f70d010101");
const QByteArray kEcOid = QByteArray::fromHex("2a8648ce3d0201");
const QByteArray kP256Oid = QByteArray::fromHex("2a8648ce3d030107");
const QByteArray kP384Oid = QByteArray::fromHex("2b81040022");

// RSAPrivateKey with a modulus of the given octet count (top bit clear, so no sign octet).
QByteArray rsaPrivateKey(int modulusOctets, const QByteArray& privateExponent = "\x55\x55",
                         int integers = 9) {
    // The first four integers are version 0, modulus, public exponent 65537 and private exponent.
    // Only the sizes and the count matter here; the numbers do not form a working key.
    QByteArray body = integer(QByteArray(1, '\0'));
    body += integer(QByteArray(modulusOctets, '\x7F'));
    body += integer(QByteArray::fromHex("010001"));
    body += integer(privateExponent);
    // Adds filler integers 0x44, 0x55 and so on, up to the requested total. The default of nine
    // ends with 0x88; eight leaves the last one out.
    for (int i = 4; i < integers; ++i)
        body += integer(QByteArray(1, char(0x11 * i)));
    return tlv(0x30, body);
}

// The algorithm argument is the content of the AlgorithmIdentifier: the key type's OID, followed
// by parameters if the row wants them. The key goes in as an OCTET STRING.
QByteArray pkcs8(const QByteArray& algorithm, const QByteArray& key) {
    return tlv(0x30, integer(QByteArray(1, '\0')) + tlv(0x30, algorithm) + tlv(0x04, key));
}

// ECPrivateKey with explicit octets, optional curve and optional public point.
QByteArray ecPrivateKey(int octets, const QByteArray& curve, const QByteArray& point) {
    // Version 1, then the private value. Its octet count is what the rows vary, since the key size
    // can be derived from it.
    QByteArray body = integer(QByteArray(1, '\x01')) + tlv(0x04, QByteArray(octets, '\x33'));
    // An empty curve or point leaves out the whole tagged element instead of writing an empty one.
    if (!curve.isEmpty())
        body += tlv(0xA0, oid(curve));
    // The zero octet in front of the point is the BIT STRING's count of unused bits.
    if (!point.isEmpty())
        body += tlv(0xA1, tlv(0x03, QByteArray(1, '\0') + point));
    return tlv(0x30, body);
}

// 04 marks the uncompressed form, followed by X and Y at full length: 32 gives 1 + 64 = 65 octets.
QByteArray uncompressedPoint(int coordinateOctets) {
    return QByteArray(1, '\x04') + QByteArray(2 * coordinateOctets, '\x21');
}

}  // namespace

class TestPrivateKey : public QObject {
    Q_OBJECT

private slots:
    // isRsa and isEc say what was recognised, and usable says whether it is complete enough. Where
    // neither type is set, parse() does not compare keyBits, so the 0 in those rows is a
    // placeholder.
    void parse_data() {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<bool>("isRsa");
        QTest::addColumn<bool>("isEc");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("keyBits");
        QTest::addColumn<QByteArray>("curve");

        const TestKey rsa = TestKey::cached(KeyKind::Rsa2048);
        QTest::newRow("PKCS#8 RSA")
            << rsa.pkcs8Der() << true << false << true << 2048 << QByteArray();
        QTest::newRow("PKCS#1 RSA")
            << rsa.traditionalDer() << true << false << true << 2048 << QByteArray();
        const struct {
            KeyKind kind;
            const char* name;
            int bits;
            const char* curve;
        } curves[] = {{KeyKind::EcP256, "P-256", 256, "1.2.840.10045.3.1.7"},
                      {KeyKind::EcP384, "P-384", 384, "1.3.132.0.34"},
                      {KeyKind::EcP521, "P-521", 521, "1.3.132.0.35"},
                      {KeyKind::EcSecp256k1, "secp256k1", 256, "1.3.132.0.10"}};
        for (const auto& c : curves) {
            const TestKey key = TestKey::cached(c.kind);
            QTest::addRow("PKCS#8 EC %s", c.name)
                << key.pkcs8Der() << false << true << true << c.bits << QByteArray(c.curve);
            QTest::addRow("SEC1 EC %s", c.name)
                << key.traditionalDer() << false << true << true << c.bits << QByteArray(c.curve);
        }
        // Type, size and curve are known without the public point, but the key does not count as
        // usable.
        QTest::newRow("SEC1 EC without public point")
            << TestKey::cached(KeyKind::EcP256).sec1WithoutPublicKeyDer() << false << true << false
            << 256 << QByteArray("1.2.840.10045.3.1.7");
        QTest::newRow("PKCS#8 Ed25519") << TestKey::cached(KeyKind::Ed25519).pkcs8Der() << false
                                        << false << false << 0 << QByteArray();
        QTest::newRow("traditional DSA") << TestKey::cached(KeyKind::Dsa2048).traditionalDer()
                                         << false << false << false << 0 << QByteArray();
        QTest::newRow("PKCS#8 DSA") << TestKey::cached(KeyKind::Dsa2048).pkcs8Der() << false
                                    << false << false << 0 << QByteArray();

        // Only the traditional form needs a 64-octet modulus to be told from other keys.
        QTest::newRow("PKCS#1 RSA with a 63-octet modulus")
            << rsaPrivateKey(63) << false << false << false << 0 << QByteArray();
        QTest::newRow("PKCS#1 RSA with a 64-octet modulus")
            << rsaPrivateKey(64) << true << false << true << 512 << QByteArray();
        // 63 * 8 = 504 bits. The same inner key was refused on its own above; here the algorithm
        // OID already says RSA, so the size test is not needed.
        QTest::newRow("PKCS#8 RSA with a 63-octet modulus")
            << pkcs8(oid(kRsaOid) + tlv(0x05, {}), rsaPrivateKey(63)) << true << false << true
            << 504 << QByteArray();
        QTest::newRow("RSA with an empty private exponent")
            << pkcs8(oid(kRsaOid), rsaPrivateKey(64, QByteArray())) << false << false << false << 0
            << QByteArray();
        // The private exponent is present here, so it is the missing ninth integer that makes the
        // parser refuse the key.
        QTest::newRow("RSA with eight integers")
            << pkcs8(oid(kRsaOid), rsaPrivateKey(64, "\x55", 8)) << false << false << false << 0
            << QByteArray();

        // The AlgorithmIdentifier has no parameters, so the curve must be picked up from the
        // tagged field inside the ECPrivateKey.
        QTest::newRow("PKCS#8 EC curve only inside the key")
            << pkcs8(oid(kEcOid), ecPrivateKey(32, kP256Oid, uncompressedPoint(32))) << false
            << true << true << 256 << QByteArray("1.2.840.10045.3.1.7");
        // The two places contradict each other: P-384 outside and P-256 inside. The outer
        // parameters win.
        QTest::newRow("PKCS#8 EC parameters name the curve")
            << pkcs8(oid(kEcOid) + oid(kP384Oid), ecPrivateKey(48, kP256Oid, uncompressedPoint(48)))
            << false << true << true << 384 << QByteArray("1.3.132.0.34");
        // Without a curve the size comes from the private value, 32 * 8 = 256 bits, and the key is
        // recognised but not usable.
        QTest::newRow("EC without any curve") << ecPrivateKey(32, {}, uncompressedPoint(32))
                                              << false << true << false << 256 << QByteArray();
        // The length of 65 octets is right for P-256, so only the leading 05 can make the point
        // unacceptable.
        QTest::newRow("EC point of unknown form")
            << ecPrivateKey(32, kP256Oid, QByteArray(1, '\x05') + QByteArray(64, '\x21')) << false
            << true << false << 256 << QByteArray("1.2.840.10045.3.1.7");
        // A P-521 private value also takes 66 octets, but the real key above reports 521 bits.
        // That correction belongs to the curve, not to the length, so here 66 * 8 = 528 stands.
        QTest::newRow("66 octets on another curve stay 528 bits")
            << ecPrivateKey(66, kP256Oid, uncompressedPoint(32)) << false << true << true << 528
            << QByteArray("1.2.840.10045.3.1.7");
        QTest::newRow("EC with an empty private key")
            << ecPrivateKey(0, kP256Oid, uncompressedPoint(32)) << false << false << false << 0
            << QByteArray();
        QTest::newRow("not DER") << QByteArray("-----BEGIN") << false << false << false << 0
                                 << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << false << false << 0 << QByteArray();
    }

    void parse() {
        QFETCH(QByteArray, der);
        QFETCH(bool, isRsa);
        QFETCH(bool, isEc);
        QFETCH(bool, usable);
        QFETCH(int, keyBits);
        QFETCH(QByteArray, curve);
        const ParsedPrivateKey key = parsePrivateKey(der);
        QCOMPARE(key.isRsa, isRsa);
        QCOMPARE(key.isEc, isEc);
        QCOMPARE(key.usable, usable);
        if (isRsa || isEc)
            QCOMPARE(key.keyBits, keyBits);
        QCOMPARE(key.curveOid, curve);
        // Must follow recognition and not usability: an EC key without its point still looks like
        // a private key.
        QCOMPARE(looksLikePrivateKey(der), isRsa || isEc);
        if (isRsa) {
            // The modulus is stored without the sign octet that DER puts before a set top bit. A
            // 2048-bit modulus has 257 content octets in the file and 256 here.
            QCOMPARE(key.modulus.size() * 8, keyBits);
            QVERIFY(key.modulus.at(0) != 0);
            QCOMPARE(key.publicExponent, QByteArray::fromHex("010001"));
        }
        if (usable && isEc)
            QVERIFY(hasPointForm(key.ecPoint.constData(), key.ecPoint.size()));
    }

    // Cutting a key anywhere leaves an element that does not fit.
    void truncatedKeysAreRefused_data() {
        QTest::addColumn<QByteArray>("der");
        QTest::newRow("PKCS#8 RSA") << TestKey::cached(KeyKind::Rsa2048).pkcs8Der();
        QTest::newRow("PKCS#1 RSA") << TestKey::cached(KeyKind::Rsa2048).traditionalDer();
        QTest::newRow("SEC1 P-384") << TestKey::cached(KeyKind::EcP384).traditionalDer();
        QTest::newRow("PKCS#8 P-521") << TestKey::cached(KeyKind::EcP521).pkcs8Der();
    }
    void truncatedKeysAreRefused() {
        QFETCH(QByteArray, der);
        // The complete key has to pass first, otherwise the loop would prove nothing.
        QVERIFY(looksLikePrivateKey(der));
        // Runs from the empty prefix to one octet short of the whole key.
        for (qsizetype n = 0; n < der.size(); ++n) {
            if (looksLikePrivateKey(der.left(n)))
                QFAIL(qPrintable(QStringLiteral("accepted a prefix of %1 bytes").arg(n)));
        }
    }

    // The expected values "untouched" and 7 are what describe() puts into the entry beforehand, so
    // they mark fields the call must leave alone.
    void describe_data() {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<int>("keyBits");
        QTest::addColumn<QByteArray>("curve");
        // An RSA key has no curve, so the curve field keeps its earlier value while the size is
        // replaced.
        QTest::newRow("RSA") << TestKey::cached(KeyKind::Rsa3072).traditionalDer() << "RSA" << 3072
                             << QByteArray("untouched");
        QTest::newRow("EC P-521") << TestKey::cached(KeyKind::EcP521).traditionalDer() << "EC"
                                  << 521 << QByteArray("1.3.132.0.35");
        // A key that is not usable is still described in full.
        QTest::newRow("EC without point")
            << TestKey::cached(KeyKind::EcP384).sec1WithoutPublicKeyDer() << "EC" << 384
            << QByteArray("1.3.132.0.34");
        // For a key type the parser does not know, the algorithm stays empty and neither size nor
        // curve is changed.
        QTest::newRow("unrecognised") << TestKey::cached(KeyKind::Ed25519).pkcs8Der() << QString()
                                      << 7 << QByteArray("untouched");
    }
    void describe() {
        QFETCH(QByteArray, der);
        QFETCH(QString, algorithm);
        QFETCH(int, keyBits);
        QFETCH(QByteArray, curve);
        KeyEntry key;
        key.label = QStringLiteral("PRIVATE KEY");
        key.keyBits = 7;  // fields the decoded key does not speak for keep their values
        key.curveOid = "untouched";
        describePrivateKey(key, der);
        QCOMPARE(key.algorithm, algorithm);
        QCOMPARE(key.keyBits, keyBits);
        QCOMPARE(key.curveOid, curve);
        // The label and the match state are not derived from the key bytes, so both must come
        // through unchanged.
        QCOMPARE(key.label, QStringLiteral("PRIVATE KEY"));
        QCOMPARE(key.match, KeyMatch::None);
    }
};

QTEST_GUILESS_MAIN(TestPrivateKey)
#include "test_private_key.moc"
