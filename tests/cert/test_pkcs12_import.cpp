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
using cert::ImportOutcome;
using cert::KeyMatch;
using cert::PasswordCheck;
using cert::platform::SecretKind;

namespace {

// The same certificate for the same slot, so bundles can be compared with it.
TestCert leaf(int slot = 0) {
    static QHash<int, TestCert> made;
    if (!made.contains(slot))
        made.insert(slot, selfSigned(leafSpec(QStringLiteral("Imported leaf %1").arg(slot)),
                                     TestKey::cached(KeyKind::EcP256, slot)));
    return made.value(slot);
}

const QString kLongPassword = QString(300, QLatin1Char('p'));
const QString kNonAsciiPassword = QStringLiteral(u"p\u00e4ssw\u00f6rd \u20ac \U0001D11E");

QByteArray protectedContainer() {
    static const QByteArray der = makePkcs12(pkcs12WithKey(leaf()));
    return der;
}

QByteArray containerWithPassword(const std::optional<QByteArray>& password) {
    return makePkcs12(pkcs12WithKey(leaf(), password));
}

cert::platform::PfxBlob blobOf(const QByteArray& bytes) {
    return {bytes.size(), bytes.constData()};
}

// Records every secret buffer right after it was zeroed.
struct WipeRecord {
    SecretKind kind;
    std::size_t size;
    bool allZero;
};
std::vector<WipeRecord> gWipes;

void recordWipe(SecretKind kind, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool zero = std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
    gWipes.push_back({kind, size, zero});
}

class WipeWatch {
public:
    WipeWatch() {
        gWipes.clear();
        cert::platform::setSecretWipeObserver(recordWipe);
    }
    ~WipeWatch() { cert::platform::setSecretWipeObserver(nullptr); }
    QList<WipeRecord> of(SecretKind kind) const {
        QList<WipeRecord> result;
        for (const WipeRecord& record : gWipes) {
            if (record.kind == kind)
                result.append(record);
        }
        return result;
    }
};

int indexOfCertificate(const cert::CertBundle& bundle, const TestCert& certificate) {
    for (const cert::CertEntry& entry : bundle.certificates) {
        if (entry.der == certificate.der())
            return entry.index;
    }
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(cert::ImportOutcome)

class TestPkcs12Import : public QObject {
    Q_OBJECT

private slots:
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
    void passwordBufferPlacement_data();
    void passwordBufferPlacement();
    void secretsWipedOnEveryOutcome_data();
    void secretsWipedOnEveryOutcome();
};

void TestPkcs12Import::outcomes_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("unsupportedSeen");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<bool>("noPassword");

    const QByteArray secret = protectedContainer();
    const QString right = QStringLiteral("secret");
    const QString wrong = QStringLiteral("Secret");
    QTest::newRow("automatic attempt on a protected container")
        << secret << QString() << true << false << ImportOutcome::PasswordRequired << false;
    QTest::newRow("typed empty password on a protected container")
        << secret << QString() << false << false << ImportOutcome::WrongPassword << false;
    QTest::newRow("wrong password")
        << secret << wrong << false << false << ImportOutcome::WrongPassword << false;
    QTest::newRow("right password")
        << secret << right << false << false << ImportOutcome::Imported << false;
    QTest::newRow("wrong password with an unsupported algorithm seen")
        << secret << wrong << false << true << ImportOutcome::Failed << false;
    QTest::newRow("automatic attempt with an unsupported algorithm seen")
        << secret << QString() << true << true << ImportOutcome::Failed << false;
    QTest::newRow("right password with an unsupported algorithm seen")
        << secret << right << false << true << ImportOutcome::Imported << false;

    QTest::newRow("null password only") << containerWithPassword(std::nullopt) << QString() << true
                                        << false << ImportOutcome::Imported << true;
    QTest::newRow("empty string only") << containerWithPassword(QByteArray("")) << QString() << true
                                       << false << ImportOutcome::Imported << true;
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
        spec.mac.reset();
        const QByteArray noMac = makePkcs12(spec);
        QTest::newRow("no MAC, right password")
            << noMac << right << false << false << ImportOutcome::Imported << false;
        QTest::newRow("no MAC, wrong password")
            << noMac << wrong << false << false << ImportOutcome::WrongPassword << false;
        QTest::newRow("no MAC, automatic attempt")
            << noMac << QString() << true << false << ImportOutcome::PasswordRequired << false;
        useLegacyProtection(spec);
        spec.mac.reset();
        QTest::newRow("no MAC, legacy, wrong password")
            << makePkcs12(spec) << wrong << false << false << ImportOutcome::WrongPassword << false;
    }
    {
        const QByteArray longProtected = containerWithPassword(kLongPassword.toUtf8());
        QTest::newRow("300-character password")
            << longProtected << kLongPassword << false << false << ImportOutcome::Imported << false;
        QTest::newRow("300-character password, last character wrong")
            << longProtected << kLongPassword.chopped(1) + QLatin1Char('q') << false << false
            << ImportOutcome::WrongPassword << false;
    }
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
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
    QTest::newRow("damaged container, typed password")
        << secret.left(secret.size() / 2) << right << false << false << ImportOutcome::Failed
        << false;
    QTest::newRow("damaged container, automatic attempt")
        << QByteArray("not a container") << QString() << true << false << ImportOutcome::Failed
        << false;
    QTest::newRow("no bytes") << QByteArray() << QString() << true << false << ImportOutcome::Failed
                              << false;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        spec.certificates.clear();
        QTest::newRow("a key without certificates")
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
    const auto [result, bundle] =
        cert::importPkcs12(container, password, automatic, unsupportedSeen);
    QCOMPARE(result, outcome);
    QCOMPARE(container, original);  // the caller's bytes are only read
    if (outcome != ImportOutcome::Imported) {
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
    const cert::EmptyPasswordCheck check = cert::verifyEmptyPassword(&blob);
    QCOMPARE(check.result, result);
    if (result == PasswordCheck::Success) {
        QCOMPARE(check.form, form);
        // Only the form that worked opens the container.
        const EmptyPasswordForm other = form == EmptyPasswordForm::Null
                                            ? EmptyPasswordForm::EmptyString
                                            : EmptyPasswordForm::Null;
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
    QTest::newRow("empty password is no typed password")
        << containerWithPassword(QByteArray("")) << QString() << PasswordCheck::OtherFailure;
    QTest::newRow("damaged") << QByteArray("\x30\x03\x02\x01\x03", 5) << QStringLiteral("secret")
                             << PasswordCheck::OtherFailure;
    // Without a MAC the content decides: a cipher that sets up but does not decrypt means a
    // wrong password, one that cannot be set up at all is another failure.
    QTest::newRow("no MAC, content does not decrypt")
        << pfxder::pfx({pfxder::encryptedContent(pfxder::pbes2(pfxder::pbkdf2(1)))}, std::nullopt)
        << QStringLiteral("secret") << PasswordCheck::WrongPassword;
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
    QCOMPARE(cert::verifyPassword(nullptr, password), PasswordCheck::OtherFailure);
}

void TestPkcs12Import::containerKeys() {
    // A leaf with its key and the CA that issued it, without a key.
    const TestKey caKey = TestKey::cached(KeyKind::EcP256, 7);
    const TestCert ca = selfSigned(caSpec(QStringLiteral("Container CA")), caKey);
    const TestCert issued = issueCertificate(leafSpec(QStringLiteral("Container leaf")),
                                             TestKey::cached(KeyKind::EcP256, 8), ca, caKey);
    Pkcs12Spec spec;
    spec.certificates = {{issued, "id"}, {ca, {}}};
    spec.keys = {{issued.key(), "id", false}};

    const auto [result, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), 2);
    QCOMPARE(bundle->certificates.at(0).der, issued.der());  // bag order kept
    QCOMPARE(bundle->certificates.at(1).der, ca.der());
    QCOMPARE(bundle->keys.size(), 1);
    const cert::KeyEntry& key = bundle->keys.first();
    QCOMPARE(key.label, QStringLiteral("PKCS#12"));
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
    spec.certificates.append(spec.certificates.first());
    const auto [result, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), 1);
    QCOMPARE(bundle->keys.size(), 2);
    for (const cert::KeyEntry& key : bundle->keys) {
        QCOMPARE(key.matchedIndex, 0);
        QCOMPARE(key.match, KeyMatch::Matches);
    }
}

