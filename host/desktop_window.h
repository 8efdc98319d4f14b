#pragma once

#include "sdk/viewer_base.h"

#include <QMainWindow>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QMimeData;
class QStackedWidget;
QT_END_NAMESPACE

namespace zorvane {

class PluginCatalog;
class PreviewWindow;

// The reference host as a desktop viewer: one top-level window that says how to open a file
// until one is open, then shows it. Files arrive from the command line, the Open action
// (Ctrl+O) or a drop; each one gets a fresh preview in place of the last.
class DesktopWindow : public QMainWindow {
    Q_OBJECT

public:
    // viewerOptions carries what every file shares (theme, display factor, size properties);
    // the catalog must outlive the window.
    DesktopWindow(PluginCatalog* catalog, ViewerOptions viewerOptions, QWidget* parent = nullptr);
    ~DesktopWindow() override;

    // Shows path in a new preview. False, with the reason shown in the window and nothing else
    // changed, when no module handles the file or the module makes no viewer.
    bool openFile(const QString& path);

    // The preview of the open file; null before one opened.
    PreviewWindow* preview() const;
    // The text of the page shown while no file is open (the hint, or why a file did not open).
    QString placeholderText() const;
    QAction* openAction() const { return openAction_; }

    // The first local file among the dropped items, or empty.
    static QString droppedFile(const QMimeData* data);

public Q_SLOTS:
    // Opens a file dialog, not modal to the application, that opens the chosen file.
    void showOpenDialog();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showPlaceholder(const QString& text);

    PluginCatalog* catalog_;
    ViewerOptions viewerOptions_;
    QStackedWidget* stack_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QPointer<PreviewWindow> preview_;
    QAction* openAction_ = nullptr;
    QString lastFolder_;
};

}  // namespace zorvane
