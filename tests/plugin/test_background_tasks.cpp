/*
 * Checks the life of background tasks: a worker thread runs the work, shares a task state with its
 * starter, and posts a result that the viewer takes up on the GUI thread unless the task was
 * detached. Reference counts and weak pointers show when a worker has let go of the state and of
 * what it captured. Named pipes hold a viewer's own load back until the test feeds them, which
 * fixes the order of events. Further tests check that bytes and passwords are overwritten when
 * their holders end.
 */
#include "tests/plugin/viewer_harness.h"

#include "cert/platform/secure_memory.h"
#include "plugin/pinned_thread.h"
#include "plugin/secret_holders.h"
#include "plugin/task_delivery.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"

#include <QAbstractEventDispatcher>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Runs work on a pinned worker and waits until the worker has let go of everything.
bool runPinned(const cert::TaskStatePtr& state, std::function<void()> work) {
    // False here means that no thread was started, so there is nothing to wait for.
    if (!cert::startPinnedThread(state, std::move(work)))
        return false;
    QDeadlineTimer deadline(testsupport::kEventTimeoutMs);
    // The caller's own reference counts as one; a higher count means the worker still holds the
    // state. The deadline ends the wait if it never lets go.
    while (state.use_count() > 1 && !deadline.hasExpired())
        QThread::msleep(1);
    return state.use_count() == 1;
}

}  // namespace

