/*
 * Shows a text with runs too wide for the line cut into pieces, and turns clicks and copy keys
 * into a copyRequested() signal. The text as given stays in display_, while QLabel's text() holds
 * a version broken for one width, which applyBreaks() rebuilds when the text, scale, font or width
 * changes. Height queries for other widths use a scratch layout and remember the last answer.
 */
#include "cert/ui/copy_value_label.h"

#include "cert/ui/display_text.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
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
    // With side margins of 4 and a margin() of 0, a label 200 wide leaves a line of 200 - 8 - 0 -
    // 1 = 191.
    const QMargins margins = contentsMargins();
    // A pixel to spare: pieces are measured a character at a time.
    const int line = width - margins.left() - margins.right() - 2 * margin() - 1;
    return breakOverlongRuns(display_, QFontMetricsF(font()), line,
                             zeroWidthBreaks_ ? kZeroWidthSpace : QChar(QLatin1Char('\n')));
}

void CopyValueLabel::applyBreaks() {
    measuredWidth_ = -1;
    // Before the first resize or show, width() is only Qt's default size, so -1 is used and
    // brokenFor() returns the text uncut.
    const int width = testAttribute(Qt::WA_Resized) || isVisible() ? this->width() : -1;
    brokenWidth_ = width;
    const QString broken = brokenFor(width);
    if (broken != text()) {
        setText(broken);
    }
}

// A layout may ask about widths the label does not have. Where text() already carries the right
// breaks, QLabel answers; otherwise the height is worked out without touching the label's own
// text.
int CopyValueLabel::heightForWidth(int width) const {
    if (!wordWrap() || width == brokenWidth_ || width <= 0) {
        return QLabel::heightForWidth(width);
    }
    // applyBreaks() resets measuredWidth_, so a remembered height does not outlive the text, font
    // or scale it was measured with.
    if (width == measuredWidth_) {
        return measuredHeight_;
    }
    const QString broken = brokenFor(width);
    if (broken == text()) {
        return QLabel::heightForWidth(width);
    }
    // Laid out as the label lays out its own plain text, with the breaks this width needs.
    const QMargins margins = contentsMargins();
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(broken);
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
        // A new font may differ in whether it draws the zero-width space, so the flag is refreshed
        // before the text is broken again.
        zeroWidthBreaks_ = drawsZeroWidthSpace(font());
        brokenWidth_ = -1;
        applyBreaks();
    }
}

namespace {

// Enter, Space and the copy keys copy a focused value, as a click does.
bool isCopyKey(const QKeyEvent* key) {
    // Keypad Enter arrives with KeypadModifier set, so that bit is masked out; Shift+Enter is not
    // plain and does not copy.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool activates =
        key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    return key->matches(QKeySequence::Copy) || (plain && activates);
}

}  // namespace

void CopyValueLabel::setHoverColor(const QColor& color) {
    hoverColor_ = color;
    update();
}

void CopyValueLabel::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    // paintEvent() draws the hover fill; Qt's automatic fill would also colour the corners outside
    // the rounded shape.
    setAutoFillBackground(false);
    update();
    emit hoverChanged(hovered);
}

bool CopyValueLabel::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
            setHovered(true);
            break;
        case QEvent::HoverLeave:
            setHovered(false);
            break;
        case QEvent::ShortcutOverride:
            // Claimed, so no application shortcut on the copy keys fires over a focused value.
            if (isCopyKey(static_cast<QKeyEvent*>(event))) {
                // Qt follows an accepted override with an ordinary key press, which
                // keyPressEvent() turns into the signal.
                event->accept();
                return true;
            }
            break;
        default:
            break;
    }
    return QLabel::event(event);
}

void CopyValueLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPosition_ = event->position().toPoint();
    }
    // The label still sees the press, so selecting text with the mouse keeps working.
    QLabel::mousePressEvent(event);
}

void CopyValueLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before pressed_ is cleared below. The distance adds both axes: with a drag
    // distance of 10, moving 6 right and 5 down gives 11 and is no click.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       (event->position().toPoint() - pressPosition_).manhattanLength() <=
                           QApplication::startDragDistance();
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
    }
    QLabel::mouseReleaseEvent(event);
    // Farther than a drag distance is a text selection, not a copy.
    if (click) {
        emit copyRequested();
    }
}

void CopyValueLabel::keyPressEvent(QKeyEvent* event) {
    if (isCopyKey(event)) {
        event->accept();
        emit copyRequested();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CopyValueLabel::paintEvent(QPaintEvent* event) {
    if (hovered_ && hoverColor_.alpha() > 0) {
        // This painter must end with its block, since QLabel::paintEvent() opens its own on the
        // same widget. Filling first also keeps the text on top.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(hoverColor_, Qt::SolidPattern));
        const double radius = cornerRadius();
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    QLabel::paintEvent(event);
    if (hasFocus() && focusFrame_.alpha() > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double pen = qMax(1.0, scale_);
        painter.setPen(QPen(QBrush(focusFrame_), pen));
        painter.setBrush(Qt::NoBrush);
        // Half the pen width keeps the whole stroke inside the widget: at scale 2 the pen is 2
        // wide and each side moves in by 1.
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
