/*
 * Builds PKCS#12 containers in memory and checks what the import code reports for them: outcome,
 * failure reason, certificates, keys and their pairing. Qt Test runs a slot once per row of its
 * matching _data table, and most slots pass the row's container to cert::importPkcs12 and compare
 * the returned outcome and bundle. Some go one level lower, to openPfxStore, verifyPassword,
 * verifyEmptyPassword or PasswordBuffer. Cost tests read the platform layer's running counters
 * before and after a call and compare the difference, and wipe tests collect records in a global
 * filled by an observer. Both kinds of shared state rely on the tests running one after another.
 */
#include "cert/pkcs12_import.h"
#include "cert/pkcs12_inspection.h"
#include "cert/platform/key_object.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace testsupport;
using cert::EmptyPasswordForm;
using cert::ImportFailure;
using cert::ImportOutcome;
using cert::KeyMatch;
using cert::PasswordCheck;
using cert::platform::SecretKind;

namespace {

// The same certificate for the same slot, so bundles can be compared with it.
TestCert leaf(int slot = 0) {
    // Kept for the life of the process. Signing again could give other bytes for the same slot,
    // and comparisons such as entry.der against leaf().der() would then fail although nothing is
    // wrong with the import.
    static QHash<int, TestCert> made;
    if (!made.contains(slot))
        made.insert(slot, selfSigned(leafSpec(QStringLiteral("Imported leaf %1").arg(slot)),
                                     TestKey::cached(KeyKind::EcP256, slot)));
    return made.value(slot);
}

// 300 characters plus the terminator make 301 UTF-16 units. That is beyond the 256 that
// PasswordBuffer holds without the heap, as passwordBufferPlacement shows, so this password takes
// the heap path.
const QString kLongPassword = QString(300, QLatin1Char('p'));
// Covers two-byte, three-byte and four-byte UTF-8 sequences. The last character, U+1D11E, lies
// outside the basic plane and takes two UTF-16 units, so a conversion that handles one unit at a
// time would break it.
const QString kNonAsciiPassword = QStringLiteral(u"p\u00e4ssw\u00f6rd \u20ac \U0001D11E");

QByteArray protectedContainer() {
    // Built on the first call and shared by later ones. The tests open it with "secret", the
    // password the factory uses when a spec names no other.
    static const QByteArray der = makePkcs12(pkcs12WithKey(leaf()));
    return der;
}

// std::nullopt and an empty QByteArray are two different passwords here. PKCS#12's own key
// derivation gives the null password no bytes at all, but encodes the empty string as its two-byte
// terminator, so the derived keys differ.
QByteArray containerWithPassword(const std::optional<QByteArray>& password) {
    return makePkcs12(pkcs12WithKey(leaf(), password));
}

// The blob is given the array's own data pointer. Keep the QByteArray in a named variable that
// lives, unchanged, as long as the blob is in use; a temporary would leave the pointer dangling.
cert::platform::PfxBlob blobOf(const QByteArray& bytes) {
    return {bytes.size(), bytes.constData()};
}

// Records every secret buffer right after it was zeroed.
struct WipeRecord {
    SecretKind kind;
    // Counted in bytes, also for UTF-16 buffers: a password of 255 characters plus its terminator
    // is recorded as 512.
    std::size_t size;
    // Worked out while the observer runs, because the buffer may be released or reused as soon as
    // the callback returns.
    bool allZero;
};
// Global because recordWipe has no context parameter through which it could reach a WipeWatch.
// There is no lock, so wipes must not be reported from several threads at once.
std::vector<WipeRecord> gWipes;

// The data pointer is read here and not stored. For a size of 0 std::all_of returns true, so
// allZero alone proves nothing about an empty buffer; the tests therefore compare the size as
// well.
void recordWipe(SecretKind kind, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool zero = std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
    gWipes.push_back({kind, size, zero});
}

// Scoped recording of wipes. The observer and the list are shared, so two watches must not
// overlap: the second would clear the records of the first, and whichever ended first would switch
// the observer off for both.
class WipeWatch {
public:
    // The old records go before the observer is set, so a test sees wipes from its own lifetime
    // and none from an earlier row.
    WipeWatch() {
        gWipes.clear();
        cert::platform::setSecretWipeObserver(recordWipe);
    }
    // Stops the recording but leaves the records in gWipes; the next watch clears them.
    ~WipeWatch() { cert::platform::setSecretWipeObserver(nullptr); }
    // Returns copies in the order the wipes happened. Wipes that come later are not added to a
    // list already returned, so call this after the buffers of interest are gone.
    QList<WipeRecord> of(SecretKind kind) const {
        QList<WipeRecord> result;
        for (const WipeRecord& record : gWipes) {
            if (record.kind == kind)
                result.append(record);
        }
        return result;
    }
};

// Finds a certificate by its exact DER bytes and returns the index stored in the entry, which is
// the number a key's matchedIndex is compared with. The result is -1 if the bundle lacks the
// certificate.
int indexOfCertificate(const cert::CertBundle& bundle, const TestCert& certificate) {
    for (const cert::CertEntry& entry : bundle.certificates) {
        if (entry.der == certificate.der())
            return entry.index;
    }
    return -1;
}

}  // namespace

// Makes the enums known to Qt's meta-type system, so that a test table can store them in typed
// columns and QFETCH can read them back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(cert::ImportOutcome)
Q_DECLARE_METATYPE(cert::ImportFailure)

class TestPkcs12Import : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: before it runs a slot it calls the one with the same name
    // plus "_data", if there is one. Rename both together, or the test loses its rows and QFETCH
    // finds no data.
    void outcomes_data();
    void outcomes();
    void emptyPasswordForms_data();
    void emptyPasswordForms();
    void typedPasswordCheck_data();
    void typedPasswordCheck();
    void containerKeys();
    void sameCertificateTwice();
    void keyBinding_data();
    void keyBinding();
    void keyCap();
    void hiddenKeyCost_data();
    void hiddenKeyCost();
    void bindingAmongManyKeys();
    void boundKeyVerdicts_data();
    void boundKeyVerdicts();
    void swappedKeys();
    void keyThatCannotBeCompared();
    void keysOnlyContainer_data();
    void keysOnlyContainer();
    void deeplyNestedKeys_data();
    void deeplyNestedKeys();
    void unreadableCertificateBag_data();
    void unreadableCertificateBag();
    void failureReasons_data();
    void failureReasons();
    void failedDecryptionDerivesOnce_data();
    void failedDecryptionDerivesOnce();
    void boundedKeyWork_data();
    void boundedKeyWork();
    void certificateCopiesParsedOnce();
    void passwordCheckWithoutMacIsBounded();
    void passwordBufferPlacement_data();
    void passwordBufferPlacement();
    void secretsWipedOnEveryOutcome_data();
    void secretsWipedOnEveryOutcome();
};

