#include "cert/ui/cert_list.h"

#include "cert/field_format.h"
#include "cert/platform/module_state.h"
#include "cert/x509_decoder.h"

#include "cert/ui/display_text.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace cert::ui {

namespace {

// The tone dots, one set for every list of the process. The style caches each drawn icon under
// its pixmap's own key, so icons made afresh for every list would fill that cache viewer after
// viewer; shared ones are cached once. GUI thread only; freed when the module is unloaded.
QHash<quint64, QIcon>* sharedToneIcons() {
    static QHash<quint64, QIcon>* icons = nullptr;
    if (icons == nullptr) {
        icons = new QHash<quint64, QIcon>;
        cert::platform::releaseAtUnload([] {
            delete icons;
            icons = nullptr;
        });
    }
    return icons;
}

void forEachItem(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& visit) {
    visit(item);
    for (int i = 0; i < item->childCount(); ++i) {
        forEachItem(item->child(i), visit);
    }
}

void forEachItem(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& visit) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        forEachItem(tree->topLevelItem(i), visit);
    }
}

// Indentation per level never drops below this many (unscaled) pixels, however deep the tree:
// the slot holds the row's branch indicator, which must stay a size a pointer can hit.
constexpr int kMinIndentation = 12;
// The deepest row's text starts within this share of the list's width while the indentation
// can shrink to make it so.
constexpr double kIndentShare = 0.5;
// Room kept for the text of the deepest row when the list has to scroll sideways.
constexpr int kDeepTextRoom = 160;

QString certificateTooltip(const CertEntry& entry) {
    return boundedText(QStringLiteral("%1\nIssuer: %2").arg(entry.subject, entry.issuer),
                       kMaxTooltipChars);
}

// The row's text, description and tooltip; the accessible name and description say the same
// as the row and its tooltip, so a screen reader reads what the eye sees.
void describeRow(QTreeWidgetItem* row, const QString& text, const QString& tooltip) {
    const QString shown = boundedText(text, kMaxLineChars);
    row->setText(0, shown);
    row->setData(0, Qt::AccessibleTextRole, shown);
    if (!tooltip.isEmpty()) {
        row->setToolTip(0, tooltip);
        row->setData(0, Qt::AccessibleDescriptionRole, tooltip);
    }
}

// The tree with branch indicators drawn at the display factor; the style's own stay at their
// one-times size.
class CertTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    double scale = 1.0;

    // scrollToItem does not come through the override below; this does.
    void revealItem(QTreeWidgetItem* item) { scrollTo(indexFromItem(item), EnsureVisible); }

    // The view's own horizontal scrolling brings the far end of a wide column into view; a
    // deep row needs the start of its text there instead, and a shallow one the left edge.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
        QTreeWidget::scrollTo(index, hint);
        if (!index.isValid()) {
            return;
        }
        // Scrolling by pixels, the view stops a row at the bottom edge one pixel short of
        // whole; the row is moved the rest of the way.
        const QRect row = visualRect(index);
        const int viewportHeight = viewport()->height();
        if (hint == EnsureVisible && row.height() <= viewportHeight) {
            QScrollBar* vertical = verticalScrollBar();
            if (row.bottom() >= viewportHeight) {
                vertical->setValue(vertical->value() + row.bottom() - viewportHeight + 1);
            } else if (row.top() < 0) {
                vertical->setValue(vertical->value() + row.top());
            }
        }
        QScrollBar* bar = horizontalScrollBar();
        const int textLeft = visualRect(index).left() + bar->value();
        if (textLeft + scaledLength(kDeepTextRoom, scale) <= viewport()->width()) {
            bar->setValue(0);
        } else {
            bar->setValue(textLeft - scaledLength(24, scale));
        }
    }

protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override {
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        if (selected &&
            style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, this)) {
            painter->fillRect(rect, palette().brush(QPalette::Highlight));
        }
        if (!model()->hasChildren(index) || indentation() < 1) {
            return;
        }
        // The item's own indicator sits in the last indentation slot before its text.
        const int slot = indentation();
        const QRect area(rect.right() + 1 - slot, rect.top(), slot, rect.height());
        const double side = std::min({9.0 * scale, area.width() - 2.0, area.height() - 2.0});
        if (side < 2) {
            return;
        }
        const QPointF centre = QRectF(area).center();
        const double half = side / 2.0;
        QPolygonF arrow;
        if (isExpanded(index)) {
            arrow << QPointF(centre.x() - half, centre.y() - half / 2)
                  << QPointF(centre.x() + half, centre.y() - half / 2)
                  << QPointF(centre.x(), centre.y() + half / 2);
        } else {
            arrow << QPointF(centre.x() - half / 2, centre.y() - half)
                  << QPointF(centre.x() + half / 2, centre.y())
                  << QPointF(centre.x() - half / 2, centre.y() + half);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().brush(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawPolygon(arrow);
        painter->restore();
    }
};

}  // namespace

