/*
 * Checks how cert::inspectPkcs12 reads a PKCS#12 container without a password: it sums the
 * iteration counts the container declares, flags a total above 2,000,000, flags algorithms it does
 * not know, and rejects broken structure. Data slots build containers either through makePkcs12
 * from a spec or piece by piece with the DER helpers, and the matching test slot feeds each row to
 * the code under test. Some tests also run the bytes through cert::sniffFormat and
 * cert::runLoadOnBytes, so that inspection, format detection and load outcome stay in agreement.
 * The last group covers cert::normalizeBer, which turns indefinite-length encodings into definite
 * ones.
 */
#include "cert/intake.h"
#include "cert/load_pipeline.h"
#include "cert/pkcs12_inspection.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QTest>

#include <limits>

using namespace testsupport;
using namespace testsupport::pfxder;
using cert::Pkcs12Inspection;

Q_DECLARE_METATYPE(std::optional<quint64>)

namespace {

// Exact error text, compared with both the inspection result and the load outcome, so a change of
// wording on either side breaks these tests.
const QString kCorrupted = QStringLiteral("Corrupted PKCS#12");
// Passed as a PBKDF2 PRF that the inspection does not support. Rows using it expect
// unsupportedAlgorithm to be set while the iteration count is still added.
const QString kHmacSha512_256 = QStringLiteral("1.2.840.113549.2.13");
const QString kCamellia256Cbc = QStringLiteral("1.2.392.200011.61.1.1.1.4");

// The slot goes into both the name and the key lookup, so slots 0, 1 and 2 give the three
// certificate and key pairs of the multi-key row.
TestCert leaf(int slot = 0) {
    CertSpec spec = leafSpec(QStringLiteral("Container leaf %1").arg(slot));
    return selfSigned(spec, TestKey::cached(KeyKind::EcP256, slot));
}

// Built once and kept, so repeated calls return identical bytes. Rows that cut or extend the
// container rely on this, and so does indefiniteFormNormalizesToDer, which compares the results of
// separate calls.
QByteArray modernContainer() {
    static const QByteArray der = makePkcs12(pkcs12WithKey(leaf()));
    return der;
}

// n nested SEQUENCEs around inner, each in the indefinite or the definite form.
QByteArray nested(int levels, bool indefinite, QByteArray inner = QByteArray::fromHex("020105")) {
    // An indefinite SEQUENCE opens with 30 80 and closes with the two zero octets of the
    // end-of-contents marker. With levels at 1 and the default inner INTEGER the result is 30 80
    // 02 01 05 00 00, against 30 03 02 01 05 in the definite form.
    for (int i = 0; i < levels; ++i) {
        if (indefinite)
            inner = QByteArray("\x30\x80", 2) + inner + QByteArray(2, '\0');
        else
            inner = derw::sequence({inner});
    }
    return inner;
}

// PBES2 whose key-derivation function is itself PBES2, levels deep, ending in PBKDF2.
QByteArray nestedPbes2(int levels) {
    // With levels at 0 this is plain PBKDF2 with 10 iterations. Each pass puts the previous
    // algorithm where PBES2 expects its key-derivation function, so the total stays 10 however
    // deep the nesting goes.
    QByteArray algorithm = pbkdf2(10);
    for (int i = 0; i < levels; ++i)
        algorithm = pbes2(algorithm);
    return algorithm;
}

// A shrouded key wrapped in levels safe-contents bags.
QByteArray nestedKeyBag(int levels, quint64 iterations) {
    // The key bag stays innermost and each pass adds one wrapper, so levels is the number of
    // safe-contents bags around it; 0 gives the bare shrouded key bag.
    QByteArray bag = shroudedKeyBag(pbes2(pbkdf2(iterations)));
    for (int i = 0; i < levels; ++i)
        bag = safeContentsBag({bag});
    return bag;
}

// Writes the content octets unchanged under the INTEGER tag 0x02. This allows encodings that start
// from no ordinary number, such as a leading zero octet, a negative value or nine octets.
QByteArray integerContent(const QByteArray& content) {
    return derw::tlv(0x02, content);
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data. A renamed test must therefore keep its data slot in step, or its QFETCH calls find no
// columns.
class TestPkcs12Inspection : public QObject {
    Q_OBJECT

private slots:
    void mintedContainers_data();
    void mintedContainers();
    void declaredCosts_data();
    void declaredCosts();
    void corrupted_data();
    void corrupted();
    void nestingTooDeep_data();
    void nestingTooDeep();
    void damagedContainerIsRecognised_data();
    void damagedContainerIsRecognised();
    void otherStructuresAreNoContainer_data();
    void otherStructuresAreNoContainer();
    void saturatingTotal_data();
    void saturatingTotal();
    void normalizeBer_data();
    void normalizeBer();
    void indefiniteFormNormalizesToDer();
};

void TestPkcs12Inspection::mintedContainers_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<bool>("unsupported");

    // The total is 2048 each for the MAC, the encrypted certificate content and the shrouded key:
    // 3 * 2048 = 6144. The rows below change one part of this container and show the effect on the
    // sum.
    QTest::newRow("SHA-256 MAC, PBES2 AES-256 content and key")
        << modernContainer() << quint64(6144) << false;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        useLegacyProtection(spec);
        QTest::newRow("SHA-1 MAC, RC2-40 content, 3DES key")
            << makePkcs12(spec) << quint64(6144) << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        spec.mac.reset();
        QTest::newRow("no MAC adds nothing") << makePkcs12(spec) << quint64(4096) << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // DER leaves out a field that holds its default value, and the MAC count defaults to 1.
        // The missing field must still count: 1 + 2048 + 2048 = 4097.
        spec.mac->iterations = 1;
        QTest::newRow("MAC without its count counts one")
            << makePkcs12(spec) << quint64(4097) << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf(0));
        spec.certificates.append({leaf(1), "key-2"});
        spec.keys.append({leaf(1).key(), "key-2", false});
        spec.certificates.append({leaf(2), "key-3"});
        spec.keys.append({leaf(2).key(), "key-3", false});
        // The lower count applies to all three keys, while MAC and certificate content stay at
        // 2048: 2048 + 2048 + 3 * 1000 = 7096. Counting a single key would give 5096.
        spec.keyEncryption.iterations = 1000;
        QTest::newRow("every key derivation is summed")
            << makePkcs12(spec) << quint64(7096) << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // An unknown cipher does not hide the cost. The PBKDF2 count sits beside the cipher
        // identifier and remains readable, so the total is still 6144 while the unsupported flag
        // goes up.
        spec.certificateEncryption.cipher = QStringLiteral("CAMELLIA-256-CBC");
        QTest::newRow("PBES2 cipher outside the table")
            << makePkcs12(spec) << quint64(6144) << true;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        spec.keyEncryption.prf = QStringLiteral("hmacWithSHA512-256");
        QTest::newRow("PBKDF2 PRF outside the table") << makePkcs12(spec) << quint64(6144) << true;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        spec.mac->digest = QStringLiteral("SHA3-256");
        QTest::newRow("MAC digest outside the table") << makePkcs12(spec) << quint64(6144) << true;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // The key now lies inside the encrypted content, and the inspection has no password to
        // open it. Its 2048 iterations drop out, leaving MAC and content at 4096, so the total
        // covers what is readable from outside.
        spec.keysWithCertificates = true;
        QTest::newRow("shrouded key inside encrypted content is not seen")
            << makePkcs12(spec) << quint64(4096) << false;
    }
    QTest::newRow("indefinite lengths")
        << indefiniteLengthForm(modernContainer()) << quint64(6144) << false;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // Two extra bag levels around the key must not change the sum; a walk that stopped at the
        // first level would report 4096.
        spec.keyBagNesting = 2;
        QTest::newRow("shrouded key in nested bags is counted")
            << makePkcs12(spec) << quint64(6144) << false;
    }
}