// The columns are the four arguments of importPkcs12 followed by what it must give back. The
// noPassword column is compared only for rows that import; in the others its value has no effect.
void TestPkcs12Import::outcomes_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("unsupportedSeen");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<bool>("noPassword");

    const QByteArray secret = protectedContainer();
    const QString right = QStringLiteral("secret");
    // Differs from the right password in the case of one letter, so a comparison that ignored case
    // would let it through.
    const QString wrong = QStringLiteral("Secret");
    // This row and the next pass the same bytes and the same empty password. The automatic flag
    // alone decides between PasswordRequired and WrongPassword.
    QTest::newRow("automatic attempt on a protected container")
        << secret << QString() << true << false << ImportOutcome::PasswordRequired << false;
    QTest::newRow("typed empty password on a protected container")
        << secret << QString() << false << false << ImportOutcome::WrongPassword << false;
    QTest::newRow("wrong password")
        << secret << wrong << false << false << ImportOutcome::WrongPassword << false;
    QTest::newRow("right password")
        << secret << right << false << false << ImportOutcome::Imported << false;
    // If an unsupported algorithm was seen, a password that does not work gives Failed, for typed
    // and automatic attempts alike, since the password may not be the cause. The flag does not
    // stop a right password from importing, as the third of these rows shows.
    QTest::newRow("wrong password with an unsupported algorithm seen")
        << secret << wrong << false << true << ImportOutcome::Failed << false;
    QTest::newRow("automatic attempt with an unsupported algorithm seen")
        << secret << QString() << true << true << ImportOutcome::Failed << false;
    QTest::newRow("right password with an unsupported algorithm seen")
        << secret << right << false << true << ImportOutcome::Imported << false;

    // The automatic attempt has to find out which of the two empty passwords protects the
    // container. Both count as noPassword in the bundle.
    QTest::newRow("null password only") << containerWithPassword(std::nullopt) << QString() << true
                                        << false << ImportOutcome::Imported << true;
    QTest::newRow("empty string only") << containerWithPassword(QByteArray("")) << QString() << true
                                       << false << ImportOutcome::Imported << true;
    // The same container in BER's indefinite-length encoding. Code that took the length of an
    // element straight from its header would fail here.
    QTest::newRow("indefinite-length form") << indefiniteLengthForm(secret) << right << false
                                            << false << ImportOutcome::Imported << false;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        useLegacyProtection(spec);
        QTest::newRow("legacy protection")
            << makePkcs12(spec) << right << false << false << ImportOutcome::Imported << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // Without a MAC nothing confirms the password up front, so the verdict has to come from
        // decrypting the content. The outcomes must still be the same three as with a MAC.
        spec.mac.reset();
        const QByteArray noMac = makePkcs12(spec);
        QTest::newRow("no MAC, right password")
            << noMac << right << false << false << ImportOutcome::Imported << false;
        QTest::newRow("no MAC, wrong password")
            << noMac << wrong << false << false << ImportOutcome::WrongPassword << false;
        QTest::newRow("no MAC, automatic attempt")
            << noMac << QString() << true << false << ImportOutcome::PasswordRequired << false;
        // The MAC is reset again after the switch to legacy protection, so that the row stays
        // without one whatever the helper sets in the spec.
        useLegacyProtection(spec);
        spec.mac.reset();
        QTest::newRow("no MAC, legacy, wrong password")
            << makePkcs12(spec) << wrong << false << false << ImportOutcome::WrongPassword << false;
    }
    {
        const QByteArray longProtected = containerWithPassword(kLongPassword.toUtf8());
        QTest::newRow("300-character password")
            << longProtected << kLongPassword << false << false << ImportOutcome::Imported << false;
        // Keeps 299 characters and changes the last, so the length is the same as that of the
        // right password. Code that cut long passwords short would accept it.
        QTest::newRow("300-character password, last character wrong")
            << longProtected << kLongPassword.chopped(1) + QLatin1Char('q') << false << false
            << ImportOutcome::WrongPassword << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // Puts the key into the same encrypted content as the certificate. It can then be found
        // only after that content was decrypted.
        spec.keysWithCertificates = true;
        QTest::newRow("key inside the encrypted content")
            << makePkcs12(spec) << right << false << false << ImportOutcome::Imported << false;
        spec.mac.reset();
        QTest::newRow("key inside the encrypted content, no MAC, wrong password")
            << makePkcs12(spec) << wrong << false << false << ImportOutcome::WrongPassword << false;
    }
    QTest::newRow("non-ASCII password")
        << containerWithPassword(kNonAsciiPassword.toUtf8()) << kNonAsciiPassword << false << false
        << ImportOutcome::Imported << false;
    // Half of the bytes cannot form a complete container. A typed password must not turn this into
    // WrongPassword, or the user would be asked again for a password that cannot help.
    QTest::newRow("damaged container, typed password")
        << secret.left(secret.size() / 2) << right << false << false << ImportOutcome::Failed
        << false;
    QTest::newRow("damaged container, automatic attempt")
        << QByteArray("not a container") << QString() << true << false << ImportOutcome::Failed
        << false;
    // Empty input also counts as a failure in an automatic attempt and does not ask for a
    // password.
    QTest::newRow("no bytes") << QByteArray() << QString() << true << false << ImportOutcome::Failed
                              << false;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        // The password is right and the container is sound, but there is nothing in it to show.
        // That is reported as Failed and not as an import with an empty bundle.
        spec.certificates.clear();
        spec.keys.clear();
        QTest::newRow("neither certificate nor key")
            << makePkcs12(spec) << right << false << false << ImportOutcome::Failed << false;
    }
}

void TestPkcs12Import::outcomes() {
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(bool, automatic);
    QFETCH(bool, unsupportedSeen);
    QFETCH(ImportOutcome, outcome);
    QFETCH(bool, noPassword);

    const QByteArray original = container;
    // The result unpacks in the order outcome, failure reason, bundle. QCOMPARE and QVERIFY leave
    // the slot when they fail, so the bundle is dereferenced below only after it was found to be
    // present.
    const auto [result, why, bundle] =
        cert::importPkcs12(container, password, automatic, unsupportedSeen);
    QCOMPARE(result, outcome);
    QCOMPARE(container, original);  // the caller's bytes are only read
    if (outcome != ImportOutcome::Imported) {
        // A bundle exists only together with Imported. Other tests rely on this when they check
        // the outcome and then use the bundle directly.
        QVERIFY(!bundle);
        return;
    }
    QVERIFY(bundle);
    QCOMPARE(bundle->sourceKind, cert::SourceKind::Pkcs12);
    QCOMPARE(bundle->noPassword, noPassword);
    QCOMPARE(bundle->certificates.size(), 1);
    QCOMPARE(bundle->certificates.first().der, leaf().der());
    QVERIFY(!bundle->keysOnly);
    QCOMPARE(bundle->keys.size(), 1);
    QCOMPARE(bundle->keys.first().match, KeyMatch::Matches);
    QCOMPARE(bundle->keys.first().matchedIndex, 0);
    // The bundle went through analysis: the lone self-signed leaf is its own chain.
    QCOMPARE(bundle->leafIndices, QList<int>{0});
}

// The form column matters only in rows that succeed. The Null in the last two rows is a
// placeholder that the test does not compare.
void TestPkcs12Import::emptyPasswordForms_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<PasswordCheck>("result");
    QTest::addColumn<EmptyPasswordForm>("form");

    QTest::newRow("null password")
        << containerWithPassword(std::nullopt) << PasswordCheck::Success << EmptyPasswordForm::Null;
    QTest::newRow("empty string") << containerWithPassword(QByteArray("")) << PasswordCheck::Success
                                  << EmptyPasswordForm::EmptyString;
    QTest::newRow("protected") << protectedContainer() << PasswordCheck::WrongPassword
                               << EmptyPasswordForm::Null;
    QTest::newRow("not a container")
        << QByteArray("junk") << PasswordCheck::OtherFailure << EmptyPasswordForm::Null;
}

