// Loading, using and unloading the plugin module again and again does not make the process
// grow: what the module keeps for the life of the process (the trust store, the crypto
// providers) is freed when the module is unmapped.

#include "sdk/file_info.h"
#include "sdk/viewer_base.h"
#include "sdk/viewer_plugin_interface.h"
#include "tests/plugin/module_file.h"
#include "tests/support/fixtures.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <malloc.h>

#include <cstddef>

// Under the sanitizers malloc is theirs, and this is how they count what is in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

using testsupport::mapped;
using testsupport::modulePath;

namespace {

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

qint64 bytesInUse() {
    if (__sanitizer_get_current_allocated_bytes)
        return qint64(__sanitizer_get_current_allocated_bytes());
    return qint64(mallinfo2().uordblks);
}

bool showsText(const QWidget& root, const QString& text) {
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->property("text").toString().contains(text))
            return true;
    }
    return false;
}

}  // namespace

class ModuleUnloadMemoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString chainFile_;

    // Loads the module, previews the chain (its summary certificate evaluated against the trust
    // store, which the module builds on first use), then destroys the viewer and unloads.
    void cycle() {
        const QString path = modulePath();
        const int threadsBefore = threadCount();
        {
            QPluginLoader loader(path);
            loader.setLoadHints(QLibrary::LoadHints());
            auto* factory = qobject_cast<ViewerPluginInterface*>(loader.instance());
            QVERIFY2(factory, qPrintable(loader.errorString()));

            QWidget host;
            zorvane::ViewerOptions options;
            options.filePath = chainFile_;
            zorvane::ViewerOptions* handle = &options;
            zorvane::ViewerBase* viewer = factory->createViewer(&host);
            viewer->basePrivate()->optionsHandle = &handle;
            viewer->initViewer(viewer->basePrivate()->rootLayout, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(showsText(host, QStringLiteral("Trusted root")), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 20000);

            delete viewer;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(loader.unload());
        }
        QVERIFY2(!mapped(path), "the module stayed mapped after its unload");
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY2(QFileInfo::exists(modulePath()), qPrintable(modulePath()));
        // As the host does before it loads any module: a type the module registered first would
        // be left in Qt's registry pointing into the module once it is unloaded.
        zorvane::registerFileInfoType();
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Unload"));
        chainFile_ = testsupport::writeFile(dir_.path(), QStringLiteral("chain.pem"),
                                            testsupport::pemOf({chain.leaf, chain.intermediate}));
        // A trust bundle the size of a system one, so that a store left behind by each cycle
        // would show: a few hundred roots, ours among them.
        QList<testsupport::TestCert> roots;
        const testsupport::TestKey key =
            testsupport::TestKey::cached(testsupport::KeyKind::EcP256, 7900);
        for (int i = 0; i < 300; ++i)
            roots.append(testsupport::selfSigned(
                testsupport::caSpec(QStringLiteral("Unload filler root %1").arg(i)), key));
        roots.append(chain.root);
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("empty")));
        qputenv("SSL_CERT_FILE",
                QFile::encodeName(testsupport::writeFile(dir_.path(), QStringLiteral("roots.pem"),
                                                         testsupport::pemOf(roots))));
        qputenv("SSL_CERT_DIR", QFile::encodeName(dir_.path() + QStringLiteral("/empty")));
    }

    void repeatedCyclesDoNotGrow() {
        // The first cycles settle what the libraries keep for good (Qt's plugin cache, the
        // crypto library's tables).
        for (int i = 0; i < 3; ++i) {
            cycle();
            if (QTest::currentTestFailed())
                return;
        }
        const qint64 before = bytesInUse();
        constexpr int kCycles = 20;
        for (int i = 0; i < kCycles; ++i) {
            cycle();
            if (QTest::currentTestFailed())
                return;
        }
        const qint64 growth = bytesInUse() - before;
        // A store left behind would cost every cycle its bundle index and roots (about 400 KB
        // here); the allowance of 16 KB a cycle is for what the libraries keep per load.
        QVERIFY2(
            growth < kCycles * 16 * 1024,
            qPrintable(QStringLiteral("grew by %1 bytes over %2 cycles").arg(growth).arg(kCycles)));
    }
};

QTEST_MAIN(ModuleUnloadMemoryTest)
#include "test_module_unload_memory.moc"
