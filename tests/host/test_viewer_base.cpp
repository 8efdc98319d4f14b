/*
 * Checks what a viewer inherits from its base class: the root layout, access to the host's
 * options, the command signal, the timing line in the debug log and operations that do nothing by
 * default. A probe viewer with empty overrides keeps other behaviour out of the way, and a sink
 * object plays the host by connecting through signal and slot signatures. Some tests write to the
 * base's private record, as a host would, to set the options handle or the load's start time.
 */
#include "sdk/viewer_base.h"

#include <QBoxLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The smallest viewer: the base class behaviour is what is under test.
class ProbeViewer : public zorvane::ViewerBase {
    Q_OBJECT
public:
    using ViewerBase::ViewerBase;
    QString viewerName() const override { return QStringLiteral("Probe"); }
    QSize preferredSize() const override { return {}; }
    // Left empty so that a signal or log line seen in a test comes from the base class.
    void initViewer(QBoxLayout*, QBoxLayout*) override {}
};

// Receives commands the way a host does: by signature, as (int, QVariant).
class CommandSink : public QObject {
    Q_OBJECT
public:
    QList<std::pair<int, QVariant>> received;
public slots:
    void onCommand(int type, const QVariant& data) { received.append({type, data}); }
};

// Global because a Qt message handler is a plain function and can't carry state. The timing test
// clears it before each use.
QStringList debugLines;

// Keeps debug messages and drops the other kinds for as long as it is installed.
void captureDebug(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg) {
        debugLines.append(message);
    }
}

}  // namespace