void TestPkcs12Import::emptyPasswordForms() {
    QFETCH(QByteArray, container);
    QFETCH(PasswordCheck, result);
    QFETCH(EmptyPasswordForm, form);

    const cert::platform::PfxBlob blob = blobOf(container);
    // One call covers both empty passwords and names the one that fitted. The importer needs that
    // form, because the empty QString passed to openPfxStore cannot tell them apart.
    const cert::EmptyPasswordCheck check = cert::verifyEmptyPassword(&blob);
    QCOMPARE(check.result, result);
    if (result == PasswordCheck::Success) {
        QCOMPARE(check.form, form);
        // Only the form that worked opens the container.
        const EmptyPasswordForm other = form == EmptyPasswordForm::Null
                                            ? EmptyPasswordForm::EmptyString
                                            : EmptyPasswordForm::Null;
        // Both calls pass the same blob and the same empty QString; the form argument is the only
        // difference. If the second call opened the container too, the reported form would mean
        // nothing.
        QVERIFY(cert::openPfxStore(&blob, QString(), form));
        QVERIFY(!cert::openPfxStore(&blob, QString(), other));
    }
}

void TestPkcs12Import::typedPasswordCheck_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<PasswordCheck>("result");

    QTest::newRow("right") << protectedContainer() << QStringLiteral("secret")
                           << PasswordCheck::Success;
    QTest::newRow("wrong") << protectedContainer() << QStringLiteral("secrets")
                           << PasswordCheck::WrongPassword;
    // The container does open with an empty password, yet this check refuses to judge one. Empty
    // passwords belong to verifyEmptyPassword, and reporting WrongPassword here would be a false
    // statement about the container.
    QTest::newRow("empty password is no typed password")
        << containerWithPassword(QByteArray("")) << QString() << PasswordCheck::OtherFailure;
    QTest::newRow("damaged") << QByteArray("\x30\x03\x02\x01\x03", 5) << QStringLiteral("secret")
                             << PasswordCheck::OtherFailure;
    // Without a MAC the content decides: a cipher that sets up but does not decrypt means a
    // wrong password, one that cannot be set up at all is another failure.
    QTest::newRow("no MAC, content does not decrypt")
        << pfxder::pfx({pfxder::encryptedContent(pfxder::pbes2(pfxder::pbkdf2(1)))}, std::nullopt)
        << QStringLiteral("secret") << PasswordCheck::WrongPassword;
    // The OID names no known encryption scheme, so decryption never starts and nothing can be said
    // about the password.
    QTest::newRow("no MAC, content scheme unknown")
        << pfxder::pfx({pfxder::encryptedContent(
                           derw::sequence({derw::oid(QStringLiteral("1.2.3.4")), derw::null()}))},
                       std::nullopt)
        << QStringLiteral("secret") << PasswordCheck::OtherFailure;
}

void TestPkcs12Import::typedPasswordCheck() {
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(PasswordCheck, result);

    const cert::platform::PfxBlob blob = blobOf(container);
    QCOMPARE(cert::verifyPassword(&blob, password), result);
    // A null blob gives OtherFailure whatever the password is, also in the rows where the same
    // password succeeds on a real container.
    QCOMPARE(cert::verifyPassword(nullptr, password), PasswordCheck::OtherFailure);
}

void TestPkcs12Import::containerKeys() {
    // A leaf with its key and the CA that issued it, without a key.
    const TestKey caKey = TestKey::cached(KeyKind::EcP256, 7);
    // The CA signs itself and the leaf is signed with the CA's key, so the bundle has a real
    // issuer link for the analysis to find.
    const TestCert ca = selfSigned(caSpec(QStringLiteral("Container CA")), caKey);
    const TestCert issued = issueCertificate(leafSpec(QStringLiteral("Container leaf")),
                                             TestKey::cached(KeyKind::EcP256, 8), ca, caKey);
    Pkcs12Spec spec;
    // The second member of each pair is the localKeyId. The leaf shares "id" with the key below,
    // while the CA has none and must end up without a key entry.
    spec.certificates = {{issued, "id"}, {ca, {}}};
    // The members are the key, its localKeyId and a flag that makes the key bag undecodable;
    // keyBinding uses that flag.
    spec.keys = {{issued.key(), "id", false}};

    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), 2);
    QCOMPARE(bundle->certificates.at(0).der, issued.der());  // bag order kept
    QCOMPARE(bundle->certificates.at(1).der, ca.der());
    QCOMPARE(bundle->keys.size(), 1);
    const cert::KeyEntry& key = bundle->keys.first();
    QCOMPARE(key.label, QStringLiteral("PKCS#12"));
    // Label and algorithm are fixed texts for keys from a container. Curve, size and DER stay
    // empty or 0, so code that reads a KeyEntry must not take keyBits 0 for a broken key when
    // containerBound is set.
    QCOMPARE(key.algorithm, QStringLiteral("CNG"));
    QVERIFY(key.curveOid.isEmpty());
    QVERIFY(key.der.isEmpty());
    QCOMPARE(key.keyBits, 0);
    QVERIFY(!key.encrypted);
    QVERIFY(!key.formatUnsupported);
    QVERIFY(key.containerBound);
    QCOMPARE(key.match, KeyMatch::Matches);
    QCOMPARE(key.matchedIndex, 0);
    QVERIFY(!bundle->keysOnly);
    // Analysis linked the leaf to its issuer.
    QCOMPARE(bundle->certificates.at(0).issuerIndices, QList<int>{1});
}

void TestPkcs12Import::sameCertificateTwice() {
    Pkcs12Spec spec = pkcs12WithKey(leaf());
    // Appends the first certificate again, with the same localKeyId. The two bags become one
    // certificate entry but leave two key entries, both pointing at index 0, so a bundle can hold
    // more keys than certificates.
    spec.certificates.append(spec.certificates.first());
    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), 1);
    QCOMPARE(bundle->keys.size(), 2);
    for (const cert::KeyEntry& key : bundle->keys) {
        QCOMPARE(key.matchedIndex, 0);
        QCOMPARE(key.match, KeyMatch::Matches);
    }
}

// A row with 0 in keyEntries expects no key at all, and its match value is then not compared. The
// rows cover three ways to a binding: a shared localKeyId, equal public keys, and an id on the
// certificate that no usable key answers.
void TestPkcs12Import::keyBinding_data() {
    QTest::addColumn<QByteArray>("certificateKeyId");
    QTest::addColumn<QByteArray>("keyBagId");
    QTest::addColumn<int>("keySlot");  // whose key the key bag holds; -1: no key bag
    QTest::addColumn<bool>("unusable");
    QTest::addColumn<bool>("compressedPoint");  // the certificate's point in compressed form
    QTest::addColumn<int>("keyEntries");
    QTest::addColumn<KeyMatch>("match");

    QTest::newRow("by localKeyId")
        << QByteArray("a") << QByteArray("a") << 0 << false << false << 1 << KeyMatch::Matches;
    QTest::newRow("by public key, without localKeyId")
        << QByteArray() << QByteArray() << 0 << false << false << 1 << KeyMatch::Matches;
    // The ids "a" and "b" do not meet, so the id settles nothing and the pairing falls back to the
    // public key, which fits.
    QTest::newRow("by public key, localKeyId naming no key")
        << QByteArray("a") << QByteArray("b") << 0 << false << false << 1 << KeyMatch::Matches;
    QTest::newRow("by public key, compressed certificate point")
        << QByteArray() << QByteArray() << 0 << false << true << 1 << KeyMatch::Matches;
    QTest::newRow("by localKeyId, compressed certificate point")
        << QByteArray("a") << QByteArray("a") << 0 << false << true << 1 << KeyMatch::Matches;
    QTest::newRow("another key, compressed certificate point")
        << QByteArray() << QByteArray() << 1 << false << true << 0 << KeyMatch::None;
    // An id on the certificate announces a key even if no key bag carries it. The bundle then
    // shows one key entry as NotVerified, where a certificate without an id would show none.
    QTest::newRow("declared, key bag missing")
        << QByteArray("a") << QByteArray() << -1 << false << false << 1 << KeyMatch::NotVerified;
    QTest::newRow("declared, key cannot be decoded")
        << QByteArray("a") << QByteArray("a") << 0 << true << false << 1 << KeyMatch::NotVerified;
    QTest::newRow("another certificate's key, no localKeyId")
        << QByteArray() << QByteArray() << 1 << false << false << 0 << KeyMatch::None;
}

