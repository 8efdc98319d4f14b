/*
 * Builds the widget tree that shows a file and keeps at most one finished set in reserve.
 * prepareSparePages builds and themes a set and parks it in file-scope state; takePages hands that
 * set over and empties the slot, or builds one on the spot. The slot and its post-routine flag
 * have no lock, so these calls belong on the GUI thread. Until it is taken, a set is deleted here
 * through its stack, the parent of both pages; afterwards it is the caller's.
 */
#include "plugin/viewer_pages.h"

#include "cert/ui/cert_details.h"
#include "cert/ui/cert_list.h"
#include "cert/ui/elided_label.h"
#include "cert/ui/empty_state.h"
#include "cert/ui/passphrase_bar.h"
#include "cert/ui/summary_card.h"
#include "cert/ui/theme.h"
#include "plugin/page_stack.h"
#include "plugin/viewer_settings.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QThread>

#include <optional>

namespace {

constexpr int kRowsOfAFullCertificate = 16;

void buildContentPage(ViewerPages& p) {
    p.contentPage = new QWidget(p.stack);
    auto* layout = new QVBoxLayout(p.contentPage);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    p.summaryCard = new cert::ui::SummaryCard(p.contentPage);
    layout->addWidget(p.summaryCard);

    p.narrowHeader = new QWidget(p.contentPage);
    auto* header = new QHBoxLayout(p.narrowHeader);
    header->setSpacing(0);
    p.backButton = new QPushButton(QStringLiteral("\u2190 Back to list"), p.narrowHeader);
    p.backButton->setFlat(true);
    p.backButton->setFocusPolicy(Qt::NoFocus);
    // The button takes no focus; these keys are the keyboard's way back.
    p.backButton->setToolTip(QStringLiteral("Back to list (Esc, Alt+Left)"));
    // Both shortcuts start disabled and share one object name, by which they can be found and
    // switched together. Their context limits them to focus inside the content page, so Escape
    // typed on the status page does not reach them.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, p.contentPage);
        shortcut->setObjectName(QString::fromLatin1(ViewerPages::kBackToListShortcut));
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setEnabled(false);
    }
    header->addWidget(p.backButton);
    // The name takes all the width the back button leaves and is elided when it does not fit,
    // rather than widening the bar.
    p.headerLabel = new cert::ui::ElidedLabel(p.narrowHeader);
    p.headerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    p.headerLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(p.headerLabel, 1);
    p.narrowHeader->hide();
    layout->addWidget(p.narrowHeader);

    auto* splitter = new QSplitter(Qt::Horizontal, p.contentPage);
    p.certList = new cert::ui::CertList(splitter);
    p.details = new cert::ui::CertDetails(splitter);
    splitter->addWidget(p.certList);
    splitter->addWidget(p.details);
    // The splitter leaves its children in reverse order, and a screen reader reads them in
    // that order; the list comes first, as on screen.
    p.certList->stackUnder(p.details);
    splitter->setChildrenCollapsible(false);
    // The starting sizes and the stretch factors use the same 2:3 ratio, so the split keeps its
    // proportions when resized: about 400 and 600 for 1000 pixels, unless a minimum width
    // intervenes.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({200, 300});
    layout->addWidget(splitter, 1);

    // A function rather than a value, because a set may be built long before it is shown; a format
    // read here could be outdated by then.
    p.details->setFingerprintFormatSource(
        [] { return ViewerSettings::instance().fingerprintFormat(); });
}

void buildStatusPage(ViewerPages& p) {
    p.statusPage = new QWidget(p.stack);
    auto* layout = new QVBoxLayout(p.statusPage);
    layout->setSpacing(0);
    // With 1 part of the free height above and 2 below, the visible widget sits above the middle:
    // 300 spare pixels split into 100 and 200. Hidden widgets take no room.
    layout->addStretch(1);
    p.statusLabel = new QLabel(p.statusPage);
    p.statusLabel->setAlignment(Qt::AlignCenter);
    p.statusLabel->hide();
    layout->addWidget(p.statusLabel);
    p.passphraseBar = new cert::ui::PassphraseBar(p.statusPage);
    p.passphraseBar->hide();
    layout->addWidget(p.passphraseBar);
    p.emptyState = new cert::ui::EmptyState(p.statusPage);
    p.emptyState->hide();
    layout->addWidget(p.emptyState);
    layout->addStretch(2);
}

// The set made ahead. Its stack is a window of its own until a viewer takes it, so it must be
// gone before the application's widgets are: the application's post routines delete it first.
struct Spare {
    // Turns null if something else deletes the stack, which the plain pointers in pages cannot
    // show.
    QPointer<PageStack> guard;
    ViewerPages pages;
};
std::optional<Spare> spare;
bool postRoutineAdded = false;

void deleteSpare() {
    // Deleting the stack takes its child pages along. If the stack is already gone the guard is
    // null and the delete does nothing.
    if (spare)
        delete spare->guard.data();
    spare.reset();
}

