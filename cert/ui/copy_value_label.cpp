#include "cert/ui/copy_value_label.h"

#include "cert/ui/display_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace cert::ui {

CopyValueLabel::CopyValueLabel(const Metrics& metrics, QWidget* parent) : QLabel(parent) {
    zeroWidthBreaks_ = drawsZeroWidthSpace(font());
    setMetrics(metrics);
}

void CopyValueLabel::setMetrics(const Metrics& metrics) {
    scale_ = metrics.scale;
    setContentsMargins(metrics.px(4), 0, metrics.px(4), 0);
    applyBreaks();
}

void CopyValueLabel::setDisplayText(const QString& text) {
    display_ = text;
    brokenWidth_ = -1;
    applyBreaks();
}

QString CopyValueLabel::brokenFor(int width) const {
    if (!wordWrap() || width <= 0) {
        return display_;
    }
    const QMargins margins = contentsMargins();
    // A pixel to spare: pieces are measured a character at a time.
    const int line = width - margins.left() - margins.right() - 2 * margin() - 1;
    return breakOverlongRuns(display_, QFontMetricsF(font()), line,
                             zeroWidthBreaks_ ? kZeroWidthSpace : QChar(QLatin1Char('\n')));
}

void CopyValueLabel::applyBreaks() {
    measuredWidth_ = -1;
    const int width = testAttribute(Qt::WA_Resized) || isVisible() ? this->width() : -1;
    brokenWidth_ = width;
    const QString broken = brokenFor(width);
    if (broken != text()) {
        setText(broken);
    }
}

int CopyValueLabel::heightForWidth(int width) const {
    if (!wordWrap() || width == brokenWidth_ || width <= 0) {
        return QLabel::heightForWidth(width);
    }
    if (width == measuredWidth_) {
        return measuredHeight_;
    }
    // Laid out as the label lays out its own plain text, with the breaks this width needs.
    const QMargins margins = contentsMargins();
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(brokenFor(width));
    document.setTextWidth(qMax(width - margins.left() - margins.right() - 2 * margin(), 0));
    measuredWidth_ = width;
    measuredHeight_ = static_cast<int>(std::ceil(document.size().height())) + margins.top() +
                      margins.bottom() + 2 * margin();
    return measuredHeight_;
}

void CopyValueLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size().width() != brokenWidth_) {
        applyBreaks();
    }
}

void CopyValueLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        zeroWidthBreaks_ = drawsZeroWidthSpace(font());
        brokenWidth_ = -1;
        applyBreaks();
    }
}

void CopyValueLabel::paintEvent(QPaintEvent* event) {
    if (hoverFill_.alpha() > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(hoverFill_, Qt::SolidPattern));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_,
                                cornerRadius_);
    }
    QLabel::paintEvent(event);
    if (hasFocus() && focusFrame_.alpha() > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double pen = qMax(1.0, scale_);
        painter.setPen(QPen(QBrush(focusFrame_), pen));
        painter.setBrush(Qt::NoBrush);
        const double inset = pen / 2.0;
        const double radius = 4.0 * scale_;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius,
                                radius);
    }
}

void CopyValueLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    update();
}

void CopyValueLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

}  // namespace cert::ui
