// A host may delete the viewer from inside any command it receives: a thumbnail host waits for
// LoadState 1, grabs and deletes; a host that switches viewers deletes on SwitchViewer. Nothing
// of the viewer may run afterwards, whether the command came from the load or from a click.

#include "tests/plugin/viewer_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

QString describe(int type, const QVariant& data) {
    return QStringLiteral("%1 %2").arg(type).arg(data.typeId() == QMetaType::Int ||
                                                         data.typeId() == QMetaType::QString
                                                     ? data.toString()
                                                     : QStringLiteral("list"));
}

// What the host does once the load has shown its page.
enum class Action { None, HostCopy, TextButton, ViewButton, PropertiesButton, CancelPrompt };

bool readyFor(const ViewerHarness& h, Action action, int loadCommands) {
    if (!h.viewer)
        return true;
    if (action == Action::CancelPrompt)
        return !Access::passphraseBar(h.viewer)->isHidden();
    return h.commands.size() >= loadCommands;
}

void act(ViewerHarness& h, Action action) {
    Tessaly* v = h.viewer;
    switch (action) {
        case Action::None:
            return;
        case Action::HostCopy:
            v->copyToClipboard();
            return;
        case Action::TextButton:
            Access::textButton(v)->click();
            return;
        case Action::ViewButton:
            Access::emptyState(v)->viewButton()->click();
            return;
        case Action::PropertiesButton:
            Access::emptyState(v)->propertiesButton()->click();
            return;
        case Action::CancelPrompt:
            Access::passphraseBar(v)->cancelButton()->click();
            return;
    }
}

}  // namespace

class HostDeletesViewerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Opens the file, lets the load show its page, acts, and runs until nothing of the viewer
    // can still be under way: its workers ended, its timers due.
    QStringList run(const QString& file, Action action, int loadCommands, int deleteAt) {
        const int baseline = threadCount();
        ViewerHarness h;
        // Connected after the harness's recorder: the command is recorded, then the viewer goes.
        QObject::connect(h.viewer, &zorvane::ViewerBase::sigCommand, &h.recorder, [&h, deleteAt] {
            if (h.commands.size() - 1 == deleteAt)
                delete h.viewer.data();
        });
        h.open(file);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(readyFor(h, action, loadCommands),
                                     testsupport::kEventTimeoutMs);
        }();
        if (h.viewer)
            act(h, action);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= baseline, testsupport::kEventTimeoutMs);
        }();
        waitPastStatusDelay();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (deleteAt >= 0 && h.viewer)
            return {QStringLiteral("viewer not deleted")};
        QStringList received;
        for (const Command& c : std::as_const(h.commands))
            received.append(describe(c.type, c.data));
        return received;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void deletedInsideEachCommand_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("loadCommands");
        QTest::addColumn<QStringList>("expected");

        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Deleting"));
        const QString chainFile = testsupport::writeFile(
            dir_.path(), QStringLiteral("chain.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
        const QString openContainer = testsupport::writeFile(
            dir_.path(), QStringLiteral("open.pfx"),
            testsupport::makePkcs12(testsupport::pkcs12WithKey(chain.leaf, QByteArray(""))));
        const QString lockedContainer =
            testsupport::writeFile(dir_.path(), QStringLiteral("locked.pfx"),
                                   testsupport::makePkcs12(testsupport::pkcs12WithKey(chain.leaf)));
        const QString empty = testsupport::writeFile(dir_.path(), QStringLiteral("empty.cer"), {});
        const QString missing = dir_.filePath(QStringLiteral("missing.pem"));

        const QString loaded = QStringLiteral("0 1");
        const QString info = QStringLiteral("3 list");
        const QString toText = QStringLiteral("11 Text");
        const QString toUnknown = QStringLiteral("11 Unknown");
        auto row = [](const char* name, const QString& file, Action action, int loadCommands,
                      const QStringList& expected) {
            QTest::newRow(name) << file << int(action) << loadCommands << expected;
        };
        row("chain, host copies", chainFile, Action::HostCopy, 2,
            {loaded, info, QStringLiteral("7 Copied certificate summary")});
        row("chain, Text button", chainFile, Action::TextButton, 2, {loaded, info, toText});
        row("open container, Text button", openContainer, Action::TextButton, 2,
            {loaded, info, toText});
        row("locked container, prompt cancelled", lockedContainer, Action::CancelPrompt, 1,
            {loaded, toUnknown});
        row("empty file, view as text", empty, Action::ViewButton, 1, {loaded, toText});
        row("empty file, properties", empty, Action::PropertiesButton, 1, {loaded, toUnknown});
        row("missing file", missing, Action::None, 1, {QStringLiteral("0 2")});
    }

    void deletedInsideEachCommand() {
        QFETCH(QString, file);
        QFETCH(int, action);
        QFETCH(int, loadCommands);
        QFETCH(QStringList, expected);

        // A host that keeps its viewer sees the whole sequence, and nothing after it.
        QCOMPARE(run(file, Action(action), loadCommands, -1), expected);
        // Then one host per command deletes the viewer inside it: the viewer sends nothing
        // more, and under the address sanitizer touches none of its freed memory.
        for (int k = 0; k < expected.size(); ++k) {
            const QStringList got = run(file, Action(action), loadCommands, k);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(got, expected.mid(0, k + 1));
        }
    }
};

QTEST_MAIN(HostDeletesViewerTest)
#include "test_host_deletes_viewer.moc"
