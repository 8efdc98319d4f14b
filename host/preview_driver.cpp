#include "host/preview_driver.h"

#include "host/preview_window.h"
#include "host/screen_text.h"
#include "tools/cli/password_line.h"
#include "tools/cli/terminal_text.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextStream>
#include <QTreeView>
#include <QVariant>

namespace zorvane {

namespace {

constexpr int kPollIntervalMs = 10;
// Polls in a row that must find a viewer quiet that does not say when its work is done.
constexpr int kQuietPollsToSettle = 3;
// Role under which the certificate list keeps a row's certificate index.
constexpr int kCertIndexRole = Qt::UserRole + 1;

void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void clickAt(QWidget* target, const QPoint& position) {
    const QPointF local(position);
    const QPointF global(target->mapToGlobal(position));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The first row, in tree order, that shows certificate index.
QModelIndex findCertificateRow(const QAbstractItemModel* model, const QModelIndex& parent,
                               int index) {
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex item = model->index(row, 0, parent);
        const QVariant value = item.data(kCertIndexRole);
        if (value.isValid() && value.toInt() == index) {
            return item;
        }
        const QModelIndex below = findCertificateRow(model, item, index);
        if (below.isValid()) {
            return below;
        }
    }
    return {};
}

// Events posted so far, and the timers they start with a zero delay.
void drainEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace

PreviewDriver::PreviewDriver(PreviewWindow* window, DriverOptions options, QTextStream* out,
                             QTextStream* err, QObject* parent)
    : QObject(parent), window_(window), options_(std::move(options)), out_(out), err_(err) {
    timer_.setInterval(kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PreviewDriver::poll);
}

int PreviewDriver::liveThreadCount() {
    QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists()) {
        return -1;
    }
    int count = 0;
    const QStringList entries = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : entries) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // Pool threads linger idle for a while after their work is done.
        if (comm.open(QIODevice::ReadOnly) && comm.readLine().trimmed() == "Thread (pooled)") {
            continue;
        }
        ++count;
    }
    return count;
}

void PreviewDriver::markThreadBaseline() {
    baselineThreads_ = liveThreadCount();
}

void PreviewDriver::start() {
    clock_.start();
    timer_.start();
}

bool PreviewDriver::workersRunning() const {
    if (baselineThreads_ < 0) {
        return false;
    }
    const int now = liveThreadCount();
    return now > baselineThreads_;
}

PreviewDriver::Pending PreviewDriver::viewerPending() const {
    // A viewer that says whether its work is done is believed; for one that does not, the
    // threads it started stand in, and quiet polls have to cover a result still in the queue.
    const QVariant said =
        window_->viewer() != nullptr ? window_->viewer()->property("workPending") : QVariant();
    if (said.isValid()) {
        return said.toBool() ? Pending::Busy : Pending::Done;
    }
    return workersRunning() ? Pending::Busy : Pending::Unknown;
}

void PreviewDriver::poll() {
    if (window_ == nullptr || settled_) {
        timer_.stop();
        return;
    }
    if (clock_.elapsed() > qint64(options_.timeoutSeconds) * 1000) {
        *err_ << "zorvane-preview: gave up after " << options_.timeoutSeconds
              << " s: the viewer's load did not settle (no result, hand-over or password "
                 "prompt)"
              << Qt::endl;
        settle(ExitTimedOut);
        return;
    }
    if (!window_->switchedTo().isEmpty()) {
        settle(ExitLoaded);
        return;
    }
    if (window_->lastLoadState() == 2) {
        settle(ExitLoadFailed);
        return;
    }
    const Pending pending = viewerPending();
    if (pending == Pending::Busy) {
        quietPolls_ = 0;
        return;
    }
    if (QLineEdit* field = focusedPasswordField(window_->previewArea())) {
        if (options_.password && !passwordTyped_) {
            // Once only: a prompt that comes back answered our password with an error.
            passwordTyped_ = true;
            // The field gets a copy of its own: ours, and every copy sharing its characters, is
            // overwritten now that it is not needed again.
            field->setText(QString(options_.password->constData(), options_.password->size()));
            cli::clearPassword(options_.password);
            pressKey(field, Qt::Key_Return);
            quietPolls_ = 0;
            return;
        }
        settle(ExitWaitingForPassword);
        return;
    }
    if (window_->lastLoadState() != 1) {
        quietPolls_ = 0;
        return;
    }
    if (pending == Pending::Done || ++quietPolls_ >= kQuietPollsToSettle) {
        settle(ExitLoaded);
    }
}