QString certificateLabel(const CertEntry& entry) {
    QString text = entry.subjectShort;
    if (text.isEmpty()) {
        text = entry.subject;
    }
    if (text.isEmpty()) {
        text = QStringLiteral("(no subject)");
    }
    text += validitySuffix(entry);
    if (isWeakAlgorithm(entry)) {
        text += QStringLiteral("   \u00B7   weak algorithm");
    }
    if (entry.selfSigned) {
        text += QStringLiteral("    |   self-signed");
    }
    return text;
}

Tone certificateTone(const CertEntry& entry) {
    const int state = validityState(entry);
    if (state == kValidityExpired) {
        return Tone::Error;
    }
    const bool warns = entry.trustStatus == TrustStatus::UntrustedRoot ||
                       entry.chainStatus == ChainStatus::MissingIntermediate ||
                       entry.chainStatus == ChainStatus::Orphan ||
                       entry.chainStatus == ChainStatus::Indeterminate ||
                       state == kValidityNotYetValid || isWeakAlgorithm(entry);
    return warns ? Tone::Warning : Tone::Neutral;
}

CertList::CertList(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tree_ = new CertTree(this);
    tree_->setColumnCount(1);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Only a tree too deep for its indentation to shrink further scrolls sideways; its column
    // is kept as wide as the list otherwise (fitToViewport), so long names still elide.
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree_);

    connect(tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { emitForItem(item); });
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentItemChanged(current); });
    connect(tree_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { onItemActivated(item); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CertList::onContextMenu);

    // Application-wide, so a press is seen before the view moves its current row.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    styleTree();
}

CertList::~CertList() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

void CertList::setBundle(const CertBundle* bundle) {
    bundle_ = bundle;
    rebuild();
}

int CertList::summaryIndex() const {
    return bundle_ ? pickSummaryCertificate(*bundle_) : -1;
}

void CertList::selectNode(int index) {
    for (auto it = itemMap_.cbegin(); it != itemMap_.cend(); ++it) {
        if (it.value() == index) {
            suppressActivation_ = true;
            tree_->setCurrentItem(it.key());
            static_cast<CertTree*>(tree_)->revealItem(it.key());
            suppressActivation_ = false;
            return;
        }
    }
}

void CertList::setMetrics(const Metrics& metrics) {
    // Rows grow or shrink with the factor; a selected row in view stays in view.
    const bool wasInView = currentRowInView(tree_->viewport()->size());
    scale_ = metrics.scale;
    static_cast<CertTree*>(tree_)->scale = scale_;
    iconCache_.clear();
    const QSize rowSize(0, metrics.px(22));
    forEachItem(tree_, [rowSize](QTreeWidgetItem* item) { item->setSizeHint(0, rowSize); });
    styleTree();
    measureRows();
    fitToViewport();
    applyTones();
    scheduleRefit(wasInView);
}

void CertList::setDarkTheme(bool dark) {
    const bool wasInView = currentRowInView(tree_->viewport()->size());
    dark_ = dark;
    iconCache_.clear();
    styleTree();
    applyTones();
    scheduleRefit(wasInView);
}

void CertList::styleTree() {
    const Metrics m = metrics();
    tree_->setFont(m.bodyFont());
    applyRoles(tree_, {{QPalette::Base, themeColor(ThemeRole::Window, dark_)},
                       {QPalette::Text, themeColor(ThemeRole::Text, dark_)},
                       {QPalette::Highlight, themeColor(ThemeRole::Selection, dark_)},
                       {QPalette::HighlightedText, QColor(QString::fromLatin1(kHighlightedText))}});
    tree_->setIconSize(QSize(m.px(14), m.px(14)));
    tree_->viewport()->update();
}