void TestPkcs12Import::keyBinding_data() {
    QTest::addColumn<QByteArray>("certificateKeyId");
    QTest::addColumn<QByteArray>("keyBagId");
    QTest::addColumn<int>("keySlot");  // whose key the key bag holds; -1: no key bag
    QTest::addColumn<bool>("unusable");
    QTest::addColumn<int>("keyEntries");
    QTest::addColumn<KeyMatch>("match");

    QTest::newRow("by localKeyId")
        << QByteArray("a") << QByteArray("a") << 0 << false << 1 << KeyMatch::Matches;
    QTest::newRow("by public key, without localKeyId")
        << QByteArray() << QByteArray() << 0 << false << 1 << KeyMatch::Matches;
    QTest::newRow("by public key, localKeyId naming no key")
        << QByteArray("a") << QByteArray("b") << 0 << false << 1 << KeyMatch::Matches;
    QTest::newRow("declared, key bag missing")
        << QByteArray("a") << QByteArray() << -1 << false << 1 << KeyMatch::NotVerified;
    QTest::newRow("declared, key cannot be decoded")
        << QByteArray("a") << QByteArray("a") << 0 << true << 1 << KeyMatch::NotVerified;
    QTest::newRow("another certificate's key, no localKeyId")
        << QByteArray() << QByteArray() << 1 << false << 0 << KeyMatch::None;
}