class BackgroundTasksTest : public QObject {
    Q_OBJECT

private slots:
    // The pipes and files of the tests live in this directory, so an invalid one stops the run at
    // the start.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The work runs on a thread of its own; afterwards the worker holds nothing: neither the
    // state nor anything the work captured.
    void pinnedThreadRunsWorkAndLetsGo() {
        // A null owner is accepted: the work runs even if there is no viewer to deliver to.
        auto state = std::make_shared<cert::TaskState>(nullptr);
        auto captured = std::make_shared<int>(7);
        std::weak_ptr<int> watch = captured;
        std::atomic<bool> ran{false};
        std::thread::id workerId;
        // The pointer is moved into the closure, which leaves the worker as its sole owner. The
        // weak pointer can then expire only when the closure is destroyed.
        QVERIFY(runPinned(state, [captured = std::move(captured), &ran, &workerId] {
            workerId = std::this_thread::get_id();
            ran = *captured == 7;
        }));
        QVERIFY(ran);
        QVERIFY(workerId != std::this_thread::get_id());
        QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), testsupport::kEventTimeoutMs);
        QVERIFY(state->module);
        // The thread entry remains after the work has ended, until detachTask clears it.
        QVERIFY(state->thread.has_value());
        cert::detachTask(state);
        QVERIFY(!state->thread.has_value());
    }

    void noStateNoThread() {
        auto captured = std::make_shared<int>(1);
        std::weak_ptr<int> watch = captured;
        std::atomic<bool> ran{false};
        // Without a state the start is refused and the closure is destroyed unrun. The weak
        // pointer has expired by the next line, with no waiting.
        QVERIFY(!cert::startPinnedThread(nullptr,
                                         [captured = std::move(captured), &ran] { ran = true; }));
        QVERIFY(watch.expired());
        QVERIFY(!ran);
    }

    // Detaching takes effect at once, while the worker still runs, and never waits for it.
    void detachCutsTheTaskOff() {
        QObject owner;
        auto state = std::make_shared<cert::TaskState>(&owner);
        QSemaphore release;
        // The worker blocks on the semaphore, so the task is certain to be unfinished when it is
        // detached.
        QVERIFY(cert::startPinnedThread(state, [&release] { release.acquire(); }));
        cert::detachTask(state);
        {
            // The worker shares the state, so its fields are read under the mutex.
            std::lock_guard lock(state->mutex);
            QVERIFY(state->cancelled);
            QVERIFY(!state->owner);
            QVERIFY(!state->thread.has_value());
        }
        // The worker still has its reference, which shows that detachTask returned without waiting
        // for it.
        QVERIFY(state.use_count() > 1);
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(state.use_count(), 1L, testsupport::kEventTimeoutMs);
    }

    void delivery_data() {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("attached") << QStringLiteral("never") << true;
        QTest::newRow("detached before posting") << QStringLiteral("before") << false;
        QTest::newRow("detached while queued") << QStringLiteral("queued") << false;
    }

    // A load result posted from a worker reaches the viewer on the GUI thread unless its task
    // was detached first; container bytes riding along are wiped on their own storage whether
    // they were delivered or dropped.
    void delivery() {
        QFETCH(QString, detach);
        QFETCH(bool, delivered);
        // The name includes the row's value because making a pipe fails where one already exists,
        // and the directory is shared by the rows.
        Fifo fifo(dir.filePath(QStringLiteral("delivery-") + detach));
        ViewerHarness harness;
        // The viewer's own load blocks on the pipe, so a LoadState seen below can't come from it.
        harness.open(fifo.path());

        // A second task with the same owner, separate from the one the viewer started for itself.
        auto state = std::make_shared<cert::TaskState>(harness.viewer.data());
        if (detach == QLatin1String("before"))
            cert::detachTask(state);
        // The deep copy gives the bytes storage of their own. The alias and the outcome then share
        // it, so the alias shows whether that storage was wiped after the outcome is gone.
        QByteArray alias = cert::platform::deepCopy(QByteArray("bytes riding along"));
        std::atomic<bool> posted{false};
        QVERIFY(cert::startPinnedThread(state, [state, alias, &posted] {
            cert::LoadOutcome out;
            out.errorText = QStringLiteral("Delivered from the worker");
            out.containerBytes = alias;
            cert::postLoadOutcome(state, std::move(out));
            posted = true;
        }));
        // Sleeps without running the event loop. A QTRY macro would process events and could
        // deliver the result before the "queued" row has detached its task.
        QDeadlineTimer deadline(testsupport::kEventTimeoutMs);
        while (!posted && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(posted);
        if (detach == QLatin1String("queued"))
            cert::detachTask(state);
        // The result has been posted but the loop hasn't run, so nothing may have reached the
        // viewer, whichever row this is.
        QCOMPARE(harness.count(zorvane::LoadState), 0);

        // This wait does run the event loop. The count falls to one when both the worker and the
        // queued delivery have dropped the state.
        QTRY_COMPARE_WITH_TIMEOUT(state.use_count(), 1L, testsupport::kEventTimeoutMs);
        QCoreApplication::processEvents();
        QCOMPARE(harness.count(zorvane::LoadState, 1), delivered ? 1 : 0);
        QCOMPARE(harness.emptyDetail() == QLatin1String("Delivered from the worker"), delivered);
        // Holds for the three rows alike, so a dropped result is wiped just as a delivered one is.
        QVERIFY(allZero(alias));
    }

    void importDelivery() {
        Fifo fifo(dir.filePath(QStringLiteral("import-delivery")));
        ViewerHarness harness;
        harness.open(fifo.path());
        auto state = std::make_shared<cert::TaskState>(harness.viewer.data());
        std::atomic<bool> posted{false};
        QVERIFY(cert::startPinnedThread(state, [state, &posted] {
            // A wrong password carries no further failure and no bundle, so the visible effect is
            // the password bar with its message.
            cert::postImportOutcome(
                state, {Tessaly::ImportOutcome::WrongPassword, cert::ImportFailure::None, nullptr});
            posted = true;
        }));
        QDeadlineTimer deadline(testsupport::kEventTimeoutMs);
        while (!posted && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(posted);
        // Posting alone changes no widget; the bar appears once the loop below handles the result.
        QVERIFY(Access::passphraseBar(harness.viewer)->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::passphraseBar(harness.viewer)->isHidden(),
                                 testsupport::kEventTimeoutMs);
        QCOMPARE(Access::passphraseBar(harness.viewer)->errorLabel()->text(),
                 QStringLiteral("Incorrect password"));
    }

    // Each holder wipes the storage its secret lives in (seen through a second reference to
    // that storage) and shares none with its source.
    void bytesHolderWipes() {
        const QByteArray source("container bytes");
        auto holder = std::make_unique<cert::BytesHolder>(source);
        QCOMPARE(holder->bytes, source);
        // Different addresses prove a real copy. With shared storage, wiping the holder would
        // destroy the caller's bytes too.
        QVERIFY(holder->bytes.constData() != source.constData());
        // A second reference keeps the storage alive after the holder is gone, so its content can
        // still be looked at.
        const QByteArray storage = holder->bytes;
        holder.reset();
        QVERIFY(allZero(storage));
        // An unchanged size shows that the bytes were overwritten in place and not merely cleared
        // away.
        QCOMPARE(storage.size(), source.size());
        QCOMPARE(source, QByteArray("container bytes"));
    }

    void passwordHolderWipes() {
        const QString source = QStringLiteral("pass phrase");
        auto holder = std::make_unique<cert::PasswordHolder>(source);
        QCOMPARE(holder->password, source);
        QVERIFY(holder->password.constData() != source.constData());
        const QString storage = holder->password;
        holder.reset();
        QCOMPARE(storage.size(), source.size());
        // As many zero characters as the string is long means that no part of the password is
        // left.
        QCOMPARE(storage.count(QChar(0)), storage.size());
        QCOMPARE(source, QStringLiteral("pass phrase"));
    }

    // The viewer goes while its worker is blocked; the worker's result is dropped without
    // touching it, and no timer of the viewer is left to fire.
    void destroyedViewerDropsResult() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        // Counted before the viewer exists. The number must be the same after the viewer is
        // deleted, or something it scheduled has outlived it.
        const qsizetype timersBefore = dispatcher->children().size();
        Fifo fifo(dir.filePath(QStringLiteral("destroyed")));
        auto harness = std::make_unique<ViewerHarness>();
        harness->open(fifo.path());
        // A weak pointer, so the test itself doesn't keep the task alive and can see it end.
        std::weak_ptr<cert::TaskState> watch = Access::task(harness->viewer);
        QVERIFY(!watch.expired());

        delete harness->viewer.data();
        QVERIFY(!harness->viewer);
        {
            // The lock succeeds because the worker, still blocked on the pipe, holds the state.
            // The scope then drops this reference so that the pointer can expire later.
            const cert::TaskStatePtr state = watch.lock();
            QVERIFY(state);
            std::lock_guard lock(state->mutex);
            QVERIFY(state->cancelled);
            QVERIFY(!state->owner);
        }
        QCOMPARE(dispatcher->children().size(), timersBefore);

        // Content that a living viewer would react to, so the empty command list below means that
        // the result was dropped.
        QVERIFY(fifo.feed(QByteArray("plain text that would be shown as text\n")));
        QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), testsupport::kEventTimeoutMs);
        // Leaves time for a delayed status update, which would otherwise fire after the check.
        waitPastStatusDelay();
        QVERIFY(harness->commands.isEmpty());
    }

    // Starting a new task detaches the running one; only the newer result is handled.
    void newTaskDetachesTheOlder() {
        Fifo first(dir.filePath(QStringLiteral("older")));
        Fifo second(dir.filePath(QStringLiteral("newer")));
        ViewerHarness harness;
        harness.open(first.path());
        std::weak_ptr<cert::TaskState> older = Access::task(harness.viewer);

        // The options are changed in place and the load started again, with the first worker still
        // waiting on its pipe.
        harness.options.filePath = second.path();
        Access::startLoad(harness.viewer);
        QVERIFY(Access::task(harness.viewer) != older.lock());
        {
            const cert::TaskStatePtr state = older.lock();
            QVERIFY(state);
            std::lock_guard lock(state->mutex);
            QVERIFY(state->cancelled);
            QVERIFY(!state->owner);
        }

        // The older worker finishes first and its result must cause no command, although the
        // viewer is alive.
        QVERIFY(first.feed(QByteArray("plain text that would be shown as text\n")));
        QTRY_VERIFY_WITH_TIMEOUT(older.expired(), testsupport::kEventTimeoutMs);
        QCoreApplication::processEvents();
        QVERIFY(harness.commands.isEmpty());

        // Feeding nothing gives the newer task an empty file, whose message can't be confused with
        // the text fed to the older one.
        QVERIFY(second.feed(QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        QCOMPARE(harness.count(zorvane::SwitchViewer), 0);
        QCOMPARE(harness.emptyDetail(), QStringLiteral("This file is empty"));
    }

private:
    // Shared by all slots, so each pipe in it needs a name of its own.
    QTemporaryDir dir;
};

// Viewers are widgets, so this test needs a GUI application and its event loop.
QTEST_MAIN(BackgroundTasksTest)
#include "test_background_tasks.moc"
