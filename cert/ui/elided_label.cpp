/*
 * Keeps the full string in fullText_ and derives the visible text from it in elide(), which runs
 * again after a change of text, size or font and on show.
 */
#include "cert/ui/elided_label.h"

#include "cert/ui/display_text.h"

#include <QEvent>
#include <QFontMetrics>

namespace cert::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    // The bound also limits the tooltip, the accessible name and fullText(): 600 plain characters
    // become 511 and the "…".
    fullText_ = boundedText(text, kMaxLineChars);
    setAccessibleName(fullText_);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Any width will do: the text is cut to fit.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

void ElidedLabel::elide() {
    QString shown = fullText_;
    if (isVisible()) {
        const QMargins margins = contentsMargins();
        // Margins wider than the label would give a negative width, so it stops at 0.
        const int available = qMax(width() - margins.left() - margins.right(), 0);
        shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, available);
    }
    if (shown != text()) {
        setText(shown);
    }
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

}  // namespace cert::ui