void TestPkcs12Inspection::mintedContainers() {
    QFETCH(QByteArray, container);
    QFETCH(quint64, total);
    QFETCH(bool, unsupported);

    // An unsupported algorithm is reported apart from damage: the rows with the flag set still
    // have to be well formed and carry no error text.
    const Pkcs12Inspection result = cert::inspectPkcs12(container);
    QVERIFY(result.wellFormed);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.totalIterations, total);
    QVERIFY(!result.excessiveCost);
    QCOMPARE(result.unsupportedAlgorithm, unsupported);
}

void TestPkcs12Inspection::declaredCosts_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<bool>("excessive");
    QTest::addColumn<bool>("unsupported");

    // Half of the 2,000,000 cap goes to the MAC, so the content count alone decides the next two
    // rows: 1,000,000 lands exactly on the cap and passes, 1,000,001 goes over it.
    const QByteArray mac1M = macData(kSha256, 1000000);
    QTest::newRow("exactly the cap") << pfx({encryptedContent(pbes2(pbkdf2(1000000)))}, mac1M)
                                     << quint64(2000000) << false << false;
    QTest::newRow("one above the cap") << pfx({encryptedContent(pbes2(pbkdf2(1000001)))}, mac1M)
                                       << quint64(2000001) << true << false;
    // Three derivations of 700,000 stay below the cap one by one but add up to 2,100,000. The
    // expected 2,000,001 is the saturation value, one above the cap, and not the true sum.
    QTest::newRow("sum, not maximum, of many derivations")
        << pfx({encryptedContent(pbe(kPbeSha1TripleDes, 700000)),
                dataContent({shroudedKeyBag(pbes2(pbkdf2(700000))),
                             shroudedKeyBag(pbe(kPbeSha1TripleDes, 700000))})},
               std::nullopt)
        << quint64(2000001) << true << false;
    QTest::newRow("count of 2^40 saturates")
        << pfx({encryptedContent(pbes2(pbkdf2(quint64(1) << 40)))}, macData(kSha256, 2048))
        << quint64(2000001) << true << false;
    // Adding to a count of 2^64 - 1 would wrap around in 64 bits. The total has to stop at
    // 2,000,001 so that a huge count cannot come out small.
    QTest::newRow("largest 64-bit count saturates")
        << pfx({dataContent(
                   {shroudedKeyBag(pbe(kPbeSha1TripleDes, std::numeric_limits<quint64>::max()))})},
               std::nullopt)
        << quint64(2000001) << true << false;
    // The MAC carries no count field at all here, and the default of 1 is added to the 5 of the
    // content.
    QTest::newRow("MAC count left out counts one")
        << pfx({encryptedContent(pbe(kPbeSha1TripleDes, 5))}, macData(kSha1, std::nullopt))
        << quint64(6) << false << false;
    // The scrypt cost of 2^20 is not an iteration count and stays out of the sum, which holds just
    // the MAC's 2048. The unsupported flag is the sole sign of this derivation.
    QTest::newRow("PBES2 with scrypt is unsupported, not counted")
        << pfx({encryptedContent(pbes2(scrypt(1 << 20)))}, macData(kSha256, 2048)) << quint64(2048)
        << false << true;
    QTest::newRow("PBES2 cipher outside the table still counts")
        << pfx({encryptedContent(pbes2(pbkdf2(2048), kCamellia256Cbc))}, macData(kSha256, 2048))
        << quint64(4096) << false << true;
    QTest::newRow("PRF outside the table")
        << pfx({encryptedContent(pbes2(pbkdf2(2048, kHmacSha512_256)))}, macData(kSha256, 2048))
        << quint64(4096) << false << true;
    // The parameters of an unknown scheme have no known layout, so the 2^30 in them must not be
    // taken for a count; it would push the total over the cap.
    QTest::newRow("unknown outer scheme is not read")
        << pfx({encryptedContent(derw::sequence(
                   {derw::oid(QStringLiteral("1.2.3.4")), derw::integer(1u << 30)}))},
               macData(kSha256, 2048))
        << quint64(2048) << false << true;
    QTest::newRow("unknown MAC digest")
        << pfx({}, macData(QStringLiteral("2.16.840.1.101.3.4.2.8"), 7)) << quint64(7) << false
        << true;
    {
        // salt, count, key length, PRF: the PRF may sit at position 3.
        const QByteArray withKeyLength = derw::sequence(
            {derw::oid(kPbkdf2),
             derw::sequence({derw::octets("salt"), derw::integer(300), derw::integer(32),
                             derw::sequence({derw::oid(kHmacSha512_256)})})});
        QTest::newRow("PBKDF2 with key length and PRF")
            << pfx({encryptedContent(pbes2(withKeyLength))}, std::nullopt) << quint64(300) << false
            << true;
    }
    QTest::newRow("other content types are not inspected")
        << pfx({derw::sequence({derw::oid(QStringLiteral("1.2.840.113549.1.7.3")),
                                derw::explicitZero(derw::integer(1))})},
               macData(kSha256, 10))
        << quint64(10) << false << false;
    QTest::newRow("other bag types are not inspected")
        << pfx({dataContent({certificateBag(leaf().der())})}, std::nullopt) << quint64(0) << false
        << false;
    // Four PBES2 layers with PBKDF2 beneath them are still followed down to the count of 10. The
    // corrupted rows hold the counterpart with five layers.
    QTest::newRow("algorithm nesting at the depth limit")
        << pfx({encryptedContent(nestedPbes2(4))}, std::nullopt) << quint64(10) << false << false;
    // The nested key adds to the same running total as its sibling: 1,000,000 + 1,000,000 + 1 for
    // the MAC is just over the cap. A separate total per nesting level would miss it.
    QTest::newRow("nested keys add to the same total")
        << pfx({dataContent({shroudedKeyBag(pbes2(pbkdf2(1000000))), nestedKeyBag(1, 1000000)})},
               macData(kSha256, 1))
        << quint64(2000001) << true << false;
    QTest::newRow("bag nesting at the depth limit")
        << pfx({dataContent({nestedKeyBag(cert::kPkcs12MaxBagNesting, 7)})}, std::nullopt)
        << quint64(7) << false << false;
    // A bag without entries is valid, costs nothing and must not be mistaken for damage.
    QTest::newRow("empty nested bag")
        << pfx({dataContent({safeContentsBag({})})}, std::nullopt) << quint64(0) << false << false;
}

