#include "cert/ui/copy_value_label.h"

#include <QPainter>
#include <QPen>

namespace cert::ui {

CopyValueLabel::CopyValueLabel(const Metrics& metrics, QWidget* parent) : QLabel(parent) {
    setMetrics(metrics);
}

void CopyValueLabel::setMetrics(const Metrics& metrics) {
    scale_ = metrics.scale;
    setContentsMargins(metrics.px(4), 0, metrics.px(4), 0);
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
