/*
 * Checks the password prompt bar from the outside: synthetic keys, clicks and context menu events
 * go in, and signals, child widget state, palettes and grabbed pixels are read back. A slot ending
 * in _data supplies the rows for the test of the same name, which fetches them column by column.
 * Each test builds its own bar, so no widget state passes from one to the next. Tests that depend
 * on focus or on drawing first show the window and wait for it; the others work on a bar that is
 * never shown.
 */
#include "cert/ui/passphrase_bar.h"
#include "cert/ui/theme.h"
#include "tests/support/event_wait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using cert::ui::Metrics;
using cert::ui::PassphraseBar;

namespace {

// How near the image comes to the colour: the smallest sum of channel differences.
int nearestTo(const QImage& image, const QColor& color) {
    // 765 is the largest sum two colours can differ by, so the first pixel can only lower it. An
    // image without pixels returns 765.
    int nearest = 3 * 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Alpha plays no part. For example #0280B0 measured against #0276B6 gives 0 + 10 + 6 =
            // 16.
            nearest = qMin(nearest, qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) +
                                        qAbs(c.blue() - color.blue()));
        }
    }
    return nearest;
}

// The order is fixed, so two lists taken at different times can be compared index by index.
// QPalette is a value type, so a list taken earlier keeps its colours when the bar is restyled
// later.
QList<QPalette> palettesOf(const PassphraseBar& bar) {
    return {bar.palette(),
            bar.promptLabel()->palette(),
            bar.passwordField()->palette(),
            bar.errorLabel()->palette(),
            bar.unlockButton()->palette(),
            bar.cancelButton()->palette()};
}

}  // namespace

class PassphraseBarTest : public QObject {
    Q_OBJECT
private slots:
    void initialState();
    void submitting_data();
    void submitting();
    void cancelEmitsOnlyCancelled();
    void showErrorKeepsTextAndFocus();
    void resetClearsEverything();
    void copyAndCutAreSwallowed_data();
    void copyAndCutAreSwallowed();
    void contextMenuIsSwallowed();
    void metricsScaleLengthsAndFonts();
    void themeSwitchRestoresExactColours();
    void endingAnAttemptWipesTheFieldStorage_data();
    void endingAnAttemptWipesTheFieldStorage();
    void closedInputTakesNothing();
    void closedPromptLooksClosed_data();
    void closedPromptLooksClosed();
};