class TestViewerBase : public QObject {
    Q_OBJECT

private slots:
    void constructionInstallsRootLayout() {
        QWidget parent;
        ProbeViewer viewer(&parent);
        QCOMPARE(viewer.parentWidget(), &parent);
        QVERIFY(!viewer.isWindow());
        zorvane::ViewerBasePrivate* shared = viewer.basePrivate();
        QVERIFY(shared != nullptr);
        // Before a host sets anything, there is no options handle and the load start is zero.
        QCOMPARE(shared->optionsHandle, nullptr);
        QCOMPARE(shared->loadStartNs, 0);
        QVERIFY(shared->rootLayout != nullptr);
        QCOMPARE(viewer.layout(), shared->rootLayout);
        // Spacing and margins of zero let the content reach the viewer's edges.
        QCOMPARE(shared->rootLayout->spacing(), 0);
        QCOMPARE(shared->rootLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    }

    void optionsFollowTheHandle() {
        ProbeViewer viewer;
        // Without a handle the result is null and not an empty record.
        QCOMPARE(viewer.options(), nullptr);

        zorvane::ViewerOptions first;
        first.filePath = QStringLiteral("/tmp/a.pem");
        zorvane::ViewerOptions second;
        second.filePath = QStringLiteral("/tmp/b.pem");
        zorvane::ViewerOptionsHandle handle = &first;
        // The viewer stores the address of the handle, not the record's. There are two steps to
        // the options, which is why changing the local handle below is enough to switch records.
        viewer.basePrivate()->optionsHandle = &handle;
        QCOMPARE(viewer.options()->filePath, first.filePath);
        // The host may point its handle at a new record; the viewer sees it at once.
        handle = &second;
        QCOMPARE(viewer.options()->filePath, second.filePath);
    }

    void bothSignalFormsReachHostSlot() {
        ProbeViewer viewer;
        CommandSink sink;
        // Connecting by signature is resolved at run time, so a mismatch shows as a failed
        // connection here and not as a compile error.
        QVERIFY(QObject::connect(&viewer, SIGNAL(sigCommand(int, QVariant)), &sink,
                                 SLOT(onCommand(int, QVariant))));
        emit viewer.sigCommand(zorvane::SwitchViewer, QStringLiteral("Text"));
        // Sent without data, the command still reaches the slot with two parameters, which then
        // gets an invalid QVariant.
        emit viewer.sigCommand(zorvane::LoadState);
        QCOMPARE(sink.received.size(), 2);
        QCOMPARE(sink.received[0].first, 11);
        QCOMPARE(sink.received[0].second.toString(), QStringLiteral("Text"));
        QCOMPARE(sink.received[1].first, 0);
        QVERIFY(!sink.received[1].second.isValid());
        // Both forms are in the meta-object, so hosts can connect to either by signature.
        const QMetaObject* meta = viewer.metaObject();
        QVERIFY(meta->indexOfSignal("sigCommand(int,QVariant)") >= 0);
        QVERIFY(meta->indexOfSignal("sigCommand(int)") >= 0);
    }

    // Hosts receive these codes as plain integers, so renumbering the enum would change what a
    // command means to them.
    void commandCodes() {
        QCOMPARE(int(zorvane::LoadState), 0);
        QCOMPARE(int(zorvane::FileInfo), 3);
        QCOMPARE(int(zorvane::ShowMessage), 7);
        QCOMPARE(int(zorvane::SwitchViewer), 11);
    }

    void timingLineOnlyForLoaded_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<bool>("logged");
        // Code 0 with the value 1 is the one combination that logs. The other rows change the code
        // or the data, and "file info code with 1" shows that the value alone isn't enough.
        QTest::newRow("loaded") << 0 << QVariant(1) << true;
        QTest::newRow("load failed") << 0 << QVariant(2) << false;
        QTest::newRow("no data") << 0 << QVariant() << false;
        QTest::newRow("file info code with 1") << 3 << QVariant(1) << false;
        QTest::newRow("message") << 7 << QVariant(QStringLiteral("Copied")) << false;
        QTest::newRow("switch viewer") << 11 << QVariant(QStringLiteral("Text")) << false;
    }
    void timingLineOnlyForLoaded() {
        QFETCH(int, type);
        QFETCH(QVariant, data);
        QFETCH(bool, logged);
        ProbeViewer viewer;
        viewer.setObjectName(QStringLiteral("probe"));
        // The load began 1.5 s ago by the host's clock.
        viewer.basePrivate()->loadStartNs = zorvane::steadyClockNs() - 1500LL * 1000 * 1000;

        debugLines.clear();
        // The handler is swapped in for the emit alone and put back before any check. A failing
        // check returns from the slot and would otherwise leave the capture installed.
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        emit viewer.sigCommand(type, data);
        qInstallMessageHandler(previous);

        if (!logged) {
            QCOMPARE(debugLines, QStringList());
            return;
        }
        QCOMPARE(debugLines.size(), 1);
        // The pattern fixes the whole line, with class name, address, object name and
        // milliseconds; its one group captures the number.
        static const QRegularExpression line(
            QStringLiteral("^\\[wnd\\] \\[timer\\] elapsed: ProbeViewer\\(0x[0-9a-f]+, "
                           "name=\"probe\"\\) (\\d+) ms$"));
        const QRegularExpressionMatch match = line.match(debugLines.first());
        QVERIFY2(match.hasMatch(), qPrintable(debugLines.first()));
        const qint64 elapsedMs = match.captured(1).toLongLong();
        // At least the 1500 ms set above must have passed. The minute on top leaves room for a
        // slow machine, so 1503 passes and 61500 doesn't.
        QVERIFY2(elapsedMs >= 1500 && elapsedMs < 1500 + 60 * 1000, qPrintable(debugLines.first()));
    }

    // The default implementations must send no command, so a viewer that doesn't override them
    // stays silent towards its host.
    void baseOperationsAreHarmless() {
        ProbeViewer viewer;
        QSignalSpy spy(&viewer, &zorvane::ViewerBase::sigCommand);
        viewer.publishFileInfo();
        viewer.copyToClipboard();
        viewer.setDisplayFactor(2.0);
        viewer.setTheme(1);
        QCOMPARE(spy.count(), 0);
    }

    void moduleFolderOfThisBinary() {
        // Linked into this test, the SDK names the test's own folder.
        QCOMPARE(zorvane::getDLLPath(), QCoreApplication::applicationDirPath());
    }
};

// The probe is a widget, so the test needs a GUI application.
QTEST_MAIN(TestViewerBase)
#include "test_viewer_base.moc"
