// When no worker thread can be started the viewer still ends on a page the user can read and
// reports the load as finished.

#include "tests/plugin/viewer_harness.h"

#include "cert/platform/secure_memory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pthread.h>
#include <sys/resource.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

qint64 virtualSizeBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// The stack size a new thread gets by default.
qint64 defaultThreadStack() {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0)
        return -1;
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return qint64(size);
}

// Caps the address space half a thread stack above what the process uses, so the small
// allocations of a page change still fit but a new thread's stack does not.
class AddressSpaceCap {
public:
    AddressSpaceCap() {
        getrlimit(RLIMIT_AS, &saved_);
        const qint64 used = virtualSizeBytes();
        const qint64 stack = defaultThreadStack();
        if (used <= 0 || stack <= 0)
            return;
        rlimit capped = saved_;
        capped.rlim_cur = rlim_t(used + stack / 2);
        active_ = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace

class WorkerRefusalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (kSanitized)
            QSKIP("the sanitizer runtime needs more address space than the cap leaves");
        QVERIFY(dir.isValid());
    }

    void loadWorker() {
        const QString path = dir.filePath(QStringLiteral("any.pem"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        ViewerHarness harness;
        {
            AddressSpaceCap cap;
            QVERIFY(cap.active());
            harness.open(path);
        }
        QVERIFY(!Access::task(harness.viewer));
        QCOMPARE(harness.commands.size(), 1);
        QCOMPARE(harness.commands[0].type, 0);
        QCOMPARE(harness.commands[0].data, QVariant(1));
        QCOMPARE(harness.emptyTitle(), QStringLiteral("Could not open the file"));
        QCOMPARE(harness.emptyDetail(), QStringLiteral("Unable to start the load worker"));
    }

    void importWorker() {
        Fifo fifo(dir.filePath(QStringLiteral("held")));
        ViewerHarness harness;
        harness.open(fifo.path());
        cert::LoadOutcome out;
        out.sourceKind = cert::SourceKind::Pkcs12;
        out.containerBytes = cert::platform::deepCopy(QByteArray("stand-in container bytes"));
        {
            AddressSpaceCap cap;
            QVERIFY(cap.active());
            harness.viewer->onLoadOutcome(out);
        }
        QVERIFY(!Access::task(harness.viewer));
        QCOMPARE(harness.count(0, 1), 1);
        QCOMPARE(harness.commands.size(), 1);
        QCOMPARE(harness.emptyTitle(), QStringLiteral("Could not open the file"));
        QCOMPARE(harness.emptyDetail(), QStringLiteral("Unable to start the import worker"));
        QVERIFY(Access::containerBytes(harness.viewer).isEmpty());
        QVERIFY(Access::passphraseBar(harness.viewer)->isHidden());
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(WorkerRefusalTest)
#include "test_worker_refusal.moc"
