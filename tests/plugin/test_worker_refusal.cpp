// When no worker thread can be started the viewer still ends on a page the user can read and
// reports the load as finished.

#include "tests/plugin/viewer_harness.h"

#include "cert/platform/secure_memory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pthread.h>

namespace {

// Makes every new thread ask for a stack as large as the whole user address space, so no
// thread can be created until it is restored. Unlike a cap on the address space, this cannot
// be dodged by a stack the C library kept from an earlier thread.
class ThreadStackCap {
public:
    ThreadStackCap() {
        if (pthread_getattr_default_np(&saved_) != 0)
            return;
        saved_ok_ = true;
        pthread_attr_t huge;
        if (pthread_getattr_default_np(&huge) != 0)
            return;
        active_ = pthread_attr_setstacksize(&huge, size_t(1) << 47) == 0 &&
                  pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadStackCap() {
        if (!saved_ok_)
            return;
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    ThreadStackCap(const ThreadStackCap&) = delete;
    ThreadStackCap& operator=(const ThreadStackCap&) = delete;

    bool active() const { return active_; }

private:
    pthread_attr_t saved_{};
    bool saved_ok_ = false;
    bool active_ = false;
};

}  // namespace

class WorkerRefusalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void loadWorker() {
        const QString path = dir.filePath(QStringLiteral("any.pem"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        ViewerHarness harness;
        {
            ThreadStackCap cap;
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
            ThreadStackCap cap;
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
