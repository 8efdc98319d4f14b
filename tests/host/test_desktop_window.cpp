/*
 * Opens files in a desktop window by direct call, by drop and through the file dialog, then checks
 * the preview, title or placeholder text that results. The setup slot runs first and fills the
 * catalog and the two certificate files that the later slots read. Those slots each build their
 * own window over that shared catalog, so no window state passes from one to the next. Results
 * that may arrive through the event loop are polled with a time limit.
 */
#include "host/desktop_window.h"
#include "host/plugin_catalog.h"
#include "host/preview_window.h"

#include "tests/host/preview_run.h"
#include "tests/support/fixtures.h"

#include <QAction>
#include <QFileDialog>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using testsupport::binDir;

namespace {

QMimeData* filesData(const QStringList& paths) {
    // The caller owns the result: drag and drop events only point to their data and don't delete
    // it, so the tests hold it in a unique_ptr.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Drags data over the window and drops it there, as a file manager does; true when the
// window took the drop.
bool dragAndDrop(QWidget& window, QMimeData* data) {
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // A refused enter ends the drag, so no drop is sent to a window that turned the data down.
    // False therefore means that either step was refused.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

}  // namespace

// The desktop viewer with the real module in this process.
class TestDesktopWindow : public QObject {
    Q_OBJECT

private:
    zorvane::PluginCatalog catalog{binDir()};
    // Lives as long as the test object and deletes its folder at the end, so the paths below stay
    // valid through all slots.
    QTemporaryDir dir;
    QString chainPath;
    QString leafPath;

private slots:
    void initTestCase() {
        catalog.discover();
        // None or a second module in the folder fails the setup, and QtTest then skips the other
        // slots.
        QCOMPARE(catalog.modules().size(), 1);
        QVERIFY(dir.isValid());
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Desk"));
        // Two certificates in one PEM file, leaf first; the other file holds the same leaf alone
        // as DER. The different file names let the title tell which one is open.
        chainPath = testsupport::writeFile(dir.path(), QStringLiteral("chain.pem"),
                                           testsupport::pemOf({chain.leaf, chain.intermediate}));
        leafPath = testsupport::writeFile(dir.path(), QStringLiteral("leaf.der"), chain.leaf.der());
    }

    void startsWithHowToOpenAFile() {
        zorvane::DesktopWindow window(&catalog, {});
        window.show();
        QCOMPARE(window.preview(), nullptr);
        QVERIFY2(window.placeholderText().contains(QLatin1String("Ctrl+O")),
                 qPrintable(window.placeholderText()));
        QVERIFY(window.placeholderText().contains(QLatin1String("drop")));
        QCOMPARE(window.windowTitle(), QStringLiteral("zorvane-preview"));
        QVERIFY(window.acceptDrops());
    }

    void openedFileIsShownAndNamed() {
        zorvane::ViewerOptions shared;
        // Only the theme is set here, so the file path and plugin name checked below must be
        // filled in while opening.
        shared.theme = 1;
        zorvane::DesktopWindow window(&catalog, shared);
        window.show();
        QVERIFY(window.openFile(chainPath));
        // A QPointer turns null when its object is destroyed, which lets the check after the
        // second open detect the replacement without touching a dangling pointer.
        QPointer<zorvane::PreviewWindow> first = window.preview();
        QVERIFY(first != nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("chain.pem - zorvane-preview"));
        QTRY_COMPARE_WITH_TIMEOUT(first->lastLoadState(), 1, 60000);
        QCOMPARE(first->viewerOptions().filePath, chainPath);
        QCOMPARE(first->viewerOptions().theme, 1);
        QCOMPARE(first->viewerOptions().pluginName, QStringLiteral("Tessaly"));
        QVERIFY(first->isVisible());

        // The next file replaces the preview.
        QVERIFY(window.openFile(leafPath));
        QCOMPARE(window.windowTitle(), QStringLiteral("leaf.der - zorvane-preview"));
        // The test doesn't return to the event loop between the open and this check, so the old
        // preview must be gone when openFile returns.
        QVERIFY(first == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(window.preview()->lastLoadState(), 1, 60000);
    }

    // A file no module handles leaves what is shown and says why.
    void unhandledFileIsRefused() {
        const QString notes =
            testsupport::writeFile(dir.path(), QStringLiteral("notes.txt"), "no certificate");
        zorvane::DesktopWindow window(&catalog, {});
        QVERIFY(!window.openFile(notes));
        QCOMPARE(window.preview(), nullptr);
        QVERIFY2(window.placeholderText().contains(QLatin1String("notes.txt")),
                 qPrintable(window.placeholderText()));
        QCOMPARE(window.windowTitle(), QStringLiteral("zorvane-preview"));

        QVERIFY(window.openFile(chainPath));
        // Kept only to compare identity: a refusal must leave the same preview object in place,
        // not a new one for the same file.
        zorvane::PreviewWindow* shown = window.preview();
        QVERIFY(!window.openFile(notes));
        QCOMPARE(window.preview(), shown);
        QCOMPARE(window.windowTitle(), QStringLiteral("chain.pem - zorvane-preview"));
    }

    void droppedFileOpens() {
        zorvane::DesktopWindow window(&catalog, {});
        window.show();
        std::unique_ptr<QMimeData> text(new QMimeData);
        text->setText(QStringLiteral("not a file"));
        QVERIFY(!dragAndDrop(window, text.get()));
        // This path is never created, so a local file URL alone is not enough for a drop to be
        // accepted.
        std::unique_ptr<QMimeData> missing(filesData({dir.filePath(QStringLiteral("gone.pem"))}));
        QVERIFY(!dragAndDrop(window, missing.get()));
        QCOMPARE(window.preview(), nullptr);

        // With folder, leaf and chain in this order, the expected title is leaf.der: the folder is
        // passed over and chain.pem comes too late.
        std::unique_ptr<QMimeData> files(filesData({dir.path(), leafPath, chainPath}));
        QVERIFY(dragAndDrop(window, files.get()));
        // The first file among the items; a folder is not one.
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(),
                                  QStringLiteral("leaf.der - zorvane-preview"), 60000);
        QVERIFY(window.preview() != nullptr);
    }

    void ctrlOOpensAFileDialog() {
        zorvane::DesktopWindow window(&catalog, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.openAction()->shortcut(), QKeySequence(QKeySequence::Open));
        // The dialog has to open without blocking, because a nested exec() would keep this call
        // from returning while the dialog is up.
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QFileDialog* dialog = nullptr;
        // The search is repeated on each poll, and the null test comes first so that isVisible()
        // is not called before a dialog exists.
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = window.findChild<QFileDialog*>()) != nullptr && dialog->isVisible(), 10000);
        QVERIFY(dialog->nameFilters().first().contains(QLatin1String("*.pem")));
        dialog->selectFile(chainPath);
        // Called by name because accept() is protected in QFileDialog; the meta-object still
        // reaches it as a slot.
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(),
                                  QStringLiteral("chain.pem - zorvane-preview"), 60000);
    }
};

QTEST_MAIN(TestDesktopWindow)
#include "test_desktop_window.moc"
