// The reference host handing the real module a layout of its own: the viewer's pages become the
// host's children, so the host may tear them down before the viewer, in any order it likes.

#include "host/plugin_catalog.h"
#include "host/preview_driver.h"
#include "host/preview_window.h"
#include "host/screen_text.h"

#include "sdk/viewer_plugin_interface.h"
#include "tests/host/preview_run.h"
#include "tests/plugin/fifo.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using testsupport::binDir;
using testsupport::runPreview;
using Run = testsupport::PreviewRun;

namespace {

// The viewer's widgets of a class of the module, found by their meta-object's class name: the
// host does not share the module's types.
QList<QWidget*> moduleWidgets(const QWidget* root, const char* className) {
    QList<QWidget*> found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->inherits(className))
            found.append(widget);
    }
    return found;
}

bool hasTextButton(const QWidget* root) {
    for (const QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Text"))
            return true;
    }
    return false;
}

}  // namespace

class TestHostLayout : public QObject {
    Q_OBJECT

private:
    zorvane::PluginCatalog catalog{binDir()};
    ViewerPluginInterface* factory = nullptr;
    QTemporaryDir dir;
    QString chainFile;
    QString emptyFile;
    QString lockedFile;

private slots:
    void initTestCase() {
        catalog.discover();
        QCOMPARE(catalog.modules().size(), 1);
        QString error;
        factory = catalog.factory(catalog.modules().first(), &error);
        QVERIFY2(factory != nullptr, qPrintable(error));
        QVERIFY(dir.isValid());
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Layout"));
        chainFile = testsupport::writeFile(
            dir.path(), QStringLiteral("chain.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
        emptyFile = testsupport::writeFile(dir.path(), QStringLiteral("empty.cer"), {});
        const testsupport::TestCert certificate =
            testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Layout Locked")),
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
        lockedFile = testsupport::writeFile(dir.path(), QStringLiteral("locked.pfx"),
                                            testsupport::makePkcs12(testsupport::pkcs12WithKey(
                                                certificate, QByteArray("s3cret pass"))));
    }

    // Each order of teardown the contract leaves to the host, once the viewer shows a chain, an
    // empty file or a password prompt, and while its load still waits for the file.
    void teardownOrders_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("order");
        const QStringList orders = {"viewer deleted first", "window deleted",
                                    "area cleared, viewer deleted",
                                    "area cleared, viewer restyled"};
        for (const char* file : {"chain", "empty", "locked", "loading"}) {
            for (const QString& order : orders)
                QTest::addRow("%s, %s", file, qPrintable(order)) << QString(file) << order;
        }
    }
    void teardownOrders() {
        QFETCH(QString, file);
        QFETCH(QString, order);
        const int baselineThreads = zorvane::PreviewDriver::liveThreadCount();
        std::optional<Fifo> fifo;
        QString path = file == QLatin1String("chain")    ? chainFile
                       : file == QLatin1String("empty")  ? emptyFile
                       : file == QLatin1String("locked") ? lockedFile
                                                         : QString();
        if (path.isEmpty()) {
            // The worker waits in its open of the pipe until the test feeds it.
            static int serial = 0;
            fifo.emplace(dir.filePath(QStringLiteral("held-%1.pem").arg(++serial)));
            QVERIFY(fifo->created());
            path = fifo->path();
        }

        auto* window = new zorvane::PreviewWindow(zorvane::ViewerLayout::Host);
        QPointer<zorvane::PreviewWindow> windowGuard = window;
        const auto cleanup = qScopeGuard([&windowGuard] { delete windowGuard.data(); });
        zorvane::ViewerOptions options;
        options.filePath = path;
        QVERIFY(window->openViewer(factory, options));
        window->show();
        window->fitViewerToPreferredSize();
        QPointer<zorvane::ViewerBase> viewer = window->viewer();
        QPointer<QStackedWidget> pages =
            window->viewerArea()->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY2(pages, "the viewer's pages are not in the host's area");
        QVERIFY(!viewer->isAncestorOf(pages));
        QVERIFY(hasTextButton(window->previewArea()));

        if (file == QLatin1String("chain"))
            QTRY_VERIFY_WITH_TIMEOUT(window->infoPanel()->isVisible(),
                                     testsupport::kEventTimeoutMs);
        else if (file == QLatin1String("empty"))
            QTRY_COMPARE_WITH_TIMEOUT(window->lastLoadState(), 1, testsupport::kEventTimeoutMs);
        else if (file == QLatin1String("locked"))
            QTRY_VERIFY_WITH_TIMEOUT(
                zorvane::focusedPasswordField(window->previewArea()) != nullptr,
                testsupport::kEventTimeoutMs);
        const qsizetype commandsBefore = window->commands().size();

        if (order == QLatin1String("viewer deleted first")) {
            // The viewer takes its pages out of the host's area and its button out of the bar.
            window->closeViewer();
            QVERIFY(!viewer);
            QVERIFY(!pages);
            QVERIFY(window->viewerArea()->findChildren<QWidget*>().isEmpty());
            QVERIFY(!hasTextButton(window->previewArea()));
        } else if (order == QLatin1String("window deleted")) {
            delete window;
            QVERIFY(!pages);
            QVERIFY(!viewer);
        } else {
            window->clearContentLayout();
            QVERIFY(!pages);
            QVERIFY(viewer);
            if (order == QLatin1String("area cleared, viewer deleted")) {
                window->closeViewer();
                QVERIFY(!viewer);
                QVERIFY(!hasTextButton(window->previewArea()));
            } else {
                // Everything a host may still call on a viewer whose pages it took down.
                viewer->setTheme(1);
                viewer->setDisplayFactor(1.5);
                viewer->setTheme(0);
                QVERIFY(viewer->preferredSize().isValid());
                viewer->publishFileInfo();
                viewer->copyToClipboard();
                window->resize(window->size() + QSize(40, 40));
                QCoreApplication::processEvents();
            }
        }
        if (fifo)
            QVERIFY(fifo->feed(testsupport::pemOf({testsupport::makeChain().leaf})));
        // The worker is done; whatever it found had nowhere to go.
        QTRY_VERIFY_WITH_TIMEOUT(zorvane::PreviewDriver::liveThreadCount() <= baselineThreads,
                                 testsupport::kEventTimeoutMs);
        QCoreApplication::processEvents();
        if (windowGuard)
            QCOMPARE(window->commands().size(), commandsBefore);
    }

    // Wide or narrow is decided by the width the pages get in the host's area, not by the
    // viewer's own widget, which holds nothing there.
    void pagesGetTheAreaWidth_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("900 at 1.0") << 1.0 << 900 << false;
        QTest::newRow("500 at 1.0") << 1.0 << 500 << true;
        QTest::newRow("800 at 1.5") << 1.5 << 800 << true;
        QTest::newRow("1000 at 1.5") << 1.5 << 1000 << false;
    }
    void pagesGetTheAreaWidth() {
        QFETCH(double, factor);
        QFETCH(int, width);
        QFETCH(bool, narrow);
        zorvane::PreviewWindow window(zorvane::ViewerLayout::Host);
        zorvane::ViewerOptions options;
        options.filePath = chainFile;
        options.displayFactor = factor;
        options.properties.insert(QStringLiteral("size_target_viewer"), QSize(width, 600));
        QVERIFY(window.openViewer(factory, options));
        window.show();
        window.fitViewerToPreferredSize();
        QTRY_VERIFY_WITH_TIMEOUT(window.infoPanel()->isVisible(), testsupport::kEventTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(window.viewerArea()->width(), width,
                                  testsupport::kEventTimeoutMs);
        QVERIFY(window.viewer()->width() < width);

        const QList<QWidget*> lists = moduleWidgets(window.viewerArea(), "cert::ui::CertList");
        const QList<QWidget*> details = moduleWidgets(window.viewerArea(), "cert::ui::CertDetails");
        QCOMPARE(lists.size(), 1);
        QCOMPARE(details.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(lists.first()->isVisible(), testsupport::kEventTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(details.first()->isVisible(), !narrow,
                                  testsupport::kEventTimeoutMs);
    }

    // zorvane-preview --host-layout shows and prints the same as with the viewer's own layout.
    void cliHostLayoutMatchesRootLayout_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("chain") << QStringList({"@chain"}) << 0;
        QTest::newRow("chain, another row selected")
            << QStringList({"--select", "2", "@chain"}) << 0;
        QTest::newRow("empty file") << QStringList({"@empty"}) << 0;
        QTest::newRow("container, no password") << QStringList({"@locked"}) << 3;
        QTest::newRow("container, right password")
            << QStringList({"--password", "s3cret pass", "@locked"}) << 0;
    }
    void cliHostLayoutMatchesRootLayout() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        arguments.replaceInStrings(QStringLiteral("@chain"), chainFile);
        arguments.replaceInStrings(QStringLiteral("@empty"), emptyFile);
        arguments.replaceInStrings(QStringLiteral("@locked"), lockedFile);
        const Run root = runPreview(QStringList{QStringLiteral("--print")} + arguments);
        const Run host = runPreview(
            QStringList{QStringLiteral("--print"), QStringLiteral("--host-layout")} + arguments);
        QVERIFY2(root.exitCode == exitCode, qPrintable(root.lines.join('\n') + root.errors));
        QVERIFY2(host.exitCode == exitCode, qPrintable(host.lines.join('\n') + host.errors));
        QVERIFY2(host.lines.size() > 2, qPrintable(host.lines.join('\n')));
        QCOMPARE(host.lines, root.lines);
    }

    // The theme reaches the pages in the host's area, which do not inherit the viewer's look.
    void cliHostLayoutKeepsTheTheme() {
        const QString png = dir.filePath(QStringLiteral("host-dark.png"));
        const Run run =
            runPreview({QStringLiteral("--screenshot"), png, QStringLiteral("--host-layout"),
                        QStringLiteral("--theme"), QStringLiteral("dark"), emptyFile});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        const QImage image(png);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 760 && image.height() > 560);
        const int gray = qGray(image.pixel(4, 4));
        QVERIFY2(gray < 96, qPrintable(QString::number(gray)));
    }

    // A factor no screen has is a usage error, before any window is asked for.
    void cliScaleOutsideItsRange_data() {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("100") << "100" << 2;
        QTest::newRow("8.5") << "8.5" << 2;
        QTest::newRow("0") << "0" << 2;
        QTest::newRow("-1") << "-1" << 2;
        QTest::newRow("0.1") << "0.1" << 2;
        QTest::newRow("nan") << "nan" << 2;
        QTest::newRow("inf") << "inf" << 2;
        QTest::newRow("not a number") << "big" << 2;
        QTest::newRow("0.25") << "0.25" << 0;
        QTest::newRow("2") << "2" << 0;
    }
    void cliScaleOutsideItsRange() {
        QFETCH(QString, scale);
        QFETCH(int, exitCode);
        const Run run =
            runPreview({QStringLiteral("--print"), QStringLiteral("--scale"), scale, emptyFile});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
        QCOMPARE(run.errors.contains(QStringLiteral("--scale takes a display factor")),
                 exitCode == 2);
    }
};

QTEST_MAIN(TestHostLayout)
#include "test_host_layout.moc"