void PassphraseBarTest::initialState() {
    PassphraseBar bar;
    QCOMPARE(bar.promptLabel()->text(), QStringLiteral("This container is password protected"));
    QCOMPARE(bar.passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(bar.passwordField()->placeholderText(), QStringLiteral("Enter password"));
    QCOMPARE(bar.passwordField()->contextMenuPolicy(), Qt::NoContextMenu);
    // isHidden() reads the label's own hide flag. isVisible() would prove nothing here, because
    // the bar is not shown and so none of its children are visible.
    QVERIFY(bar.errorLabel()->isHidden());
    QVERIFY(bar.errorLabel()->text().isEmpty());
    for (QPushButton* button : {bar.unlockButton(), bar.cancelButton()}) {
        QVERIFY(button->isFlat());
        // Without a focus policy, clicking a button does not take the keyboard focus away from the
        // password field.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(bar.unlockButton()->text(), QStringLiteral("Unlock"));
    QCOMPARE(bar.cancelButton()->text(), QStringLiteral("Cancel"));
}

// The rows pin down one difference between the two ways to submit: Return on an empty field emits
// nothing, while Unlock on an empty field emits once and carries the empty string.
void PassphraseBarTest::submitting_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("viaButton");
    QTest::addColumn<int>("emitted");
    QTest::newRow("Return with nothing typed") << QString() << false << 0;
    QTest::newRow("Return with a password") << QStringLiteral("s3cret pw") << false << 1;
    QTest::newRow("Unlock with nothing typed") << QString() << true << 1;
    QTest::newRow("Unlock with a password") << QStringLiteral("s3cret pw") << true << 1;
}

void PassphraseBarTest::submitting() {
    QFETCH(QString, typed);
    QFETCH(bool, viaButton);
    QFETCH(int, emitted);

    PassphraseBar bar;
    QSignalSpy submitted(&bar, &PassphraseBar::submitted);
    QSignalSpy cancelled(&bar, &PassphraseBar::cancelled);
    // QTest hands key events straight to the widget, so the bar needs no visible window here. An
    // empty string sends no keys at all.
    QTest::keyClicks(bar.passwordField(), typed);
    if (viaButton) {
        QTest::mouseClick(bar.unlockButton(), Qt::LeftButton);
    } else {
        QTest::keyClick(bar.passwordField(), Qt::Key_Return);
    }
    QCOMPARE(submitted.count(), emitted);
    // The argument can only be read when something was emitted; first() on an empty spy has no
    // element to return.
    if (emitted) {
        QCOMPARE(submitted.first().first().toString(), typed);
    }
    QCOMPARE(cancelled.count(), 0);
    // The viewer decides what happens next: the bar neither clears nor disables itself.
    QCOMPARE(bar.passwordField()->text(), typed);
    QVERIFY(bar.passwordField()->isEnabled());
    QVERIFY(bar.unlockButton()->isEnabled());
}

// Text is typed first, so the test also shows that cancelling does not submit what is already in
// the field.
void PassphraseBarTest::cancelEmitsOnlyCancelled() {
    PassphraseBar bar;
    QSignalSpy submitted(&bar, &PassphraseBar::submitted);
    QSignalSpy cancelled(&bar, &PassphraseBar::cancelled);
    QTest::keyClicks(bar.passwordField(), QStringLiteral("typed"));
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(submitted.count(), 0);
}

void PassphraseBarTest::showErrorKeepsTextAndFocus() {
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* bar = new PassphraseBar(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(other);
    layout->addWidget(bar);
    window.show();
    window.activateWindow();
    // Keyboard focus exists only inside the active window, so the hasFocus() checks below mean
    // something only after this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window, testsupport::kEventTimeoutMs));

    QTest::keyClicks(bar->passwordField(), QStringLiteral("wrong"));
    // Puts the prompt in a locked state, with field and button disabled and the focus elsewhere.
    // showError() then has to undo all three, which a fresh bar could not show.
    bar->passwordField()->setEnabled(false);
    bar->unlockButton()->setEnabled(false);
    other->setFocus();
    QVERIFY(!bar->passwordField()->hasFocus());

    bar->showError(QStringLiteral("Incorrect password"));
    QCOMPARE(bar->errorLabel()->text(), QStringLiteral("Incorrect password"));
    QVERIFY(bar->errorLabel()->isVisible());
    QCOMPARE(bar->passwordField()->text(), QStringLiteral("wrong"));
    QVERIFY(bar->passwordField()->isEnabled());
    QVERIFY(bar->unlockButton()->isEnabled());
    // Focus may settle only when events are processed, so this check is retried until the timeout
    // instead of being made once.
    QTRY_VERIFY_WITH_TIMEOUT(bar->passwordField()->hasFocus(), testsupport::kEventTimeoutMs);
}

void PassphraseBarTest::resetClearsEverything() {
    PassphraseBar bar;
    QTest::keyClicks(bar.passwordField(), QStringLiteral("wrong"));
    bar.showError(QStringLiteral("Incorrect password"));
    // Disabling has to come after showError(), because showError() enables both widgets again. In
    // the other order reset() would find them enabled already and its own part would go untested.
    bar.passwordField()->setEnabled(false);
    bar.unlockButton()->setEnabled(false);

    bar.reset();
    QVERIFY(bar.passwordField()->text().isEmpty());
    QVERIFY(bar.errorLabel()->text().isEmpty());
    QVERIFY(bar.errorLabel()->isHidden());
    QVERIFY(bar.passwordField()->isEnabled());
    QVERIFY(bar.unlockButton()->isEnabled());
}

void PassphraseBarTest::copyAndCutAreSwallowed_data() {
    QTest::addColumn<QKeySequence::StandardKey>("standardKey");
    // A read-only line edit no longer claims these keys itself; the bar still must.
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("copy") << QKeySequence::Copy << false;
    QTest::newRow("cut") << QKeySequence::Cut << false;
    QTest::newRow("copy, read-only field") << QKeySequence::Copy << true;
    QTest::newRow("cut, read-only field") << QKeySequence::Cut << true;
}

void PassphraseBarTest::copyAndCutAreSwallowed() {
    QFETCH(QKeySequence::StandardKey, standardKey);
    QFETCH(bool, readOnly);
    const QKeySequence sequence(standardKey);
    // keyClick() wants the key and the modifiers separately. Where copy is bound to Ctrl+C, this
    // gives Key_C and ControlModifier.
    const QKeyCombination combination = sequence[0];

    QWidget window;
    auto* other = new QPushButton(QStringLiteral("other"), &window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* bar = new PassphraseBar(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(other);
    layout->addWidget(bar);
    // A host shortcut bound to the same keys.
    auto* hostAction = new QAction(&window);
    hostAction->setShortcut(sequence);
    // Application context lets the shortcut fire whichever widget in the window has the focus,
    // including the password field if the bar lets the key through.
    hostAction->setShortcutContext(Qt::ApplicationShortcut);
    window.addAction(hostAction);
    QSignalSpy triggered(hostAction, &QAction::triggered);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, testsupport::kEventTimeoutMs));

    // The shortcut does fire from an ordinary widget, so the setup can tell the difference.
    other->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), testsupport::kEventTimeoutMs);
    QTest::keyClick(other, combination.key(), combination.keyboardModifiers());
    QCOMPARE(triggered.count(), 1);

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClicks(bar->passwordField(), QStringLiteral("hunter2"));
    // Read-only is set after the typing, since a read-only field would have refused the
    // characters.
    bar->passwordField()->setReadOnly(readOnly);
    // Copy and cut do nothing without a selection, so the clipboard check would pass for the wrong
    // reason if this were left out.
    bar->passwordField()->selectAll();
    bar->focusInput();
    QTRY_VERIFY_WITH_TIMEOUT(bar->passwordField()->hasFocus(), testsupport::kEventTimeoutMs);
    // Before a shortcut fires, Qt offers the key to the focused widget as a ShortcutOverride
    // event, and accepting that event keeps it from the action. The count must therefore stay at
    // 1, the press made on the ordinary button.
    QTest::keyClick(bar->passwordField(), combination.key(), combination.keyboardModifiers());
    QCOMPARE(triggered.count(), 1);
    // Nothing reaches the clipboard; a cut may still delete the selection, as any edit would.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void PassphraseBarTest::contextMenuIsSwallowed() {
    PassphraseBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar, testsupport::kEventTimeoutMs));
    QLineEdit* field = bar.passwordField();
    // The field's policy already refuses menus; the filter must hold on its own as well.
    field->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Should a menu open, close it again so the test reports instead of waiting forever.
    bool menuOpened = false;
    // Counts the timer's ticks so the end of the test can tell that the guard has looked again
    // after the events were sent.
    int guardRuns = 0;
    // Declared after the two variables its lambda captures, so it is destroyed before them. A menu
    // blocked in exec() runs its own event loop, where this timer still ticks and can close the
    // popup.
    QTimer guard;
    connect(&guard, &QTimer::timeout, [&] {
        ++guardRuns;
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuOpened = true;
            popup->close();
        }
    });
    guard.start(20);

    QContextMenuEvent mouseMenu(QContextMenuEvent::Mouse, QPoint(5, 5),
                                field->mapToGlobal(QPoint(5, 5)));
    QContextMenuEvent keyMenu(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              field->mapToGlobal(QPoint(5, 5)));
    // A true result says only that the event was consumed, which opening a menu could do as well.
    // That is why the popup checks follow.
    QVERIFY(QApplication::sendEvent(field, &mouseMenu));
    QVERIFY(QApplication::sendEvent(field, &keyMenu));
    QVERIFY(!QApplication::activePopupWidget());
    // A menu opened without exec() would still be up when the guard next looks.
    const int runsBefore = guardRuns;
    // Spins the event loop until at least one more tick has run, so menuOpened is up to date when
    // it is read.
    QTRY_VERIFY_WITH_TIMEOUT(guardRuns > runsBefore, testsupport::kEventTimeoutMs);
    QVERIFY(!menuOpened);
    // A menu that was created but never shown would escape the guard; it would still be found here
    // as a child.
    QVERIFY(bar.findChildren<QMenu*>().isEmpty());
    QVERIFY(field->findChildren<QMenu*>().isEmpty());
}