void TestPkcs12Inspection::declaredCosts() {
    QFETCH(QByteArray, container);
    QFETCH(quint64, total);
    QFETCH(bool, excessive);
    QFETCH(bool, unsupported);

    const Pkcs12Inspection result = cert::inspectPkcs12(container);
    QVERIFY(result.wellFormed);
    QCOMPARE(result.totalIterations, total);
    QCOMPARE(result.excessiveCost, excessive);
    QCOMPARE(result.unsupportedAlgorithm, unsupported);
}

void TestPkcs12Inspection::corrupted_data() {
    QTest::addColumn<QByteArray>("container");

    const QByteArray content = encryptedContent(pbes2(pbkdf2(2048)));
    const QByteArray mac = macData(kSha256, 2048);
    // Version 2 is the one change to an otherwise regular container; the hand-built PFX rows use
    // version 3.
    Pkcs12Spec versionTwo = pkcs12WithKey(leaf());
    versionTwo.version = 2;

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not DER") << QByteArray("PKCS#12 container?");
    QTest::newRow("trailing byte") << modernContainer() + QByteArray(1, '\0');
    QTest::newRow("truncated") << modernContainer().left(modernContainer().size() - 1);
    QTest::newRow("version 2") << makePkcs12(versionTwo);
    QTest::newRow("signed-data contents") << pfx({content}, mac, 3, kSignedData);
    // MAC data holds a digest, a salt and an optional count. A fourth element makes the container
    // corrupted even though the first three are readable.
    QTest::newRow("MAC data with a fourth element") << pfx(
        {content},
        derw::sequence({derw::sequence({derw::sequence({derw::oid(kSha256)}), derw::octets("d")}),
                        derw::octets("s"), derw::integer(1), derw::integer(1)}));
    QTest::newRow("MAC data without salt")
        << pfx({content}, derw::sequence({derw::sequence(
                              {derw::sequence({derw::oid(kSha256)}), derw::octets("d")})}));
    QTest::newRow("element after the MAC data") << derw::sequence(
        {derw::integer(3),
         derw::sequence({derw::oid(kData), derw::explicitZero(derw::octets(derw::sequence({})))}),
         mac, derw::integer(1)});
    // The single octet ff is -1 in two's complement. Read as unsigned it would pass for 255
    // iterations.
    QTest::newRow("negative MAC count") << pfx(
        {content},
        derw::sequence({derw::sequence({derw::sequence({derw::oid(kSha256)}), derw::octets("d")}),
                        derw::octets("s"), integerContent(QByteArray::fromHex("ff"))}));
    // The value is 1, but the leading zero octet is not needed, and DER requires the shortest form
    // of an INTEGER.
    QTest::newRow("non-minimal count") << pfx(
        {encryptedContent(derw::sequence(
            {derw::oid(kPbeSha1TripleDes),
             derw::sequence({derw::octets("s"), integerContent(QByteArray::fromHex("0001"))})}))},
        mac);
    // Nine octets encode 2^64, the first value that no longer fits in 64 bits. Such a count is
    // corrupted, whereas 2^64 - 1 in declaredCosts_data is read and saturates.
    QTest::newRow("count longer than 64 bits")
        << pfx({encryptedContent(derw::sequence(
                   {derw::oid(kPbeSha1TripleDes),
                    derw::sequence({derw::octets("s"),
                                    integerContent(QByteArray::fromHex("010000000000000000"))})}))},
               mac);
    // Unlike the MAC count, the PBKDF2 count has no default, so leaving it out is damage and not a
    // count of 1.
    QTest::newRow("PBKDF2 without its count")
        << pfx({encryptedContent(pbes2(
                   derw::sequence({derw::oid(kPbkdf2), derw::sequence({derw::octets("salt")})})))},
               mac);
    QTest::newRow("PBKDF2 with empty parameters") << pfx(
        {encryptedContent(pbes2(derw::sequence({derw::oid(kPbkdf2), derw::sequence({})})))}, mac);
    QTest::newRow("element after the PRF") << pfx(
        {encryptedContent(pbes2(derw::sequence(
            {derw::oid(kPbkdf2),
             derw::sequence({derw::octets("salt"), derw::integer(5),
                             derw::sequence({derw::oid(kHmacSha256)}), derw::integer(1)})})))},
        mac);
    QTest::newRow("PBES2 with three parameters") << pfx(
        {encryptedContent(derw::sequence(
            {derw::oid(kPbes2), derw::sequence({pbkdf2(5), derw::sequence({derw::oid(kAes256Cbc)}),
                                                derw::sequence({})})}))},
        mac);
    QTest::newRow("known scheme without parameters")
        << pfx({encryptedContent(derw::sequence({derw::oid(kPbeSha1TripleDes)}))}, mac);
    QTest::newRow("algorithm nesting beyond the depth limit")
        << pfx({encryptedContent(nestedPbes2(5))}, std::nullopt);
    QTest::newRow("bag that is no SEQUENCE") << pfx(
        {derw::sequence({derw::oid(kData),
                         derw::explicitZero(derw::octets(derw::sequence({derw::integer(1)})))})},
        mac);
    QTest::newRow("shrouded key without algorithm") << pfx(
        {dataContent({derw::sequence({derw::oid(QStringLiteral("1.2.840.113549.1.12.10.1.2")),
                                      derw::explicitZero(derw::octets("key"))})})},
        mac);
    // The ciphertext is written as an ordinary octet string, where the format calls for a
    // context-specific tag. The algorithm before it is readable, yet the content as a whole is
    // refused.
    QTest::newRow("encrypted content with a foreign tag") << pfx(
        {derw::sequence({derw::oid(kEncryptedData),
                         derw::explicitZero(derw::sequence(
                             {derw::integer(0), derw::sequence({derw::oid(kData), pbkdf2(1),
                                                                derw::octets("ciphertext")})}))})},
        mac);
    QTest::newRow("content wrapper with two elements") << pfx(
        {derw::sequence({derw::oid(kData), derw::explicitZero(derw::octets(derw::sequence({})) +
                                                              derw::octets(derw::sequence({})))})},
        mac);
    QTest::newRow("octet string holding more than one element") << pfx(
        {derw::sequence({derw::oid(kData),
                         derw::explicitZero(derw::octets(derw::sequence({}) + derw::integer(0)))})},
        mac);
    QTest::newRow("nested bag holding no SEQUENCE") << pfx(
        {dataContent({derw::sequence({derw::oid(QStringLiteral("1.2.840.113549.1.12.10.1.6")),
                                      derw::explicitZero(derw::octets(derw::sequence({})))})})},
        mac);
    // Damage has to travel up from the inner bag to the whole result: the key's parameters have a
    // salt but no count, and the bags around it are intact.
    QTest::newRow("broken key inside a nested bag")
        << pfx({dataContent({safeContentsBag({shroudedKeyBag(derw::sequence(
                   {derw::oid(kPbeSha1TripleDes), derw::sequence({derw::octets("s")})}))})})},
               mac);
    // Indefinite length is allowed for constructed elements only. Here an octet string, 04 80,
    // uses it inside a SEQUENCE that is itself correctly closed.
    QTest::newRow("indefinite length on a primitive") << QByteArray::fromHex("3080048000000000");
    // Dropping the last two octets removes the end-of-contents marker of the outermost SEQUENCE.
    QTest::newRow("missing end of contents") << indefiniteLengthForm(modernContainer()).chopped(2);
}