void TestPkcs12Import::keyBinding() {
    QFETCH(QByteArray, certificateKeyId);
    QFETCH(QByteArray, keyBagId);
    QFETCH(int, keySlot);
    QFETCH(bool, unusable);
    QFETCH(bool, compressedPoint);
    QFETCH(int, keyEntries);
    QFETCH(KeyMatch, match);

    TestCert certificate = leaf(0);
    if (compressedPoint) {
        CertSpec compressed = leafSpec(QStringLiteral("Compressed leaf"));
        compressed.compressedPoint = true;
        // Signed with the key of leaf(0), so key slot 0 is still the certificate's own key and
        // slot 1 a foreign one.
        certificate = selfSigned(compressed, leaf(0).key());
        // Checks the fixture itself. A compressed EC point stores one coordinate and a parity bit,
        // an uncompressed one stores both coordinates, so the two encodings of the same key differ
        // in bytes and a plain byte comparison of the public keys would find no match.
        QVERIFY(!certificate.der().contains(leaf(0).key().publicKeyInfoDer()));
        QVERIFY(certificate.der().contains(leaf(0).key().publicKeyInfoCompressedDer()));
    }
    Pkcs12Spec spec;
    spec.certificates = {{certificate, certificateKeyId}};
    // With slot -1 the spec keeps an empty key list, which produces the row with the missing key
    // bag.
    if (keySlot >= 0)
        spec.keys = {{leaf(keySlot).key(), keyBagId, unusable}};
    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->keys.size(), keyEntries);
    if (keyEntries > 0) {
        QCOMPARE(bundle->keys.first().match, match);
        QCOMPARE(bundle->keys.first().matchedIndex, 0);
    }
}

// Goes two pairs past the limit. The certificates are all kept, the keys stop at kMaxKeys, and the
// remaining 2 are counted in keysNotShown instead of vanishing.
void TestPkcs12Import::keyCap() {
    Pkcs12Spec spec;
    for (int i = 0; i < cert::kMaxKeys + 2; ++i) {
        const QByteArray id = QByteArray::number(i);
        spec.certificates.append({leaf(i), id});
        spec.keys.append({leaf(i).key(), id, false});
    }
    // One iteration keeps the many protected keys cheap; the test is about their number and not
    // about their protection.
    spec.keyEncryption.iterations = 1;
    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), cert::kMaxKeys + 2);
    QCOMPARE(bundle->keys.size(), cert::kMaxKeys);
    QCOMPARE(bundle->keysNotShown, 2);
    // Shows that the first kMaxKeys keys are the ones kept, in bag order. The certificate's
    // position is looked up, since the test does not assume that entry i is leaf(i).
    for (int i = 0; i < cert::kMaxKeys; ++i)
        QCOMPARE(bundle->keys.at(i).matchedIndex, indexOfCertificate(*bundle, leaf(i)));
}

// The rows vary where the key hides (encrypted or plain safe, nested bags or not), whether a MAC
// comes first, and whether the password is typed or the empty one. Each of these could lead to the
// key by another path in the importer, and the limit has to hold on all of them.
void TestPkcs12Import::hiddenKeyCost_data() {
    QTest::addColumn<bool>("inEncryptedSafe");
    QTest::addColumn<int>("nesting");
    QTest::addColumn<bool>("withMac");
    QTest::addColumn<bool>("emptyPassword");

    QTest::newRow("key inside the encrypted safe") << true << 0 << true << false;
    QTest::newRow("key in a nested bag inside the encrypted safe") << true << 1 << true << false;
    QTest::newRow("key in a nested bag of the plain safe") << false << 2 << true << false;
    QTest::newRow("key inside the encrypted safe, no MAC") << true << 0 << false << false;
    QTest::newRow("key in a nested bag, no MAC") << true << 1 << false << false;
    QTest::newRow("automatic empty-password attempt") << true << 0 << true << true;
}

// A key whose count alone passes the cap, where the pre-flight cannot always see it: the import
// refuses it before deriving, while the same container with a cheap key opens.
void TestPkcs12Import::hiddenKeyCost() {
    QFETCH(bool, inEncryptedSafe);
    QFETCH(int, nesting);
    QFETCH(bool, withMac);
    QFETCH(bool, emptyPassword);

    Pkcs12Spec spec = pkcs12WithKey(leaf(), emptyPassword ? QByteArray("") : QByteArray("secret"));
    spec.keysWithCertificates = inEncryptedSafe;
    spec.keyBagNesting = nesting;
    // One iteration here and for the MAC below leaves the key bag as the only part whose iteration
    // count can reach the cap.
    spec.certificateEncryption.iterations = 1;
    spec.keyEncryption.prf = QStringLiteral("hmacWithSHA1");
    if (withMac)
        spec.mac->iterations = 1;
    else
        spec.mac.reset();
    const QString password = emptyPassword ? QString() : QStringLiteral("secret");

    // The refused key only claims its cost: deriving it for real to make the fixture would
    // take seconds for every row.
    const auto attempt = [&](int declaredIterations, quint64* derivations, ImportFailure* failure) {
        // The key is really protected with 1000 iterations, and declaredIterations changes just
        // the number written into the container. With 0 the container opens normally, so 0 means
        // that the real count is written.
        spec.keyEncryption.iterations = 1000;
        spec.keyEncryption.declaredIterations = declaredIterations;
        const QByteArray container = makePkcs12(spec);
        // Read after makePkcs12, so that derivations done while building the container cannot
        // enter the difference.
        const quint64 before = cert::platform::pfxDerivationCount();
        const auto [outcome, reason, bundle] =
            cert::importPkcs12(container, password, emptyPassword, false);
        *derivations = cert::platform::pfxDerivationCount() - before;
        *failure = reason;
        return outcome;
    };
    quint64 cheap = 0;
    quint64 refused = 0;
    // Both start at the opposite of the expected value, so an attempt that failed to report a
    // reason could not pass by accident.
    ImportFailure cheapFailure = ImportFailure::General;
    ImportFailure refusedFailure = ImportFailure::None;
    QCOMPARE(attempt(0, &cheap, &cheapFailure), ImportOutcome::Imported);
    // Cap plus one is the smallest count that must be refused.
    QCOMPARE(attempt(int(cert::kPkcs12IterationCap) + 1, &refused, &refusedFailure),
             ImportOutcome::Failed);
    // The refused attempt may still derive keys for the MAC and the encrypted safe, so its count
    // need not be 0. It must be lower than in the cheap run, where the key bag was derived as
    // well.
    QVERIFY2(refused < cheap, "the refused key must not have been derived");
    // The refusal is reported as a cost, not as damage.
    QCOMPARE(cheapFailure, ImportFailure::None);
    QCOMPARE(refusedFailure, ImportFailure::ExcessiveCost);
}

