#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QBoxLayout;
class QVBoxLayout;
QT_END_NAMESPACE

namespace zorvane {

// First argument of ViewerBase::sigCommand: what the viewer asks of its host.
enum ViewCommandType : int {
    LoadState = 0,     // int 1: a result page is shown; int 2: the file could not be loaded
    FileInfo = 3,      // FileInfoList of label/value pairs (file_info.h)
    ShowMessage = 7,   // QString: a short confirmation for the status bar
    SwitchViewer = 11  // QString: "Text" for the raw file, "Unknown" for the generic viewer
};

// What the host tells a viewer about the file it is to show. The host owns it; viewers only
// read it, through ViewerBase::options().
struct ViewerOptions {
    QString filePath;  // absolute path of the file to show
    // Host bookkeeping that viewers do not read.
    QString pluginName;
    QString fileSuffix;
    qint64 fileSize = -1;
    int theme = 0;                        // 1 = dark, anything else = light
    double displayFactor = 1.0;           // scale of every pixel size
    QHash<QString, QVariant> properties;  // "size_target_viewer", "size_min_viewer", ...
};

// The host-owned handle through which a viewer reaches its current options record. The host may
// point it at a new record between calls; it never leaves it dangling while it is installed.
using ViewerOptionsHandle = ViewerOptions*;

struct ViewerBasePrivate {
    ViewerOptionsHandle* optionsHandle = nullptr;  // null when the host gave no options
    qint64 loadStartNs = 0;  // steady clock, set by the host when it starts a load
    QVBoxLayout* rootLayout = nullptr;
};

// The base of every preview viewer. Hosts and plugin modules each compile their own copy of
// this class from this header, so everything a host needs goes through virtual calls, the
// meta-object's signatures or the layout of ViewerBasePrivate, never through symbol identity.
class ViewerBase : public QWidget {
    Q_OBJECT

public:
    explicit ViewerBase(QWidget* parent = nullptr);
    ~ViewerBase() override;

    virtual QString viewerName() const = 0;
    virtual QSize preferredSize() const = 0;
    virtual void publishFileInfo();
    virtual void copyToClipboard();
    virtual void setDisplayFactor(double factor);
    virtual void setTheme(int theme);
    virtual void initViewer(QBoxLayout* contentLayout, QBoxLayout* controlBar) = 0;

    // The record shared with the host. Non-virtual and inline so that both sides of the
    // contract read the same fields without calling into each other's copy of this class.
    ViewerBasePrivate* basePrivate() const { return d_ptr; }

    // The current options, or null when the host gave none.
    const ViewerOptions* options() const {
        if (d_ptr == nullptr || d_ptr->optionsHandle == nullptr) {
            return nullptr;
        }
        return *d_ptr->optionsHandle;
    }

Q_SIGNALS:
    // The one-argument form sends an invalid QVariant; both forms reach the same receivers.
    void sigCommand(int view_command_type, const QVariant& data = QVariant());

private:
    void logLoadTiming(int view_command_type, const QVariant& data);

    ViewerBasePrivate* d_ptr;
};

// Steady-clock now in nanoseconds, the clock of ViewerBasePrivate::loadStartNs.
qint64 steadyClockNs();

// Absolute path of the folder holding the module this function is linked into, or empty.
QString getDLLPath();

}  // namespace zorvane
