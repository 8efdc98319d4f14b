/*
 * Checks two readings of a live widget tree: the list of texts a user could see, and the password
 * field that currently holds the focus. The tests build small windows, show them and wait until
 * they are exposed, because both answers depend on real visibility and focus. Texts are compared
 * as one ordered list, so a missing, extra or misplaced entry fails alike. The password test moves
 * the focus around one window and changes a single condition at a time.
 */
#include "host/screen_text.h"
#include "tests/support/event_wait.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

// What --print reads off the screen, and how it tells that a viewer waits for a password.
class TestScreenText : public QObject {
    Q_OBJECT

private slots:
    void readsVisibleTextsInTreeOrder() {
        // The root lives on the stack and owns the widgets created with it as parent, so they go
        // when the test ends.
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        layout->addWidget(new QLabel(QStringLiteral("Title"), &root));
        auto* hidden = new QLabel(QStringLiteral("Hidden label"), &root);
        // An explicit hide survives the later show of the root, so this label must be absent from
        // the result.
        hidden->hide();
        layout->addWidget(new QLabel(QStringLiteral("<b>Bold</b> and <i>plain</i>"), &root));
        auto* literal = new QLabel(QStringLiteral("<not markup>"), &root);
        // Plain format makes the angle brackets part of the text. The label above keeps the
        // default format, and its tags are stripped.
        literal->setTextFormat(Qt::PlainText);
        layout->addWidget(literal);
        // One label can give several entries: the text is split at line ends, the blank line is
        // dropped and the outer spaces are trimmed.
        layout->addWidget(new QLabel(QStringLiteral("first line\n\n  second line  "), &root));
        // Soft break opportunities are invisible.
        layout->addWidget(new QLabel(QStringLiteral("AB\u200BCD\u00ADEF"), &root));
        // A single ampersand marks the shortcut letter and vanishes, while a doubled one stands
        // for a real ampersand, so the result is "Open & close".
        layout->addWidget(new QPushButton(QStringLiteral("&Open && close"), &root));
        layout->addWidget(new QCheckBox(QStringLiteral("Check"), &root));
        // An empty label must add no entry, not an empty string.
        layout->addWidget(new QLabel(QString(), &root));

        // The first page added becomes the current one and the stack hides the other, so "Other
        // page" isn't expected.
        auto* stack = new QStackedWidget(&root);
        stack->addWidget(new QLabel(QStringLiteral("Current page"), stack));
        stack->addWidget(new QLabel(QStringLiteral("Other page"), stack));
        layout->addWidget(stack);

        auto* hiddenParent = new QWidget(&root);
        new QLabel(QStringLiteral("Under hidden parent"), hiddenParent);
        hiddenParent->hide();

        auto* tree = new QTreeWidget(&root);
        tree->setColumnCount(2);
        auto* group = new QTreeWidgetItem(tree, {QStringLiteral("Group"), QString()});
        // Columns of a row are joined as "Child: value". The group's second column is empty, and
        // it reads as "Group" without a colon.
        new QTreeWidgetItem(group, {QStringLiteral("Child"), QStringLiteral("value")});
        auto* collapsed = new QTreeWidgetItem(tree, {QStringLiteral("Collapsed")});
        new QTreeWidgetItem(collapsed, {QStringLiteral("Unseen child")});
        auto* hiddenRow = new QTreeWidgetItem(tree, {QStringLiteral("Hidden row")});
        // Expanding the group brings its child into the result; the collapsed row beside it is
        // listed without its child.
        group->setExpanded(true);
        hiddenRow->setHidden(true);
        layout->addWidget(tree);

        auto* list = new QListWidget(&root);
        list->addItems({QStringLiteral("Row one"), QStringLiteral("Row two")});
        list->item(1)->setHidden(true);
        layout->addWidget(list);

        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root, testsupport::kEventTimeoutMs));
        QCOMPARE(zorvane::visibleTexts(&root),
                 QStringList({"Title", "Bold and plain", "<not markup>", "first line",
                              "second line", "ABCDEF", "Open & close", "Check", "Current page",
                              "Group", "Child: value", "Collapsed", "Row one"}));
        // Hiding the window hides its whole content, so nothing is left to read.
        root.hide();
        QCOMPARE(zorvane::visibleTexts(&root), QStringList());
    }

    // A full certificate list: 20,000 issuer-tree rows and the group rows after them.
    void readsEveryRowOfAFullCertificateList() {
        QTreeWidget tree;
        for (int i = 0; i < 20000; ++i)
            new QTreeWidgetItem(&tree, {QStringLiteral("certificate %1").arg(i)});
        new QTreeWidgetItem(&tree, {QStringLiteral("Alternate paths truncated")});
        auto* keys = new QTreeWidgetItem(&tree, {QStringLiteral("Private keys (1)")});
        new QTreeWidgetItem(keys, {QStringLiteral("RSA 2048")});
        keys->setExpanded(true);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree, testsupport::kEventTimeoutMs));
        const QStringList texts = zorvane::visibleTexts(&tree);
        // 20,000 certificate rows, one note, one group and the child of that expanded group make
        // 20,003.
        QCOMPARE(texts.size(), 20003);
        QCOMPARE(texts.mid(20000),
                 QStringList({"Alternate paths truncated", "Private keys (1)", "RSA 2048"}));
    }

    // The field must be a password field, lie inside the given area, be enabled, be visible and
    // have the focus. The steps below take these away in turn and expect null.
    void findsOnlyFocusedVisiblePasswordField() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* area = new QWidget(&window);
        auto* areaLayout = new QVBoxLayout(area);
        auto* password = new QLineEdit(area);
        password->setEchoMode(QLineEdit::Password);
        auto* plain = new QLineEdit(area);
        areaLayout->addWidget(password);
        areaLayout->addWidget(plain);
        auto* outside = new QLineEdit(&window);
        outside->setEchoMode(QLineEdit::Password);
        layout->addWidget(area);
        layout->addWidget(outside);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testsupport::kEventTimeoutMs));

        password->setFocus();
        QCOMPARE(zorvane::focusedPasswordField(area), password);
        plain->setFocus();
        QCOMPARE(zorvane::focusedPasswordField(area), nullptr);
        // This one is a password field with the focus, but it sits beside the area and not in it.
        outside->setFocus();
        QCOMPARE(zorvane::focusedPasswordField(area), nullptr);
        // Focus goes back first, so that disabling the field is the one thing that changes.
        password->setFocus();
        password->setEnabled(false);
        QCOMPARE(zorvane::focusedPasswordField(area), nullptr);
        // Enabling and focusing again restores a match, which leaves the hidden area as the reason
        // for the last null.
        password->setEnabled(true);
        password->setFocus();
        area->hide();
        QCOMPARE(zorvane::focusedPasswordField(area), nullptr);
    }
};

// Real widgets and focus need a full GUI application.
QTEST_MAIN(TestScreenText)
#include "test_screen_text.moc"