void CertList::fitToViewport() {
    const Metrics m = metrics();
    const int full = m.px(14);
    const int viewportWidth = tree_->viewport()->width();
    // A deep tree shares out half the width among its levels, down to a floor; below that the
    // column grows and the list scrolls sideways rather than squeezing the text out of view.
    int indentation = full;
    if (maxDepth_ > 0) {
        const int budget = qMax(static_cast<int>(viewportWidth * kIndentShare), full * 8);
        indentation = qBound(qMin(m.px(kMinIndentation), full), budget / maxDepth_, full);
    }
    tree_->setIndentation(indentation);
    QHeaderView* header = tree_->header();
    const int deepestText = maxDepth_ * indentation + m.px(14) + m.px(kDeepTextRoom);
    if (deepestText <= viewportWidth) {
        // The column is the list's width, so long names elide; a column left wider by an
        // earlier factor or size is brought back first, as the stretch never shrinks it.
        if (header->sectionSize(0) != viewportWidth) {
            header->setStretchLastSection(false);
            header->resizeSection(0, qMax(viewportWidth, 0));
        }
        header->setStretchLastSection(true);
        return;
    }
    // Scrolling sideways: the column holds every row's whole text, so each can be read at some
    // scroll position.
    const QStyle* style = tree_->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const int rowSlack = tree_->iconSize().width() + 4 * margin + 2;
    int widest = deepestText;
    for (int level = 1; level < widestText_.size(); ++level) {
        widest = qMax(widest, level * indentation + rowSlack + widestText_.at(level));
    }
    header->setStretchLastSection(false);
    if (header->sectionSize(0) != widest) {
        header->resizeSection(0, widest);
    }
}

void CertList::measureRows() {
    widestText_.fill(0, maxDepth_ + 1);
    const QFontMetrics fm(tree_->font());
    // A certificate shown in several rows has one text: measured once.
    QHash<int, int> certificateWidths;
    std::function<void(QTreeWidgetItem*, int)> visit = [&](QTreeWidgetItem* item, int level) {
        int width = 0;
        if (auto it = itemMap_.constFind(item); it != itemMap_.cend()) {
            auto known = certificateWidths.constFind(it.value());
            if (known == certificateWidths.cend()) {
                known = certificateWidths.insert(it.value(), fm.horizontalAdvance(item->text(0)));
            }
            width = known.value();
        } else {
            width = fm.horizontalAdvance(item->text(0));
        }
        if (level >= widestText_.size()) {
            widestText_.resize(level + 1);
        }
        widestText_[level] = qMax(widestText_[level], width);
        for (int i = 0; i < item->childCount(); ++i) {
            visit(item->child(i), level + 1);
        }
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        visit(tree_->topLevelItem(i), 1);
    }
}

bool CertList::currentRowInView(const QSize& viewportSize) const {
    QTreeWidgetItem* current = tree_->currentItem();
    return current && tree_->visualItemRect(current).intersects(QRect(QPoint(0, 0), viewportSize));
}

void CertList::scheduleRefit(bool revealCurrent) {
    revealPending_ = revealPending_ || revealCurrent;
    if (refitPending_) {
        return;
    }
    refitPending_ = true;
    // After the view has taken in its new size and row heights: its scroll ranges and row
    // positions are stale until then.
    QTimer::singleShot(0, this, [this] {
        refitPending_ = false;
        const bool reveal = revealPending_;
        revealPending_ = false;
        fitToViewport();
        QTreeWidgetItem* item = tree_->currentItem();
        if (reveal && item) {
            static_cast<CertTree*>(tree_)->revealItem(item);
        }
    });
}

void CertList::viewportResized(const QSize& oldSize) {
    // A row the user scrolled away from stays where the user left it.
    scheduleRefit(currentRowInView(oldSize));
}

QIcon CertList::toneIcon(Tone tone) {
    const int key = static_cast<int>(tone);
    if (auto it = iconCache_.constFind(key); it != iconCache_.cend()) {
        return it.value();
    }
    const Metrics m = metrics();
    const int size = qMax(m.px(14), 6);
    // Everything the drawing below depends on: the tone, the theme and the sizes at this scale.
    const quint64 sharedKey = (quint64(quint16(size)) << 48) | (quint64(quint16(m.px(7))) << 32) |
                              (quint64(quint16(m.px(2))) << 16) | (quint64(dark_) << 8) |
                              quint64(quint8(key));
    QHash<quint64, QIcon>* shared = sharedToneIcons();
    if (auto it = shared->constFind(sharedKey); it != shared->cend()) {
        iconCache_.insert(key, it.value());
        return it.value();
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    // Neutral rows keep a transparent dot of the same size, so every text stays aligned.
    if (tone != Tone::Neutral) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(toneColor(tone, dark_), Qt::SolidPattern));
        const int d = qMax(m.px(7), 3);
        const double origin = (size - d) / 2.0;
        painter.drawEllipse(QRectF(origin, origin, d, d));
    }
    QIcon icon(pixmap);
    if (tone != Tone::Neutral) {
        // On a selected row the dot keeps a white ring, which stands out from the selection
        // where the tone colours alone do not.
        QPixmap selected(size, size);
        selected.fill(Qt::transparent);
        QPainter painter(&selected);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        const int d = qMax(m.px(7), 3);
        const int ring = qMax(m.px(2), 1);
        const double outer = qMin<double>(d + 2 * ring, size);
        const double outerOrigin = (size - outer) / 2.0;
        painter.setBrush(QColor(QString::fromLatin1(kHighlightedText)));
        painter.drawEllipse(QRectF(outerOrigin, outerOrigin, outer, outer));
        painter.setBrush(QBrush(toneColor(tone, dark_), Qt::SolidPattern));
        const double origin = (size - d) / 2.0;
        painter.drawEllipse(QRectF(origin, origin, d, d));
        painter.end();
        icon.addPixmap(selected, QIcon::Selected);
    }
    iconCache_.insert(key, icon);
    shared->insert(sharedKey, icon);
    return icon;
}