void TestPkcs12Inspection::corrupted() {
    QFETCH(QByteArray, container);

    // A corrupted result carries no partial findings. Many rows include a readable MAC count of
    // 2048, and the total must still be 0 with both flags down, so nobody acts on figures from a
    // half-read container.
    const Pkcs12Inspection result = cert::inspectPkcs12(container);
    QVERIFY(!result.wellFormed);
    QCOMPARE(result.error, kCorrupted);
    QCOMPARE(result.totalIterations, quint64(0));
    QVERIFY(!result.excessiveCost);
    QVERIFY(!result.unsupportedAlgorithm);
}

// Nesting deeper than the importer reads is refused with its reason, not called damaged.
void TestPkcs12Inspection::nestingTooDeep_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<bool>("refused");
    const QByteArray mac = macData(kSha256, 1);
    QTest::newRow("at the depth limit")
        << pfx({dataContent({nestedKeyBag(cert::kPkcs12MaxBagNesting, 7)})}, mac) << false;
    QTest::newRow("one beyond the depth limit")
        << pfx({dataContent({nestedKeyBag(cert::kPkcs12MaxBagNesting + 1, 7)})}, mac) << true;
    // The first bag is read without trouble before the walk meets the one 200 levels deep. The
    // earlier success must not hide the refusal.
    QTest::newRow("far beyond, behind a readable bag")
        << pfx({dataContent({nestedKeyBag(1, 7), nestedKeyBag(200, 7)})}, mac) << true;
}

