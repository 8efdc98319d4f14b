#pragma once

#include "cert/bundle.h"
#include "cert/ui/theme.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace cert::ui {

class ChipLabel;
class FlowLayout;

struct ValidityChip {
    QString text;
    Tone tone = Tone::Neutral;
    QString tooltip;
};

// The validity chip of a certificate at the given instant (UTC).
ValidityChip validityChip(const CertInfo& info, const QDateTime& nowUtc);

// How the bundle's private keys relate to one certificate.
struct KeyRelation {
    KeyMatch status = KeyMatch::None;
    int scope = 2;  // 0 this certificate, 1 another certificate, 2 no certificate
};

KeyRelation keyRelation(const CertBundle& bundle, int index);
QString keyRelationText(const KeyRelation& relation);  // empty: no key chip
Tone keyRelationTone(const KeyRelation& relation);

// 0 usable for server authentication, 1 not valid, 2 undetermined.
int serverAuthVerdict(const CertInfo& info);
QString purposeText(const CertInfo& info);

// The card at the top of the content page: title, issuer, status chips and a footer for the
// bundle's summary certificate. It emits no signals.
class SummaryCard : public QWidget {
    Q_OBJECT
public:
    explicit SummaryCard(QWidget* parent = nullptr);
    ~SummaryCard() override;

    // An index outside the certificate list, or a null bundle, gives the empty card. The bundle
    // is not owned and must outlive its display.
    void setCertificate(const CertBundle* bundle, int index);
    // The plain-text summary of a certificate of the stored bundle; empty without one.
    QString summaryText(int index) const;

    void setMetrics(const Metrics& metrics);
    void setDarkTheme(bool dark);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* footerLabel() const { return footer_; }
    QWidget* chipHost() const { return chipHost_; }
    FlowLayout* chipLayout() const { return flow_; }
    // The chips in display order.
    QList<ChipLabel*> chips() const;
    Tone chipTone(int position) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ChipSpec {
        ChipLabel* label = nullptr;
        Tone tone = Tone::Neutral;
        int maxWidth = 0;  // unscaled pixels, 0 = no limit
    };

    void clearChips();
    void addChip(const QString& text, Tone tone, const QString& tooltip, int maxWidth);
    void styleChip(ChipSpec& chip);
    void elideHeader();
    void relayoutChips();
    Metrics metrics() const { return Metrics{scale_}; }

    double scale_ = 1.0;
    bool dark_ = false;
    const CertBundle* bundle_ = nullptr;
    int index_ = -1;
    QString fullTitle_;
    QString fullSubtitle_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* chipHost_ = nullptr;
    FlowLayout* flow_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* footer_ = nullptr;
    QList<ChipSpec*> chips_;
};

}  // namespace cert::ui
