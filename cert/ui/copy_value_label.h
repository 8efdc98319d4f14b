#pragma once

#include "cert/ui/theme.h"

#include <QColor>
#include <QLabel>

namespace cert::ui {

// The value widget of a details row: a label that can paint a rounded hover background and
// asks for its value to be copied when it is clicked (a press and release no farther apart than
// a drag; a longer drag selects text) or when Enter, Space or the copy keys reach it.
class CopyValueLabel : public QLabel {
    Q_OBJECT
public:
    CopyValueLabel(const Metrics& metrics, QWidget* parent = nullptr);

    // Stores the scale and resets the contents margins to (px(4), 0, px(4), 0).
    void setMetrics(const Metrics& metrics);

    // The text to show. A run of characters too wide for the label's line gets breaks of its
    // own, at the width the label has (or is asked about); every other run stays whole.
    void setDisplayText(const QString& text);
    QString displayText() const { return display_; }
    int heightForWidth(int width) const override;

    // The fill painted while the pointer is over the label (hover events on); transparent while
    // it is not.
    QColor hoverFill() const { return hovered_ ? hoverColor_ : QColor(Qt::transparent); }
    void setHoverColor(const QColor& color);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    double cornerRadius() const { return 4.0 * scale_; }
    // The frame drawn around the label while it has keyboard focus.
    QColor focusFrame() const { return focusFrame_; }
    void setFocusFrame(const QColor& color) { focusFrame_ = color; }

signals:
    void copyRequested();
    void hoverChanged(bool hovered);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The display text with its overlong runs broken for a label of this width.
    QString brokenFor(int width) const;
    void applyBreaks();

    QString display_;
    int brokenWidth_ = -1;  // the width text() was broken for
    bool zeroWidthBreaks_ = false;
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
    double scale_ = 1.0;
    QColor hoverColor_ = Qt::transparent;
    bool hovered_ = false;
    bool pressed_ = false;
    QPoint pressPosition_;
    QColor focusFrame_ = Qt::transparent;
};

}  // namespace cert::ui
