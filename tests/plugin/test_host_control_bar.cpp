// A host that keeps one control bar across many viewers of the real module: each viewer takes
// back what it put in the bar, and nothing the host keeps points into the module once it is
// unloaded.

#include "tests/plugin/module_file.h"
#include "tests/plugin/viewer_harness.h"

#include "sdk/file_info.h"
#include "sdk/viewer_base.h"
#include "sdk/viewer_plugin_interface.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPluginLoader>
#include <QPointer>
#include <QPushButton>
#include <QSequentialIterable>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using testsupport::mapped;
using testsupport::modulePath;

using testsupport::closeAnotherLibrary;

namespace {

// Threads of this process, not counting idle workers of Qt's thread pools (they linger for a
// while and run no code of the module).
int threadCount() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readLine().trimmed() == "Thread (pooled)")
            continue;
        ++count;
    }
    return count;
}

// The labels of a FileInfo list, read through the variant's sequential and pair views only.
QStringList fileInfoLabels(const QVariant& data) {
    QStringList labels;
    if (!data.canConvert<QSequentialIterable>())
        return labels;
    for (const QVariant& item : data.value<QSequentialIterable>())
        labels.append(item.value<QVariantPair>().first.toString());
    return labels;
}

}  // namespace

class HostControlBarTest : public QObject {
    Q_OBJECT

private slots:
    void oneBarAcrossManyViewersThenUnload() {
        const QString path = modulePath();
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Bar"));
        const testsupport::TestCert locked =
            testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Bar Locked")),
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
        // Each file with the command after which its viewer has shown what it will show.
        const QList<int> settlingCommand = {zorvane::FileInfo, zorvane::LoadState,
                                            zorvane::LoadState, zorvane::SwitchViewer};
        const QStringList files = {
            testsupport::writeFile(
                dir.path(), QStringLiteral("chain.pem"),
                testsupport::pemOf({chain.leaf, chain.intermediate, chain.root})),
            testsupport::writeFile(dir.path(), QStringLiteral("empty.cer"), {}),
            testsupport::writeFile(dir.path(), QStringLiteral("locked.pfx"),
                                   testsupport::makePkcs12(testsupport::pkcs12WithKey(locked))),
            testsupport::writeFile(dir.path(), QStringLiteral("notes.pem"),
                                   QByteArray("no certificate in here\n")),
        };

        // The host registers the list type first, as a host that reads FileInfo does.
        zorvane::registerFileInfoType();
        QWidget host;
        auto* hostLayout = new QVBoxLayout(&host);
        auto* barWidget = new QWidget(&host);
        auto* bar = new QHBoxLayout(barWidget);
        bar->addWidget(new QLabel(QStringLiteral("Host bar"), barWidget));
        hostLayout->addWidget(barWidget);
        host.resize(800, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const int baseline = threadCount();

        // What a host keeps of the commands: their data, as received.
        QList<std::pair<int, QVariant>> kept;
        {
            QPluginLoader loader(path);
            loader.setLoadHints(QLibrary::LoadHints());
            auto* factory = qobject_cast<ViewerPluginInterface*>(loader.instance());
            QVERIFY2(factory, qPrintable(loader.errorString()));

            for (int i = 0; i < 50; ++i) {
                zorvane::ViewerOptions options;
                const int kind = i % files.size();
                options.filePath = files.at(kind);
                zorvane::ViewerOptionsHandle handle = &options;
                QPointer<zorvane::ViewerBase> viewer = factory->createViewer(&host);
                QVERIFY(viewer);
                bool settled = false;
                connect(viewer, &zorvane::ViewerBase::sigCommand, this,
                        [&](int type, const QVariant& data) {
                            kept.append({type, data});
                            settled = settled || type == settlingCommand.at(kind);
                        });
                hostLayout->insertWidget(0, viewer, 1);
                viewer->basePrivate()->optionsHandle = &handle;
                viewer->basePrivate()->loadStartNs = zorvane::steadyClockNs();
                viewer->initViewer(viewer->basePrivate()->rootLayout, bar);
                QCOMPARE(barWidget->findChildren<QPushButton*>().size(), 1);
                // Every other round of files goes while its loads may still run.
                if ((i / files.size()) % 2 == 0) {
                    QTRY_VERIFY_WITH_TIMEOUT(settled, 20000);
                    viewer->copyToClipboard();
                    QCoreApplication::processEvents();
                }
                delete viewer;
                QCOMPARE(bar->count(), 1);
                QVERIFY(barWidget->findChildren<QPushButton*>().isEmpty());
            }
            QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= baseline, 20000);
            QVERIFY(loader.unload());
        }
        QVERIFY(closeAnotherLibrary());
        QVERIFY2(!mapped(path), "the module is still mapped; this test needs it gone");

        // Repaints of the bar and reads of every kept text, with the module unmapped.
        barWidget->repaint();
        QVERIFY(!host.grab().isNull());
        QCOMPARE(bar->count(), 1);
        int switches = 0;
        int messages = 0;
        int infos = 0;
        for (const auto& [type, data] : std::as_const(kept)) {
            if (type == zorvane::SwitchViewer) {
                QCOMPARE(data.toString(), QStringLiteral("Text"));
                ++switches;
            } else if (type == zorvane::ShowMessage) {
                QCOMPARE(data.toString(), QStringLiteral("Copied certificate summary"));
                ++messages;
            } else if (type == zorvane::FileInfo) {
                QCOMPARE(fileInfoLabels(data).value(0), QStringLiteral("Subject CN"));
                ++infos;
            }
        }
        QVERIFY(switches > 0);
        QVERIFY(messages > 0);
        QVERIFY(infos > 0);
        // The kept data goes after the module: nothing of it needs the module's code.
        kept.clear();
    }

    // The host may take its bar down before the viewer: the viewer then has nothing to remove
    // from it, but still takes away a button the bar's widget would otherwise keep.
    void barGoesFirst_data() {
        QTest::addColumn<bool>("widgetGoes");  // the bar's widget, or only its layout
        QTest::newRow("bar widget deleted") << true;
        QTest::newRow("bar layout deleted") << false;
    }
    void barGoesFirst() {
        QFETCH(bool, widgetGoes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ViewerHarness harness;
        auto* barWidget = new QWidget(&harness.host);
        auto* bar = new QHBoxLayout(barWidget);
        harness.options.filePath = testsupport::writeFile(dir.path(), QStringLiteral("e.cer"), {});
        harness.viewer->initViewer(harness.viewer->basePrivate()->rootLayout, bar);
        QPointer<QPushButton> button = Access::textButton(harness.viewer);
        QVERIFY(button);
        QCOMPARE(button->parentWidget(), barWidget);
        QCOMPARE(bar->count(), 2);
        if (widgetGoes)
            delete barWidget;
        else
            delete bar;
        QCOMPARE(bool(button), !widgetGoes);
        delete harness.viewer;
        QVERIFY(!button);
        if (!widgetGoes)
            QVERIFY(barWidget->findChildren<QPushButton*>().isEmpty());
    }
};

QTEST_MAIN(HostControlBarTest)
#include "test_host_control_bar.moc"
