// A worker that outlives its viewer keeps the plugin module mapped, even after the host has
// unloaded it, and lets go of it once the worker has ended.

#include "sdk/viewer_base.h"
#include "sdk/viewer_plugin_interface.h"
#include "tests/plugin/fifo.h"
#include "tests/plugin/module_file.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <dlfcn.h>
#include <unistd.h>

using testsupport::mapped;
using testsupport::modulePath;

using testsupport::closeAnotherLibrary;

namespace {

QSet<QString> threadIds() {
    const QStringList ids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// The scheduler state of a thread of this process ('S' while it sleeps in a blocking call).
char threadState(const QString& id) {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
}

}  // namespace

class ModulePinTest : public QObject {
    Q_OBJECT

private slots:
    void workerOutlivesTheUnloadedModule() {
        const QString path = modulePath();
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(!mapped(path));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Fifo fifo(dir.filePath(QStringLiteral("held.pem")));
        QVERIFY(fifo.created());

        const QSet<QString> before = threadIds();
        QString worker;
        {
            QPluginLoader loader(path);
            // Qt keeps plugins loaded for good unless told otherwise; this host unloads.
            loader.setLoadHints(QLibrary::LoadHints());
            auto* factory = qobject_cast<ViewerPluginInterface*>(loader.instance());
            QVERIFY2(factory, qPrintable(loader.errorString()));
            QVERIFY(mapped(path));

            QWidget host;
            zorvane::ViewerOptions options;
            options.filePath = fifo.path();
            zorvane::ViewerOptions* handle = &options;
            zorvane::ViewerBase* viewer = factory->createViewer(&host);
            viewer->basePrivate()->optionsHandle = &handle;
            viewer->initViewer(viewer->basePrivate()->rootLayout, nullptr);

            // The load worker, asleep in the open of the pipe.
            QTRY_COMPARE_WITH_TIMEOUT(threadIds().subtract(before).size(), 1,
                                      testsupport::kEventTimeoutMs);
            worker = *threadIds().subtract(before).cbegin();
            QTRY_COMPARE_WITH_TIMEOUT(threadState(worker), 'S', testsupport::kEventTimeoutMs);

            delete viewer;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(loader.unload());
        }
        QVERIFY2(mapped(path), "the host's unload took the module from under its worker");

        // The worker now reads, decodes and analyses a chain in the module the host unloaded.
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Pinned"));
        QVERIFY(fifo.feed(testsupport::pemOf({chain.leaf, chain.intermediate, chain.root})));
        QTRY_VERIFY_WITH_TIMEOUT(!threadIds().contains(worker), testsupport::kEventTimeoutMs);

        QVERIFY(closeAnotherLibrary());
        QVERIFY2(!mapped(path), "the module stayed mapped after its last worker ended");
    }

    // Taking the factory starts the trust store's preparation on a thread of the module's own;
    // a host that unloads the module at once, before that thread has ended, takes nothing from
    // under it, and the module goes once it has.
    void preparationOutlivesAnImmediateUnload() {
        const QString path = modulePath();
        QVERIFY(!mapped(path));
        const QSet<QString> before = threadIds();
        for (int round = 0; round < 10; ++round) {
            QPluginLoader loader(path);
            loader.setLoadHints(QLibrary::LoadHints());
            QVERIFY2(qobject_cast<ViewerPluginInterface*>(loader.instance()),
                     qPrintable(loader.errorString()));
            QVERIFY(loader.unload());
            QTRY_VERIFY_WITH_TIMEOUT(threadIds().subtract(before).isEmpty(),
                                     testsupport::kEventTimeoutMs);
            QVERIFY(closeAnotherLibrary());
            QVERIFY2(!mapped(path), "the module stayed mapped after its preparation ended");
        }
    }
};

QTEST_MAIN(ModulePinTest)
#include "test_module_pin.moc"
