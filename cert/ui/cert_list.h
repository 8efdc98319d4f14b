#pragma once

#include "cert/bundle.h"
#include "cert/ui/theme.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QWidget>

class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace cert::ui {

// Item data of the list's rows (column 0).
inline constexpr int CertIndexRole = Qt::UserRole + 1;  // certificate rows
inline constexpr int KeyIndexRole = Qt::UserRole + 2;   // key rows
inline constexpr int ToneRole = Qt::UserRole + 3;       // every row

// Issuer trees beyond this many certificate rows are cut short.
inline constexpr int kMaxTreeRows = 20000;

// The row text and tone of one certificate.
QString certificateLabel(const CertEntry& entry);
Tone certificateTone(const CertEntry& entry);

// The navigation tree of the content page: issuer trees from the bundle's tops, the
// certificates no tree reaches, and the private keys. Selecting a row asks the viewer to show
// it; the list never changes the bundle.
class CertList : public QWidget {
    Q_OBJECT
public:
    explicit CertList(QWidget* parent = nullptr);
    ~CertList() override;

    // The bundle is not owned; hand over a new one (or null) before the old one goes.
    void setBundle(const CertBundle* bundle);
    int summaryIndex() const;
    // Makes a row of the certificate current without emitting anything.
    void selectNode(int index);

    void setMetrics(const Metrics& metrics);
    void setDarkTheme(bool dark);

    // Recomputes every certificate row's tone from the bundle, after an evaluation changed
    // what is known of a certificate.
    void refreshCertificateTones();

    QTreeWidget* tree() const { return tree_; }
    // Levels of the deepest row (a top-level row is at level 1).
    int depth() const { return maxDepth_; }

signals:
    void nodeActivated(int node_id);
    void keyActivated(int key_index);
    void keyRevealRequested(int key_index);
    void copied(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void applyTones();
    void addCertNode(QTreeWidgetItem* parent, int index, QSet<int>& path);
    void setItemTone(QTreeWidgetItem* item, Tone tone);
    QIcon toneIcon(Tone tone);
    void styleTree();
    void emitForItem(QTreeWidgetItem* item);
    void onItemActivated(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void onContextMenu(const QPoint& position);
    void fitToViewport();
    // The widest row text at each level, for the column of a list that scrolls sideways.
    void measureRows();
    bool currentRowInView(const QSize& viewportSize) const;
    // Refits the column from the event loop, once the view has laid out its rows; with
    // revealCurrent the current row is then brought fully into view.
    void scheduleRefit(bool revealCurrent);
    void viewportResized(const QSize& oldSize);
    Metrics metrics() const { return Metrics{scale_}; }

    double scale_ = 1.0;
    bool dark_ = false;
    bool suppressActivation_ = false;
    bool pointerPressed_ = false;
    bool truncated_ = false;
    bool refitPending_ = false;
    bool revealPending_ = false;
    int maxDepth_ = 0;
    const CertBundle* bundle_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* otherGroup_ = nullptr;
    QHash<QTreeWidgetItem*, int> itemMap_;
    QHash<int, QIcon> iconCache_;
    QList<int> widestText_;  // by level, 1 for a top-level row
};

}  // namespace cert::ui
