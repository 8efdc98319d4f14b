/*
 * Arranges items in wrapping lines, with doLayout() serving both to place them and to measure the
 * height a width needs. Sharing one routine keeps heightForWidth() in step with what setGeometry()
 * does. The layout owns the items in items_ until takeAt() hands one over.
 */
#include "cert/ui/flow_layout.h"

#include <QWidget>

namespace cert::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::count() const {
    return items_.size();
}

// The preferred size is everything on one line: three items 40 wide with spacing 10 ask for 140.
QSize FlowLayout::sizeHint() const {
    const int s = spacing();
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        if (width >= 1) {
            width += s;
        }
        width += hint.width();
        height = qMax(height, hint.height());
    }
    return QSize(width, height);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    return size;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), true);
}

// With width 100, spacing 10 and three 40x20 items, the second ends at 90 and fits; the third
// would end at 140, so it starts a line at y 30, and the result is 30 + 20 = 50.
int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
    int x = rect.x();
    int y = rect.y();
    const int right = rect.x() + rect.width();
    int lineHeight = 0;
    const int s = spacing();

    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        const QSize minimum = item->minimumSize();
        int nextX = x + hint.width();
        // A new line only once something sits on the current one, so an item wider than the
        // whole line gets a line of its own and is clipped.
        if (lineHeight > 0 && nextX > right) {
            x = rect.x();
            y = y + lineHeight + s;
            nextX = x + hint.width();
            lineHeight = 0;
        }
        if (!testOnly) {
            // An item is cut at the right edge, and the width never goes below 0.
            const int width = qMax(qMin(hint.width(), right - x), 0);
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        }
        x = nextX + s;
        lineHeight = qMax(lineHeight, qMax(hint.height(), minimum.height()));
    }
    return y + lineHeight - rect.y();
}

}  // namespace cert::ui
