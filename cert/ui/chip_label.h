#pragma once

#include "cert/ui/theme.h"

#include <QColor>
#include <QLabel>

namespace cert::ui {

// One rounded status chip: an outlined rounded rectangle with centred text, on one line or
// wrapped inside a maximum width.
class ChipLabel : public QLabel {
    Q_OBJECT
public:
    explicit ChipLabel(QWidget* parent = nullptr);

    void setChip(const QString& text, const QColor& textColor, const QColor& borderColor,
                 const Metrics& metrics);
    // 0 or less keeps the chip on one line.
    void setWrapWidth(int pixels);

    int wrapWidth() const { return wrapWidth_; }
    QColor textColor() const { return textColor_; }
    QColor borderColor() const { return borderColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Metrics metrics() const { return Metrics{scale_}; }

    double scale_ = 1.0;
    QColor borderColor_;
    QColor textColor_;
    int wrapWidth_ = 0;
};

}  // namespace cert::ui
