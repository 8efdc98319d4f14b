/*
 * Runs a real plugin module inside the host's preview window and checks what the user would see
 * for each way a file can open. One setup step discovers the module and takes its factory; each
 * test then writes or names a file in a shared temporary directory, opens it in a fresh window and
 * waits for the viewer's commands to arrive through the event loop. The results are read from the
 * window's recorded commands, its load state and the texts visible in its widgets. Load state 1
 * goes with a loaded view, 0 with a hand-over to plain text and 2 with a failure.
 */
#include "host/plugin_catalog.h"
#include "host/preview_window.h"
#include "host/raw_text.h"
#include "host/screen_text.h"

#include "sdk/viewer_plugin_interface.h"
#include "tests/host/preview_run.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::binDir;

namespace {}  // namespace

// The host window driving the real module in this process.
class TestPreviewWindow : public QObject {
    Q_OBJECT

private:
    zorvane::PluginCatalog catalog{binDir()};
    ViewerPluginInterface* factory = nullptr;
    // Shared by all tests, so each one uses its own file name. The directory is removed with this
    // object.
    QTemporaryDir dir;

    // Opens, shows and then sizes the window, in that order. The load outcome is not known on
    // return, so callers wait for it with the QTRY macros.
    void open(zorvane::PreviewWindow& window, const QString& path) {
        zorvane::ViewerOptions options;
        options.filePath = path;
        QVERIFY(window.openViewer(factory, options));
        window.show();
        window.fitViewerToPreferredSize();
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they use factory
    // without checking it. Exactly one module must be found in binDir(); a second one there would
    // fail the count.
    void initTestCase() {
        catalog.discover();
        QCOMPARE(catalog.modules().size(), 1);
        QString error;
        factory = catalog.factory(catalog.modules().first(), &error);
        QVERIFY2(factory != nullptr, qPrintable(error));
        QVERIFY(dir.isValid());
    }

    void viewerIsTheModulesOwnClass() {
        zorvane::PreviewWindow window;
        open(window, testsupport::writeFile(dir.path(), QStringLiteral("empty.cer"), {}));
        zorvane::ViewerBase* viewer = window.viewer();
        QVERIFY(viewer != nullptr);
        QVERIFY(viewer->inherits("zorvane::ViewerBase"));
        // The module carries its own copy of ViewerBase: casting to ours fails, which is why
        // the window connects to sigCommand by signature and never casts.
        QCOMPARE(qobject_cast<zorvane::ViewerBase*>(viewer), nullptr);
        QCOMPARE(viewer->size(), viewer->preferredSize());

        // An empty file counts as a successful load, with a message in place of certificate
        // details.
        QTRY_COMPARE_WITH_TIMEOUT(window.lastLoadState(), 1, testsupport::kEventTimeoutMs);
        // LoadState must be the very first command, ahead of anything else the viewer sends.
        QCOMPARE(window.commands().first().type, int(zorvane::LoadState));
        QCOMPARE(window.statusLine(), QStringLiteral("Loaded"));
        const QStringList texts = zorvane::visibleTexts(window.previewArea());
        QVERIFY2(texts.contains(QStringLiteral("No certificate content")),
                 qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("This file is empty")));
    }

