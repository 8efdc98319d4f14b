#pragma once

#include "cert/bundle.h"
#include "cert/ui/display_text.h"
#include "cert/ui/theme.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace cert::ui {

class CopyValueLabel;
class FlowLayout;

// Fingerprint formats as the settings file stores them.
inline constexpr char kFingerprintHex[] = "hex";
inline constexpr char kFingerprintColon[] = "colon";

// Every field of the selected certificate or key as a grid of captions and values; a click on
// a value (not a drag) copies it.
class CertDetails : public QWidget {
    Q_OBJECT
public:
    explicit CertDetails(QWidget* parent = nullptr);
    ~CertDetails() override;

    // Rebuild only when the bundle or index changes or a key is shown now; the bundle is not
    // owned.
    void showCertificate(const CertBundle* bundle, int index);
    void showKey(const CertBundle* bundle, int keyIndex);
    // An empty note hides the banner.
    void setNote(const QString& note);
    // Gives keyboard focus to the first value, or the panel itself when it shows none.
    void focusFirstValue();
    void refreshFingerprints();

    // Where the fingerprint format setting is read: the viewer hands in its settings object's
    // getter. Without a source the panel keeps the value in memory ("colon" at first).
    void setFingerprintFormatSource(std::function<QString()> source);
    QString fingerprintFormat() const;

    void setMetrics(const Metrics& metrics);
    void setDarkTheme(bool dark);
    // Makes the widgets of this many rows ahead, so showing a certificate only fills them. A
    // rebuild keeps the rows it clears for the next one in the same way.
    void prepareRows(int count);

    // Wide enough for the captions, the widest button and a value column of a readable width;
    // a value breaks its runs to fit, so none is ever cut at the side.
    QSize minimumSizeHint() const override;

    int certificateIndex() const { return certIndex_; }
    int keyIndex() const { return keyIndex_; }
    QLabel* noteLabel() const { return note_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // For tests: the rows in grid order, as (caption, value label); the value is null for the
    // extensions caption.
    QList<std::pair<QLabel*, CopyValueLabel*>> rows() const;
    QString rawValue(int row) const;
    QPushButton* formatButton() const { return formatButton_; }
    QPushButton* pemButton() const { return pemButton_; }
    QPushButton* revealButton() const { return revealButton_; }
    QPushButton* extensionButton() const { return extensionButton_; }
    CopyValueLabel* extensionLabel() const { return extensionLabel_; }
    int separatorCount() const { return separators_.size(); }

signals:
    void copied(const QString& message);
    void revealKeyRequested();
    // The user switched the fingerprint format; the viewer stores it in its settings.
    void fingerprintFormatChanged(const QString& format);

private:
    enum RowKind { OrdinaryRow = 0, FingerprintRow = 1 };
    struct DetailRow {
        QLabel* label = nullptr;
        CopyValueLabel* value = nullptr;
        QString raw;
        bool monospace = false;
        int kind = OrdinaryRow;
    };

    void clearRows();
    void rebuildCertificate();
    void rebuildKey();
    DetailRow* addRow(const QString& caption, const QString& value, bool monospace);
    // A caption and value label from the kept ones, or new ones.
    std::pair<QLabel*, CopyValueLabel*> takeRowWidgets();
    std::pair<QLabel*, CopyValueLabel*> makeRowWidgets(QWidget* parent);
    QLabel* addCaption(const QString& caption, QWidget* parent = nullptr);
    int measureValueMinimumWidth() const;
    void setValueText(CopyValueLabel* label, const QString& shown, const QString& raw);
    void addSpacerRow();
    void addExtensionsBlock(const CertEntry& entry);
    void addCertificateButtons(const CertEntry& entry);
    void addFiller();
    QString formatFingerprint(const QString& raw) const;
    DetailRow* rowOf(const QObject* value) const;
    void toggleFingerprintFormat();
    void updateFormatButtonText();
    void onValueHovered(CopyValueLabel* label, bool hovered);
    void copyExtensions();
    void copyRow(const DetailRow& row);
    void copyPem();
    // Every colour of the panel; the rebuilt parts alone after a rebuild, whose rows are
    // themed when they are made.
    void applyTheme();
    void themeRebuiltParts();
    void themeRow(QLabel* caption, CopyValueLabel* value, const QPalette& content);
    QPalette mutedPalette(const QPalette& content) const;
    Metrics metrics() const { return Metrics{scale_}; }

    double scale_ = 1.0;
    int valueMinimumWidth_ = 0;  // of a value label, at scale_
    bool dark_ = false;
    const CertBundle* bundle_ = nullptr;
    int certIndex_ = -1;
    int keyIndex_ = -1;
    QFrame* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QLabel* note_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QList<DetailRow*> rows_;
    // Row widgets out of the grid, in the hidden holder, in the order they were made: taken
    // from the front, so the focus chain (the order of making) stays the order of the rows.
    QList<std::pair<QLabel*, CopyValueLabel*>> keptRows_;
    QWidget* keptHolder_ = nullptr;  // their parent meanwhile, never shown
    QList<QWidget*> separators_;
    CopyValueLabel* hovered_ = nullptr;
    QPushButton* formatButton_ = nullptr;
    QPushButton* pemButton_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QPushButton* extensionButton_ = nullptr;
    CopyValueLabel* extensionLabel_ = nullptr;
    QVBoxLayout* extensionLayout_ = nullptr;
    FlowLayout* buttonLayout_ = nullptr;
    QString extensionText_;  // the whole list the extension label copies
    int gridRow_ = 0;        // next free grid row of the current rebuild
    QString fingerprintFormat_ = QString::fromLatin1(kFingerprintColon);
    std::function<QString()> fingerprintFormatSource_;
};

}  // namespace cert::ui