void TestPkcs12Import::keyBinding() {
    QFETCH(QByteArray, certificateKeyId);
    QFETCH(QByteArray, keyBagId);
    QFETCH(int, keySlot);
    QFETCH(bool, unusable);
    QFETCH(int, keyEntries);
    QFETCH(KeyMatch, match);

    Pkcs12Spec spec;
    spec.certificates = {{leaf(0), certificateKeyId}};
    if (keySlot >= 0)
        spec.keys = {{leaf(keySlot).key(), keyBagId, unusable}};
    const auto [result, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->keys.size(), keyEntries);
    if (keyEntries > 0) {
        QCOMPARE(bundle->keys.first().match, match);
        QCOMPARE(bundle->keys.first().matchedIndex, 0);
    }
}

void TestPkcs12Import::keyCap() {
    Pkcs12Spec spec;
    for (int i = 0; i < cert::kMaxKeys + 2; ++i) {
        const QByteArray id = QByteArray::number(i);
        spec.certificates.append({leaf(i), id});
        spec.keys.append({leaf(i).key(), id, false});
    }
    spec.keyEncryption.iterations = 1;
    const auto [result, bundle] =
        cert::importPkcs12(makePkcs12(spec), QStringLiteral("secret"), false, false);
    QCOMPARE(result, ImportOutcome::Imported);
    QCOMPARE(bundle->certificates.size(), cert::kMaxKeys + 2);
    QCOMPARE(bundle->keys.size(), cert::kMaxKeys);
    QCOMPARE(bundle->keysNotShown, 2);
    for (int i = 0; i < cert::kMaxKeys; ++i)
        QCOMPARE(bundle->keys.at(i).matchedIndex, indexOfCertificate(*bundle, leaf(i)));
}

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
    spec.certificateEncryption.iterations = 1;
    spec.keyEncryption.prf = QStringLiteral("hmacWithSHA1");
    if (withMac)
        spec.mac->iterations = 1;
    else
        spec.mac.reset();
    const QString password = emptyPassword ? QString() : QStringLiteral("secret");

    // The refused key only claims its cost: deriving it for real to make the fixture would
    // take seconds for every row.
    const auto attempt = [&](int declaredIterations, quint64* derivations) {
        spec.keyEncryption.iterations = 1000;
        spec.keyEncryption.declaredIterations = declaredIterations;
        const QByteArray container = makePkcs12(spec);
        const quint64 before = cert::platform::pfxDerivationCount();
        const auto [outcome, bundle] =
            cert::importPkcs12(container, password, emptyPassword, false);
        *derivations = cert::platform::pfxDerivationCount() - before;
        return outcome;
    };
    quint64 cheap = 0;
    quint64 refused = 0;
    QCOMPARE(attempt(0, &cheap), ImportOutcome::Imported);
    QCOMPARE(attempt(int(cert::kPkcs12IterationCap) + 1, &refused), ImportOutcome::Failed);
    QVERIFY2(refused < cheap, "the refused key must not have been derived");
}

void TestPkcs12Import::bindingAmongManyKeys() {
    // Certificates without localKeyId, their keys in reverse order among as many foreign ones.
    constexpr int kCertificates = 12;
    Pkcs12Spec spec;
    for (int i = 0; i < kCertificates; ++i) {
        spec.certificates.append({leaf(i), {}});
        spec.keys.append({TestKey::cached(KeyKind::EcP256, 100 + i), {}, false});
    }
    for (int i = kCertificates - 1; i >= 1; --i)
        spec.keys.append({leaf(i).key(), {}, false});
    spec.keyEncryption.scheme = Pkcs12Encryption::Scheme::None;
    const QByteArray container = makePkcs12(spec);
    const cert::platform::PfxBlob blob = blobOf(container);
    const cert::StoreHandle store =
        cert::openPfxStore(&blob, QStringLiteral("secret"), EmptyPasswordForm::Null);
    QVERIFY(store);
    QCOMPARE(store->count(), kCertificates);
    for (int i = 0; i < kCertificates; ++i) {
        const cert::platform::CertStore::Entry& entry = store->at(i);
        QCOMPARE(entry.certificate->encoded(), leaf(i).der());  // bag order kept
        if (i == 0) {
            QVERIFY(!entry.key);  // its key is not in the container
            continue;
        }
        QVERIFY(entry.key);
        QVERIFY(entry.key->matchesCertificate(*entry.certificate));
    }
}