void TestPkcs12Import::bindingAmongManyKeys() {
    // Certificates without localKeyId, their keys in reverse order among as many foreign ones.
    constexpr int kCertificates = 12;
    Pkcs12Spec spec;
    // Puts 12 foreign keys first. The loop below adds the keys of leaves 11 down to 1, so there
    // are 23 key bags and pairing by position would give wrong results.
    for (int i = 0; i < kCertificates; ++i) {
        spec.certificates.append({leaf(i), {}});
        spec.keys.append({TestKey::cached(KeyKind::EcP256, 100 + i), {}, false});
    }
    // Stops at 1 on purpose: leaf(0) has no key in the container and must come out without one,
    // although many unclaimed keys are left.
    for (int i = kCertificates - 1; i >= 1; --i)
        spec.keys.append({leaf(i).key(), {}, false});
    // Plain key bags need no derivation, so only the matching is at work here.
    spec.keyEncryption.scheme = Pkcs12Encryption::Scheme::None;
    const QByteArray container = makePkcs12(spec);
    const cert::platform::PfxBlob blob = blobOf(container);
    const cert::StoreHandle store =
        cert::openPfxStore(&blob, QStringLiteral("secret"), EmptyPasswordForm::Null);
    QVERIFY(store);
    // The store counts certificates. The foreign keys add no entries of their own.
    QCOMPARE(store->count(), kCertificates);
    for (int i = 0; i < kCertificates; ++i) {
        const cert::platform::CertStore::Entry& entry = store->at(i);
        QCOMPARE(entry.certificate->encoded(), leaf(i).der());  // bag order kept
        if (i == 0) {
            QVERIFY(!entry.key);  // its key is not in the container
            continue;
        }
        QVERIFY(entry.key);
        // A key merely being present would not be enough; its public value has to fit the
        // certificate of the same entry.
        QVERIFY(entry.key->matchesCertificate(*entry.certificate));
    }
}

namespace {

// The RSA counterpart of leaf(), with a cache of its own, so slot 0 can exist in both without one
// replacing the other.
TestCert rsaLeaf(int slot) {
    static QHash<int, TestCert> made;
    if (!made.contains(slot))
        made.insert(slot, selfSigned(leafSpec(QStringLiteral("RSA leaf %1").arg(slot)),
                                     TestKey::cached(KeyKind::Rsa2048, slot)));
    return made.value(slot);
}

// Whose key the container puts under the certificate's id: the certificate's own, another one of
// the same algorithm, or one of the other algorithm.
enum class Holder { Own, SameTypeOther, OtherType };

}  // namespace

Q_DECLARE_METATYPE(Holder)

void TestPkcs12Import::boundKeyVerdicts_data() {
    QTest::addColumn<bool>("rsaCertificate");
    QTest::addColumn<Holder>("keyBag");  // whose key the bag named by the id holds
    QTest::addColumn<KeyMatch>("match");

    QTest::newRow("EC certificate, its own key") << false << Holder::Own << KeyMatch::Matches;
    QTest::newRow("RSA certificate, its own key") << true << Holder::Own << KeyMatch::Matches;
    QTest::newRow("EC certificate, another EC key")
        << false << Holder::SameTypeOther << KeyMatch::Mismatch;
    QTest::newRow("RSA certificate, another RSA key")
        << true << Holder::SameTypeOther << KeyMatch::Mismatch;
    QTest::newRow("RSA certificate, an EC key") << true << Holder::OtherType << KeyMatch::Mismatch;
    QTest::newRow("EC certificate, an RSA key") << false << Holder::OtherType << KeyMatch::Mismatch;
}

// A localKeyId binds a key to its certificate; only equal public values make it a match.
void TestPkcs12Import::boundKeyVerdicts() {
    QFETCH(bool, rsaCertificate);
    QFETCH(Holder, keyBag);
    QFETCH(KeyMatch, match);

    // Slot 0 gives the certificate and slot 1 the wrong keys. For example, an RSA certificate with
    // OtherType gets leaf(1).key(), an EC key, and the expected verdict is Mismatch, not an error
    // and not NotVerified.
    const TestCert certificate = rsaCertificate ? rsaLeaf(0) : leaf(0);
    TestKey key = certificate.key();
    if (keyBag == Holder::SameTypeOther)
        key = rsaCertificate ? rsaLeaf(1).key() : leaf(1).key();
    else if (keyBag == Holder::OtherType)
        key = rsaCertificate ? leaf(1).key() : rsaLeaf(1).key();
    Pkcs12Spec spec;
    // Certificate and key share the id in every row, so the binding itself is never in question,
    // only the verdict on it.
    spec.certificates = {{certificate, "id"}};
    spec.keys = {{key, "id", false}};

    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->keys.size(), 1);
    QCOMPARE(bundle->keys.first().match, match);
    QCOMPARE(bundle->keys.first().matchedIndex, 0);  // the certificate the container names
}

void TestPkcs12Import::swappedKeys() {
    Pkcs12Spec spec;
    spec.certificates = {{leaf(0), "a"}, {leaf(1), "b"}};
    // The ids point crosswise: the key of leaf(1) carries the id of leaf(0) and the other way
    // round. Pairing by public key would find two matches.
    spec.keys = {{leaf(1).key(), "a", false}, {leaf(0).key(), "b", false}};
    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->keys.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Entry i belongs to the certificate its id names, even though the other certificate holds
        // the fitting public key. The container's own statement comes first and the mismatch is
        // shown to the user.
        QCOMPARE(bundle->keys.at(i).matchedIndex, indexOfCertificate(*bundle, leaf(i)));
        QCOMPARE(bundle->keys.at(i).match, KeyMatch::Mismatch);
    }
}

void TestPkcs12Import::keyThatCannotBeCompared() {
    const QByteArray certificate =
        pfxder::certificateWithUnknownKeyAlgorithm(QStringLiteral("Unknown key algorithm"));
    // Built from raw bags, with neither encryption nor MAC, so the empty password opens it and the
    // certificate can carry a key algorithm that the library does not know.
    const QByteArray container =
        pfxder::pfx({pfxder::dataContent({pfxder::certificateBag(certificate, "id"),
                                          pfxder::keyBag(leaf().key().pkcs8Der(), "id")})},
                    std::nullopt);
    // The key is bound and usable; only the comparison is out of reach.
    const cert::platform::PfxBlob blob = blobOf(container);
    const cert::StoreHandle store = cert::openPfxStore(&blob, QString(), EmptyPasswordForm::Null);
    QVERIFY(store);
    QCOMPARE(store->count(), 1);
    QCOMPARE(store->probePrivateKey(0), 1);
    // Unknown is a third answer beside equal and different. Were it folded into "different", the
    // import below would report Mismatch for a key that may well be right.
    QCOMPARE(store->at(0).key->compareWithCertificate(*store->at(0).certificate),
             cert::platform::KeyComparison::Unknown);

    const auto [result, why, bundle] = cert::importPkcs12(container, QString(), true, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), 1);
    QCOMPARE(bundle->certificates.first().der, certificate);
    QCOMPARE(bundle->keys.size(), 1);
    QCOMPARE(bundle->keys.first().matchedIndex, 0);
    QCOMPARE(bundle->keys.first().match, KeyMatch::NotVerified);
}