void TestPkcs12Inspection::nestingTooDeep() {
    QFETCH(QByteArray, container);
    QFETCH(bool, refused);

    // Too deep nesting clears wellFormed just as damage does; nestedTooDeep and the error text
    // tell the two apart. The limit is spelled out as 28 in the expected message, while the rows
    // take it from cert::kPkcs12MaxBagNesting, so both places matter when the limit changes.
    const Pkcs12Inspection result = cert::inspectPkcs12(container);
    QCOMPARE(result.wellFormed, !refused);
    QCOMPARE(result.nestedTooDeep, refused);
    QCOMPARE(result.error, refused ? QStringLiteral("This container nests its contents more than "
                                                    "28 levels deep and was not opened.")
                                   : QString());

    // The load has to pass on the inspection's reason unchanged and must not report corruption. A
    // refused container leaves no bytes in the outcome, while an accepted one keeps them.
    const cert::LoadOutcome load = cert::runLoadOnBytes(container);
    QCOMPARE(load.corruptedPkcs12, false);
    QCOMPARE(load.errorText, result.error);
    QCOMPARE(load.title, refused ? QStringLiteral("Container not opened") : QString());
    QCOMPARE(load.containerBytes.isEmpty(), refused);
}

void TestPkcs12Inspection::damagedContainerIsRecognised_data() {
    QTest::addColumn<QByteArray>("container");

    const QByteArray content = encryptedContent(pbes2(pbkdf2(2048)));
    const QByteArray digest =
        derw::sequence({derw::sequence({derw::oid(kSha256)}), derw::octets("d")});
    Pkcs12Spec versionTwo = pkcs12WithKey(leaf());
    versionTwo.version = 2;

    QTest::newRow("MAC data with an extra element") << pfx(
        {content}, derw::sequence({digest, derw::octets("s"), derw::integer(1), derw::integer(1)}));
    QTest::newRow("MAC data without salt") << pfx({content}, derw::sequence({digest}));
    QTest::newRow("element after the MAC data") << derw::sequence(
        {derw::integer(3),
         derw::sequence({derw::oid(kData), derw::explicitZero(derw::octets(derw::sequence({})))}),
         macData(kSha256, 2048), derw::integer(1)});
    QTest::newRow("version 2") << makePkcs12(versionTwo);
    QTest::newRow("trailing byte") << modernContainer() + QByteArray(1, '\0');
    QTest::newRow("signed-data contents") << pfx({content}, macData(kSha256, 2048), 3, kSignedData);
    // Still recognised although its end is missing, because an indefinite length states no size
    // that the data could fall short of. A definite-length container cut by one byte is classed as
    // OtherBinary in otherStructuresAreNoContainer_data.
    QTest::newRow("indefinite lengths, end of contents missing")
        << indefiniteLengthForm(modernContainer()).chopped(2);
}

