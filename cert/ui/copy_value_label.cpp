#include "cert/ui/copy_value_label.h"

#include <QPainter>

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
}

}  // namespace cert::ui