void TestPkcs12Import::keysOnlyContainer_data() {
    QTest::addColumn<int>("keys");
    // Stored as an int, because no meta-type is declared here for the scheme enum; the test casts
    // it back.
    QTest::addColumn<int>("scheme");  // Pkcs12Encryption::Scheme of the key bags
    QTest::addColumn<bool>("legacy");

    using Scheme = Pkcs12Encryption::Scheme;
    QTest::newRow("one shrouded key") << 1 << int(Scheme::Pbes2) << false;
    QTest::newRow("one plain key") << 1 << int(Scheme::None) << false;
    QTest::newRow("one key, legacy protection") << 1 << int(Scheme::Pkcs12Pbe) << true;
    QTest::newRow("more keys than a bundle shows")
        << cert::kMaxKeys + 3 << int(Scheme::Pbes2) << false;
}

// What an export of keys without certificates writes: a bundle of keys alone.
void TestPkcs12Import::keysOnlyContainer() {
    QFETCH(int, keys);
    QFETCH(int, scheme);
    QFETCH(bool, legacy);

    Pkcs12Spec spec;
    // The keys carry ids, but there is no certificate for an id to refer to, so nothing can be
    // bound.
    for (int i = 0; i < keys; ++i)
        spec.keys.append({leaf(i).key(), QByteArray::number(i), false});
    if (legacy)
        useLegacyProtection(spec);
    // Set after useLegacyProtection, so the scheme from the row wins over whatever the helper
    // chose.
    spec.keyEncryption.scheme = Pkcs12Encryption::Scheme(scheme);
    spec.keyEncryption.iterations = 1;

    const auto [result, why, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QVERIFY(bundle->keysOnly);
    QVERIFY(bundle->certificates.isEmpty());
    // With kMaxKeys + 3 keys the bundle shows kMaxKeys and counts 3 as hidden; with a single key
    // it shows 1 and hides 0.
    QCOMPARE(bundle->keys.size(), qMin(keys, cert::kMaxKeys));
    QCOMPARE(bundle->keysNotShown, qMax(0, keys - cert::kMaxKeys));
    for (const cert::KeyEntry& key : bundle->keys) {
        QVERIFY(key.containerBound);
        QCOMPARE(key.label, QStringLiteral("PKCS#12"));
        // -1 means that no certificate belongs to the key. The match is then NotVerified, as there
        // was nothing to compare with, and not None or Mismatch.
        QCOMPARE(key.matchedIndex, -1);
        QCOMPARE(key.match, KeyMatch::NotVerified);
        QVERIFY(key.der.isEmpty());
    }
}

void TestPkcs12Import::deeplyNestedKeys_data() {
    QTest::addColumn<int>("nesting");
    QTest::addColumn<bool>("withMac");
    QTest::newRow("10 deep") << 10 << true;
    QTest::newRow("20 deep") << 20 << true;
    QTest::newRow("20 deep, no MAC") << 20 << false;
}

// Containers whose keys sit in deeply nested safe contents open as the crypto library reads them.
void TestPkcs12Import::deeplyNestedKeys() {
    QFETCH(int, nesting);
    QFETCH(bool, withMac);

    Pkcs12Spec spec = pkcs12WithKey(leaf());
    // Wraps the key bag in that many levels of safe contents, so readers have to descend to reach
    // it.
    spec.keyBagNesting = nesting;
    if (!withMac)
        spec.mac.reset();
    const QByteArray container = makePkcs12(spec);
    // The inspection and the import read the container separately. A depth limit in the inspection
    // alone would reject containers that the import can open, so both are checked on the same
    // bytes.
    QVERIFY(cert::inspectPkcs12(container).wellFormed);
    const auto [result, why, bundle] =
        cert::importPkcs12(container, QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), 1);
    QCOMPARE(bundle->keys.size(), 1);
    QCOMPARE(bundle->keys.first().match, KeyMatch::Matches);
}

void TestPkcs12Import::unreadableCertificateBag_data() {
    QTest::addColumn<QList<QByteArray>>("bags");
    QTest::addColumn<int>("certificates");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<bool>("keysOnly");

    using namespace pfxder;
    const QByteArray junk = QByteArray::fromHex("3003020101");  // a SEQUENCE, no certificate
    const QByteArray key = keyBag(leaf(0).key().pkcs8Der(), "id");
    const QByteArray good = certificateBag(leaf(0).der(), "id");
    // The only certificate is unreadable, so the bundle counts as keys only although the container
    // does hold a certificate; certificatesUnreadable records the difference.
    QTest::newRow("junk certificate, the key names it")
        << QList<QByteArray>{certificateBag(junk, "id"), key} << 0 << 1 << true;
    // The junk bag has no id here, so the key goes to the readable certificate and the bundle is
    // an ordinary one with a note.
    QTest::newRow("junk certificate beside a readable one")
        << QList<QByteArray>{certificateBag(junk), good, key} << 1 << 1 << false;
    // Both copies are counted. Readable duplicates are merged into one entry, as
    // sameCertificateTwice shows, but unreadable ones are not.
    QTest::newRow("two junk copies")
        << QList<QByteArray>{certificateBag(junk), certificateBag(junk, "id"), key} << 0 << 2
        << true;
    QTest::newRow("every certificate readable") << QList<QByteArray>{good, key} << 1 << 0 << false;
}

// A certificate the container holds but that could not be read is said, never dropped silently.
void TestPkcs12Import::unreadableCertificateBag() {
    QFETCH(QList<QByteArray>, bags);
    QFETCH(int, certificates);
    QFETCH(int, unreadable);
    QFETCH(bool, keysOnly);

    const QByteArray container = pfxder::pfx({pfxder::dataContent(bags)}, std::nullopt);
    const auto [result, why, bundle] = cert::importPkcs12(container, QString(), true, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), certificates);
    QCOMPARE(bundle->keys.size(), 1);
    QCOMPARE(bundle->keysOnly, keysOnly);
    QCOMPARE(bundle->certificatesUnreadable, unreadable);
    QCOMPARE(bundle->certificatesNotShown, 0);
    // Singular and plural have their own texts. In the row with 0 unreadable certificates this
    // builds a sentence that the notes must not contain.
    const QString note = unreadable == 1
                             ? QStringLiteral("1 certificate could not be read")
                             : QStringLiteral("%1 certificates could not be read").arg(unreadable);
    QCOMPARE(cert::bundleNotes(*bundle).contains(note), unreadable > 0);
}

void TestPkcs12Import::failureReasons_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("unsupportedSeen");
    QTest::addColumn<ImportFailure>("failure");

    const QByteArray secret = protectedContainer();
    QTest::newRow("imported") << secret << QStringLiteral("secret") << false << ImportFailure::None;
    // A wrong password is an outcome of its own and not a failure, so the reason stays None.
    QTest::newRow("wrong password")
        << secret << QStringLiteral("nope") << false << ImportFailure::None;
    QTest::newRow("damaged") << secret.left(secret.size() / 2) << QStringLiteral("secret") << false
                             << ImportFailure::General;
    QTest::newRow("wrong password, unsupported algorithm seen")
        << secret << QStringLiteral("nope") << true << ImportFailure::UnsupportedAlgorithm;
    Pkcs12Spec spec = pkcs12WithKey(leaf());
    spec.keysWithCertificates = true;
    spec.keyEncryption.prf = QStringLiteral("hmacWithSHA1");  // the cheapest to mint
    // One above the cap, and this time really derived while the container is made, unlike in
    // hiddenKeyCost, where the count is just declared.
    spec.keyEncryption.iterations = int(cert::kPkcs12IterationCap) + 1;
    const QByteArray costly = makePkcs12(spec);
    QTest::newRow("a costly key inside the encrypted safe")
        << costly << QStringLiteral("secret") << false << ImportFailure::ExcessiveCost;
    // The cost is the known cause here, so it takes precedence over the less certain hint about an
    // unsupported algorithm.
    QTest::newRow("the same, with an unsupported algorithm seen")
        << costly << QStringLiteral("secret") << true << ImportFailure::ExcessiveCost;
}