// A container broken inside its outer layout is still a container: the load names it
// corrupted instead of finding no certificate content.
void TestPkcs12Inspection::damagedContainerIsRecognised() {
    QFETCH(QByteArray, container);

    // Format detection comes first: if it did not answer Pkcs12 for these bytes, the load could
    // not name them a corrupted container. The outcome must then hold the error text and no
    // container bytes.
    QCOMPARE(cert::sniffFormat(container), cert::SourceKind::Pkcs12);
    const cert::LoadOutcome outcome = cert::runLoadOnBytes(container);
    QCOMPARE(outcome.sourceKind, cert::SourceKind::Pkcs12);
    QVERIFY(outcome.corruptedPkcs12);
    QCOMPARE(outcome.errorText, kCorrupted);
    QVERIFY(outcome.containerBytes.isEmpty());
}

void TestPkcs12Inspection::otherStructuresAreNoContainer_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<cert::SourceKind>("kind");

    // Three key types are used because their algorithm identifiers differ in shape, and none of
    // them may pass for the content of a PFX.
    const TestKey ec = TestKey::cached(KeyKind::EcP256, 3);
    const TestKey rsa = TestKey::cached(KeyKind::Rsa2048, 3);
    const TestKey ed = TestKey::cached(KeyKind::Ed25519, 3);
    // Version, algorithm identifier and key: the PFX's first two elements in shape.
    QTest::newRow("PKCS#8 EC key") << ec.pkcs8Der() << cert::SourceKind::OtherBinary;
    QTest::newRow("PKCS#8 RSA key") << rsa.pkcs8Der() << cert::SourceKind::OtherBinary;
    QTest::newRow("PKCS#8 Ed25519 key") << ed.pkcs8Der() << cert::SourceKind::OtherBinary;
    QTest::newRow("SEC1 EC key") << ec.traditionalDer() << cert::SourceKind::OtherBinary;
    QTest::newRow("certificate") << leaf().der() << cert::SourceKind::Der;
    // The outer length now runs one byte past the end of the data, so the bytes no longer form a
    // complete element and are not claimed as a container.
    QTest::newRow("cut-off container")
        << modernContainer().chopped(1) << cert::SourceKind::OtherBinary;
}