void CertList::setItemTone(QTreeWidgetItem* item, Tone tone) {
    item->setData(0, ToneRole, static_cast<int>(tone));
    item->setForeground(0, QBrush(toneColor(tone, dark_)));
    item->setIcon(0, toneIcon(tone));
}

void CertList::refreshCertificateTones() {
    if (!bundle_) {
        return;
    }
    for (auto it = itemMap_.cbegin(); it != itemMap_.cend(); ++it) {
        if (it.value() < 0 || it.value() >= bundle_->certificates.size()) {
            continue;
        }
        const Tone tone = certificateTone(bundle_->certificates.at(it.value()));
        if (it.key()->data(0, ToneRole).toInt() != static_cast<int>(tone)) {
            setItemTone(it.key(), tone);
        }
    }
}

void CertList::applyTones() {
    forEachItem(tree_, [this](QTreeWidgetItem* item) {
        setItemTone(item, static_cast<Tone>(item->data(0, ToneRole).toInt()));
    });
}

void CertList::rebuild() {
    // Clearing and refilling moves the current row; none of that is the user's doing.
    suppressActivation_ = true;
    itemMap_.clear();
    tree_->clear();
    otherGroup_ = nullptr;
    truncated_ = false;
    maxDepth_ = 0;
    widestText_.clear();

    if (!bundle_ || bundle_->certificates.isEmpty()) {
        suppressActivation_ = false;
        return;
    }
    const Metrics m = metrics();
    const QSize rowSize(0, m.px(22));
    const QList<CertEntry>& certificates = bundle_->certificates;

    for (int top : bundle_->topIndices) {
        QSet<int> path;
        addCertNode(nullptr, top, path);
    }

    QSet<int> shown;
    for (int index : std::as_const(itemMap_)) {
        shown.insert(index);
    }
    QList<int> others;
    for (int i = 0; i < certificates.size(); ++i) {
        if (!shown.contains(i)) {
            others.append(i);
        }
    }
    if (!others.isEmpty()) {
        auto* group = new QTreeWidgetItem;
        describeRow(group, QStringLiteral("Other certificates (%1)").arg(others.size()), {});
        group->setSizeHint(0, rowSize);
        maxDepth_ = qMax(maxDepth_, 2);
        setItemTone(group, Tone::Neutral);
        for (int index : std::as_const(others)) {
            const CertEntry& entry = certificates.at(index);
            auto* row = new QTreeWidgetItem(group);
            describeRow(row, certificateLabel(entry), certificateTooltip(entry));
            row->setData(0, CertIndexRole, index);
            row->setSizeHint(0, rowSize);
            itemMap_.insert(row, index);
            setItemTone(row, certificateTone(entry));
        }
        tree_->addTopLevelItem(group);
        group->setFirstColumnSpanned(true);
        otherGroup_ = group;
    }

    if (truncated_) {
        auto* row = new QTreeWidgetItem;
        describeRow(row, QStringLiteral("Alternate paths truncated"), {});
        setItemTone(row, Tone::Warning);
        tree_->addTopLevelItem(row);
        row->setFirstColumnSpanned(true);
    }

    if (!bundle_->keys.isEmpty()) {
        auto* group = new QTreeWidgetItem;
        describeRow(group, QStringLiteral("Private keys (%1)").arg(bundle_->keys.size()), {});
        group->setSizeHint(0, rowSize);
        maxDepth_ = qMax(maxDepth_, 2);
        setItemTone(group, Tone::Neutral);
        for (int j = 0; j < bundle_->keys.size(); ++j) {
            const KeyEntry& key = bundle_->keys.at(j);
            const QString status = keyStatusText(key);
            auto* row = new QTreeWidgetItem(group);
            describeRow(
                row, QStringLiteral("%1    |   %2").arg(key.label, status),
                boundedText(QStringLiteral("%1\n%2\n%3").arg(key.label, keyLabel(key), status),
                            kMaxTooltipChars));
            row->setData(0, KeyIndexRole, j);
            row->setSizeHint(0, rowSize);
            setItemTone(row, key.match == KeyMatch::Mismatch ? Tone::Error : Tone::Neutral);
        }
        tree_->addTopLevelItem(group);
        group->setFirstColumnSpanned(true);
    }

    tree_->expandAll();
    if (otherGroup_) {
        otherGroup_->setExpanded(false);
    }
    measureRows();
    fitToViewport();
    tree_->horizontalScrollBar()->setValue(0);
    suppressActivation_ = false;
}