// Post routines run once; a set made for a later application registers again.
void deleteSpareBeforeTheApplication() {
    deleteSpare();
    postRoutineAdded = false;
}

}  // namespace

ViewerPages ViewerPages::build() {
    ViewerPages p;
    p.stack = new PageStack;
    buildContentPage(p);
    buildStatusPage(p);
    p.stack->addWidget(p.contentPage);
    p.stack->addWidget(p.statusPage);
    // A stacked widget makes the first page added current, here the content page, so the status
    // page has to be selected explicitly.
    p.stack->setCurrentWidget(p.statusPage);
    return p;
}

QPalette ViewerPages::themedPalette(const QPalette& base, bool dark) {
    using cert::ui::ThemeRole;
    const QColor surface = cert::ui::themeColor(ThemeRole::Surface, dark);
    const QColor text = cert::ui::themeColor(ThemeRole::Text, dark);
    // Roles not listed keep their colours from base.
    return cert::ui::withRoles(
        base, {{QPalette::Window, cert::ui::themeColor(ThemeRole::Window, dark)},
               {QPalette::WindowText, text},
               {QPalette::Base, surface},
               {QPalette::Text, text},
               {QPalette::Button, surface},
               {QPalette::ButtonText, text},
               {QPalette::Highlight, cert::ui::themeColor(ThemeRole::Selection, dark)}});
}

void ViewerPages::applyTheme(const cert::ui::Metrics& m, bool dark, const QPalette& viewerPalette) {
    using cert::ui::ThemeRole;
    // A new set has scale 0 in its theme, so the first call with a real scale always goes through.
    // The theme travels with the struct when it is copied, so a set themed ahead is still
    // recognised by its next owner.
    Theme next{m.scale, dark, viewerPalette};
    if (next == theme)
        return;
    theme = std::move(next);
    const QColor muted = cert::ui::themeColor(ThemeRole::Muted, dark);
    const QColor accent = cert::ui::themeColor(ThemeRole::Accent, dark);
    // In a layout of the host's the pages inherit from the host's widget, not the viewer.
    stack->setPalette(viewerPalette);
    stack->setAutoFillBackground(true);
    stack->setFont(m.bodyFont());

    summaryCard->setMetrics(m);
    summaryCard->setDarkTheme(dark);
    certList->setMetrics(m);
    certList->setDarkTheme(dark);
    details->setMetrics(m);
    details->setDarkTheme(dark);
    passphraseBar->setMetrics(m);
    passphraseBar->setDarkTheme(dark);
    emptyState->setMetrics(m);
    emptyState->setDarkTheme(dark);

    statusLabel->setFont(m.bodyFont());
    statusLabel->setPalette(cert::ui::withRoles(viewerPalette, {{QPalette::WindowText, muted}}));
    cert::ui::applyRoles(backButton, {{QPalette::ButtonText, accent}});
    backButton->setFont(m.smallFont());
    narrowHeader->layout()->setContentsMargins(0, m.px(6), 0, m.px(6));
    headerLabel->setFont(m.smallFont());
    cert::ui::applyRoles(headerLabel, {{QPalette::WindowText, muted}});
    contentPage->layout()->setContentsMargins(m.px(14), 0, m.px(14), m.px(14));
    const int margin = m.px(16);
    statusPage->layout()->setContentsMargins(margin, margin, margin, margin);
}

void prepareSparePages() {
    // The cast gives null both without an application and with one that has no widgets, where
    // creating a widget would abort the process.
    const QCoreApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (spare || !app || QThread::currentThread() != app->thread())
        return;
    // Qt does not filter out repeated registrations, so the flag keeps several prepared sets from
    // adding the routine more than once.
    if (!postRoutineAdded) {
        qAddPostRoutine(deleteSpareBeforeTheApplication);
        postRoutineAdded = true;
    }
    ViewerPages pages = ViewerPages::build();
    // A viewer that asks for scale 1.0, light, and an equal palette then returns early from
    // applyTheme; any difference restyles the same widgets without rebuilding them.
    pages.applyTheme(cert::ui::Metrics{1.0}, false,
                     ViewerPages::themedPalette(QApplication::palette(), false));
    // As many as a certificate with every field has.
    pages.details->prepareRows(kRowsOfAFullCertificate);
    spare = Spare{pages.stack, pages};
}

ViewerPages takePages() {
    // A spare whose stack has died holds dangling pointers, so the guard is tested before the set
    // is handed out.
    if (spare && spare->guard) {
        const ViewerPages pages = spare->pages;
        // This drops only the record, not the widgets. The copy above must come first, since the
        // reset destroys the stored struct.
        spare.reset();
        return pages;
    }
    spare.reset();
    return ViewerPages::build();
}

void releaseSparePages() {
    deleteSpare();
    if (postRoutineAdded) {
        // The routine's code lives in this module, so a registration left behind would make the
        // application call into unloaded memory at exit. Clearing the flag lets a later
        // prepareSparePages register it again.
        qRemovePostRoutine(deleteSpareBeforeTheApplication);
        postRoutineAdded = false;
    }
}
