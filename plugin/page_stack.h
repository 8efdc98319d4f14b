#pragma once

#include <QStackedWidget>

#include <functional>
#include <utility>

// The viewer's page stack. Added to a layout of the host's, it becomes a child of the host's
// widget and may be deleted before the viewer; it tells the viewer while its pages still exist.
// Its width, not the viewer's, is the width the pages get.
class PageStack : public QStackedWidget {
public:
    PageStack() = default;
    // The viewer that shows the pages, told while they still exist and when they are resized.
    void attach(std::function<void()> aboutToGo, std::function<void()> resized) {
        aboutToGo_ = std::move(aboutToGo);
        resized_ = std::move(resized);
    }
    ~PageStack() override {
        // Taken out first: the viewer forgets this stack while it is told.
        if (const std::function<void()> notify = std::exchange(aboutToGo_, nullptr))
            notify();
    }
    // The viewer deletes the stack itself, or has let go of it.
    void forgetViewer() {
        aboutToGo_ = nullptr;
        resized_ = nullptr;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QStackedWidget::resizeEvent(event);
        if (resized_)
            resized_();
    }

private:
    std::function<void()> aboutToGo_;
    std::function<void()> resized_;
};
