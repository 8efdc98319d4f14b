#include "tests/plugin/viewer_harness.h"

#include "cert/platform/secure_memory.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kOpeningCertificate = QStringLiteral("Opening certificate...");

bool promptShown(const ViewerHarness& h) {
    return Access::stack(h.viewer)->currentWidget() == Access::statusPage(h.viewer) &&
           !Access::passphraseBar(h.viewer)->isHidden();
}

cert::BundlePtr keysOnlyBundle() {
    auto bundle = std::make_shared<cert::CertBundle>();
    cert::KeyEntry key;
    key.label = QStringLiteral("EC PRIVATE KEY");
    key.algorithm = QStringLiteral("EC");
    key.keyBits = 256;
    bundle->keys.append(key);
    bundle->keysOnly = true;
    bundle->sawPrivateKey = true;
    bundle->pemLabels = QStringLiteral("EC PRIVATE KEY");
    return bundle;
}

}  // namespace

class ViewerPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void noFileToLoad_data() {
        QTest::addColumn<bool>("withOptions");
        QTest::newRow("no options") << false;
        QTest::newRow("options without a path") << true;
    }

    // Nothing to load is a load failure, reported once, with no worker started.
    void noFileToLoad() {
        QFETCH(bool, withOptions);
        ViewerHarness harness(withOptions);
        harness.open(QString());
        QCOMPARE(harness.commands.size(), 1);
        QCOMPARE(harness.commands[0].type, int(zorvane::LoadState));
        QCOMPARE(harness.commands[0].data, QVariant(2));
        QVERIFY(!Access::task(harness.viewer));
        waitPastStatusDelay();
        QVERIFY(harness.statusText() != kOpeningCertificate);
    }

    void fileThroughTheWorker_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("command");  // the code as the host receives it
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");

        const QString rawBytes =
            QStringLiteral("The raw bytes are still available in the text viewer.");
        QTest::newRow("missing file")
            << QByteArray() << true << 0 << QVariant(2) << QString() << QString();
        QTest::newRow("zero-length file")
            << QByteArray() << false << 0 << QVariant(1) << QStringLiteral("No certificate content")
            << QStringLiteral("This file is empty");
        QTest::newRow("text without markers")
            << QByteArray("just some notes\nand more\n") << false << 11
            << QVariant(QStringLiteral("Text")) << QString() << QString();
        QTest::newRow("binary of no known kind")
            << QByteArray("\x00\x01\x02\x03 not a certificate", 22) << false << 0 << QVariant(1)
            << QStringLiteral("No certificate content") << rawBytes;
    }

    // The first command for a file and the page it ends on; hand-overs leave the page blank.
    void fileThroughTheWorker() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        QFETCH(int, command);
        QFETCH(QVariant, data);
        QFETCH(QString, title);
        QFETCH(QString, detail);

        ViewerHarness harness;
        const QString path =
            missing ? dir.filePath(QStringLiteral("absent.pem"))
                    : testsupport::writeFile(dir.path(), QTest::currentDataTag(), bytes);
        harness.open(path);
        QTRY_VERIFY_WITH_TIMEOUT(!harness.commands.isEmpty(), testsupport::kEventTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Access::task(harness.viewer), testsupport::kEventTimeoutMs);
        QCoreApplication::processEvents();
        QCOMPARE(harness.commands.size(), 1);
        QCOMPARE(harness.commands[0].type, command);
        QCOMPARE(harness.commands[0].data, data);
        // Until an outcome the viewer shows the status page, with no text.
        QCOMPARE(Access::stack(harness.viewer)->currentWidget(),
                 Access::statusPage(harness.viewer));
        if (title.isEmpty()) {
            QVERIFY(Access::statusLabel(harness.viewer)->isHidden());
            QVERIFY(Access::emptyState(harness.viewer)->isHidden());
        } else {
            QCOMPARE(harness.emptyTitle(), title);
            QCOMPARE(harness.emptyDetail(), detail);
            QVERIFY(Access::statusLabel(harness.viewer)->isHidden());
            QVERIFY(!Access::emptyState(harness.viewer)->viewButton()->isHidden());
            QVERIFY(!Access::emptyState(harness.viewer)->propertiesButton()->isHidden());
            QVERIFY(Access::emptyState(harness.viewer)->revealButton()->isHidden());
        }
    }

    void privateKeyOnlyPage() {
        const QByteArray pem = testsupport::TestKey::cached(testsupport::KeyKind::Rsa2048)
                                   .pem(testsupport::KeyForm::Traditional);
        QVERIFY(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
        ViewerHarness harness;
        harness.open(testsupport::writeFile(dir.path(), QStringLiteral("rsa-key.pem"), pem));
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);

        QCOMPARE(harness.emptyTitle(), QStringLiteral("This file contains a private key"));
        QCOMPARE(harness.emptyDetail(), QStringLiteral("RSA PRIVATE KEY   -   RSA 2048\n"
                                                       "Blocks: RSA PRIVATE KEY\n"
                                                       "Private key body is hidden for safety"));
        cert::ui::EmptyState* empty = Access::emptyState(harness.viewer);
        QVERIFY(empty->viewButton()->isHidden());
        QVERIFY(empty->propertiesButton()->isHidden());
        QVERIFY(!empty->revealButton()->isHidden());
        QVERIFY(!harness.emptyDetail().contains(QStringLiteral("MII")));

        empty->revealButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(harness.commands.last().type, int(zorvane::SwitchViewer),
                                  testsupport::kEventTimeoutMs);
        QCOMPARE(harness.commands.last().data, QVariant(QStringLiteral("Text")));
    }

    void emptyStateActions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::newRow("view as text") << QStringLiteral("view") << QStringLiteral("Text");
        QTest::newRow("properties") << QStringLiteral("properties") << QStringLiteral("Unknown");
        QTest::newRow("control-bar button") << QStringLiteral("bar") << QStringLiteral("Text");
    }

    void emptyStateActions() {
        QFETCH(QString, button);
        QFETCH(QString, target);
        ViewerHarness harness;
        harness.open(testsupport::writeFile(dir.path(), QStringLiteral("empty.pem"), QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);

        QPushButton* pushed = button == QLatin1String("view")
                                  ? Access::emptyState(harness.viewer)->viewButton()
                              : button == QLatin1String("properties")
                                  ? Access::emptyState(harness.viewer)->propertiesButton()
                                  : Access::textButton(harness.viewer);
        QVERIFY(pushed);
        const int before = harness.commands.size();
        pushed->click();
        QTRY_COMPARE_WITH_TIMEOUT(harness.commands.size(), before + 1,
                                  testsupport::kEventTimeoutMs);
        QCOMPARE(harness.commands.last().type, int(zorvane::SwitchViewer));
        QCOMPARE(harness.commands.last().data, QVariant(target));
    }

    // The control-bar button sits after a stretch in the host's bar, and only when there is a
    // bar; it tells the host what it does.
    void controlBarButton() {
        ViewerHarness harness;
        harness.open(testsupport::writeFile(dir.path(), QStringLiteral("bar.pem"), QByteArray()));
        QPushButton* button = Access::textButton(harness.viewer);
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Text"));
        QCOMPARE(button->toolTip(), QStringLiteral("View as text"));
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(harness.controlBar->count(), 2);
        QVERIFY(harness.controlBar->itemAt(0)->spacerItem());
        QCOMPARE(harness.controlBar->itemAt(1)->widget(), button);

        ViewerHarness barless;
        barless.options.filePath = dir.filePath(QStringLiteral("bar.pem"));
        barless.viewer->initViewer(barless.viewer->basePrivate()->rootLayout, nullptr);
        QVERIFY(!Access::textButton(barless.viewer));
        QTRY_COMPARE_WITH_TIMEOUT(barless.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
    }

    void resultWithinDelayNeverShowsLoadingText_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("command");
        QTest::newRow("failure page") << QStringLiteral("failure") << int(zorvane::LoadState);
        QTest::newRow("private-key page") << QStringLiteral("keys") << int(zorvane::LoadState);
        QTest::newRow("read failure") << QStringLiteral("read") << int(zorvane::LoadState);
        QTest::newRow("shown as text") << QStringLiteral("text") << int(zorvane::SwitchViewer);
    }

    // The worker is held on a pipe and the result handed in before the event loop has run, so
    // it is certainly inside the delay.
    void resultWithinDelayNeverShowsLoadingText() {
        QFETCH(QString, result);
        QFETCH(int, command);
        Fifo fifo(dir.filePath(QStringLiteral("quick-") + result));
        QVERIFY(fifo.created());
        ViewerHarness harness;
        harness.open(fifo.path());
        QVERIFY(Access::task(harness.viewer));

        cert::LoadOutcome out;
        if (result == QLatin1String("failure"))
            out.errorText = QStringLiteral("This file is empty");
        else if (result == QLatin1String("keys"))
            out.bundle = keysOnlyBundle();
        else if (result == QLatin1String("read"))
            out.readFailed = true;
        else
            out.showAsText = true;
        harness.viewer->onLoadOutcome(out);
        QVERIFY(!Access::task(harness.viewer));
        QCOMPARE(harness.commands.size(), 1);
        QCOMPARE(harness.commands[0].type, command);

        waitPastStatusDelay();
        QVERIFY(harness.statusText() != kOpeningCertificate);
        QVERIFY(!harness.statusTextShown());
    }

    void slowResultReplacesLoadingText() {
        Fifo fifo(dir.filePath(QStringLiteral("slow")));
        QVERIFY(fifo.created());
        ViewerHarness harness;
        harness.open(fifo.path());
        QTRY_VERIFY_WITH_TIMEOUT(harness.statusTextShown(), testsupport::kEventTimeoutMs);
        QCOMPARE(harness.statusText(), kOpeningCertificate);
        QVERIFY(harness.commands.isEmpty());

        QVERIFY(fifo.feed(QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        QVERIFY(!harness.statusTextShown());
        QCOMPARE(harness.emptyTitle(), QStringLiteral("No certificate content"));
        QCOMPARE(harness.emptyDetail(), QStringLiteral("This file is empty"));
    }

    void importFailure_data() {
        QTest::addColumn<bool>("unsupported");
        QTest::addColumn<cert::ImportFailure>("failure");
        QTest::addColumn<QString>("detail");
        const QString excessive = QStringLiteral(
            "This container uses an excessive key-derivation cost and was not opened.");
        QTest::newRow("refused for its cost")
            << false << cert::ImportFailure::ExcessiveCost << excessive;
        QTest::newRow("refused for its cost, unsupported algorithm seen")
            << true << cert::ImportFailure::ExcessiveCost << excessive;
        QTest::newRow("unsupported algorithm seen")
            << true << cert::ImportFailure::UnsupportedAlgorithm
            << QStringLiteral(
                   "This container uses a key-derivation or encryption algorithm that "
                   "cannot be opened here.");
        QTest::newRow("otherwise")
            << false << cert::ImportFailure::General
            << QStringLiteral(
                   "The container could not be imported. It may use unsupported "
                   "encryption or be damaged.");
    }

    // A failed import ends on its page, wipes the container and forgets the algorithm flag;
    // recognising the container was already the one LoadState 1.
    void importFailure() {
        QFETCH(bool, unsupported);
        QFETCH(cert::ImportFailure, failure);
        QFETCH(QString, detail);
        Fifo fifo(dir.filePath(QStringLiteral("import-failure")));
        ViewerHarness harness;
        harness.open(fifo.path());

        cert::LoadOutcome out;
        out.sourceKind = cert::SourceKind::Pkcs12;
        out.containerBytes = QByteArray("stand-in container bytes");
        out.unsupportedAlgorithm = unsupported;
        harness.viewer->onLoadOutcome(out);
        QCOMPARE(harness.count(zorvane::LoadState, 1), 1);
        QCOMPARE(harness.statusText(), QStringLiteral("Opening container..."));
        QVERIFY(harness.statusTextShown());
        const QByteArray alias = Access::containerBytes(harness.viewer);
        QCOMPARE(alias, QByteArray("stand-in container bytes"));

        harness.viewer->onImportOutcome({Tessaly::ImportOutcome::Failed, failure, nullptr});
        QCOMPARE(harness.emptyTitle(), QStringLiteral("Container not opened"));
        QCOMPARE(harness.emptyDetail(), detail);
        QVERIFY(Access::containerBytes(harness.viewer).isEmpty());
        QVERIFY(allZero(alias));
        QVERIFY(!Access::unsupportedContainer(harness.viewer));
        QVERIFY(!Access::task(harness.viewer));
        QCOMPARE(harness.count(zorvane::LoadState, 1), 1);
        QVERIFY(Access::passphraseBar(harness.viewer)->isHidden());
    }

    // The outcome's bytes are wiped on their own storage when the handler returns; the viewer
    // keeps an unshared copy for the import.
    void loadOutcomeBytesAreWiped() {
        Fifo fifo(dir.filePath(QStringLiteral("outcome-bytes")));
        ViewerHarness harness;
        harness.open(fifo.path());

        const QByteArray original("container bytes to be wiped");
        cert::LoadOutcome out;
        out.sourceKind = cert::SourceKind::Pkcs12;
        out.containerBytes = cert::platform::deepCopy(original);
        const QByteArray alias = out.containerBytes;
        harness.viewer->onLoadOutcome(std::move(out));
        QVERIFY(allZero(alias));
        QCOMPARE(Access::containerBytes(harness.viewer), original);
        QVERIFY(Access::containerBytes(harness.viewer).constData() != alias.constData());
    }

    void startingAnImportWipesThePassword() {
        Fifo fifo(dir.filePath(QStringLiteral("password-wipe")));
        ViewerHarness harness;
        harness.open(fifo.path());
        cert::LoadOutcome out;
        out.sourceKind = cert::SourceKind::Pkcs12;
        out.containerBytes = QByteArray("stand-in container bytes");
        harness.viewer->onLoadOutcome(out);

        QString password = cert::platform::deepCopy(QStringLiteral("typed password"));
        const QString alias = password;
        Access::startPfxImport(harness.viewer, std::move(password), false);
        QCOMPARE(alias.size(), 14);
        QCOMPARE(alias.count(QChar(0)), alias.size());
        QVERIFY(Access::task(harness.viewer));
    }

    // Without container bytes there is nothing to try: no task, the password still wiped.
    void importWithoutContainerDoesNothing() {
        ViewerHarness harness;
        harness.open(
            testsupport::writeFile(dir.path(), QStringLiteral("no-container.pem"), QByteArray()));
        QTRY_VERIFY_WITH_TIMEOUT(!Access::task(harness.viewer), testsupport::kEventTimeoutMs);
        QString password = cert::platform::deepCopy(QStringLiteral("secret"));
        const QString alias = password;
        Access::startPfxImport(harness.viewer, std::move(password), false);
        QVERIFY(!Access::task(harness.viewer));
        QCOMPARE(alias.count(QChar(0)), 6);
        QVERIFY(Access::passphraseBar(harness.viewer)->isHidden());
    }

    void wrongPassword_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty, with the button") << QString();
        QTest::newRow("wrong") << QStringLiteral("not the password");
    }

    // A refused password is said so under the field, which keeps the typed text for editing.
    void wrongPassword() {
        QFETCH(QString, typed);
        ViewerHarness harness;
        harness.open(containerFile());
        QTRY_VERIFY_WITH_TIMEOUT(promptShown(harness), testsupport::kEventTimeoutMs);
        cert::ui::PassphraseBar* bar = Access::passphraseBar(harness.viewer);
        QVERIFY(bar->errorLabel()->isHidden());

        // The field's own storage, so that a wipe of it shows against the typed text.
        bar->passwordField()->setText(cert::platform::deepCopy(typed));
        bar->unlockButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(promptShown(harness) && !bar->errorLabel()->isHidden(),
                                 testsupport::kEventTimeoutMs);
        QCOMPARE(bar->errorLabel()->text(), QStringLiteral("Incorrect password"));
        QCOMPARE(bar->passwordField()->text(), typed);
        QVERIFY(!Access::containerBytes(harness.viewer).isEmpty());
        QCOMPARE(harness.count(zorvane::LoadState, 1), 1);
    }

    // LoadState 1 comes when the container is recognised and never again, also after a wrong
    // password and the right one.
    void passwordPromptThenOpen() {
        ViewerHarness harness;
        harness.open(containerFile());
        QTRY_VERIFY_WITH_TIMEOUT(promptShown(harness), testsupport::kEventTimeoutMs);
        QCOMPARE(harness.count(zorvane::LoadState, 1), 1);
        cert::ui::PassphraseBar* bar = Access::passphraseBar(harness.viewer);

        bar->passwordField()->setText(QStringLiteral("wrong"));
        bar->unlockButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!bar->errorLabel()->isHidden(), testsupport::kEventTimeoutMs);

        const QByteArray alias = Access::containerBytes(harness.viewer);
        bar->passwordField()->setText(QStringLiteral("secret"));
        bar->unlockButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(Access::stack(harness.viewer)->currentWidget(),
                                  Access::contentPage(harness.viewer),
                                  testsupport::kEventTimeoutMs);
        QVERIFY(Access::bundle(harness.viewer));
        QCOMPARE(Access::bundle(harness.viewer)->certificates.size(), 1);
        QVERIFY(Access::containerBytes(harness.viewer).isEmpty());
        QVERIFY(allZero(alias));
        QVERIFY(bar->passwordField()->text().isEmpty());
        QCOMPARE(harness.count(zorvane::LoadState, 1), 1);
        QCOMPARE(harness.count(zorvane::LoadState), 1);
    }

    void cancellingThePrompt() {
        ViewerHarness harness;
        harness.open(containerFile());
        QTRY_VERIFY_WITH_TIMEOUT(promptShown(harness), testsupport::kEventTimeoutMs);
        const QByteArray alias = Access::containerBytes(harness.viewer);
        QVERIFY(!alias.isEmpty());
        cert::ui::PassphraseBar* bar = Access::passphraseBar(harness.viewer);
        bar->passwordField()->setText(QStringLiteral("half typed"));

        bar->cancelButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(harness.commands.last().type, int(zorvane::SwitchViewer),
                                  testsupport::kEventTimeoutMs);
        QCOMPARE(harness.commands.last().data, QVariant(QStringLiteral("Unknown")));
        QVERIFY(allZero(alias));
        QVERIFY(Access::containerBytes(harness.viewer).isEmpty());
        QVERIFY(!Access::task(harness.viewer));
        QVERIFY(bar->passwordField()->text().isEmpty());

        // A host that stays on this viewer gets a prompt that takes nothing more in.
        QVERIFY(!bar->passwordField()->isEnabled());
        QVERIFY(!bar->unlockButton()->isEnabled());
        QTest::keyClicks(bar->passwordField(), QStringLiteral("late"));
        QVERIFY(bar->passwordField()->text().isEmpty());
        const int commands = harness.commands.size();
        bar->unlockButton()->click();
        QCOMPARE(harness.commands.size(), commands);
        QVERIFY(!Access::task(harness.viewer));
    }

private:
    QString containerFile() {
        if (container.isEmpty()) {
            const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Container"));
            container = testsupport::makePkcs12(testsupport::pkcs12WithKey(chain.leaf));
        }
        return testsupport::writeFile(dir.path(), QStringLiteral("protected.p12"), container);
    }

    QTemporaryDir dir;
    QByteArray container;
};

QTEST_MAIN(ViewerPagesTest)
#include "test_viewer_pages.moc"
