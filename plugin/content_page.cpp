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
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>

namespace {

// Below this width (times the display factor) the details panel takes the list's place.
constexpr int kNarrowWidth = 600;

// The keys that lead back from the details side of the narrow layout, as in file managers;
// the shortcuts carry this name so the layout can arm them only while that side is shown.
constexpr char kBackToListShortcut[] = "backToList";

bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

}  // namespace

void Tessaly::replaceBundle(cert::BundlePtr next) {
    // The content widgets keep plain pointers into the bundle; they let go before it does.
    if (bundle && bundle != next) {
        if (certList)
            certList->setBundle(nullptr);
        if (summaryCard)
            summaryCard->setCertificate(nullptr, -1);
        if (details)
            details->showCertificate(nullptr, -1);
    }
    bundle = std::move(next);
}

int Tessaly::pagesWidth() const {
    // In a layout of the host's the pages get another width than the viewer's own widget.
    return stack ? stack->width() : width();
}

void Tessaly::buildContentPage() {
    contentPage = new QWidget(stack);
    auto* layout = new QVBoxLayout(contentPage);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    summaryCard = new cert::ui::SummaryCard(contentPage);
    layout->addWidget(summaryCard);

    narrowHeader = new QWidget(contentPage);
    auto* header = new QHBoxLayout(narrowHeader);
    header->setSpacing(0);
    backButton = new QPushButton(QStringLiteral("\u2190 Back to list"), narrowHeader);
    backButton->setFlat(true);
    backButton->setFocusPolicy(Qt::NoFocus);
    // The button takes no focus; these keys are the keyboard's way back.
    backButton->setToolTip(QStringLiteral("Back to list (Esc, Alt+Left)"));
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, contentPage);
        shortcut->setObjectName(QString::fromLatin1(kBackToListShortcut));
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setEnabled(false);
    }
    header->addWidget(backButton);
    // The name takes all the width the back button leaves and is elided when it does not fit,
    // rather than widening the bar.
    headerLabel = new cert::ui::ElidedLabel(narrowHeader);
    headerLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(headerLabel, 1);
    narrowHeader->hide();
    layout->addWidget(narrowHeader);

    auto* splitter = new QSplitter(Qt::Horizontal, contentPage);
    certList = new cert::ui::CertList(splitter);
    details = new cert::ui::CertDetails(splitter);
    splitter->addWidget(certList);
    splitter->addWidget(details);
    // The splitter leaves its children in reverse order, and a screen reader reads them in
    // that order; the list comes first, as on screen.
    certList->stackUnder(details);
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({200, 300});
    layout->addWidget(splitter, 1);

    details->setFingerprintFormatSource(
        [] { return ViewerSettings::instance().fingerprintFormat(); });
}

void Tessaly::connectContentPage() {
    connect(certList, &cert::ui::CertList::nodeActivated, this, [this](int index) {
        detailShown = true;
        showNode(index);
    });
    connect(certList, &cert::ui::CertList::keyActivated, this, &Tessaly::showKey);
    connect(certList, &cert::ui::CertList::keyRevealRequested, this, [this](int) { viewAsText(); });
    connect(certList, &cert::ui::CertList::copied, this,
            [this](const QString& message) { sendTextLater(zorvane::ShowMessage, message); });
    connect(details, &cert::ui::CertDetails::copied, this,
            [this](const QString& message) { sendTextLater(zorvane::ShowMessage, message); });
    connect(details, &cert::ui::CertDetails::revealKeyRequested, this, &Tessaly::viewAsText);
    connect(details, &cert::ui::CertDetails::fingerprintFormatChanged, this,
            [](const QString& format) { ViewerSettings::instance().setFingerprintFormat(format); });
    connect(backButton, &QPushButton::clicked, this, [this] {
        detailShown = false;
        currentKey = -1;
        updateLayoutMode();
    });
    for (QShortcut* shortcut : contentPage->findChildren<QShortcut*>(
             QString::fromLatin1(kBackToListShortcut), Qt::FindDirectChildrenOnly)) {
        connect(shortcut, &QShortcut::activated, backButton, &QPushButton::click);
    }
}

void Tessaly::updateLayoutMode() {
    if (!certList || !details)
        return;
    // A splitter that is shown does not pass a child's new minimum on to the page's layout;
    // the details panel's minimum is what keeps its values from being cut.
    if (QWidget* splitter = details->parentWidget())
        splitter->updateGeometry();
    const int w = pagesWidth();
    const int narrowBelow = static_cast<int>(std::lround(kNarrowWidth * displayFactor));
    const bool narrow = w > 0 && w < narrowBelow;
    const bool detailSide = narrow && detailShown && (currentNode >= 0 || currentKey >= 0);
    if (!narrow)
        detailShown = false;
    // Focus follows the side that replaces the one it was on, so the keyboard is never left on
    // a hidden widget.
    const bool listHadFocus = holdsFocus(certList);
    const bool detailsHadFocus = holdsFocus(details);
    certList->setVisible(!detailSide);
    details->setVisible(!narrow || detailSide);
    narrowHeader->setVisible(detailSide);
    for (QShortcut* shortcut : contentPage->findChildren<QShortcut*>(
             QString::fromLatin1(kBackToListShortcut), Qt::FindDirectChildrenOnly)) {
        shortcut->setEnabled(detailSide);
    }
    if (detailSide && listHadFocus)
        details->focusFirstValue();
    else if (narrow && !detailSide && detailsHadFocus)
        certList->tree()->setFocus(Qt::OtherFocusReason);
}

void Tessaly::showContentPage() {
    stack->setCurrentWidget(contentPage);
    certList->setBundle(bundle.get());
    const int summary = certList->summaryIndex();
    summaryCard->setCertificate(bundle.get(), summary);
    currentNode = summary;
    currentKey = -1;
    if (summary >= 0)
        certList->selectNode(summary);
    details->showCertificate(bundle.get(), summary);
    details->setNote(QString());
    headerLabel->setFullText(QString());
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
        if (certList)
            certList->refreshCertificateTones();
    }
    if (details)
        details->showCertificate(bundle.get(), index);
    if (valid && headerLabel)
        headerLabel->setFullText(bundle->certificates.at(index).subjectShort);
    const int summary = certList ? certList->summaryIndex() : -1;
    if (details) {
        details->setNote(index < 0 || index == summary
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
    if (details) {
        details->showKey(bundle.get(), index);
        details->setNote(QStringLiteral("Private key \u00B7 body hidden for safety"));
    }
    if (headerLabel)
        headerLabel->setFullText(bundle->keys.at(index).label);
    updateLayoutMode();
}

void Tessaly::publishFileInfo() {
    if (infoPublished || pagesReleased || !bundle || bundle->certificates.isEmpty())
        return;
    int index = 0;
    if (certList) {
        index = certList->summaryIndex();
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
    if (passphraseBar && passphraseBar->isVisible()) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == passphraseBar || passphraseBar->isAncestorOf(focus)))
            return;
    }
    if (!bundle || currentNode < 0)
        return;
    const QString text = summaryCard ? summaryCard->summaryText(currentNode) : QString();
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    sendText(zorvane::ShowMessage, QStringLiteral("Copied certificate summary"));
}