void TestPkcs12Import::failureReasons() {
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(bool, unsupportedSeen);
    QFETCH(ImportFailure, failure);

    const auto [outcome, reported, bundle] =
        cert::importPkcs12(container, password, false, unsupportedSeen);
    QCOMPARE(reported, failure);
    // Holds in both directions: Failed comes with a reason, and a reason comes only with Failed.
    QCOMPARE(outcome == ImportOutcome::Failed, failure != ImportFailure::None);
}

void TestPkcs12Import::failedDecryptionDerivesOnce_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<int>("derivations");

    // Without a MAC a password costs one decryption of the safe. PBKDF2 derives the same key
    // from the null and the empty password, so the automatic attempt derives once for both;
    // PKCS#12's own derivation tells them apart and pays for each.
    Pkcs12Spec spec;
    // There are no keys in these containers, so every derivation counted belongs to the one
    // encrypted safe.
    spec.certificates = {{leaf(), {}}};
    spec.mac.reset();
    spec.certificateEncryption.iterations = 1;
    const QByteArray modern = makePkcs12(spec);
    // Copied while the spec still has modern protection; the legacy switch below changes spec
    // itself.
    Pkcs12Spec emptyString = spec;
    emptyString.password = QByteArray("");
    const QByteArray modernEmptyString = makePkcs12(emptyString);
    // The MAC and the iteration count are set again after the switch, so the legacy container
    // differs from the modern one in its scheme and not in these two settings.
    useLegacyProtection(spec);
    spec.mac.reset();
    spec.certificateEncryption.iterations = 1;
    const QByteArray legacy = makePkcs12(spec);
    // The key derivation is a known one and only the cipher OID is unknown. The key is therefore
    // derived once before the cipher fails, which is why the row expects 1 and not 0.
    const QByteArray unknownCipher = pfxder::pfx(
        {pfxder::encryptedContent(pfxder::pbes2(pfxder::pbkdf2(1), QStringLiteral("1.2.3.4.5")))},
        std::nullopt);

    QTest::newRow("automatic attempt")
        << modern << QString() << true << ImportOutcome::PasswordRequired << 1;
    QTest::newRow("automatic attempt, safe under the empty string")
        << modernEmptyString << QString() << true << ImportOutcome::Imported << 1;
    QTest::newRow("typed wrong password")
        << modern << QStringLiteral("nope") << false << ImportOutcome::WrongPassword << 1;
    QTest::newRow("typed wrong password, legacy protection")
        << legacy << QStringLiteral("nope") << false << ImportOutcome::WrongPassword << 1;
    QTest::newRow("automatic attempt, legacy protection")
        << legacy << QString() << true << ImportOutcome::PasswordRequired << 2;
    // A cipher that cannot be set up is no wrong password.
    QTest::newRow("unknown cipher")
        << unknownCipher << QStringLiteral("nope") << false << ImportOutcome::Failed << 1;
}

// A failed decryption is classified from what it left behind, not by deriving the key again.
void TestPkcs12Import::failedDecryptionDerivesOnce() {
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(bool, automatic);
    QFETCH(ImportOutcome, outcome);
    QFETCH(int, derivations);

    // The containers were made in the data function, so the difference covers nothing but the
    // import.
    const quint64 before = cert::platform::pfxDerivationCount();
    QCOMPARE(cert::importPkcs12(container, password, automatic, false).outcome, outcome);
    QCOMPARE(int(cert::platform::pfxDerivationCount() - before), derivations);
}

void TestPkcs12Import::boundedKeyWork_data() {
    QTest::addColumn<int>("certificates");  // each names its own key by localKeyId
    QTest::addColumn<int>("foreignKeys");   // keys of no certificate, before the named ones
    QTest::addColumn<int>("keyEntries");
    QTest::addColumn<int>("keysNotShown");
    QTest::addColumn<int>("maxDecodes");

    // Foreign keys are left out of keysNotShown as long as the container has a certificate: the
    // row expects one entry, 0 hidden and a single decode.
    QTest::newRow("a certificate among many foreign keys")
        << 1 << 3 * cert::platform::kMaxPfxKeyOpenings << 1 << 0 << 1;
    QTest::newRow("more named keys than a bundle shows")
        << cert::kMaxKeys + 20 << 0 << cert::kMaxKeys << 20 << cert::kMaxKeys;
    // Without certificates the same kind of keys does count. Those past kMaxKeys are reported as
    // hidden, but must not be decoded just to be counted.
    QTest::newRow("keys alone, more than a bundle shows")
        << 0 << 3 * cert::platform::kMaxPfxKeyOpenings << cert::kMaxKeys
        << 3 * cert::platform::kMaxPfxKeyOpenings - cert::kMaxKeys << cert::kMaxKeys;
}

// Keys are decoded only as far as the bundle shows them and the binding needs them.
void TestPkcs12Import::boundedKeyWork() {
    QFETCH(int, certificates);
    QFETCH(int, foreignKeys);
    QFETCH(int, keyEntries);
    QFETCH(int, keysNotShown);
    QFETCH(int, maxDecodes);

    Pkcs12Spec spec;
    // Four cached keys are used in turn, so hundreds of bags need no more than four generated
    // keys.
    for (int i = 0; i < foreignKeys; ++i)
        spec.keys.append({TestKey::cached(KeyKind::EcP256, 200 + i % 4), {}, false});
    for (int i = 0; i < certificates; ++i) {
        const QByteArray id = QByteArray::number(i);
        spec.certificates.append({leaf(i), id});
        spec.keys.append({leaf(i).key(), id, false});
    }
    // Plain key bags keep decryption out of the picture; the counter below is about decoding.
    spec.keyEncryption.scheme = Pkcs12Encryption::Scheme::None;
    const QByteArray container = makePkcs12(spec);

    const quint64 before = cert::platform::pfxKeyDecodeCount();
    const auto [result, why, bundle] =
        cert::importPkcs12(container, QStringLiteral("secret"), false, false);
    const quint64 decodes = cert::platform::pfxKeyDecodeCount() - before;
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->keys.size(), keyEntries);
    QCOMPARE(bundle->keysNotShown, keysNotShown);
    // An upper limit, so an import that manages with fewer decodes still passes. The message shows
    // the actual count.
    QVERIFY2(decodes <= quint64(maxDecodes), qPrintable(QString::number(decodes)));
    for (const cert::KeyEntry& key : bundle->keys)
        QCOMPARE(key.match, certificates > 0 ? KeyMatch::Matches : KeyMatch::NotVerified);
}

