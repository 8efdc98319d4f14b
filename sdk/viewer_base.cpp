#include "sdk/viewer_base.h"

#include <QDebug>
#include <QVBoxLayout>

#include <chrono>

namespace zorvane {

ViewerBase::ViewerBase(QWidget* parent) : QWidget(parent), d_ptr(new ViewerBasePrivate) {
    d_ptr->rootLayout = new QVBoxLayout;
    d_ptr->rootLayout->setSpacing(0);
    d_ptr->rootLayout->setContentsMargins(0, 0, 0, 0);
    setLayout(d_ptr->rootLayout);
    connect(this, &ViewerBase::sigCommand, this, &ViewerBase::logLoadTiming);
}

ViewerBase::~ViewerBase() {
    delete d_ptr->rootLayout;
    d_ptr->rootLayout = nullptr;
    delete d_ptr;
    d_ptr = nullptr;
}

void ViewerBase::publishFileInfo() {}

void ViewerBase::copyToClipboard() {}

void ViewerBase::setDisplayFactor(double factor) {
    Q_UNUSED(factor);
}

void ViewerBase::setTheme(int theme) {
    Q_UNUSED(theme);
}

void ViewerBase::logLoadTiming(int view_command_type, const QVariant& data) {
    if (view_command_type != LoadState || data.toInt() != 1 || d_ptr == nullptr) {
        return;
    }
    const qint64 elapsedMs = (steadyClockNs() - d_ptr->loadStartNs) / 1000000;
    qDebug() << "[wnd] [timer] elapsed:" << this << elapsedMs << "ms";
}

qint64 steadyClockNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zorvane