void PassphraseBarTest::metricsScaleLengthsAndFonts() {
    PassphraseBar bar;
    bar.setMetrics(Metrics{1.5});
    // At scale 1.5 the expected 42, 18 and 9 correspond to 28, 12 and 6 unscaled.
    QCOMPARE(bar.passwordField()->minimumHeight(), 42);
    QCOMPARE(bar.passwordField()->font().pixelSize(), 18);
    QCOMPARE(bar.promptLabel()->font().pixelSize(), 18);
    QCOMPARE(bar.layout()->spacing(), 9);
    // 11 x 1.5 is 16.5, which rounds up to 17; cutting off the fraction would give 16.
    QCOMPARE(bar.errorLabel()->font().pixelSize(), 17);
    // The theme carries the error font at the scale it was last given.
    bar.setDarkTheme(true);
    QCOMPARE(bar.errorLabel()->font().pixelSize(), 17);
}

void PassphraseBarTest::themeSwitchRestoresExactColours() {
    PassphraseBar bar;
    // Taken before any theme call, so it records the colours the bar was constructed with and not
    // the result of setDarkTheme(false).
    const QList<QPalette> light = palettesOf(bar);
    QCOMPARE(bar.unlockButton()->palette().color(QPalette::ButtonText), QColor("#0276B6"));
    QCOMPARE(bar.errorLabel()->palette().color(QPalette::WindowText), QColor("#C62828"));
    QCOMPARE(bar.passwordField()->palette().color(QPalette::PlaceholderText), QColor("#666666"));

    bar.setDarkTheme(true);
    QCOMPARE(bar.passwordField()->palette().color(QPalette::Base), QColor("#1E1E1E"));
    QCOMPARE(bar.errorLabel()->palette().color(QPalette::WindowText), QColor("#EF9A9A"));
    QCOMPARE(bar.cancelButton()->palette().color(QPalette::ButtonText), QColor("#BDBDBD"));
    QVERIFY(palettesOf(bar) != light);

    // A second round trip: a colour derived from the previous palette instead of from the theme
    // would drift further with each switch.
    bar.setDarkTheme(false);
    bar.setDarkTheme(true);
    bar.setDarkTheme(false);
    const QList<QPalette> again = palettesOf(bar);
    for (int i = 0; i < light.size(); ++i) {
        // Goes through every colour role, so one that the dark theme sets and the light theme
        // forgets to restore is caught too. The Disabled group is compared separately because it
        // holds its own colours.
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            QCOMPARE(again[i].color(QPalette::Active, r), light[i].color(QPalette::Active, r));
            QCOMPARE(again[i].color(QPalette::Disabled, r), light[i].color(QPalette::Disabled, r));
        }
    }
}

