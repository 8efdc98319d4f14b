// The content page of the viewer: summary card above the certificate list and the details
// panel, the selection within them, and what the page publishes to the host.
#include "plugin/tessaly.h"

#include "cert/field_format.h"
#include "cert/trust.h"
#include "cert/ui/cert_details.h"
#include "cert/ui/cert_list.h"
#include "cert/ui/display_text.h"
#include "cert/ui/elided_label.h"
#include "cert/ui/passphrase_bar.h"
#include "cert/ui/summary_card.h"
#include "plugin/viewer_settings.h"
#include "sdk/file_info.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include "plugin/page_stack.h"

#include <cmath>

namespace {

// Below this width (times the display factor) the details panel takes the list's place.
constexpr int kNarrowWidth = 600;

bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

}  // namespace

void Tessaly::replaceBundle(cert::BundlePtr next) {
    // The content widgets keep plain pointers into the bundle; they let go before it does.
    if (bundle && bundle != next) {
        if (ui.certList)
            ui.certList->setBundle(nullptr);
        if (ui.summaryCard)
            ui.summaryCard->setCertificate(nullptr, -1);
        if (ui.details)
            ui.details->showCertificate(nullptr, -1);
    }
    bundle = std::move(next);
}

int Tessaly::pagesWidth() const {
    // In a layout of the host's the pages get another width than the viewer's own widget.
    return ui.stack ? ui.stack->width() : width();
}

void Tessaly::connectContentPage() {
    connect(ui.certList, &cert::ui::CertList::nodeActivated, this, [this](int index) {
        detailShown = true;
        showNode(index);
    });
    connect(ui.certList, &cert::ui::CertList::keyActivated, this, &Tessaly::showKey);
    connect(ui.certList, &cert::ui::CertList::keyRevealRequested, this,
            [this](int) { viewAsText(); });
    connect(ui.certList, &cert::ui::CertList::copied, this,
            [this](const QString& message) { sendTextLater(zorvane::ShowMessage, message); });
    connect(ui.details, &cert::ui::CertDetails::copied, this,
            [this](const QString& message) { sendTextLater(zorvane::ShowMessage, message); });
    connect(ui.details, &cert::ui::CertDetails::revealKeyRequested, this, &Tessaly::viewAsText);
    connect(ui.details, &cert::ui::CertDetails::fingerprintFormatChanged, this,
            [](const QString& format) { ViewerSettings::instance().setFingerprintFormat(format); });
    connect(ui.backButton, &QPushButton::clicked, this, [this] {
        detailShown = false;
        currentKey = -1;
        updateLayoutMode();
    });
    for (QShortcut* shortcut : ui.contentPage->findChildren<QShortcut*>(
             QString::fromLatin1(ViewerPages::kBackToListShortcut), Qt::FindDirectChildrenOnly)) {
        connect(shortcut, &QShortcut::activated, ui.backButton, &QPushButton::click);
    }
}

void Tessaly::updateLayoutMode() {
    if (!ui.certList || !ui.details)
        return;
    // A splitter that is shown does not pass a child's new minimum on to the page's layout;
    // the details panel's minimum is what keeps its values from being cut.
    if (QWidget* splitter = ui.details->parentWidget())
        splitter->updateGeometry();
    const int w = pagesWidth();
    const int narrowBelow = static_cast<int>(std::lround(kNarrowWidth * displayFactor));
    const bool narrow = w > 0 && w < narrowBelow;
    const bool detailSide = narrow && detailShown && (currentNode >= 0 || currentKey >= 0);
    if (!narrow)
        detailShown = false;
    // Focus follows the side that replaces the one it was on, so the keyboard is never left on
    // a hidden widget.
    const bool listHadFocus = holdsFocus(ui.certList);
    const bool detailsHadFocus = holdsFocus(ui.details);
    ui.certList->setVisible(!detailSide);
    ui.details->setVisible(!narrow || detailSide);
    ui.narrowHeader->setVisible(detailSide);
    for (QShortcut* shortcut : ui.contentPage->findChildren<QShortcut*>(
             QString::fromLatin1(ViewerPages::kBackToListShortcut), Qt::FindDirectChildrenOnly)) {
        shortcut->setEnabled(detailSide);
    }
    if (detailSide && listHadFocus)
        ui.details->focusFirstValue();
    else if (narrow && !detailSide && detailsHadFocus)
        ui.certList->tree()->setFocus(Qt::OtherFocusReason);
}

