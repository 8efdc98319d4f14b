/*
 * Builds the detail panel of one certificate or one private key: a two-column grid of captions and
 * click-to-copy values inside a scrolling card. showCertificate and showKey choose the entry, and
 * a rebuild then empties the grid and refills it, mostly through addRow. rows_ records the
 * captions, labels and raw values, so that copying, scaling and theming find them later. The
 * caption and value widgets outlive a rebuild in keptRows_, while buttons, spacers and the
 * extension block are made anew. The panel keeps only a pointer to the bundle, which must stay
 * alive while it is shown.
 */
#include "cert/ui/cert_details.h"

#include "cert/field_format.h"
#include "cert/ui/copy_value_label.h"
#include "cert/ui/display_text.h"
#include "cert/ui/flow_layout.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace cert::ui {

namespace {

// A value column is never narrower than this many monospaced characters.
constexpr int kMinValueColumns = 24;

// Ignored width; the height follows the width, as word wrap needs (a plain setSizePolicy would
// drop that and leave every row at its size-hint height).
QSizePolicy wrappingPolicy() {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

// "Show 1 extension ID", "Hide 3 extension IDs".
QString extensionButtonText(bool shown, int count) {
    const QString verb = shown ? QStringLiteral("Hide") : QStringLiteral("Show");
    return (count == 1 ? QStringLiteral("%1 %2 extension ID")
                       : QStringLiteral("%1 %2 extension IDs"))
        .arg(verb)
        .arg(count);
}

QPushButton* makeFlatButton(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setToolTip(tooltip);
    return button;
}

}  // namespace

// Builds the lasting frame once: the note on top, then the card with the scroll area, whose
// content widget carries the grid. Rebuilds change only what is in the grid. setMetrics comes last
// because it uses the layouts, the note, the content widget and the kept holder made before it.
CertDetails::CertDetails(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With its width ignored, a long note is clipped instead of forcing the panel wider.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    note_->hide();
    outer->insertWidget(0, note_);

    card_ = new QFrame(this);
    // A plain box is drawn in the card's WindowText, the border colour; a styled panel would
    // take a shade of the window colour from the style instead.
    card_->setFrameStyle(QFrame::Box | QFrame::Plain);
    card_->setLineWidth(1);
    // The margins around the scroll area show the panel colour too.
    card_->setAutoFillBackground(true);
    outer->addWidget(card_);

    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setSpacing(0);

    scroll_ = new QScrollArea(card_);
    // The content follows the viewport's width, so the values wrap to the panel. As there is no
    // horizontal bar either, minimumSizeHint has to keep the panel wide enough for the content.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from value to value; the area around them is no stop of its own (it still
    // scrolls a focused value into view).
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->verticalScrollBar()->setProperty("is_readonly", true);
    cardLayout_->addWidget(scroll_);

    content_ = new QWidget;
    grid_ = new QGridLayout(content_);
    // Spare width goes to the value column alone.
    grid_->setColumnStretch(1, 1);
    scroll_->setWidget(content_);
    // Row widgets that are not in the grid wait under this hidden child, so they are still freed
    // with the panel.
    keptHolder_ = new QWidget(this);
    keptHolder_->hide();

    setMetrics(Metrics{});
}

CertDetails::~CertDetails() {
    // The widgets go with their parents; the row records are ours.
    qDeleteAll(rows_);
}

void CertDetails::showCertificate(const CertBundle* bundle, int index) {
    // Only the pointer and the index are compared, so calling this again after changing the bundle
    // in place redraws nothing.
    if (bundle == bundle_ && index == certIndex_ && keyIndex_ < 0) {
        return;
    }
    bundle_ = bundle;
    certIndex_ = index;
    // Showing a certificate resets the key index and showing a key resets the certificate index;
    // the early returns rely on this to tell the two modes apart.
    keyIndex_ = -1;
    rebuildCertificate();
}

void CertDetails::showKey(const CertBundle* bundle, int keyIndex) {
    if (bundle == bundle_ && keyIndex == keyIndex_ && certIndex_ < 0) {
        return;
    }
    bundle_ = bundle;
    keyIndex_ = keyIndex;
    certIndex_ = -1;
    rebuildKey();
}

void CertDetails::setNote(const QString& note) {
    note_->setText(note);
    // A hidden note takes no space in the layout.
    note_->setVisible(!note.isEmpty());
}

void CertDetails::focusFirstValue() {
    for (const DetailRow* row : std::as_const(rows_)) {
        // The Extensions row has no value label and is passed over. If no row has one, the panel
        // itself is given the focus.
        if (row->value) {
            row->value->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

// Once a source is set it decides the format, and fingerprintFormat_ serves only as the fallback
// without one. The button and the rows on show are brought in line at once.
void CertDetails::setFingerprintFormatSource(std::function<QString()> source) {
    fingerprintFormatSource_ = std::move(source);
    updateFormatButtonText();
    refreshFingerprints();
}

// Any text other than kFingerprintHex, an empty or unknown one included, reads as the colon form,
// so callers need to test for one value only.
QString CertDetails::fingerprintFormat() const {
    const QString value =
        fingerprintFormatSource_ ? fingerprintFormatSource_() : fingerprintFormat_;
    return value == QLatin1String(kFingerprintHex) ? QString::fromLatin1(kFingerprintHex)
                                                   : QString::fromLatin1(kFingerprintColon);
}

void CertDetails::refreshFingerprints() {
    for (DetailRow* row : std::as_const(rows_)) {
        if (row->kind == FingerprintRow && row->value) {
            // Formatted from the raw value and not from the shown text, so switching back and
            // forth loses nothing.
            setValueText(row->value, formatFingerprint(row->raw), row->raw);
        }
    }
}

void CertDetails::setValueText(CopyValueLabel* label, const QString& shown, const QString& raw) {
    // A label lays out at most a screenful; the full value is what a copy takes.
    label->setDisplayText(boundedText(shown, kMaxValueChars));
    // The accessible description follows the raw value, not the display form, under the same
    // length limit.
    label->setAccessibleDescription(boundedText(raw, kMaxValueChars));
}

QString CertDetails::formatFingerprint(const QString& raw) const {
    // The label breaks a fingerprint only where the line cannot hold it, after a colon where
    // it has them.
    QString text = raw;
    if (fingerprintFormat() == QLatin1String(kFingerprintHex)) {
        // Hex is the raw text without its colons, AA:BB:0C becoming AABB0C; the colon form is the
        // raw text as it stands.
        return text.remove(QLatin1Char(':'));
    }
    return text;
}

void CertDetails::toggleFingerprintFormat() {
    const QString next = fingerprintFormat() == QLatin1String(kFingerprintHex)
                             ? QString::fromLatin1(kFingerprintColon)
                             : QString::fromLatin1(kFingerprintHex);
    fingerprintFormat_ = next;
    // Sent before the two refreshes: with a source set they read the format from it, so a directly
    // connected receiver can store the new one in time.
    emit fingerprintFormatChanged(next);
    updateFormatButtonText();
    refreshFingerprints();
}

void CertDetails::updateFormatButtonText() {
    // There is no such button while a key is shown or when the certificate has no SHA-256 value.
    if (formatButton_) {
        formatButton_->setText(fingerprintFormat() == QLatin1String(kFingerprintHex)
                                   ? QStringLiteral("Format: Hex")
                                   : QStringLiteral("Format: AA:BB"));
    }
}

// Empties the grid but saves its value rows for the next rebuild. Rows with a value label are
// parked in keptRows_; the other widgets, such as buttons, spacers and the Extensions caption with
// its container, are deleted.
void CertDetails::clearRows() {
    hovered_ = nullptr;
    QList<std::pair<QLabel*, CopyValueLabel*>> kept;
    for (const DetailRow* row : std::as_const(rows_)) {
        if (row->value) {
            kept.append({row->label, row->value});
        }
    }
    // takeAt hands over the layout item but does not free its widget, so each is dealt with on its
    // own. The filler is an item without a widget, and deleting the null pointer does nothing.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        QWidget* widget = item->widget();
        const bool keep = std::any_of(kept.cbegin(), kept.cend(), [widget](const auto& pair) {
            return pair.first == widget || pair.second == widget;
        });
        if (keep) {
            // Out of view, and shown again the way a new widget is once the grid takes it.
            widget->setParent(keptHolder_);
        } else {
            delete widget;
        }
        delete item;
    }
    // A parked label must not come back in another row still drawn as hovered.
    for (const auto& [label, value] : std::as_const(kept)) {
        value->setHovered(false);
    }
    // The rows just removed go to the front in their old order, so the next rebuild takes them
    // again from the top down.
    keptRows_ = kept + keptRows_;
    // The widget pointers have been copied to keptRows_ by now, so the records can go.
    qDeleteAll(rows_);
    rows_.clear();
    separators_.clear();
    // These lived in widgets deleted above. setMetrics and themeRebuiltParts test them for null,
    // so a pointer left behind here would be used after its widget is gone.
    formatButton_ = nullptr;
    pemButton_ = nullptr;
    revealButton_ = nullptr;
    extensionButton_ = nullptr;
    extensionLabel_ = nullptr;
    extensionText_.clear();
    extensionLayout_ = nullptr;
    buttonLayout_ = nullptr;
    // addSpacerRow takes 0 to mean an empty grid.
    gridRow_ = 0;
}

// Makes row widgets ahead of need until count of them are parked, so that a later rebuild finds
// them ready. Rows now in the grid are not counted. With enough parked already it makes none and
// only applies the theme.
void CertDetails::prepareRows(int count) {
    while (keptRows_.size() < count) {
        const auto row = makeRowWidgets(keptHolder_);
        // A label makes its text control with its first text: one made ahead gets it now.
        row.second->setDisplayText(QStringLiteral(" "));
        keptRows_.append(row);
    }
    applyTheme();
}

// Makes one caption and value pair with the settings it keeps for life; addRow supplies text and
// fonts at each use. The handlers hold the label and not a row record, because the same label
// serves another record after each rebuild.
std::pair<QLabel*, CopyValueLabel*> CertDetails::makeRowWidgets(QWidget* parent) {
    const Metrics m = metrics();
    QLabel* label = addCaption(QString(), parent);
    auto* valueLabel = new CopyValueLabel(m, parent);
    // A certificate's names may hold any characters; as plain text, angle brackets show as written
    // and are not read as markup.
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setWordWrap(true);
    valueLabel->setSizePolicy(wrappingPolicy());
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Tab reaches every value; Enter, Space or Ctrl+C copies it as a click does.
    valueLabel->setFocusPolicy(Qt::StrongFocus);
    valueLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    valueLabel->setToolTip(QStringLiteral("Click to copy"));
    valueLabel->setAttribute(Qt::WA_Hover, true);
    connect(valueLabel, &CopyValueLabel::copyRequested, this, [this, valueLabel] {
        // A parked label has no record, so a request from it copies nothing.
        if (const DetailRow* row = rowOf(valueLabel)) {
            copyRow(*row);
        }
    });
    connect(valueLabel, &CopyValueLabel::hoverChanged, this,
            [this, valueLabel](bool hovered) { onValueHovered(valueLabel, hovered); });
    connect(valueLabel, &QWidget::customContextMenuRequested, this,
            [this, valueLabel](const QPoint& position) {
                QMenu menu(this);
                QAction* copy = menu.addAction(QStringLiteral("Copy value"));
                // The row is looked up when the action fires, not when the menu opens: exec runs
                // an event loop, and the records may have been replaced meanwhile.
                connect(copy, &QAction::triggered, this, [this, valueLabel] {
                    if (const DetailRow* row = rowOf(valueLabel)) {
                        copyRow(*row);
                    }
                });
                menu.exec(valueLabel->mapToGlobal(position));
            });
    return {label, valueLabel};
}

std::pair<QLabel*, CopyValueLabel*> CertDetails::takeRowWidgets() {
    if (!keptRows_.isEmpty()) {
        // Needs no theming, as applyTheme covers both shown and parked rows. It is still a child
        // of the hidden holder until the grid takes it and moves it to content_.
        return keptRows_.takeFirst();
    }
    const auto row = makeRowWidgets(content_);
    themeRow(row.first, row.second, content_->palette());
    return row;
}

// Adds one caption and value line and records it. An empty value adds nothing and returns null, so
// an absent field leaves no gap, and a caller that goes on to change the row must test the result.
CertDetails::DetailRow* CertDetails::addRow(const QString& caption, const QString& value,
                                            bool monospace) {
    if (value.isEmpty()) {
        return nullptr;
    }
    const Metrics m = metrics();
    const auto [label, valueLabel] = takeRowWidgets();
    // A reused pair still has the caption, text, fonts and width of its last row, so each of them
    // is set again here.
    label->setText(caption);
    label->setFont(m.smallFont());
    // Metrics before the text: they set the margins the text is broken for.
    valueLabel->setMetrics(m);
    valueLabel->setFont(monospace ? m.monoFont() : m.bodyFont());
    valueLabel->setMinimumWidth(valueMinimumWidth_);
    // The label itself breaks only the runs its line cannot hold.
    setValueText(valueLabel, value, value);
    valueLabel->setAccessibleName(caption);

    const int gridRow = gridRow_++;
    grid_->addWidget(label, gridRow, 0, Qt::AlignTop);
    grid_->addWidget(valueLabel, gridRow, 1);
    // The record keeps the value uncut for copying. Rows start as ordinary ones; the caller marks
    // a fingerprint afterwards.
    auto* row = new DetailRow{label, valueLabel, value, monospace, OrdinaryRow};
    rows_.append(row);
    return row;
}

// The scroll area does not pass on its content's minimum width, so it is added up here. A content
// of 300, a scroll bar of 16, card margins of 14 and 0 and a frame of 1 on both sides give 300 +
// 16 + 14 + 0 + 2 = 332.
QSize CertDetails::minimumSizeHint() const {
    const QSize base = QWidget::minimumSizeHint();
    const int scrollBar = scroll_->verticalScrollBar()->sizeHint().width();
    const QMargins card = cardLayout_->contentsMargins();
    const int width = content_->minimumSizeHint().width() + scrollBar + card.left() + card.right() +
                      2 * card_->frameWidth();
    return QSize(qMax(base.width(), width), base.height());
}

int CertDetails::measureValueMinimumWidth() const {
    // A run of monospaced characters, plus margins: the panel is never squeezed narrower than
    // a readable piece of a broken value.
    const Metrics m = metrics();
    const QFontMetrics mono(m.monoFont());
    // If W is 8 pixels wide and px(4) is 4, this gives 24 * 8 + 2 * 4 + 1 = 201.
    return mono.horizontalAdvance(QString(kMinValueColumns, QLatin1Char('W'))) + 2 * m.px(4) + 1;
}

// Only makes the label; placing it in the grid is left to the caller. Without a parent it belongs
// to content_.
QLabel* CertDetails::addCaption(const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent ? parent : content_);
    label->setFont(metrics().smallFont());
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A narrow panel wraps a caption at its spaces rather than pushing the values out of view.
    label->setWordWrap(true);
    return label;
}

void CertDetails::addSpacerRow() {
    // A gap is wanted only between rows, so a call on an empty grid adds none.
    if (gridRow_ == 0) {
        return;
    }
    auto* spacer = new QWidget(content_);
    spacer->setFixedHeight(metrics().px(10));
    grid_->addWidget(spacer, gridRow_++, 0, 1, 2);
    // Recorded so that setMetrics can rescale its height.
    separators_.append(spacer);
}

// Takes up the height left over, so the rows stay together at the top of a tall panel instead of
// spreading out.
void CertDetails::addFiller() {
    grid_->addItem(new QSpacerItem(0, 0, QSizePolicy::Ignored, QSizePolicy::Expanding), gridRow_++,
                   0, 1, 2);
}

// Refills the grid from the chosen entry in a fixed order, relying on addRow to leave out empty
// fields. Without a bundle, or with an index outside the list, the grid stays empty.
void CertDetails::rebuildCertificate() {
    clearRows();
    if (!bundle_ || certIndex_ < 0 || certIndex_ >= bundle_->certificates.size()) {
        themeRebuiltParts();
        return;
    }
    const CertEntry& c = bundle_->certificates.at(certIndex_);

    addSpacerRow();
    addRow(QStringLiteral("Subject"), c.subject, true);
    addRow(QStringLiteral("Issuer"), c.issuer, true);
    addRow(QStringLiteral("Serial"), c.serial, true);
    addSpacerRow();
    addRow(QStringLiteral("Not before"), formatDetailTime(c.notBefore), false);
    addRow(QStringLiteral("Not after"), formatDetailTime(c.notAfter), false);

    // An algorithm EC with 256 bits and the curve P-256 reads "EC 256   · P-256". A size of 0 is
    // left out, and so is a curve name that only repeats the algorithm.
    QString publicKey = c.publicKeyAlgorithm;
    if (c.keyBits > 0) {
        publicKey += QStringLiteral(" %1").arg(c.keyBits);
    }
    if (!c.curveName.isEmpty() && c.curveName != c.publicKeyAlgorithm) {
        publicKey += QStringLiteral("   \u00B7 %1").arg(c.curveName);
    }
    addRow(QStringLiteral("Public key"), publicKey, false);
    addRow(QStringLiteral("Signature"), c.signatureAlgorithm, false);
    // Tells a usage extension that is present but could not be read from one that is absent, as
    // the two would otherwise look alike.
    const QString undecodable = QStringLiteral("(undecodable)");
    addRow(QStringLiteral("Key usage"),
           c.hasKeyUsage && !c.keyUsageBitsPresent ? undecodable : joinList(c.keyUsage), false);
    addRow(QStringLiteral("EKU"),
           c.hasExtKeyUsage && !c.extKeyUsageWellFormed ? undecodable : joinList(c.extKeyUsage),
           false);
    addRow(QStringLiteral("Basic constraints"), joinList(c.basicConstraints), false);
    addSpacerRow();

    for (const auto& [caption, value] : {std::pair{QStringLiteral("SHA-256"), c.sha256},
                                         std::pair{QStringLiteral("SHA-1"), c.sha1}}) {
        if (DetailRow* row = addRow(caption, value, true)) {
            // addRow has shown the raw text as an ordinary value. Marking the row lets
            // refreshFingerprints and copyRow treat it as a fingerprint, and the text is then set
            // again in the chosen format.
            row->kind = FingerprintRow;
            setValueText(row->value, formatFingerprint(row->raw), row->raw);
        }
    }
    if (!c.subjectAltNames.isEmpty()) {
        // One line per name, its kind first. The joined text is also the row's raw value, so a
        // copy carries the names as idnDisplay gives them.
        QStringList lines;
        for (const auto& [kind, value] : c.subjectAltNames) {
            lines << QStringLiteral("%1: %2").arg(kind, idnDisplay(value));
        }
        addRow(QStringLiteral("SAN"), lines.join(QLatin1Char('\n')), true);
    }
    addRow(QStringLiteral("AIA"), c.aiaUrls.join(QLatin1Char('\n')), true);
    addRow(QStringLiteral("Subject key id"), c.subjectKeyId, true);
    addRow(QStringLiteral("Authority key id"), c.authorityKeyId, true);
    if (!c.extensions.isEmpty()) {
        addExtensionsBlock(c);
    }
    addSpacerRow();
    addCertificateButtons(c);
    addFiller();
    // The buttons and the extension label are new, and this gives them their colours and fonts.
    themeRebuiltParts();
}

// Adds the Extensions caption beside a button that shows or hides the list of identifiers, hidden
// at first. The list's label is not the value of a row, so it has its own pointer, text and copy
// handler.
void CertDetails::addExtensionsBlock(const CertEntry& entry) {
    const Metrics m = metrics();
    QLabel* caption = addCaption(QStringLiteral("Extensions"));
    themeRow(caption, nullptr, content_->palette());
    // Recorded without a value label: the caption then follows changes of font and theme, yet
    // clearRows deletes it, as it parks only rows with a value.
    rows_.append(new DetailRow{caption, nullptr, {}, false, OrdinaryRow});

    auto* container = new QWidget(content_);
    extensionLayout_ = new QVBoxLayout(container);
    extensionLayout_->setContentsMargins(0, 0, 0, 0);
    extensionLayout_->setSpacing(m.px(2));

    const int count = entry.extensions.size();
    extensionButton_ =
        makeFlatButton(extensionButtonText(false, count),
                       QStringLiteral("Show the DER extension identifiers"), container);
    QStringList lines;
    for (const CertExtension& extension : entry.extensions) {
        lines << (extension.critical ? QStringLiteral("%1  \u00B7 critical").arg(extension.oid)
                                     : extension.oid);
    }
    extensionLabel_ = new CopyValueLabel(m, container);
    extensionLabel_->setFont(m.monoFont());
    extensionLabel_->setWordWrap(true);
    extensionLabel_->setTextFormat(Qt::PlainText);
    // Kept whole for copying, since the label may hold a shortened text.
    extensionText_ = lines.join(QLatin1Char('\n'));
    setValueText(extensionLabel_, extensionText_, extensionText_);
    extensionLabel_->setAccessibleName(QStringLiteral("Extensions"));
    extensionLabel_->setFocusPolicy(Qt::StrongFocus);
    extensionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    extensionLabel_->setSizePolicy(wrappingPolicy());
    extensionLabel_->setMinimumWidth(valueMinimumWidth_);
    extensionLabel_->setToolTip(QStringLiteral("Click to copy"));
    connect(extensionLabel_, &CopyValueLabel::copyRequested, this, &CertDetails::copyExtensions);
    // Copies by click only: no menu, and no hover fill (hover events stay off).
    extensionLabel_->setContextMenuPolicy(Qt::NoContextMenu);
    extensionLabel_->hide();
    extensionLayout_->addWidget(extensionButton_, 0, Qt::AlignLeft);
    extensionLayout_->addWidget(extensionLabel_);

    // The handler captures the widgets themselves, not the members, which clearRows resets. Button
    // and label share a container and are deleted together, so the handler cannot run with a label
    // already gone.
    QPushButton* button = extensionButton_;
    CopyValueLabel* label = extensionLabel_;
    connect(button, &QPushButton::clicked, this, [button, label, count] {
        // isHidden reads the label's own state; isVisible would also be false whenever a parent is
        // not on show.
        label->setVisible(label->isHidden());
        button->setText(extensionButtonText(!label->isHidden(), count));
    });

    const int gridRow = gridRow_++;
    grid_->addWidget(caption, gridRow, 0, Qt::AlignTop);
    grid_->addWidget(container, gridRow, 1);
}

void CertDetails::addCertificateButtons(const CertEntry& entry) {
    // The buttons flow onto a second line in a narrow panel instead of widening it.
    // Its one-line width is no claim on the grid (that would squeeze the captions); its
    // minimum, the widest button, is set with the fonts.
    auto* container = new QWidget(content_);
    QSizePolicy flowing(QSizePolicy::Ignored, QSizePolicy::Preferred);
    flowing.setHeightForWidth(true);
    container->setSizePolicy(flowing);
    buttonLayout_ = new FlowLayout(container, metrics().px(8));

    pemButton_ = makeFlatButton(QStringLiteral("Copy as PEM"),
                                QStringLiteral("Copy this certificate as PEM"), container);
    connect(pemButton_, &QPushButton::clicked, this, &CertDetails::copyPem);
    buttonLayout_->addWidget(pemButton_);
    if (!entry.sha256.isEmpty()) {
        formatButton_ = makeFlatButton(
            QString(), QStringLiteral("Click to switch fingerprint format"), container);
        // Works through formatButton_, so it has to follow the assignment.
        updateFormatButtonText();
        connect(formatButton_, &QPushButton::clicked, this, &CertDetails::toggleFingerprintFormat);
        buttonLayout_->addWidget(formatButton_);
    }
    grid_->addWidget(container, gridRow_++, 1);
}

// The key's counterpart of rebuildCertificate, with the same empty grid for an index outside the
// list.
void CertDetails::rebuildKey() {
    clearRows();
    if (!bundle_ || keyIndex_ < 0 || keyIndex_ >= bundle_->keys.size()) {
        themeRebuiltParts();
        return;
    }
    // The key's body is never shown.
    const KeyEntry& key = bundle_->keys.at(keyIndex_);
    addRow(QStringLiteral("Block type"), key.label, true);
    addRow(QStringLiteral("Algorithm"), keyLabel(key), false);
    // addRow drops only empty text, and "0 bits" is not empty, so a size of 0 is held back here.
    if (key.keyBits > 0) {
        addRow(QStringLiteral("Key size"), QStringLiteral("%1 bits").arg(key.keyBits), false);
    }
    addRow(QStringLiteral("Curve"), QString::fromLatin1(key.curveOid), true);
    addSpacerRow();
    addRow(QStringLiteral("Match status"), keyStatusText(key), false);
    addRow(QStringLiteral("Encrypted"),
           key.encrypted ? QStringLiteral("Yes") : QStringLiteral("No"), false);
    if (key.formatUnsupported) {
        addRow(QStringLiteral("Format"), QStringLiteral("Unsupported"), false);
    }
    if (key.containerBound) {
        addRow(QStringLiteral("Storage"), QStringLiteral("Container-bound"), false);
    }
    addSpacerRow();
    revealButton_ = makeFlatButton(
        QStringLiteral("Reveal in Text Viewer"),
        QStringLiteral("Leave this viewer and show the private key as text"), content_);
    // The panel only passes the request on; leaving the viewer is up to whoever receives the
    // signal.
    connect(revealButton_, &QPushButton::clicked, this, &CertDetails::revealKeyRequested);
    grid_->addWidget(revealButton_, gridRow_++, 0, 1, 2, Qt::AlignLeft);
    addFiller();
    themeRebuiltParts();
}

// Finds the record that a label serves at present, by pointer. A label that is parked, or is not a
// row's value, gives null.
CertDetails::DetailRow* CertDetails::rowOf(const QObject* value) const {
    for (DetailRow* row : rows_) {
        if (row->value && row->value == value) {
            return row;
        }
    }
    return nullptr;
}

// Copies the raw value, as the shown text may be cut short. A fingerprint follows the chosen
// format: AA:BB:0C is copied as AABB0C in hex and unchanged in the colon form.
void CertDetails::copyRow(const DetailRow& row) {
    if (row.raw.isEmpty()) {
        return;
    }
    QString text = row.raw;
    if (row.kind == FingerprintRow && fingerprintFormat() == QLatin1String(kFingerprintHex)) {
        QGuiApplication::clipboard()->setText(text.remove(QLatin1Char(':')));
        emit copied(QStringLiteral("Copied fingerprint (Hex)"));
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    emit copied(QStringLiteral("Copied"));
}

void CertDetails::copyExtensions() {
    if (extensionLabel_ && !extensionText_.isEmpty()) {
        QGuiApplication::clipboard()->setText(extensionText_);
        emit copied(QStringLiteral("Copied"));
    }
}

// Reads the entry afresh from the current index. If there is no entry, or it yields no PEM, the
// clipboard keeps its contents and no signal is sent.
void CertDetails::copyPem() {
    if (!bundle_ || certIndex_ < 0 || certIndex_ >= bundle_->certificates.size()) {
        return;
    }
    const QString pem = certificatePem(bundle_->certificates.at(certIndex_));
    if (pem.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(pem);
    emit copied(QStringLiteral("Copied as PEM"));
}

void CertDetails::onValueHovered(CopyValueLabel* label, bool hovered) {
    // One fill at a time, whatever order the pointer's events come in.
    if (hovered) {
        // The new value's enter event may come before the old one's leave event. The old fill is
        // removed here, and the late leave then finds another label in hovered_ and changes
        // nothing.
        if (hovered_ && hovered_ != label) {
            hovered_->setHovered(false);
        }
        hovered_ = label;
    } else if (hovered_ == label) {
        hovered_ = nullptr;
    }
}

// Applies a scale to the margins, spacings, spacers, fonts and minimum widths already in place.
// Parked rows are left out, because addRow sets their fonts, metrics and width when it takes them
// again.
void CertDetails::setMetrics(const Metrics& metrics) {
    // Stored first, because measureValueMinimumWidth and the theming below go through metrics()
    // and not the argument.
    scale_ = metrics.scale;
    // Measured once per scale: it also loads the monospaced font, which the page's first
    // values would otherwise wait for.
    valueMinimumWidth_ = measureValueMinimumWidth();
    // The card has no right margin; the grid has it instead. The scroll bar thus sits at the
    // card's edge, with the gap between it and the values.
    cardLayout_->setContentsMargins(metrics.px(14), metrics.px(14), 0, metrics.px(14));
    grid_->setContentsMargins(0, 0, metrics.px(14), 0);
    grid_->setHorizontalSpacing(metrics.px(12));
    grid_->setVerticalSpacing(metrics.px(6));
    for (QWidget* separator : std::as_const(separators_)) {
        separator->setFixedHeight(metrics.px(10));
    }
    note_->setFont(metrics.smallFont());
    note_->setContentsMargins(0, metrics.px(4), 0, metrics.px(4));
    if (extensionLayout_) {
        extensionLayout_->setSpacing(metrics.px(2));
    }
    if (buttonLayout_) {
        buttonLayout_->setSpacing(metrics.px(8));
    }
    for (DetailRow* row : std::as_const(rows_)) {
        row->label->setFont(metrics.smallFont());
        if (row->value) {
            row->value->setFont(row->monospace ? metrics.monoFont() : metrics.bodyFont());
            row->value->setMetrics(metrics);
            row->value->setMinimumWidth(valueMinimumWidth_);
        }
    }
    // The font of this label is not set here but in themeRebuiltParts, which applyTheme reaches
    // below.
    if (extensionLabel_) {
        extensionLabel_->setMetrics(metrics);
        extensionLabel_->setMinimumWidth(valueMinimumWidth_);
    }
    // minimumSizeHint depends on the widths and margins just set, so the parent layout has to ask
    // for it again.
    updateGeometry();
    applyTheme();
}

void CertDetails::setDarkTheme(bool dark) {
    dark_ = dark;
    applyTheme();
}

// Recolours the panel for the current theme. content_ must get its roles before its palette is
// read, as that palette is the base for the note, the rows and the rebuilt parts.
void CertDetails::applyTheme() {
    const QColor panel = themeColor(ThemeRole::Panel, dark_);
    const QColor text = themeColor(ThemeRole::Text, dark_);

    applyRoles(card_, {{QPalette::Window, panel},
                       {QPalette::Base, panel},
                       {QPalette::WindowText, themeColor(ThemeRole::Border, dark_)}});
    const RoleColors contentRoles = {{QPalette::Window, panel},
                                     {QPalette::WindowText, text},
                                     {QPalette::Base, panel},
                                     {QPalette::Text, text}};
    applyRoles(content_, contentRoles);
    applyRoles(scroll_, contentRoles);
    const QPalette content = content_->palette();
    note_->setPalette(mutedPalette(content));
    // The kept rows too, and their holder: a row the grid takes again has its colours.
    keptHolder_->setPalette(content);
    for (const DetailRow* row : std::as_const(rows_)) {
        themeRow(row->label, row->value, content);
    }
    for (const auto& [label, value] : std::as_const(keptRows_)) {
        themeRow(label, value, content);
    }
    themeRebuiltParts();
}

QPalette CertDetails::mutedPalette(const QPalette& content) const {
    return withRoles(content, {{QPalette::WindowText, themeColor(ThemeRole::Muted, dark_)}});
}

void CertDetails::themeRow(QLabel* caption, CopyValueLabel* value, const QPalette& content) {
    caption->setPalette(mutedPalette(content));
    // The Extensions caption comes without a value label.
    if (value) {
        value->setPalette(content);
        value->setFocusFrame(themeColor(ThemeRole::Accent, dark_));
        value->setHoverColor(themeColor(ThemeRole::HoverOverlay, dark_));
    }
}

// Styles the parts that clearRows deletes and a rebuild makes again, so it runs after each rebuild
// as well as from applyTheme. Which of them exist depends on the entry shown, hence the null
// tests.
void CertDetails::themeRebuiltParts() {
    const Metrics m = metrics();
    const QPalette content = content_->palette();
    const QColor accent = themeColor(ThemeRole::Accent, dark_);
    const QPalette buttonPalette = withRoles(content, {{QPalette::ButtonText, accent}});
    for (QPushButton* button : {formatButton_, pemButton_, revealButton_, extensionButton_}) {
        if (button) {
            button->setPalette(buttonPalette);
            button->setFont(m.smallFont());
        }
    }
    if (extensionLabel_) {
        extensionLabel_->setPalette(content);
        extensionLabel_->setFont(m.monoFont());
        extensionLabel_->setFocusFrame(accent);
    }
    if (buttonLayout_) {
        // The button fonts were just set and may have changed the widths, so the layout's cached
        // sizes are dropped before its minimum is read.
        buttonLayout_->invalidate();
        buttonLayout_->parentWidget()->setMinimumWidth(buttonLayout_->minimumSize().width());
    }
    updateGeometry();
}

// Lists the rows in grid order, with indexes that match rawValue. The Extensions row has a null
// value label, so callers must test the second pointer.
QList<std::pair<QLabel*, CopyValueLabel*>> CertDetails::rows() const {
    QList<std::pair<QLabel*, CopyValueLabel*>> result;
    for (const DetailRow* row : rows_) {
        result.append({row->label, row->value});
    }
    return result;
}

// The full text behind a row; empty for an index outside the list and for the Extensions row,
// whose text is kept apart.
QString CertDetails::rawValue(int row) const {
    return row >= 0 && row < rows_.size() ? rows_.at(row)->raw : QString();
}

}  // namespace cert::ui