void PassphraseBarTest::endingAnAttemptWipesTheFieldStorage_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("reset") << QStringLiteral("reset");
    QTest::newRow("closed") << QStringLiteral("close");
    QTest::newRow("destroyed") << QStringLiteral("destroy");
}

void PassphraseBarTest::endingAnAttemptWipesTheFieldStorage() {
    QFETCH(QString, ending);
    auto bar = std::make_unique<PassphraseBar>();
    const QString typed = QStringLiteral("correct horse battery");
    // Typing builds the field's text character by character in its own buffer. The string typed
    // keeps separate storage and stays readable for the comparison below.
    QTest::keyClicks(bar->passwordField(), typed);
    // A share of the field's own buffer, not a copy: it sees what happens to that storage.
    const QString storage = bar->passwordField()->text();
    QCOMPARE(storage, typed);
    // constData() does not detach, so this is the address of the shared buffer itself.
    const QChar* before = storage.constData();

    if (ending == QLatin1String("reset")) {
        bar->reset();
    } else if (ending == QLatin1String("close")) {
        bar->closeInput();
    } else {
        // This is unique_ptr::reset(), which deletes the widget; the first branch calls the bar's
        // own reset(). The buffer outlives the widget because storage still holds a reference to
        // it.
        bar.reset();
    }
    // Same address and same length show that the text was overwritten in place. Because storage
    // shares the buffer, an ordinary non-const access to the field's string would detach first and
    // leave the old characters here.
    QCOMPARE(storage.constData(), before);
    QCOMPARE(storage.size(), typed.size());
    // All 21 characters of the typed text must now be zero.
    for (QChar c : storage) {
        QCOMPARE(c.unicode(), char16_t(0));
    }
    // The pointer is null in the destroyed case, so there is no field left to ask.
    if (bar) {
        QVERIFY(bar->passwordField()->text().isEmpty());
    }
}