void TestPkcs12Inspection::otherStructuresAreNoContainer() {
    QFETCH(QByteArray, bytes);
    QFETCH(cert::SourceKind, kind);
    QCOMPARE(cert::sniffFormat(bytes), kind);
}

void TestPkcs12Inspection::saturatingTotal_data() {
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<quint64>("expected");

    QTest::newRow("plain sum") << quint64(1999999) << quint64(1) << quint64(2000000);
    // 2,000,001 is both an exact sum here and the ceiling; every larger sum ends at the same
    // value, so a total at that mark means "over the cap" and not a precise figure.
    QTest::newRow("reaches the saturation value")
        << quint64(2000000) << quint64(1) << quint64(2000001);
    QTest::newRow("stays saturated") << quint64(2000001) << quint64(0) << quint64(2000001);
    // Plain 64-bit addition would wrap to 4 and look cheap. The row requires the ceiling to hold
    // before the overflow can happen.
    QTest::newRow("no wrap-around")
        << quint64(5) << std::numeric_limits<quint64>::max() << quint64(2000001);
}

void TestPkcs12Inspection::saturatingTotal() {
    QFETCH(quint64, start);
    QFETCH(quint64, count);
    QFETCH(quint64, expected);

    // The start value is set directly, which reaches the edge of the range without building a
    // container for it.
    cert::Pkcs12Accumulator accumulator;
    accumulator.totalIterations = start;
    accumulator.addIterations(count);
    QCOMPARE(accumulator.totalIterations, expected);
}

