#pragma once

#include <QLabel>
#include <QString>

namespace cert::ui {

// A one-line label that shows as much of its text as its width allows and ends a cut with
// "…"; the whole text is its tooltip and accessible name. While hidden it holds the whole
// text, since it has no width of its own to cut to yet.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
};

}  // namespace cert::ui