void PassphraseBarTest::closedInputTakesNothing() {
    PassphraseBar bar;
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Gives closeInput() a visible error to hide; otherwise the isHidden() check below would hold
    // from the start.
    bar.showError(QStringLiteral("Incorrect password"));
    QTest::keyClicks(bar.passwordField(), QStringLiteral("abc"));
    QSignalSpy submitted(&bar, &PassphraseBar::submitted);

    bar.closeInput();
    QVERIFY(!bar.passwordField()->isEnabled());
    QVERIFY(!bar.unlockButton()->isEnabled());
    QVERIFY(bar.errorLabel()->isHidden());
    QVERIFY(!bar.passwordField()->hasFocus());
    // Disabled widgets take no key or mouse input, so neither the typed text nor either way of
    // submitting may get through.
    QTest::keyClicks(bar.passwordField(), QStringLiteral("more"));
    QTest::keyClick(bar.passwordField(), Qt::Key_Return);
    QTest::mouseClick(bar.unlockButton(), Qt::LeftButton);
    QVERIFY(bar.passwordField()->text().isEmpty());
    QCOMPARE(submitted.count(), 0);

    // The next attempt starts from a usable prompt again.
    bar.reset();
    QVERIFY(bar.passwordField()->isEnabled());
    QVERIFY(bar.unlockButton()->isEnabled());
}

void PassphraseBarTest::closedPromptLooksClosed_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// After a cancel the field and Unlock are drawn as disabled, not in their live colours, and the
// bar says the container was not opened; the next prompt looks live again.
void PassphraseBarTest::closedPromptLooksClosed() {
    QFETCH(bool, dark);
    using cert::ui::themeColor;
    using cert::ui::ThemeRole;
    PassphraseBar bar;
    bar.setDarkTheme(dark);
    bar.resize(400, 160);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QColor accent = themeColor(ThemeRole::Accent, dark);
    // Smoothed glyph edges blend the accent with the background, so a near match is enough: a sum
    // under 40 out of a possible 765.
    QVERIFY(nearestTo(bar.unlockButton()->grab().toImage(), accent) < 40);
    QVERIFY(bar.noticeLabel()->isHidden());

    bar.closeInput();
    QVERIFY(!bar.noticeLabel()->isHidden());
    QCOMPARE(bar.noticeLabel()->text(), QStringLiteral("Container not opened"));
    QCOMPARE(bar.noticeLabel()->palette().color(QPalette::WindowText),
             themeColor(ThemeRole::Muted, dark));
    const QPalette unlock = bar.unlockButton()->palette();
    // The palette carries both looks at once, and the enabled state selects the group that is
    // drawn. The Active group must keep the accent, so that enabling the button brings back its
    // live colour.
    QCOMPARE(unlock.color(QPalette::Disabled, QPalette::ButtonText),
             themeColor(ThemeRole::Disabled, dark));
    QCOMPARE(unlock.color(QPalette::Active, QPalette::ButtonText), accent);
    const QPalette field = bar.passwordField()->palette();
    QCOMPARE(field.color(QPalette::Disabled, QPalette::Base), themeColor(ThemeRole::Window, dark));
    QCOMPARE(field.color(QPalette::Disabled, QPalette::PlaceholderText),
             themeColor(ThemeRole::Disabled, dark));
    // Drawn: no stroke of the accent left in the button, and the field no longer on the
    // input colour.
    QVERIFY(nearestTo(bar.unlockButton()->grab().toImage(), accent) > 120);
    const QImage fieldImage = bar.passwordField()->grab().toImage();
    // The middle pixel stands for the field's fill. The exact comparison works because the field
    // is empty and no placeholder glyph may fall on that point.
    QCOMPARE(fieldImage.pixelColor(fieldImage.width() / 2, fieldImage.height() / 2),
             themeColor(ThemeRole::Window, dark));

    bar.reset();
    QVERIFY(bar.noticeLabel()->isHidden());
    QVERIFY(nearestTo(bar.unlockButton()->grab().toImage(), accent) < 40);
    const QImage liveField = bar.passwordField()->grab().toImage();
    QCOMPARE(liveField.pixelColor(liveField.width() / 2, liveField.height() / 2),
             themeColor(ThemeRole::Surface, dark));
}

// Supplies main() with a QApplication, which widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(PassphraseBarTest)
#include "test_passphrase_bar.moc"
