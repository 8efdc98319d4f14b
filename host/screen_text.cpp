/*
 * Collects the text a user could read in a widget tree and finds the password field that has the
 * focus. visibleTexts walks the widgets depth first, skips hidden branches and turns labels,
 * buttons and item views into trimmed lines in one shared list. Item views are read through their
 * models, so rows scrolled out of sight count too, up to a limit per view.
 */
#include "host/screen_text.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTextDocumentFragment>
#include <QTreeView>

#include <functional>

namespace zorvane {

namespace {

// Rows read from one view at most. The certificate list holds up to 20,000 issuer-tree rows
// plus its group rows, up to 1000 other certificates and 16 keys; this stays above that.
constexpr int kMaxRowsPerView = 25000;

// Break opportunities the eye does not see: zero-width space and soft hyphen.
QString withoutSoftBreaks(QString text) {
    text.remove(QChar(0x200B));
    text.remove(QChar(0x00AD));
    return text;
}

void appendLines(const QString& text, QStringList* out) {
    // Splitting comes before trimming, so "  a\n\n b" yields "a" and "b" with no entry for the
    // blank line.
    const QStringList lines = withoutSoftBreaks(text).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            out->append(line.trimmed());
        }
    }
}

QString labelText(const QLabel* label) {
    const QString text = label->text();
    // Follows the choice a label makes itself: AutoText is treated as HTML only if it looks like
    // it. The tags are then removed, so the result is what is displayed and not the source.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString buttonText(const QAbstractButton* button) {
    QString text = button->text();
    // Drop mnemonic markers: "&Open" reads "Open", "&&" reads "&".
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and appends the character after it, so "Save && &Close" reads "Save &
        // Close". An ampersand at the very end has nothing to mark and is kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        plain.append(text.at(i));
    }
    return plain;
}

QString rowText(const QAbstractItemModel* model, const QModelIndex& index, int columns,
                const std::function<bool(int)>& columnHidden) {
    QStringList parts;
    for (int column = 0; column < columns; ++column) {
        if (columnHidden(column)) {
            continue;
        }
        const QString text =
            model->data(model->index(index.row(), column, index.parent())).toString();
        // Empty cells are left out so that no stray separator appears: "Name", "" and "x" give
        // "Name: x".
        if (!text.isEmpty()) {
            parts.append(text);
        }
    }
    return parts.join(QStringLiteral(": "));
}

// Rows a user can reach by scrolling: rows not hidden, below expanded parents only.
void treeRows(const QTreeView* tree, const QModelIndex& parent, int* budget, QStringList* out) {
    const QAbstractItemModel* model = tree->model();
    const int rows = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    const auto hidden = [tree](int column) { return tree->isColumnHidden(column); };
    // The budget is passed by pointer through the recursion, so it limits the whole tree and not
    // each level. Hidden rows are skipped before they use any of it.
    for (int row = 0; row<rows&& * budget> 0; ++row) {
        if (tree->isRowHidden(row, parent)) {
            continue;
        }
        const QModelIndex index = model->index(row, 0, parent);
        --*budget;
        appendLines(rowText(model, index, columns, hidden), out);
        // A collapsed row still gives its own line, but nothing below it is read.
        if (tree->isExpanded(index)) {
            treeRows(tree, index, budget, out);
        }
    }
}

void viewRows(const QAbstractItemView* view, QStringList* out) {
    const QAbstractItemModel* model = view->model();
    if (model == nullptr) {
        return;
    }
    int budget = kMaxRowsPerView;
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        treeRows(tree, view->rootIndex(), &budget, out);
        return;
    }
    // Null for views that are neither tree nor list; their rows are then all read without a hidden
    // check.
    const auto* list = qobject_cast<const QListView*>(view);
    const QModelIndex root = view->rootIndex();
    const int rows = model->rowCount(root);
    const int columns = model->columnCount(root);
    const auto noneHidden = [](int) { return false; };
    for (int row = 0; row < rows && budget > 0; ++row, --budget) {
        if (list != nullptr && list->isRowHidden(row)) {
            continue;
        }
        appendLines(rowText(model, model->index(row, 0, root), columns, noneHidden), out);
    }
}

void collect(const QWidget* widget, const QWidget* root, QStringList* out) {
    // isVisibleTo asks whether the widget would show if root did, so this works before the window
    // is on screen. Returning here drops the children as well.
    if (widget != root && !widget->isVisibleTo(root)) {
        return;
    }
    // The root is checked by its own hide flag, since the test above is relative to root and
    // leaves it out.
    if (widget == root && root->isHidden()) {
        return;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        appendLines(labelText(label), out);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        appendLines(buttonText(button), out);
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        viewRows(view, out);
        return;  // its viewport and scroll bars hold nothing more to read
    }
    for (const QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            const auto* childWidget = static_cast<const QWidget*>(child);
            // Dialogs and other child windows are separate from what root displays, so they are
            // not read.
            if (!childWidget->isWindow()) {
                collect(childWidget, root, out);
            }
        }
    }
}

}  // namespace

QStringList visibleTexts(const QWidget* root) {
    QStringList out;
    if (root != nullptr) {
        collect(root, root, &out);
    }
    return out;
}

QLineEdit* focusedPasswordField(const QWidget* root) {
    if (root == nullptr) {
        return nullptr;
    }
    // Asks the window for its focus widget rather than the application, so the field is found even
    // when the window is not active.
    QWidget* focus = root->window()->focusWidget();
    auto* field = qobject_cast<QLineEdit*>(focus);
    // Any echo mode other than Normal counts as a password field. A null or different focus widget
    // makes the cast null and ends here too.
    if (field == nullptr || field->echoMode() == QLineEdit::Normal) {
        return nullptr;
    }
    if (!field->isVisibleTo(root->window()) || !field->isEnabled()) {
        return nullptr;
    }
    // The focus belongs to the whole window, so a field outside root is rejected. isAncestorOf is
    // false for the widget itself, hence the separate comparison.
    if (field != root && !root->isAncestorOf(field)) {
        return nullptr;
    }
    return field;
}

}  // namespace zorvane