void TestPkcs12Import::passwordBufferPlacement_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("onHeap");

    QTest::newRow("255 units fit with the terminator") << 255 << false;
    QTest::newRow("256 units do not") << 256 << true;
    QTest::newRow("300 units") << 300 << true;
}

void TestPkcs12Import::passwordBufferPlacement() {
    QFETCH(int, length);
    QFETCH(bool, onHeap);

    QString password(length, QLatin1Char('x'));
    password[0] = QChar(0x20AC);
    WipeWatch watch;
    {
        cert::PasswordBuffer buffer(password);
        QCOMPARE(buffer.onHeap(), onHeap);
        QCOMPARE(buffer.usedUnits(), qsizetype(length + 1));
        QCOMPARE(buffer.data()[0], char16_t(0x20AC));
        QCOMPARE(buffer.data()[length - 1], u'x');
        QCOMPARE(buffer.data()[length], char16_t(0));
        buffer.wipe();
        QCOMPARE(buffer.usedUnits(), qsizetype(0));
    }
    const QList<WipeRecord> wipes = watch.of(SecretKind::PasswordUnits);
    QCOMPARE(wipes.size(), 1);  // the destructor finds nothing left to wipe
    QCOMPARE(wipes.first().size, std::size_t(length + 1) * sizeof(char16_t));
    QVERIFY(wipes.first().allZero);
}

void TestPkcs12Import::secretsWipedOnEveryOutcome_data() {
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("password");
    QTest::addColumn<ImportOutcome>("outcome");
    QTest::addColumn<int>("passwordCopies");  // UTF-16 buffers the attempt makes

    const QByteArray longProtected = containerWithPassword(kLongPassword.toUtf8());
    QTest::newRow("imported with a long password")
        << longProtected << kLongPassword << ImportOutcome::Imported << 2;
    QTest::newRow("wrong long password")
        << longProtected << kLongPassword.left(299) << ImportOutcome::WrongPassword << 1;
    // Unreadable bytes are refused before the password is copied for the platform.
    QTest::newRow("failed, unreadable container")
        << QByteArray("\x30\x00", 2) << QStringLiteral("pw") << ImportOutcome::Failed << 0;
    {
        Pkcs12Spec spec = pkcs12WithKey(leaf());
        spec.certificates.clear();
        QTest::newRow("failed after the password check")
            << makePkcs12(spec) << QStringLiteral("secret") << ImportOutcome::Failed << 2;
    }
    QTest::newRow("imported with the empty password")
        << containerWithPassword(QByteArray("")) << QString() << ImportOutcome::Imported << 0;
}

void TestPkcs12Import::secretsWipedOnEveryOutcome() {
    QFETCH(QByteArray, container);
    QFETCH(QString, password);
    QFETCH(ImportOutcome, outcome);
    QFETCH(int, passwordCopies);

    WipeWatch watch;
    QCOMPARE(cert::importPkcs12(container, password, false, false).first, outcome);

    const QList<WipeRecord> copies = watch.of(SecretKind::ContainerCopy);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().size, std::size_t(container.size()));
    QVERIFY(copies.first().allZero);

    const QList<WipeRecord> units = watch.of(SecretKind::PasswordUnits);
    QCOMPARE(units.size(), passwordCopies);
    for (const WipeRecord& record : units) {
        QCOMPARE(record.size, std::size_t(password.size() + 1) * sizeof(char16_t));
        QVERIFY(record.allZero);
    }
    for (const WipeRecord& record : watch.of(SecretKind::PasswordUtf8))
        QVERIFY(record.allZero);
    if (!password.isEmpty() && outcome != ImportOutcome::Failed)
        QVERIFY(!watch.of(SecretKind::PasswordUtf8).isEmpty());
}

QTEST_GUILESS_MAIN(TestPkcs12Import)
#include "test_pkcs12_import.moc"
