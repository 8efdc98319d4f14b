/*
 * Draws a short text inside a rounded outline, as a label that sizes and paints itself. Setting
 * the chip stores its colours and scale and fixes the height from the size hint, while the wrap
 * width decides whether the hint and the painting treat the text as one line or as wrapped lines.
 */
#include "cert/ui/chip_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace cert::ui {

ChipLabel::ChipLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover, false);
}

void ChipLabel::setChip(const QString& text, const QColor& textColor, const QColor& borderColor,
                        const Metrics& metrics) {
    scale_ = metrics.scale;
    textColor_ = textColor;
    borderColor_ = borderColor;
    setText(text);
    setFont(metrics.smallFont());
    ensurePolished();
    setContentsMargins(metrics.px(7), metrics.px(3), metrics.px(7), metrics.px(3));
    // The hint reads the label's text, so the height is taken only after the text is set.
    setFixedHeight(sizeHint().height());
    updateGeometry();
    update();
}

// Zero or less means a single line; an unchanged width returns early and causes no new layout
// pass.
void ChipLabel::setWrapWidth(int pixels) {
    if (pixels == wrapWidth_) {
        return;
    }
    wrapWidth_ = pixels;
    updateGeometry();
}

QSize ChipLabel::sizeHint() const {
    const Metrics m = metrics();
    const int pad = m.px(14);
    const int vpad = m.px(6);
    const QFontMetrics fm(m.smallFont());
    if (wrapWidth_ <= 0) {
        return QSize(pad + fm.horizontalAdvance(text()), fm.height() + vpad);
    }
    // With a wrap width of 100 and a pad of 14, text wraps within 86 pixels; if it measures 60
    // wide, the hint is 74. The huge height leaves the line count unbounded.
    const QRect measured = fm.boundingRect(QRect(0, 0, qMax(wrapWidth_ - pad, 1), 100000),
                                           Qt::AlignLeft | Qt::TextWordWrap, text());
    return QSize(qMin(wrapWidth_, pad + measured.width()), measured.height() + vpad);
}

QSize ChipLabel::minimumSizeHint() const {
    return QSize(metrics().px(14), sizeHint().height());
}

void ChipLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // Half a pixel in, so the one-pixel outline lands on whole pixels.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = 4.0 * scale_;
    painter.setPen(QPen(QBrush(borderColor_), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, radius, radius, Qt::AbsoluteSize);

    painter.setFont(metrics().smallFont());
    painter.setPen(textColor_);
    // Wrapping follows the same test as the size hint, so the painted lines suit the measured
    // height.
    const int flags =
        Qt::AlignCenter | (wrapWidth_ > 0 ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine));
    painter.drawText(rect(), flags, text());
}

}  // namespace cert::ui
