#pragma once

#include "cert/ui/theme.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cert::ui {

// Which actions the empty state offers.
struct EmptyStateActions {
    bool viewAsText = false;
    bool properties = false;
    bool revealKey = false;
};

// The page shown when a file has nothing the viewer can display: a centred title, an
// explanation and up to three actions, each of which only emits a signal.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);

    // Sets both texts, shows exactly the flagged buttons (the row only when one is), then shows
    // the widget.
    void showContent(const QString& title, const QString& detail, EmptyStateActions actions);
    // Empties both labels and hides the widget.
    void clear();

    void setMetrics(const Metrics& metrics);
    void setDarkTheme(bool dark);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QWidget* buttonRow() const { return buttonRow_; }
    QPushButton* viewButton() const { return view_; }
    QPushButton* propertiesButton() const { return properties_; }
    QPushButton* revealButton() const { return reveal_; }

signals:
    void viewAsTextRequested();
    void propertiesRequested();
    void revealKeyRequested();

private:
    double scale_ = 1.0;
    bool dark_ = false;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QPushButton* view_ = nullptr;
    QPushButton* properties_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QHBoxLayout* buttonLayout_ = nullptr;
};

}  // namespace cert::ui