void TestPkcs12Import::certificateCopiesParsedOnce() {
    Pkcs12Spec spec;
    // Forty bags hold two certificates in turn: leaf(0), leaf(1), leaf(0) and so on.
    for (int i = 0; i < 40; ++i)
        spec.certificates.append({leaf(i % 2), {}});
    const QByteArray container = makePkcs12(spec);
    const cert::platform::PfxBlob blob = blobOf(container);
    const cert::StoreHandle store =
        cert::openPfxStore(&blob, QStringLiteral("secret"), EmptyPasswordForm::Null);
    QVERIFY(store);
    QCOMPARE(store->count(), 40);
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(store->at(i).certificate->encoded(), leaf(i % 2).der());
        // Compares pointers, not contents. Entry 7, for example, must share its certificate object
        // with entry 1, which shows that the copy was not parsed again.
        QCOMPARE(store->at(i).certificate.get(), store->at(i % 2).certificate.get());
    }
    const auto [result, why, bundle] =
        cert::importPkcs12(container, QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    // The store keeps one entry per bag, while the bundle merges equal certificates.
    QCOMPARE(bundle->certificates.size(), 2);
}

// Without a MAC the password is checked by decrypting content; a few keys vouch for it as well
// as thousands would, so neither the check nor the import derives a key for every bag.
void TestPkcs12Import::passwordCheckWithoutMacIsBounded() {
    constexpr int kForeign = 150;
    Pkcs12Spec spec;
    spec.certificates = {{leaf(), "own"}};
    // The 150 foreign keys come before the certificate's own key, so opening bags in order until
    // the right one turns up would be expensive.
    for (int i = 0; i < kForeign; ++i)
        spec.keys.append({TestKey::cached(KeyKind::EcP256, 200 + i % 4), {}, false});
    spec.keys.append({leaf().key(), "own", false});
    spec.mac.reset();
    // Iteration counts of 1 make the test quick. The bound is on how many derivations take place,
    // not on how long they take.
    spec.certificateEncryption.iterations = 1;
    spec.keyEncryption.iterations = 1;
    const QByteArray container = makePkcs12(spec);

    const quint64 before = cert::platform::pfxDerivationCount();
    const auto [result, why, bundle] =
        cert::importPkcs12(container, QStringLiteral("secret"), false, false);
    const quint64 derivations = cert::platform::pfxDerivationCount() - before;
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->keys.size(), 1);
    QCOMPARE(bundle->keys.first().match, KeyMatch::Matches);
    // The safe once for the check and once for the import, plus the keys each may open.
    const quint64 bound = 2 * (1 + quint64(cert::platform::kMaxPfxKeyOpenings));
    QVERIFY2(derivations <= bound, qPrintable(QString::number(derivations)));
}

void TestPkcs12Import::passwordBufferPlacement_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("onHeap");

    // 255 characters plus the terminator are 256 units, the most that stay out of the heap. One
    // more character makes 257.
    QTest::newRow("255 units fit with the terminator") << 255 << false;
    QTest::newRow("256 units do not") << 256 << true;
    QTest::newRow("300 units") << 300 << true;
}

void TestPkcs12Import::passwordBufferPlacement() {
    QFETCH(int, length);
    QFETCH(bool, onHeap);

    QString password(length, QLatin1Char('x'));
    // The euro sign needs more than 8 bits, so a buffer that narrowed its units would fail the
    // check of data()[0].
    password[0] = QChar(0x20AC);
    // Created before the buffer and read after the inner scope, so it sees the explicit wipe as
    // well as anything the destructor does.
    WipeWatch watch;
    {
        cert::PasswordBuffer buffer(password);
        QCOMPARE(buffer.onHeap(), onHeap);
        // The terminator counts as used, so it is also part of what gets wiped.
        QCOMPARE(buffer.usedUnits(), qsizetype(length + 1));
        QCOMPARE(buffer.data()[0], char16_t(0x20AC));
        QCOMPARE(buffer.data()[length - 1], u'x');
        QCOMPARE(buffer.data()[length], char16_t(0));
        buffer.wipe();
        // Setting the count to 0 is what keeps the destructor from reporting a second wipe.
        QCOMPARE(buffer.usedUnits(), qsizetype(0));
    }
    const QList<WipeRecord> wipes = watch.of(SecretKind::PasswordUnits);
    QCOMPARE(wipes.size(), 1);  // the destructor finds nothing left to wipe
    // For 255 characters this is 256 units of two bytes, so 512. Units of the buffer beyond the
    // used ones are not part of the record.
    QCOMPARE(wipes.first().size, std::size_t(length + 1) * sizeof(char16_t));
    QVERIFY(wipes.first().allZero);
}

void TestPkcs12Import::secretsWipedOnEveryOutcome_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<ImportOutcome>("outcome");
    // UTF-16 buffers the attempt makes: one, as the check and the import are one pass.
    QTest::addColumn<int>("passwordCopies");

    const QByteArray longProtected = containerWithPassword(kLongPassword.toUtf8());
    QTest::newRow("imported with a long password")
        << longProtected << kLongPassword << ImportOutcome::Imported << 1;
    QTest::newRow("wrong long password")
        << longProtected << kLongPassword.left(299) << ImportOutcome::WrongPassword << 1;
    // Unreadable bytes are refused before the password is copied for the platform.
    QTest::newRow("failed, unreadable container")
        << QByteArray("\x30\x00", 2) << QStringLiteral("pw") << ImportOutcome::Failed << 0;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        spec.certificates.clear();
        spec.keys.clear();
        QTest::newRow("failed after the password check")
            << makePkcs12(spec) << QStringLiteral("secret") << ImportOutcome::Failed << 1;
    }
    QTest::newRow("imported with the empty password")
        << containerWithPassword(QByteArray("")) << QString() << ImportOutcome::Imported << 0;
}

void TestPkcs12Import::secretsWipedOnEveryOutcome() {
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(ImportOutcome, outcome);
    QFETCH(int, passwordCopies);

    // Must exist before the import starts, as the observer reports only wipes that happen while it
    // is set.
    WipeWatch watch;
    QCOMPARE(cert::importPkcs12(container, password, false, false).outcome, outcome);

    const QList<WipeRecord> copies = watch.of(SecretKind::ContainerCopy);
    // The import works on one copy of the container, and this copy is wiped in full even if the
    // bytes turn out to be unreadable.
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().size, std::size_t(container.size()));
    QVERIFY(copies.first().allZero);

    const QList<WipeRecord> units = watch.of(SecretKind::PasswordUnits);
    // The buffers are counted first, because the loop below would also pass if there were none. In
    // the rows that expect 0 it has nothing to do.
    QCOMPARE(units.size(), passwordCopies);
    for (const WipeRecord& record : units) {
        // Size in bytes with the terminator: the 300-character password gives 301 units, so 602.
        QCOMPARE(record.size, std::size_t(password.size() + 1) * sizeof(char16_t));
        QVERIFY(record.allZero);
    }
    for (const WipeRecord& record : watch.of(SecretKind::PasswordUtf8))
        QVERIFY(record.allZero);
    // The loop above accepts an empty list, so here at least one UTF-8 copy is demanded. Failed
    // imports are left out, since some stop before the password is converted, and an empty
    // password has no content to wipe.
    if (!password.isEmpty() && outcome != ImportOutcome::Failed)
        QVERIFY(!watch.of(SecretKind::PasswordUtf8).isEmpty());
}

// Runs the slots under a QCoreApplication, without a display. The include after it is needed
// because the Q_OBJECT class is defined in a .cpp file, so its moc output has to be compiled
// together with it.
QTEST_GUILESS_MAIN(TestPkcs12Import)
#include "test_pkcs12_import.moc"