void CertList::addCertNode(QTreeWidgetItem* parent, int index, QSet<int>& path) {
    const QList<CertEntry>& certificates = bundle_->certificates;
    if (index < 0 || index >= certificates.size()) {
        return;
    }
    // An issuer cycle stops where a certificate would repeat on its own path.
    if (path.contains(index)) {
        return;
    }
    if (itemMap_.size() >= kMaxTreeRows) {
        truncated_ = true;
        return;
    }
    path.insert(index);

    const CertEntry& entry = certificates.at(index);
    // A tree is built detached and attached once, so the view hears of it in one step.
    auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem;
    describeRow(row, certificateLabel(entry), certificateTooltip(entry));
    maxDepth_ = qMax(maxDepth_, static_cast<int>(path.size()));
    row->setData(0, CertIndexRole, index);
    row->setSizeHint(0, QSize(0, metrics().px(22)));
    setItemTone(row, certificateTone(entry));
    itemMap_.insert(row, index);

    for (int child : entry.childIndices) {
        addCertNode(row, child, path);
    }
    path.remove(index);
    if (!parent) {
        tree_->addTopLevelItem(row);
    }
}

void CertList::emitForItem(QTreeWidgetItem* item) {
    if (suppressActivation_ || !item) {
        return;
    }
    if (auto it = itemMap_.constFind(item); it != itemMap_.cend()) {
        emit nodeActivated(it.value());
    } else if (const QVariant key = item->data(0, KeyIndexRole); key.isValid()) {
        emit keyActivated(key.toInt());
    }
}

void CertList::onCurrentItemChanged(QTreeWidgetItem* current) {
    // The click that follows the press emits instead.
    if (pointerPressed_) {
        return;
    }
    emitForItem(current);
}

void CertList::onItemActivated(QTreeWidgetItem* item) {
    if (!item) {
        return;
    }
    if (const QVariant key = item->data(0, KeyIndexRole); key.isValid()) {
        emit keyRevealRequested(key.toInt());
    } else if (auto it = itemMap_.constFind(item); it != itemMap_.cend()) {
        emit nodeActivated(it.value());
    }
}

void CertList::onContextMenu(const QPoint& position) {
    if (!bundle_) {
        return;
    }
    QTreeWidgetItem* item = tree_->itemAt(position);
    if (!item) {
        return;
    }
    const QPoint global = tree_->viewport()->mapToGlobal(position);
    if (const QVariant key = item->data(0, KeyIndexRole); key.isValid()) {
        const int keyIndex = key.toInt();
        QMenu menu(this);
        QAction* reveal = menu.addAction(QStringLiteral("Reveal private key in Text Viewer"));
        connect(reveal, &QAction::triggered, this,
                [this, keyIndex] { emit keyRevealRequested(keyIndex); });
        menu.exec(global);
        return;
    }
    const auto it = itemMap_.constFind(item);
    if (it == itemMap_.cend() || it.value() < 0 || it.value() >= bundle_->certificates.size()) {
        return;
    }
    const int index = it.value();
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy as PEM"));
    connect(copy, &QAction::triggered, this, [this, index] {
        if (!bundle_ || index >= bundle_->certificates.size()) {
            return;
        }
        const QString pem = certificatePem(bundle_->certificates.at(index));
        if (pem.isEmpty()) {
            return;
        }
        QGuiApplication::clipboard()->setText(pem);
        emit copied(QStringLiteral("Copied as PEM"));
    });
    menu.exec(global);
}

bool CertList::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (watched == tree_->viewport()) {
                pointerPressed_ = true;
            }
            break;
        case QEvent::MouseButtonRelease:
            pointerPressed_ = false;
            break;
        case QEvent::Resize:
            if (watched == tree_->viewport()) {
                viewportResized(static_cast<QResizeEvent*>(event)->oldSize());
            }
            break;
        case QEvent::FocusOut:
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            if (watched == tree_->viewport() || watched == tree_ || watched == this) {
                pointerPressed_ = false;
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace cert::ui
