/*
 * Turns one certificate of a bundle into the card's chips, two header lines and a footer. Free
 * functions derive the validity, key and purpose verdicts from the decoded data without touching a
 * widget; setCertificate stores the borrowed bundle, words those verdicts and rebuilds the chips.
 * Each chip keeps its tone and unscaled width in a record, so a new scale or theme restyles it
 * without the bundle. The full header texts are stored apart from the labels and cut again
 * whenever the width or font changes.
 */
#include "cert/ui/summary_card.h"

#include "cert/field_format.h"
#include "cert/ui/chip_label.h"
#include "cert/ui/display_text.h"
#include "cert/ui/flow_layout.h"
#include "cert/x509_decoder.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

namespace cert::ui {

namespace {

// The notes chip wraps inside this many (unscaled) pixels.
constexpr int kNotesChipMaxWidth = 240;

const QString kDot = QStringLiteral(" \u00B7 ");
const QString kFooterDot = QStringLiteral("   \u00B7   ");

// Orders the verdicts by urgency, so one mismatching key is reported even when another key
// matches. None ranks 0, and strongestMatch starts from None with a strict comparison, so a key
// without a verdict is never picked.
int matchRank(KeyMatch match) {
    switch (match) {
        case KeyMatch::Mismatch:
            return 4;
        case KeyMatch::NotVerified:
            return 3;
        case KeyMatch::Encrypted:
            return 2;
        case KeyMatch::Matches:
            return 1;
        case KeyMatch::None:
            break;
    }
    return 0;
}

// The highest-ranked verdict among the keys the predicate selects; the first wins a tie.
template <typename Predicate>
KeyMatch strongestMatch(const CertBundle& bundle, Predicate selects) {
    KeyMatch best = KeyMatch::None;
    for (const KeyEntry& key : bundle.keys) {
        if (selects(key) && matchRank(key.match) > matchRank(best)) {
            best = key.match;
        }
    }
    return best;
}

// Raises a tone to the floor but never lowers it, relying on the numeric order of Tone: Neutral
// with floor Warning becomes Warning, while Error with floor Warning stays Error.
Tone atLeast(Tone tone, Tone floor) {
    return static_cast<int>(tone) < static_cast<int>(floor) ? floor : tone;
}

// Plain text keeps markup inside a certificate name from being rendered. The ignored width lets
// the card become narrower than a long name; elideHeader then cuts the text to fit.
QLabel* makeHeaderLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

// The order of the tests decides overlapping cases: a start in the future wins even if the end has
// passed. Both comparisons are strict, so a certificate is valid at exactly notBefore and expired
// at exactly notAfter.
ValidityChip validityChip(const CertInfo& info, const QDateTime& nowUtc) {
    if (!info.notAfter.isValid() || !info.notBefore.isValid()) {
        return {QStringLiteral("Unknown validity"), Tone::Neutral, {}};
    }
    const QDateTime now = nowUtc.toUTC();
    if (info.notBefore > now) {
        return {QStringLiteral("Not yet valid"), Tone::Warning,
                QStringLiteral("Check the system clock: this certificate only becomes valid on "
                               "%1 UTC.")
                    .arg(info.notBefore.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")))};
    }
    if (info.notAfter > now) {
        // Counts UTC calendar dates, not spans of 24 hours: at 23:00 an expiry at 01:00 the next
        // day reads 1 d, and one later the same day reads 0 d. Thirty days still warns, 31 does
        // not.
        const qint64 days = now.date().daysTo(info.notAfter.toUTC().date());
        return {QStringLiteral("Expires in %1 d").arg(days),
                days <= 30 ? Tone::Warning : Tone::Neutral,
                {}};
    }
    // Expired earlier today still reads one day: "0 d ago" looks like "not expired".
    const qint64 days = info.notAfter.toUTC().date().daysTo(now.date());
    return {QStringLiteral("Expired %1 d ago").arg(qMax<qint64>(days, 1)), Tone::Error, {}};
}

// Looks for a verdict in three steps and stops at the first one found, so a match for this
// certificate hides a mismatch elsewhere. The index must be a real position: -1 would select the
// unmatched keys in the first step and report them as scope 0.
KeyRelation keyRelation(const CertBundle& bundle, int index) {
    const KeyMatch own =
        strongestMatch(bundle, [index](const KeyEntry& key) { return key.matchedIndex == index; });
    if (own != KeyMatch::None) {
        return {own, 0};
    }
    // This also selects keys matched to the given index, but they can no longer affect the result:
    // had one carried a verdict, the first step would have returned.
    const KeyMatch other =
        strongestMatch(bundle, [](const KeyEntry& key) { return key.matchedIndex >= 0; });
    if (other != KeyMatch::None) {
        return {other, 1};
    }
    // A bundle without keys ends here with None and scope 2, which has no text and so produces no
    // chip.
    return {strongestMatch(bundle, [](const KeyEntry& key) { return key.matchedIndex == -1; }), 2};
}

// A pair without wording, such as Encrypted in scope 0, gives an empty string; setCertificate then
// adds no chip and summaryText no line.
QString keyRelationText(const KeyRelation& relation) {
    switch (relation.scope) {
        case 0:
            switch (relation.status) {
                case KeyMatch::Matches:
                    return QStringLiteral("Key matches this certificate");
                case KeyMatch::Mismatch:
                    return QStringLiteral("Key does NOT match this certificate");
                case KeyMatch::NotVerified:
                    return QStringLiteral("Private key present \u00B7 not verified");
                default:
                    return {};
            }
        case 1:
            return QStringLiteral("Key belongs to another certificate");
        case 2:
            switch (relation.status) {
                case KeyMatch::Mismatch:
                    return QStringLiteral("Key does NOT match certificate");
                case KeyMatch::NotVerified:
                    return QStringLiteral("Private key present \u00B7 not verified");
                case KeyMatch::Encrypted:
                    return QStringLiteral("Private key is encrypted");
                default:
                    return {};
            }
        default:
            return {};
    }
}

// Only a match with this certificate is neutral; the same status in scope 1 warns, because the key
// belongs to another one. Mismatch is an error in every scope, even where the text of scope 1 does
// not mention it.
Tone keyRelationTone(const KeyRelation& relation) {
    if (relation.scope == 0 && relation.status == KeyMatch::Matches) {
        return Tone::Neutral;
    }
    return relation.status == KeyMatch::Mismatch ? Tone::Error : Tone::Warning;
}

// Key usage is judged first and can settle the answer alone; the extended usage is read only if it
// leaves server authentication possible. An absent extension restricts nothing.
int serverAuthVerdict(const CertInfo& info) {
    if (info.hasKeyUsage) {
        // The extension exists but no bit octets were decoded, so nothing can be concluded. Octets
        // with no bit set take the other path and give 1.
        if (!info.keyUsageBitsPresent) {
            return 2;
        }
        // One of the three is enough, since TLS key exchanges differ in whether the server's key
        // signs, decrypts or agrees on a secret.
        const bool usable = info.keyUsage.contains(QStringLiteral("digitalSignature")) ||
                            info.keyUsage.contains(QStringLiteral("keyEncipherment")) ||
                            info.keyUsage.contains(QStringLiteral("keyAgreement"));
        if (!usable) {
            return 1;
        }
    }
    if (!info.hasExtKeyUsage) {
        return 0;
    }
    // Comes before the lookup because the decoder keeps the entries it read before a malformed
    // one: a broken list gives 2 even if serverAuth is among them.
    if (!info.extKeyUsageWellFormed) {
        return 2;
    }
    return info.extKeyUsage.contains(QStringLiteral("serverAuth")) ||
                   info.extKeyUsage.contains(QStringLiteral("anyExtendedKeyUsage"))
               ? 0
               : 1;
}

// With verdict 0 an empty list means the extension is absent, because the decoder does not call an
// empty list well formed. "Server auth" also covers a certificate that allows any extended usage.
QString purposeText(const CertInfo& info) {
    switch (serverAuthVerdict(info)) {
        case 1:
            return QStringLiteral("Not valid for server auth");
        case 2:
            return QStringLiteral("Purpose undetermined");
        default:
            return info.extKeyUsage.isEmpty() ? QStringLiteral("No EKU")
                                              : QStringLiteral("Server auth");
    }
}

SummaryCard::SummaryCard(QWidget* parent) : QWidget(parent) {
    // The viewer's window colour shows through.
    setAutoFillBackground(false);

    title_ = makeHeaderLabel(this);
    subtitle_ = makeHeaderLabel(this);

    chipHost_ = new QWidget(this);
    // The fixed vertical policy leaves the height of the chip area to relayoutChips, which sets it
    // from the wrapped rows.
    chipHost_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    flow_ = new FlowLayout(chipHost_, 0);

    footer_ = new QLabel(this);
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    // Ignored width, but the height still follows the wrapped text.
    QSizePolicy footerPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footerPolicy.setHeightForWidth(true);
    footer_->setSizePolicy(footerPolicy);

    layout_ = new QVBoxLayout(this);
    layout_->addWidget(title_);
    layout_->addWidget(subtitle_);
    layout_->addWidget(chipHost_);
    layout_->addWidget(footer_);

    // Both calls use the labels and layouts created above, so they must stay last in the
    // constructor.
    setMetrics(Metrics{});
    setDarkTheme(false);
}

SummaryCard::~SummaryCard() {
    // The chip widgets belong to the chip host; only the records are ours.
    qDeleteAll(chips_);
}

// Deleting a layout item does not delete its widget, so both go, the widget first while the item
// can still name it. The records then hold dangling label pointers and are dropped before anything
// can style them.
void SummaryCard::clearChips() {
    while (QLayoutItem* item = flow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    qDeleteAll(chips_);
    chips_.clear();
}

void SummaryCard::addChip(const QString& text, Tone tone, const QString& tooltip, int maxWidth) {
    auto* chip = new ChipSpec{new ChipLabel(chipHost_), tone, maxWidth};
    // The text must be set before styleChip, which reads it back from the label.
    chip->label->setText(text);
    chip->label->setAccessibleName(text);
    if (!tooltip.isEmpty()) {
        chip->label->setToolTip(tooltip);
        chip->label->setAccessibleDescription(tooltip);
    }
    styleChip(*chip);
    // Layout and record list grow together, which keeps a position in chips() valid for
    // chipTone().
    flow_->addWidget(chip->label);
    chips_.append(chip);
}

void SummaryCard::styleChip(ChipSpec& chip) {
    // Scaling starts from the stored unscaled width each time, so repeated changes add up no
    // rounding: 240 gives 360 at 1.5 and 240 again at 1.0.
    chip.label->setWrapWidth(chip.maxWidth > 0 ? scaledLength(chip.maxWidth, scale_) : 0);
    chip.label->setChip(chip.label->text(), toneColor(chip.tone, dark_),
                        themeColor(ThemeRole::Border, dark_), metrics());
}

void SummaryCard::setCertificate(const CertBundle* bundle, int index) {
    // The bundle is stored even if the index turns out to be out of range, so summaryText can
    // still answer for other indexes.
    bundle_ = bundle;
    index_ = index;
    clearChips();

    if (!bundle_ || index_ < 0 || index_ >= bundle_->certificates.size()) {
        fullTitle_.clear();
        fullSubtitle_.clear();
        footer_->clear();
        footer_->setToolTip({});
        title_->setToolTip({});
        subtitle_->setToolTip({});
        elideHeader();
        relayoutChips();
        return;
    }
    const CertEntry& c = bundle_->certificates.at(index_);

    // The clock is read only here; the day count stays as it is until the next setCertificate.
    const ValidityChip validity = validityChip(c, QDateTime::currentDateTimeUtc());
    addChip(validity.text, validity.tone, validity.tooltip, 0);

    // Both conditions must hold for a neutral chip: a complete chain still warns unless its trust
    // status is TrustedRoot.
    const bool structureWarns =
        c.chainStatus != ChainStatus::Complete || c.trustStatus != TrustStatus::TrustedRoot;
    addChip(chainStatusText(c.chainStatus) + kDot + trustStatusText(c.trustStatus),
            structureWarns ? Tone::Warning : Tone::Neutral, {}, 0);

    const KeyRelation relation = keyRelation(*bundle_, index_);
    const QString relationText = keyRelationText(relation);
    if (!relationText.isEmpty()) {
        addChip(relationText, keyRelationTone(relation), {}, 0);
    }

    const bool weak = isWeakAlgorithm(c);
    // All notes share one chip whose tone is that of the worst note. Self-issued plus weak goes
    // from Neutral to Warning to Error, and later bundle notes cannot lower it again.
    QStringList notes;
    Tone notesTone = Tone::Neutral;
    if (c.selfIssued) {
        notes << QStringLiteral("Self-issued");
        notesTone = atLeast(notesTone, Tone::Warning);
    }
    if (bundle_->noPassword) {
        notes << QStringLiteral("No password set");
        notesTone = atLeast(notesTone, Tone::Warning);
    }
    if (weak) {
        notes << QStringLiteral("Weak algorithm");
        notesTone = Tone::Error;
    }
    const QStringList bundleLines = bundleNotes(*bundle_);
    if (!bundleLines.isEmpty()) {
        notes << bundleLines;
        notesTone = atLeast(notesTone, Tone::Warning);
    }
    if (!notes.isEmpty()) {
        addChip(notes.join(kDot), notesTone, notes.join(QLatin1Char('\n')), kNotesChipMaxWidth);
    }

    // Uses the width known now. The queued repeat has the card as its context object, so it is
    // dropped if the card is destroyed first.
    relayoutChips();
    // Once more after the event loop has laid the card out with its real width.
    QTimer::singleShot(0, this, [this] { relayoutChips(); });

    const QStringList footer = {
        QStringLiteral("Revocation unchecked"),
        (weak ? QStringLiteral("Weak \u00B7 ") : QString()) + algorithmSummary(c),
        purposeText(c),
    };
    footer_->setText(footer.join(kFooterDot));
    footer_->setToolTip(footer.join(QLatin1Char('\n')));

    // A title shows one line: more than a line's worth of text is never handed to the eliding.
    fullTitle_ = boundedText(c.subjectShort.isEmpty() ? c.subject : c.subjectShort, kMaxLineChars);
    fullSubtitle_ = boundedText(
        QStringLiteral("Issued by %1").arg(c.issuerShort.isEmpty() ? c.issuer : c.issuerShort),
        kMaxLineChars);
    title_->setToolTip(boundedText(c.subject, kMaxTooltipChars));
    subtitle_->setToolTip(boundedText(c.issuer, kMaxTooltipChars));
    // Screen readers get the stored title, since the label itself may hold only the elided part.
    title_->setAccessibleName(fullTitle_);
    title_->setAccessibleDescription(title_->toolTip());
    subtitle_->setAccessibleName(fullSubtitle_);
    subtitle_->setAccessibleDescription(subtitle_->toolTip());
    elideHeader();
}

// Takes its own index, so any certificate of the stored bundle can be summarised, not just the
// displayed one. It uses the full names where the card prefers the short ones.
QString SummaryCard::summaryText(int index) const {
    if (!bundle_ || index < 0 || index >= bundle_->certificates.size()) {
        return {};
    }
    const CertEntry& c = bundle_->certificates.at(index);
    QStringList lines;
    lines << QStringLiteral("Subject: ") + c.subject;
    lines << QStringLiteral("Issuer: ") + c.issuer;
    lines << QStringLiteral("NotBefore: ") + c.notBefore.toUTC().toString(Qt::ISODate);
    lines << QStringLiteral("NotAfter: ") + c.notAfter.toUTC().toString(Qt::ISODate);
    lines << QStringLiteral("Structure: ") + chainStatusText(c.chainStatus);
    if (c.selfIssued) {
        lines << QStringLiteral("Self-issued: yes");
    }
    lines << QStringLiteral("Trust: ") + trustStatusText(c.trustStatus);
    lines << QStringLiteral("Revocation: unchecked");
    const QString relation = keyRelationText(keyRelation(*bundle_, index));
    if (!relation.isEmpty()) {
        lines << QStringLiteral("Private key: ") + relation;
    }
    lines << QStringLiteral("SHA-256: ") + c.sha256;
    return lines.join(QLatin1Char('\n'));
}

// The labels stay owned by the card; the next setCertificate deletes them, so the returned
// pointers must not be kept across it.
QList<ChipLabel*> SummaryCard::chips() const {
    QList<ChipLabel*> labels;
    for (const ChipSpec* chip : chips_) {
        labels.append(chip->label);
    }
    return labels;
}

Tone SummaryCard::chipTone(int position) const {
    return position >= 0 && position < chips_.size() ? chips_.at(position)->tone : Tone::Neutral;
}

// The scale is stored first because styling and eliding read it through metrics(). Fonts come
// before elideHeader, which measures with them, and chips are restyled before their rows are
// measured.
void SummaryCard::setMetrics(const Metrics& metrics) {
    scale_ = metrics.scale;
    const int margin = metrics.px(12);
    layout_->setContentsMargins(margin, margin, margin, margin);
    layout_->setSpacing(metrics.px(6));
    title_->setFont(metrics.titleFont());
    subtitle_->setFont(metrics.smallFont());
    footer_->setFont(metrics.smallFont());
    flow_->setSpacing(metrics.px(6));
    for (ChipSpec* chip : chips_) {
        styleChip(*chip);
    }
    elideHeader();
    relayoutChips();
}

// Only colours change here, so nothing is measured or laid out again. The flag is set first
// because styleChip reads it.
void SummaryCard::setDarkTheme(bool dark) {
    dark_ = dark;
    for (ChipSpec* chip : chips_) {
        styleChip(*chip);
    }
    applyRoles(title_, {{QPalette::WindowText, themeColor(ThemeRole::Text, dark)}});
    applyRoles(subtitle_, {{QPalette::WindowText, themeColor(ThemeRole::Muted, dark)}});
    applyRoles(footer_, {{QPalette::WindowText, themeColor(ThemeRole::Muted, dark)}});
}

void SummaryCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideHeader();
    relayoutChips();
}

// Cuts from the stored full texts, so widening the card brings hidden characters back. At scale 1
// a 300 px card leaves 276 px; the floor of 80 covers a card that has no useful width yet.
void SummaryCard::elideHeader() {
    const QMargins margins = layout_->contentsMargins();
    const int available = qMax(width() - margins.left() - margins.right(), metrics().px(80));
    title_->setText(title_->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, available));
    subtitle_->setText(
        subtitle_->fontMetrics().elidedText(fullSubtitle_, Qt::ElideRight, available));
}

void SummaryCard::relayoutChips() {
    int width = chipHost_->width();
    // Before its first layout the host may have no width; the card's own is used instead, less the
    // two side margins of 12 set in setMetrics, so the two numbers must change together.
    if (width < 1) {
        width = this->width() - metrics().px(24);
    }
    // The floor keeps a very narrow width from stacking the chips into a tall column: a 100 px
    // card gives 76, which becomes 120.
    width = qMax(width, metrics().px(120));
    chipHost_->setFixedHeight(flow_->heightForWidth(width));
}

}  // namespace cert::ui