bool PreviewDriver::selectCertificate(int index) {
    // The viewer's pages, wherever the host's layout put them.
    QWidget* area = window_->previewArea();
    if (window_->viewer() == nullptr || area == nullptr) {
        return false;
    }
    const QList<QTreeView*> trees = area->findChildren<QTreeView*>();
    for (QTreeView* tree : trees) {
        if (tree->model() == nullptr || !tree->isVisibleTo(area)) {
            continue;
        }
        const QModelIndex row = findCertificateRow(tree->model(), tree->rootIndex(), index);
        if (!row.isValid()) {
            continue;
        }
        // As a user would: open the group that holds the row, scroll to it, click it.
        for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent()) {
            tree->expand(parent);
        }
        tree->scrollTo(row);
        drainEvents();
        const QRect rect = tree->visualRect(row);
        if (!rect.isValid()) {
            return false;
        }
        clickAt(tree->viewport(), rect.center());
        drainEvents();
        return true;
    }
    return false;
}

void PreviewDriver::settle(int exitCode) {
    settled_ = true;
    timer_.stop();
    exitCode_ = exitCode;
    drainEvents();
    if (options_.selectCertificate >= 0 && exitCode == ExitLoaded) {
        if (!selectCertificate(options_.selectCertificate)) {
            *err_ << "zorvane-preview: no list row shows certificate " << options_.selectCertificate
                  << Qt::endl;
            exitCode_ = ExitHostError;
        }
    }
    const bool batch = options_.print || !options_.screenshotPath.isEmpty();
    if (batch) {
        report();
    }
    emit finished(exitCode_);
}

void PreviewDriver::report() {
    // The picture first: the copy below puts its confirmation in the status bar.
    if (!options_.screenshotPath.isEmpty()) {
        const QPixmap shot = window_->grab();
        if (shot.isNull() || !shot.save(options_.screenshotPath, "PNG")) {
            *err_ << "zorvane-preview: cannot write the screenshot " << options_.screenshotPath
                  << Qt::endl;
            if (exitCode_ == ExitLoaded) {
                exitCode_ = ExitHostError;
            }
        }
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString copied;
    if (options_.print && window_->viewer() != nullptr && clipboard != nullptr) {
        clipboard->clear();
        window_->viewer()->copyToClipboard();
        drainEvents();
        copied = clipboard->text();
    }
    if (options_.print) {
        // What the viewer sent and shows comes from the file: no control character of it
        // reaches the terminal, and a command stays on its line.
        for (const ReceivedCommand& command : window_->commands()) {
            for (const QString& line : PreviewWindow::describeCommand(command.type, command.data)) {
                *out_ << cli::terminalSafe(line) << '\n';
            }
        }
        *out_ << "Screen:\n";
        for (const QString& line : visibleTexts(window_->previewArea())) {
            *out_ << cli::terminalSafe(line) << '\n';
        }
        if (!copied.isEmpty()) {
            *out_ << "Clipboard:\n";
            QStringList lines = copied.split(QLatin1Char('\n'));
            if (lines.last().isEmpty()) {
                lines.removeLast();
            }
            for (const QString& line : lines) {
                *out_ << cli::terminalSafe(line) << '\n';
            }
        }
        out_->flush();
    }
}

}  // namespace zorvane
