/*
 * Checks that the holders for secret bytes, text and UTF-8 passwords zero their storage when
 * destroyed, without touching the source they copied from. An observer installed through
 * setSecretWipeObserver notes every buffer reported to it, and the tests compare those notes with
 * the addresses they saw while the holder was alive. The notes live in one global list, which each
 * Watch clears, so a Watch has to be created before the holder it observes. The last slots cover a
 * null password and a byte array that does not own its data.
 */
#include "cert/platform/secure_memory.h"

#include <QTest>

#include <algorithm>
#include <vector>

using cert::platform::SecretKind;

namespace {

// Every buffer the observer is shown, as it is at that moment.
struct Seen {
    SecretKind kind;
    // Kept for comparing addresses; the buffer may be gone by the time a test reads this, so it
    // must not be dereferenced.
    const void* data;
    std::size_t size;
    bool allZero;
};
// Global because the observer is a plain function with no room for a context argument. The entries
// outlive the Watch, so tests can read them after its scope has ended.
std::vector<Seen> gSeen;

void record(SecretKind kind, const void* data, std::size_t size) {
    // The content is judged now, while the buffer is still valid.
    const auto* bytes = static_cast<const unsigned char*>(data);
    gSeen.push_back({kind, data, size,
                     std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
}

// Keeps the observer installed for one scope. Objects are destroyed in reverse order, so a holder
// declared after the Watch is wiped while the observer is still listening.
class Watch {
public:
    Watch() {
        gSeen.clear();
        cert::platform::setSecretWipeObserver(record);
    }
    ~Watch() { cert::platform::setSecretWipeObserver(nullptr); }
};

bool allZero(const QByteArray& bytes) {
    return bytes.count('\0') == bytes.size();
}

}  // namespace

class TestSecureMemory : public QObject {
    Q_OBJECT

private slots:
    // Each holder wipes the storage its secret lives in, seen through a second reference to that
    // very storage, and leaves its source alone.
    void bytesWipeTheirOwnStorage() {
        const QByteArray source("container bytes");
        QByteArray storage;
        const void* where = nullptr;
        {
            Watch watch;
            cert::platform::SecureBytes held(source, SecretKind::ContainerCopy);
            // The holder needs a buffer of its own: wiping one shared with the source would
            // destroy the caller's data.
            QVERIFY(held.bytes().constData() != source.constData());
            storage = held.bytes();  // shares the held storage
            where = storage.constData();
        }
        // The second reference kept the buffer alive past the holder, so this reads the very
        // memory that was wiped. The size check shows it was zeroed and not merely emptied.
        QVERIFY(allZero(storage));
        QCOMPARE(storage.size(), source.size());
        QCOMPARE(source, QByteArray("container bytes"));
        QCOMPARE(gSeen.size(), std::size_t(1));
        QCOMPARE(gSeen.front().kind, SecretKind::ContainerCopy);
        QCOMPARE(gSeen.front().data, where);
        QVERIFY(gSeen.front().allZero);
    }

    void textWipesItsOwnStorage() {
        const QString source = QStringLiteral("pass phrase");
        QString storage;
        {
            Watch watch;
            cert::platform::SecureText held(source);
            QVERIFY(held.text().constData() != source.constData());
            // Shares the buffer, as above, so the zeros can be counted after the holder has gone.
            storage = held.text();
        }
        QCOMPARE(storage.size(), source.size());
        QCOMPARE(storage.count(QChar(0)), storage.size());
        QCOMPARE(source, QStringLiteral("pass phrase"));
        QCOMPARE(gSeen.size(), std::size_t(1));
        QCOMPARE(gSeen.front().kind, SecretKind::Text);
    }

    void utf8_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ASCII") << QStringLiteral("secret") << QByteArray("secret");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("two, three and four octets")
            << QStringLiteral(u"\u00e4\u20ac\U0001D11E")
            << QByteArray("\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e");
        // Half a surrogate pair has no UTF-8 form and becomes U+FFFD, which is EF BF BD.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("\xef\xbf\xbd");
    }
    // The UTF-8 holder converts exactly and wipes its whole buffer, the unused room included.
    void utf8() {
        QFETCH(QString, text);
        QFETCH(QByteArray, utf8);
        const void* where = nullptr;
        {
            Watch watch;
            cert::platform::SecureUtf8 held(reinterpret_cast<const char16_t*>(text.utf16()));
            QVERIFY(held.data());
            QCOMPARE(QByteArray(held.data(), held.length()), utf8);
            QCOMPARE(held.data()[held.length()], '\0');
            where = held.data();
        }
        QCOMPARE(gSeen.size(), std::size_t(1));
        QCOMPARE(gSeen.front().kind, SecretKind::PasswordUtf8);
        QCOMPARE(gSeen.front().data, where);
        // One UTF-16 unit needs at most three octets, plus one for the terminator. The row with
        // four units reserves 3 * 4 + 1 = 13 octets and uses 9 for text; all 13 must be wiped.
        QCOMPARE(gSeen.front().size, std::size_t(3 * text.size() + 1));
        QVERIFY(gSeen.front().allZero);
    }

    // A null password is different from an empty one, which gets a buffer holding just the
    // terminator.
    void nullUtf8StaysNull() {
        const cert::platform::SecureUtf8 held(nullptr);
        QVERIFY(!held.data());
        QCOMPARE(held.length(), 0);
    }

    // Raw data is not owned and may be read-only: it is cleared, never written.
    void rawDataIsNotWritten() {
        static const char kConstant[] = "read-only";
        // fromRawData makes the array point at the constant itself, so writing zeros through it
        // would hit read-only memory.
        QByteArray raw = QByteArray::fromRawData(kConstant, 9);
        Watch watch;
        cert::platform::wipe(raw);
        QVERIFY(raw.isEmpty());
        QCOMPARE(QByteArray(kConstant), QByteArray("read-only"));
        // Nothing was overwritten, so the observer must not be told of a wipe.
        QVERIFY(gSeen.empty());
    }
};

QTEST_GUILESS_MAIN(TestSecureMemory)
#include "test_secure_memory.moc"