    void certificateFillsInfoPanel() {
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Window"));
        const QString path = testsupport::writeFile(
            dir.path(), QStringLiteral("chain.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
        zorvane::PreviewWindow window;
        open(window, path);
        // Taken before the wait, while it still shows the size from before the panel appears; read
        // later, it could not reveal a resize.
        const QSize viewerSize = window.viewer()->size();
        QTRY_VERIFY_WITH_TIMEOUT(window.infoPanel()->isVisible(), testsupport::kEventTimeoutMs);
        // The panel widens the window; the viewer keeps its size.
        QTRY_COMPARE_WITH_TIMEOUT(window.viewer()->size(), viewerSize,
                                  testsupport::kEventTimeoutMs);

        // Searches by type, so the test does not depend on where FileInfo falls among the
        // commands.
        const auto it = std::find_if(window.commands().cbegin(), window.commands().cend(),
                                     [](const zorvane::ReceivedCommand& command) {
                                         return command.type == zorvane::FileInfo;
                                     });
        QVERIFY(it != window.commands().cend());
        const auto pairs = zorvane::PreviewWindow::fileInfoPairs(it->data);
        // Guards the indexing below; further pairs are allowed.
        QVERIFY(pairs.size() >= 3);
        QCOMPARE(pairs[0].first, QStringLiteral("Subject CN"));
        QVERIFY2(pairs[0].second.contains(chain.leaf.subjectCommonName()),
                 qPrintable(pairs[0].second));
        const QStringList panel = zorvane::visibleTexts(window.infoPanel());
        // value() gives an empty string past the end, so a short list fails the comparison instead
        // of asserting.
        QCOMPARE(panel.value(0), QStringLiteral("File information"));
        QCOMPARE(panel.value(1), QStringLiteral("Subject CN: %1").arg(pairs[0].second));
    }

    void textHandOverShowsRawFile() {
        const QByteArray text("just some notes\nwithout any markers\n");
        zorvane::PreviewWindow window;
        open(window, testsupport::writeFile(dir.path(), QStringLiteral("notes.pem"), text));
        QTRY_COMPARE_WITH_TIMEOUT(window.switchedTo(), QStringLiteral("Text"),
                                  testsupport::kEventTimeoutMs);
        QCOMPARE(window.lastLoadState(), 0);
        QCOMPARE(window.statusLine(), QStringLiteral("Showing as text"));
        // Comparing the whole list proves the header is the only text reported, with nothing left
        // over from the viewer. The two lines hold 16 and 20 bytes, so it ends in "36 bytes".
        QCOMPARE(zorvane::visibleTexts(window.previewArea()),
                 QStringList({QStringLiteral("notes.pem · text · %1 bytes").arg(text.size())}));
        auto* view = window.previewArea()->findChild<QPlainTextEdit*>();
        QVERIFY(view != nullptr);
        QCOMPARE(view->toPlainText(), QString::fromLatin1(text));
        QVERIFY(view->isReadOnly());
    }

    // The header says where the view stops on a file of more lines than it shows.
    void textViewNamesItsLineCap() {
        // Every line is a lone newline, so lines and bytes count alike: 20000 + 10 gives the 20010
        // bytes in the header. That header is spelled out, so changing the limit means changing it
        // too.
        const QByteArray lines(zorvane::kRawTextLineLimit + 10, '\n');
        zorvane::PreviewWindow window;
        open(window, testsupport::writeFile(dir.path(), QStringLiteral("lines.pem"), lines));
        QTRY_COMPARE_WITH_TIMEOUT(window.switchedTo(), QStringLiteral("Text"),
                                  testsupport::kEventTimeoutMs);
        QCOMPARE(zorvane::visibleTexts(window.previewArea()),
                 QStringList({QStringLiteral(
                     "lines.pem · text · first 20000 lines, 20000 bytes of 20010 bytes")}));
        auto* view = window.previewArea()->findChild<QPlainTextEdit*>();
        QVERIFY(view != nullptr);
        // The 20000 newlines kept end 20000 blocks, and the empty one after the last newline makes
        // 20001.
        QCOMPARE(view->blockCount(), int(zorvane::kRawTextLineLimit) + 1);
    }

    void cancelledPromptShowsProperties() {
        const testsupport::TestCert certificate =
            testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Locked")),
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
        const QString path = testsupport::writeFile(
            dir.path(), QStringLiteral("locked.pfx"),
            testsupport::makePkcs12(testsupport::pkcs12WithKey(certificate)));
        zorvane::PreviewWindow window;
        open(window, path);
        // The prompt must be up and focused before its button is looked for.
        QTRY_VERIFY_WITH_TIMEOUT(zorvane::focusedPasswordField(window.previewArea()) != nullptr,
                                 testsupport::kEventTimeoutMs);

        QPushButton* cancel = nullptr;
        // Looks only inside the viewer and skips hidden buttons, so a Cancel on a page not
        // currently shown is not clicked.
        for (QPushButton* button : window.viewer()->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Cancel") && button->isVisible()) {
                cancel = button;
            }
        }
        QVERIFY(cancel != nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancelling switches to "Unknown", which brings up file properties, where "Text" brings
        // up the raw text view.
        QTRY_COMPARE_WITH_TIMEOUT(window.switchedTo(), QStringLiteral("Unknown"),
                                  testsupport::kEventTimeoutMs);
        const QStringList texts = zorvane::visibleTexts(window.previewArea());
        QCOMPARE(texts.value(0), QStringLiteral("File properties"));
        QVERIFY(texts.contains(QStringLiteral("Name: locked.pfx")));
        QVERIFY(texts.contains(QStringLiteral("Type: PFX file")));
    }

    void failedLoadShowsProperties() {
        zorvane::PreviewWindow window;
        // filePath() only builds the name and no test creates this file. openViewer must still
        // succeed, since open() verifies it; the failure arrives later as load state 2.
        open(window, dir.filePath(QStringLiteral("missing.pem")));
        QTRY_COMPARE_WITH_TIMEOUT(window.lastLoadState(), 2, testsupport::kEventTimeoutMs);
        const QStringList texts = zorvane::visibleTexts(window.previewArea());
        QCOMPARE(texts.value(0), QStringLiteral("This file could not be loaded"));
        QVERIFY(texts.contains(QStringLiteral("Name: missing.pem")));
        QVERIFY(texts.contains(QStringLiteral("Status: Not found")));
    }
};

// Supplies main() and the application object that widgets need. The .moc include below is required
// because a Q_OBJECT class is defined in this .cpp; Qt Test finds the private slots through it.
QTEST_MAIN(TestPreviewWindow)
#include "test_preview_window.moc"
