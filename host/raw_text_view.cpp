/*
 * Shows the start of a file in a read-only text box under a bold header that says how much of it
 * is visible. showFile gets the content and its limits from readRawText and builds the header from
 * the same result, so header and text describe one read.
 */
#include "host/raw_text_view.h"

#include "host/raw_text.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zorvane {

namespace {

QString byteCount(qint64 bytes) {
    return bytes == 1 ? QStringLiteral("1 byte")
                      : QStringLiteral("%1 bytes").arg(QLocale::c().toString(bytes));
}

}  // namespace

RawTextView::RawTextView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QLabel(this);
    QFont font = header_->font();
    font.setBold(true);
    header_->setFont(font);
    header_->setContentsMargins(8, 6, 8, 6);
    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    // Without wrapping, and with the fixed-width font below, the columns of a hex dump stay
    // aligned.
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(header_);
    layout->addWidget(textView_, 1);
}

QString RawTextView::headerText() const {
    return header_->text();
}

void RawTextView::showFile(const QString& path, const QString& displayName) {
    // Uses the default limits; the header below quotes the same constants, so passing other limits
    // here means changing the header too.
    const RawText raw = readRawText(path);
    if (!raw.error.isEmpty()) {
        header_->setText(QStringLiteral("%1: %2").arg(displayName, raw.error));
        // Removes the previous file's text, which would otherwise stand under the new file's
        // error.
        textView_->clear();
        return;
    }
    QString header = QStringLiteral("%1 · %2").arg(
        displayName, raw.binary ? QStringLiteral("binary, shown as hex") : QStringLiteral("text"));
    // Tested first because a text capped by lines usually also has shownBytes below fileSize, and
    // the next branch would then leave out the line count.
    if (raw.linesCapped) {
        header += QStringLiteral(" · first %1 lines, %2 of %3")
                      .arg(QLocale::c().toString(kRawTextLineLimit), byteCount(raw.shownBytes),
                           byteCount(raw.fileSize));
    } else if (raw.shownBytes < raw.fileSize) {
        header += QStringLiteral(" · first %1 of %2")
                      .arg(byteCount(raw.shownBytes), byteCount(raw.fileSize));
    } else {
        header += QStringLiteral(" · %1").arg(byteCount(raw.fileSize));
    }
    // Independent of the branches above: a file shown to its end can still have lines cut at the
    // column limit.
    if (raw.cutLines > 0) {
        header += QStringLiteral(" · %1 cut at %2 characters")
                      .arg(raw.cutLines == 1 ? QStringLiteral("1 line")
                                             : QStringLiteral("%1 lines").arg(raw.cutLines),
                           QLocale::c().toString(kRawTextColumnLimit));
    }
    header_->setText(header);
    // Set as plain text, so markup in the file appears literally.
    textView_->setPlainText(raw.text);
}

}  // namespace zorvane