void Tessaly::showContentPage() {
    // Shown before it is filled: the rows then appear the way new widgets do, laid out once
    // from the event loop, not again for each.
    ui.stack->setCurrentWidget(ui.contentPage);
    // The list takes the keyboard when nothing in the window holds it, as it would have on
    // the window's activation had the page been showing then.
    if (QWidget* window = ui.stack->window(); window->isActiveWindow() && !window->focusWidget())
        ui.certList->tree()->setFocus(Qt::ActiveWindowFocusReason);
    ui.certList->setBundle(bundle.get());
    const int summary = ui.certList->summaryIndex();
    ui.summaryCard->setCertificate(bundle.get(), summary);
    currentNode = summary;
    currentKey = -1;
    if (summary >= 0)
        ui.certList->selectNode(summary);
    ui.details->showCertificate(bundle.get(), summary);
    ui.details->setNote(QString());
    ui.headerLabel->setFullText(QString());
    // From the event loop, once the page has been laid out.
    QTimer::singleShot(0, this, [this] { publishFileInfo(); });
}

void Tessaly::showNode(int index) {
    currentNode = index;
    currentKey = -1;
    const bool valid = bundle && index >= 0 && index < bundle->certificates.size();
    if (valid && !bundle->certificates.at(index).trustChecked) {
        cert::evaluateTrust(*bundle, index);
        // The rows' tones follow what the evaluation found.
        if (ui.certList)
            ui.certList->refreshCertificateTones();
    }
    if (ui.details)
        ui.details->showCertificate(bundle.get(), index);
    if (valid && ui.headerLabel)
        ui.headerLabel->setFullText(bundle->certificates.at(index).subjectShort);
    const int summary = ui.certList ? ui.certList->summaryIndex() : -1;
    if (ui.details) {
        ui.details->setNote(
            index < 0 || index == summary
                ? QString()
                : QStringLiteral("Inspecting certificate \u00B7 summary shows leaf"));
    }
    updateLayoutMode();
}

void Tessaly::showKey(int index) {
    if (!bundle || index < 0 || index >= bundle->keys.size())
        return;
    detailShown = true;
    currentNode = -1;
    currentKey = index;
    if (ui.details) {
        ui.details->showKey(bundle.get(), index);
        ui.details->setNote(QStringLiteral("Private key \u00B7 body hidden for safety"));
    }
    if (ui.headerLabel)
        ui.headerLabel->setFullText(bundle->keys.at(index).label);
    updateLayoutMode();
}

void Tessaly::publishFileInfo() {
    if (infoPublished || pagesReleased || !bundle || bundle->certificates.isEmpty())
        return;
    int index = 0;
    if (ui.certList) {
        index = ui.certList->summaryIndex();
        if (index < 0)
            return;
    }
    if (index >= bundle->certificates.size())
        return;

    const cert::CertEntry& c = bundle->certificates.at(index);
    zorvane::FileInfoList pairs;
    // The host lays these out on its GUI thread: a name gets one line's worth of text.
    pairs.append({QStringLiteral("Subject CN"),
                  cert::ui::boundedText(c.subjectShort, cert::ui::kMaxLineChars)});
    pairs.append({QStringLiteral("Issuer CN"),
                  cert::ui::boundedText(c.issuerShort, cert::ui::kMaxLineChars)});
    pairs.append(
        {QStringLiteral("Not after"), c.notAfter.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
    if (!c.sha256.isEmpty())
        pairs.append({QStringLiteral("SHA-256"), c.sha256});
    if (!c.serial.isEmpty())
        pairs.append({QStringLiteral("Serial"), c.serial});
    if (!bundle->keys.isEmpty())
        pairs.append({QStringLiteral("Private key"), cert::keyStatusText(bundle->keys.first())});

    infoPublished = true;
    sendFileInfo(pairs);
}

void Tessaly::copyToClipboard() {
    if (ui.passphraseBar && ui.passphraseBar->isVisible()) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == ui.passphraseBar || ui.passphraseBar->isAncestorOf(focus)))
            return;
    }
    if (!bundle || currentNode < 0)
        return;
    const QString text = ui.summaryCard ? ui.summaryCard->summaryText(currentNode) : QString();
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    sendText(zorvane::ShowMessage, QStringLiteral("Copied certificate summary"));
}
