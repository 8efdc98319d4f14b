#pragma once

#include <QWidget>

QT_BEGIN_NAMESPACE
class QLabel;
class QPlainTextEdit;
QT_END_NAMESPACE

namespace zorvane {

// The host's text viewer: a header that says what is shown of the file, and the start of the
// file as text or as a hex dump. What it lays out is bounded in lines as well as bytes, so a
// file of millions of short lines shows at once and in little memory.
class RawTextView : public QWidget {
    Q_OBJECT

public:
    explicit RawTextView(QWidget* parent = nullptr);

    // Reads the file (bounded, regular files only) and shows it.
    void showFile(const QString& path, const QString& displayName);

    QString headerText() const;
    QPlainTextEdit* textView() const { return textView_; }

private:
    QLabel* header_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
};

}  // namespace zorvane