void TestPkcs12Inspection::normalizeBer_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("DER stays as it is") << QByteArray::fromHex("3006020101040100") << true
                                        << QByteArray::fromHex("3006020101040100");
    // Both SEQUENCEs lose their end markers and gain a length: the inner one holds 3 octets, the
    // outer one 3 for the INTEGER plus 5 for the inner SEQUENCE, which makes 08.
    QTest::newRow("indefinite becomes definite")
        << QByteArray::fromHex("3080020101308004010000000000") << true
        << QByteArray::fromHex("30080201013003040100");
    QTest::newRow("long-form length re-encoded minimally")
        << QByteArray::fromHex("308103020105") << true << QByteArray::fromHex("3003020105");
    // The child claims five content octets and has one. Since the outer length is definite, the
    // element can be copied whole without understanding its inside, so this is no failure.
    QTest::newRow("definite element with a broken child is copied")
        << QByteArray::fromHex("3003020500") << true << QByteArray::fromHex("3003020500");
    // The length 81 03 of the octet string stays in its long form, because a primitive is taken
    // over as read. The outer length therefore counts 6 octets and not 5.
    QTest::newRow("primitive length octets copied as read")
        << QByteArray::fromHex("3080048103414243 0000") << true
        << QByteArray::fromHex("3006048103414243");
    // Counting the outermost SEQUENCE as level 0, the INTEGER inside 64 of them sits at level 64,
    // the deepest one accepted. One more indefinite wrapper makes the conversion fail.
    QTest::newRow("element 64 levels below the outermost")
        << nested(64, true) << true << nested(64, false);
    QTest::newRow("element 65 levels below the outermost")
        << nested(65, true) << false << QByteArray();
    {
        // The non-minimal length shows whether an element was re-encoded or copied.
        const QByteArray loose = QByteArray::fromHex("308103020105");
        QTest::newRow("shallow definite nesting is re-encoded")
            << nested(10, false, loose) << true
            << nested(10, false, QByteArray::fromHex("3003020105"));
        // An indefinite element must be walked to find its end, but a definite one states its
        // size. Beyond the depth limit it can thus be copied unchanged, and the loose inner length
        // 81 03 survives.
        QTest::newRow("too deep definite nesting is copied")
            << nested(70, false, loose) << true << nested(70, false, loose);
    }
    QTest::newRow("trailing byte") << QByteArray::fromHex("300000") << false << QByteArray();
    QTest::newRow("missing end of contents")
        << QByteArray::fromHex("3080020101") << false << QByteArray();
    // The five octets spell a length of zero, which the data would satisfy, so the number of
    // length octets alone causes the refusal.
    QTest::newRow("five length octets")
        << QByteArray::fromHex("30850000000000") << false << QByteArray();
    QTest::newRow("indefinite primitive")
        << QByteArray::fromHex("04800000") << false << QByteArray();
    QTest::newRow("content past the end")
        << QByteArray::fromHex("3005020101") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TestPkcs12Inspection::normalizeBer() {
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);

    QByteArray output;
    QCOMPARE(cert::normalizeBer(input, &output), ok);
    // On failure nothing is required of the output buffer, so callers should go by the return
    // value. Hex makes a mismatch readable in the test log.
    if (ok)
        QCOMPARE(output.toHex(), expected.toHex());
}

void TestPkcs12Inspection::indefiniteFormNormalizesToDer() {
    const QByteArray ber = indefiniteLengthForm(modernContainer());
    // Guards the test itself: if the helper returned its input unchanged, the comparison below
    // would pass without any conversion taking place.
    QVERIFY(ber != modernContainer());
    QByteArray output;
    QVERIFY(cert::normalizeBer(ber, &output));
    QCOMPARE(output, modernContainer());
}

// Runs the tests with a core application and no GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPkcs12Inspection)
#include "test_pkcs12_inspection.moc"
