/*
 * Builds small certificate bundles in memory and checks how CertList turns them into tree rows:
 * their order, text, item roles, tones, signals, menus, geometry and painted pixels. Helpers in
 * the unnamed namespace make the entries and links, flatten the tree for comparison and drive
 * clicks and popup menus. Tests that measure, paint or click first show the list and wait for its
 * window, since row rectangles and mouse events need a real layout. The list keeps reading the
 * bundle through the pointer given to setBundle, so each bundle is declared before its list and
 * outlives it.
 */
#include "cert/field_format.h"
#include "cert/ui/cert_list.h"
#include "cert/ui/display_text.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace cert;
using namespace cert::ui;

using Links = QList<std::pair<int, int>>;

namespace {

// The baseline certificate has a short name, a strong algorithm, a current validity period and a
// complete chain, so its label is just the name and its tone is neutral. A test then changes the
// one field it is about. The DER bytes stay unset, so a test that copies PEM has to supply them.
CertEntry entry(const QString& name, int index) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CertEntry e;
    e.index = index;
    e.subject = QStringLiteral("CN=%1").arg(name);
    e.subjectShort = name;
    e.issuer = QStringLiteral("CN=issuer of %1").arg(name);
    e.signatureAlgorithm = QStringLiteral("SHA-256");
    e.publicKeyAlgorithm = QStringLiteral("EC");
    e.keyBits = 256;
    // Far from either edge, so no row changes with the day the test runs.
    e.notBefore = now.addDays(-100);
    e.notAfter = now.addDays(400);
    e.chainStatus = ChainStatus::Complete;
    e.trustStatus = TrustStatus::Unverified;
    return e;
}

// Certificates named by the list, linked by (issuer, subject) index pairs, trees from tops.
CertBundle bundleOf(const QStringList& names, const QList<std::pair<int, int>>& issued,
                    const QList<int>& tops) {
    // Positions in names become certificate indices, and both issued and tops refer to those
    // positions.
    CertBundle bundle;
    for (int i = 0; i < names.size(); ++i) {
        bundle.certificates.append(entry(names.at(i), i));
    }
    for (const auto& [issuer, subject] : issued) {
        // A link is stored on both certificates, so the issuer knows its children and the subject
        // its issuers. With {0, 1}, certificate 0 gets child 1 and certificate 1 gets issuer 0.
        // Both numbers index the list directly and must be in range.
        bundle.certificates[issuer].childIndices.append(subject);
        bundle.certificates[subject].issuerIndices.append(issuer);
    }
    // Copied without a range check, which lets a test pass a top index that matches no
    // certificate.
    bundle.topIndices = tops;
    return bundle;
}

// The tests pass -1 as matchedIndex when no certificate belongs to the key. The index that key
// rows and signals carry is a different number: the key's position in bundle.keys.
KeyEntry keyEntry(const QString& label, KeyMatch match, int matchedIndex) {
    KeyEntry key;
    key.label = label;
    key.algorithm = QStringLiteral("EC");
    key.keyBits = 256;
    key.match = match;
    key.matchedIndex = matchedIndex;
    return key;
}

void dump(QTreeWidgetItem* item, int depth, QStringList* out) {
    QString line = QString(depth * 2, QLatin1Char(' ')) + item->text(0);
    // An item without children also reports that it is not expanded, so the child count is checked
    // first. Otherwise each leaf row would be marked as collapsed.
    if (item->childCount() > 0 && !item->isExpanded()) {
        line += QStringLiteral(" [collapsed]");
    }
    out->append(line);
    // Children are written even under a collapsed row, so the dump shows what a closed group
    // holds.
    for (int i = 0; i < item->childCount(); ++i) {
        dump(item->child(i), depth + 1, out);
    }
}

// The tree as indented lines, so a whole arrangement compares at once.
QStringList dumpTree(const QTreeWidget* tree) {
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        dump(tree->topLevelItem(i), 0, &lines);
    }
    return lines;
}

// Lists the rows in display order, parents before children, including rows inside collapsed
// groups. The items still belong to the tree, so use the result only until the tree is filled
// again.
QList<QTreeWidgetItem*> allItems(const QTreeWidget* tree) {
    QList<QTreeWidgetItem*> items;
    // A lambda cannot call itself by name, so it is held in a std::function that it captures by
    // reference.
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        items.append(item);
        for (int i = 0; i < item->childCount(); ++i) {
            visit(item->child(i));
        }
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        visit(tree->topLevelItem(i));
    }
    return items;
}

// One certificate can have several rows, one for each path that leads to it, so this returns a
// list. It is empty when the index has no row.
QList<QTreeWidgetItem*> rowsOfCertificate(const QTreeWidget* tree, int index) {
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItem* item : allItems(tree)) {
        // An unset role converts to 0, so without the validity check the group and key rows would
        // pass for certificate 0.
        if (item->data(0, CertIndexRole).isValid() &&
            item->data(0, CertIndexRole).toInt() == index) {
            rows.append(item);
        }
    }
    return rows;
}

// Returns the first match in display order, or null. The prefix is enough for key rows, whose text
// goes on with the match result. Case counts: "PRIVATE KEY" finds a key row and passes over the
// group row "Private keys (1)".
QTreeWidgetItem* rowWithText(const QTreeWidget* tree, const QString& prefix) {
    for (QTreeWidgetItem* item : allItems(tree)) {
        if (item->text(0).startsWith(prefix)) {
            return item;
        }
    }
    return nullptr;
}

void clickRow(QTreeWidget* tree, QTreeWidgetItem* item) {
    // The row may lie outside the visible part, where a click would miss it. Scrolling comes first
    // because visualItemRect gives viewport coordinates that depend on the scroll position.
    tree->scrollToItem(item);
    const QPoint centre = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
}

// Runs action on the popup menu once it opens; reports the menu's action texts.
QStringList onMenu(const std::function<void(QMenu*)>& action, const std::function<void()>& open) {
    QStringList texts;
    // The timer is started before open() because a menu run with exec() blocks there; its own
    // event loop still delivers the timeouts. The timer is local, so it stops before the variables
    // its slot captures by reference go away.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopped before the action runs, so an event loop started by the action cannot enter
            // this slot a second time.
            timer.stop();
            for (QAction* a : menu->actions()) {
                texts << a->text();
            }
            action(menu);
            menu->close();
        }
    });
    timer.start(10);
    // When open() shows no menu, no popup is active, the wait below ends at once and the returned
    // list is empty. That is how the test for group rows sees that they have no menu.
    open();
    // A menu run with exec() is closed by now; one opened without it is waited for.
    if (!QTest::qWaitFor([] { return !QApplication::activePopupWidget(); },
                         testsupport::kEventTimeoutMs))
        return {};
    return texts;
}

// The tone dot sits in the middle of the icon, so one pixel tells its colour. Alpha 0 there means
// that no dot was drawn. The middle is taken from the image's own size, which may be larger than
// 14 on a high-density screen.
QColor iconCentre(QTreeWidgetItem* item) {
    const QImage image = item->icon(0).pixmap(14, 14).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to supply its rows.
class CertListTest : public QObject {
    Q_OBJECT
private slots:
    void trees_data();
    void trees();
    void keysWithoutCertificatesLeaveTreeEmpty();
    void truncatesPastRowCap();
    void labels_data();
    void labels();
    void tones_data();
    void tones();
    void keyRows();
    void clickEmitsOneSignal();
    void keyboardNavigationEmits();
    void selectNodeEmitsNothing();
    void doubleClickOnKeyRow();
    void themeRecoloursWithoutRebuild();
    void metricsResizeRows();
    void contextMenus();
    void tonesFollowWhatIsKnown();
    void selectedRowStaysInViewAsTheListShrinks();
    void deepTreesKeepEveryRowReachable_data();
    void deepTreesKeepEveryRowReachable();
    void branchIndicatorsFollowTheFactor();
    void selectedDotKeepsARing();
    void rowsCarryAccessibleText();
    void hugeNamesAreBoundedInRows();
    void factorRoundTripRestoresTheList();
    // Paired with its test by name, so the other declarations between the two do not matter.
    void selectionStaysInViewThroughChanges_data();
    void deepRowsReadAndFoldAtEveryFactor_data();
    void deepRowsReadAndFoldAtEveryFactor();
    void selectionStaysInViewThroughChanges();
};

// Expected trees are written as dumpTree prints them: two spaces for each level and a mark on
// collapsed rows.
void CertListTest::trees_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Links>("issued");
    QTest::addColumn<QList<int>>("tops");
    QTest::addColumn<QStringList>("expected");

    // The certificates are listed leaf first, so the result shows that the tree order comes from
    // the links and the tops, not from the positions in the bundle.
    QTest::newRow("root, intermediate, leaf")
        << QStringList{"leaf", "inter", "root"} << Links{{2, 1}, {1, 0}} << QList<int>{2}
        << QStringList{"root", "  inter", "    leaf"};
    // The leaf, index 3, has issuers 1 and 2 and therefore appears twice, once under each.
    QTest::newRow("two intermediates issued the same leaf")
        << QStringList{"root", "inter A", "inter B", "leaf"}
        << Links{{0, 1}, {0, 2}, {1, 3}, {2, 3}} << QList<int>{0}
        << QStringList{"root", "  inter A", "    leaf", "  inter B", "    leaf"};
    // C issued A, but A is already on the path A, B, C, so it is not added below C and the walk
    // ends.
    QTest::newRow("issuer cycle stops before a repeat")
        << QStringList{"A", "B", "C"} << Links{{0, 1}, {1, 2}, {2, 0}} << QList<int>{0}
        << QStringList{"A", "  B", "    C"};
    // Here the cycle does not include the top. B issued A, which is already above it on the path,
    // so B gets no child even though the path began at another certificate.
    QTest::newRow("cycle reached from outside")
        << QStringList{"outside", "A", "B"} << Links{{0, 1}, {1, 2}, {2, 1}} << QList<int>{0}
        << QStringList{"outside", "  A", "    B"};
    // Certificate 2 is neither a top nor issued by anything, so no walk reaches it. It is kept in
    // a collapsed group whose title carries the count.
    QTest::newRow("unreached certificate goes to the other group")
        << QStringList{"root", "leaf", "stray"} << Links{{0, 1}} << QList<int>{0}
        << QStringList{"root", "  leaf", "Other certificates (1) [collapsed]", "  stray"};
    // The two certificates issued each other, yet the group lists them side by side: links are not
    // followed inside it.
    QTest::newRow("no tops at all")
        << QStringList{"one", "two"} << Links{{0, 1}, {1, 0}} << QList<int>{}
        << QStringList{"Other certificates (2) [collapsed]", "  one", "  two"};
    // Index 5 is past the end of a one-certificate bundle. It adds no row, and the valid index 0
    // after it is still used.
    QTest::newRow("top index out of range is skipped")
        << QStringList{"one"} << Links{} << QList<int>{5, 0} << QStringList{"one"};
}

void CertListTest::trees() {
    QFETCH(QStringList, names);
    QFETCH(Links, issued);
    QFETCH(QList<int>, tops);
    QFETCH(QStringList, expected);
    const CertBundle bundle = bundleOf(names, issued, tops);
    CertList list;
    list.setBundle(&bundle);
    QCOMPARE(dumpTree(list.tree()), expected);
    // Every certificate row carries its index and is a row of its own.
    for (QTreeWidgetItem* item : allItems(list.tree())) {
        if (item->data(0, CertIndexRole).isValid()) {
            // Text and name can be compared directly because these entries are valid and strong,
            // so the label has no state words added to it.
            QCOMPARE(item->text(0), names.at(item->data(0, CertIndexRole).toInt()));
            QCOMPARE(item->toolTip(0),
                     QStringLiteral("CN=%1\nIssuer: CN=issuer of %1").arg(item->text(0)));
        }
    }
}

// Keys alone do not make a "Private keys" group; the tree stays empty. A null bundle is accepted
// as well and gives a summary index of -1.
void CertListTest::keysWithoutCertificatesLeaveTreeEmpty() {
    CertBundle bundle;
    bundle.keys = {keyEntry("PRIVATE KEY", KeyMatch::None, -1),
                   keyEntry("EC PRIVATE KEY", KeyMatch::None, -1)};
    CertList list;
    list.setBundle(&bundle);
    QCOMPARE(list.tree()->topLevelItemCount(), 0);
    list.setBundle(nullptr);
    QCOMPARE(list.tree()->topLevelItemCount(), 0);
    QCOMPARE(list.summaryIndex(), -1);
}

void CertListTest::truncatesPastRowCap() {
    // A ladder of pairs where both members issue both members of the next rung: the number of
    // paths doubles with every rung.
    QStringList names{QStringLiteral("root")};
    QList<std::pair<int, int>> issued;
    // Fully expanded, 15 rungs would give 1 + 2 + 4 + ... + 32768 = 65535 rows from just 31
    // certificates, so the test relies on the cap to stop the walk.
    const int rungs = 15;
    for (int rung = 0; rung < rungs; ++rung) {
        names << QStringLiteral("rung %1 a").arg(rung) << QStringLiteral("rung %1 b").arg(rung);
        // Index 0 is the root, so rung 0 holds certificates 1 and 2, rung 1 holds 3 and 4, and so
        // on. For rung 1, a is 3 and the rung above is {1, 2}, which gives four links.
        const int a = 1 + 2 * rung;
        const QList<int> above = rung == 0 ? QList<int>{0} : QList<int>{a - 2, a - 1};
        for (int parent : above) {
            issued << std::pair{parent, a} << std::pair{parent, a + 1};
        }
    }
    const CertBundle bundle = bundleOf(names, issued, {0});
    CertList list;
    list.setBundle(&bundle);
    QTreeWidget* tree = list.tree();
    // The three top rows are the root, the group of other certificates and the notice that paths
    // were cut.
    QCOMPARE(tree->topLevelItemCount(), 3);
    int treeRows = 0;
    for (QTreeWidgetItem* item : allItems(tree)) {
        // Group and notice rows carry no certificate index, so they are left out of the count.
        treeRows += item->data(0, CertIndexRole).isValid() ? 1 : 0;
    }
    // The cap is hit inside the first branch, so the root's second child is never reached and
    // waits in the other group.
    QCOMPARE(treeRows, kMaxTreeRows + 1);
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Other certificates (1)"));
    QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("rung 0 b"));
    QTreeWidgetItem* last = tree->topLevelItem(2);
    // The notice comes last, after the other group, and spans the row as a message instead of
    // standing for a certificate.
    QCOMPARE(last->text(0), QStringLiteral("Alternate paths truncated"));
    QCOMPARE(last->data(0, ToneRole).toInt(), int(Tone::Warning));
    QVERIFY(last->isFirstColumnSpanned());
}

void CertListTest::labels_data() {
    QTest::addColumn<QString>("subjectShort");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("expiresInDays");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("selfSigned");
    QTest::addColumn<QString>("label");

    QTest::newRow("short name") << "web"
                                << "CN=web" << 400 << "SHA-256" << false << "web";
    // An empty short name falls back to the full subject, so the row still names the certificate.
    QTest::newRow("subject stands in") << ""
                                       << "CN=web" << 400 << "SHA-256" << false << "CN=web";
    QTest::newRow("no subject") << ""
                                << "" << 400 << "SHA-256" << false << "(no subject)";
    // The state words keep a fixed order after the name: expiry, then weak algorithm, then
    // self-signed behind its own separator. The spaces are part of the expected text.
    QTest::newRow("expired, weak, self-signed")
        << "old"
        << "CN=old" << -30 << "SHA-1" << true
        << "old   \u00B7   expired   \u00B7   weak algorithm    |   self-signed";
}

void CertListTest::labels() {
    QFETCH(QString, subjectShort);
    QFETCH(QString, subject);
    QFETCH(int, expiresInDays);
    QFETCH(QString, signature);
    QFETCH(bool, selfSigned);
    QFETCH(QString, label);
    CertEntry e = entry(QStringLiteral("x"), 0);
    e.subjectShort = subjectShort;
    e.subject = subject;
    // The start lies 500 days back so that it still comes before the end in the row that expired
    // 30 days ago. Only the expiry then decides the validity words.
    e.notBefore = QDateTime::currentDateTimeUtc().addDays(-500);
    e.notAfter = QDateTime::currentDateTimeUtc().addDays(expiresInDays);
    e.signatureAlgorithm = signature;
    e.selfSigned = selfSigned;
    QCOMPARE(certificateLabel(e), label);
}

void CertListTest::tones_data() {
    QTest::addColumn<ChainStatus>("chain");
    QTest::addColumn<TrustStatus>("trust");
    QTest::addColumn<int>("startsInDays");
    QTest::addColumn<int>("expiresInDays");
    QTest::addColumn<int>("keyBits");
    QTest::addColumn<Tone>("tone");

    // An unverified trust status alone does not raise a warning when the chain is complete.
    QTest::newRow("complete, unverified")
        << ChainStatus::Complete << TrustStatus::Unverified << -10 << 400 << 256 << Tone::Neutral;
    // A self-signed certificate is neutral while its root is trusted; the next row changes only
    // the trust status and gets a warning.
    QTest::newRow("self-signed root") << ChainStatus::SelfSigned << TrustStatus::TrustedRoot << -10
                                      << 400 << 256 << Tone::Neutral;
    QTest::newRow("untrusted root") << ChainStatus::SelfSigned << TrustStatus::UntrustedRoot << -10
                                    << 400 << 256 << Tone::Warning;
    QTest::newRow("missing intermediate")
        << ChainStatus::MissingIntermediate << TrustStatus::Unverified << -10 << 400 << 256
        << Tone::Warning;
    QTest::newRow("orphan") << ChainStatus::Orphan << TrustStatus::Unverified << -10 << 400 << 256
                            << Tone::Warning;
    QTest::newRow("indeterminate") << ChainStatus::Indeterminate << TrustStatus::Unverified << -10
                                   << 400 << 256 << Tone::Warning;
    // The start is 10 days ahead, so the warning comes from the dates although chain and trust are
    // both good.
    QTest::newRow("not yet valid")
        << ChainStatus::Complete << TrustStatus::TrustedRoot << 10 << 400 << 256 << Tone::Warning;
    // The entry's key algorithm is EC, and 160 bits counts as weak for it. The same row with 256
    // bits would be neutral.
    QTest::newRow("weak key") << ChainStatus::Complete << TrustStatus::TrustedRoot << -10 << 400
                              << 160 << Tone::Warning;
    // Orphan, untrusted and weak would each give a warning. The end date of yesterday gives an
    // error, which must win over them.
    QTest::newRow("expired outranks everything")
        << ChainStatus::Orphan << TrustStatus::UntrustedRoot << -500 << -1 << 160 << Tone::Error;
}

void CertListTest::tones() {
    QFETCH(ChainStatus, chain);
    QFETCH(TrustStatus, trust);
    QFETCH(int, startsInDays);
    QFETCH(int, expiresInDays);
    QFETCH(int, keyBits);
    QFETCH(Tone, tone);
    CertBundle bundle = bundleOf({QStringLiteral("only")}, {}, {0});
    CertEntry& e = bundle.certificates[0];
    e.chainStatus = chain;
    e.trustStatus = trust;
    e.notBefore = QDateTime::currentDateTimeUtc().addDays(startsInDays);
    e.notAfter = QDateTime::currentDateTimeUtc().addDays(expiresInDays);
    e.keyBits = keyBits;
    // The tone is checked twice: first from the function alone, then as the row shows it in its
    // role, text colour and icon.
    QCOMPARE(certificateTone(e), tone);

    CertList list;
    list.setBundle(&bundle);
    QTreeWidgetItem* row = list.tree()->topLevelItem(0);
    QCOMPARE(row->data(0, ToneRole).toInt(), int(tone));
    QCOMPARE(row->foreground(0).color(), toneColor(tone, false));
    const QColor dot = iconCentre(row);
    // A neutral row has an icon with nothing drawn in its centre. The other tones fill it; rgb()
    // leaves out alpha, so just the colour is compared.
    if (tone == Tone::Neutral) {
        QCOMPARE(dot.alpha(), 0);
    } else {
        QCOMPARE(dot.rgb(), toneColor(tone, false).rgb());
    }
}

void CertListTest::keyRows() {
    CertBundle bundle = bundleOf({QStringLiteral("leaf")}, {}, {0});
    bundle.keys = {keyEntry(QStringLiteral("EC PRIVATE KEY"), KeyMatch::Matches, 0),
                   keyEntry(QStringLiteral("PRIVATE KEY"), KeyMatch::Mismatch, -1)};
    // Without an algorithm and size the tooltip has no "EC 256" to show and uses "Private key" as
    // its second line.
    bundle.keys[1].algorithm.clear();
    bundle.keys[1].keyBits = 0;
    CertList list;
    list.setBundle(&bundle);
    QCOMPARE(
        dumpTree(list.tree()),
        (QStringList{"leaf", "Private keys (2)", "  EC PRIVATE KEY    |   Key matches certificate",
                     "  PRIVATE KEY    |   Key does NOT match certificate"}));
    QTreeWidgetItem* group = list.tree()->topLevelItem(1);
    QVERIFY(group->isFirstColumnSpanned());
    // Key rows are told apart by KeyIndexRole. The group row must not have it, or it would be
    // taken for key 0.
    QVERIFY(!group->data(0, KeyIndexRole).isValid());
    QTreeWidgetItem* good = group->child(0);
    QTreeWidgetItem* bad = group->child(1);
    QCOMPARE(good->data(0, KeyIndexRole).toInt(), 0);
    QCOMPARE(bad->data(0, KeyIndexRole).toInt(), 1);
    QVERIFY(!bad->data(0, CertIndexRole).isValid());
    QCOMPARE(good->toolTip(0), QStringLiteral("EC PRIVATE KEY\nEC 256\nKey matches certificate"));
    QCOMPARE(bad->toolTip(0),
             QStringLiteral("PRIVATE KEY\nPrivate key\nKey does NOT match certificate"));
    // A mismatch is an error and gets a red dot. A match is the expected state, so it is neutral
    // and has no dot.
    QCOMPARE(good->data(0, ToneRole).toInt(), int(Tone::Neutral));
    QCOMPARE(bad->data(0, ToneRole).toInt(), int(Tone::Error));
    QCOMPARE(bad->foreground(0).color(), QColor("#C62828"));
    QCOMPARE(iconCentre(bad).rgb(), QColor("#C62828").rgb());
    QCOMPARE(iconCentre(good).alpha(), 0);
}

void CertListTest::clickEmitsOneSignal() {
    const CertBundle bundle =
        bundleOf({"root", "inter A", "inter B", "leaf"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0});
    CertList list;
    list.resize(400, 400);
    list.setBundle(&bundle);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list, testsupport::kEventTimeoutMs));
    QSignalSpy nodes(&list, &CertList::nodeActivated);
    QSignalSpy keys(&list, &CertList::keyActivated);

    const QList<QTreeWidgetItem*> leafRows = rowsOfCertificate(list.tree(), 3);
    // Both intermediates issued the leaf, so certificate 3 has two rows. Each must report the same
    // index, once for a click.
    QCOMPARE(leafRows.size(), 2);
    for (QTreeWidgetItem* row : leafRows) {
        nodes.clear();
        clickRow(list.tree(), row);
        QCOMPARE(nodes.count(), 1);
        QCOMPARE(nodes.first().first().toInt(), 3);
        // The clicked row has to stay current. A list that answered the click by looking up index
        // 3 again could jump to the other row of the same certificate.
        QCOMPARE(list.tree()->currentItem(), row);
    }
    nodes.clear();
    clickRow(list.tree(), rowsOfCertificate(list.tree(), 1).first());
    QCOMPARE(nodes.count(), 1);
    QCOMPARE(nodes.first().first().toInt(), 1);
    QCOMPARE(keys.count(), 0);
}

void CertListTest::keyboardNavigationEmits() {
    CertBundle bundle = bundleOf({"root", "leaf"}, {{0, 1}}, {0});
    bundle.keys = {keyEntry(QStringLiteral("PRIVATE KEY"), KeyMatch::Matches, 1)};
    CertList list;
    list.resize(400, 400);
    list.setBundle(&bundle);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list, testsupport::kEventTimeoutMs));
    // Gives the arrow keys a known start on the root, before the spies exist. From there Down
    // passes the leaf, the key group and then the key.
    list.selectNode(0);
    list.tree()->setFocus();
    QSignalSpy nodes(&list, &CertList::nodeActivated);
    QSignalSpy keys(&list, &CertList::keyActivated);

    QTest::keyClick(list.tree(), Qt::Key_Down);
    QCOMPARE(nodes.count(), 1);
    // The leaf is certificate 1, and one step down emits it once.
    QCOMPARE(nodes.first().first().toInt(), 1);
    // The group row emits nothing; the key row below it emits its key.
    QTest::keyClick(list.tree(), Qt::Key_Down);
    QCOMPARE(list.tree()->currentItem()->text(0), QStringLiteral("Private keys (1)"));
    QCOMPARE(nodes.count(), 1);
    QCOMPARE(keys.count(), 0);
    QTest::keyClick(list.tree(), Qt::Key_Down);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.first().first().toInt(), 0);
}

void CertListTest::selectNodeEmitsNothing() {
    const CertBundle bundle = bundleOf({"root", "inter", "leaf"}, {{0, 1}, {1, 2}}, {0});
    CertList list;
    list.setBundle(&bundle);
    QSignalSpy nodes(&list, &CertList::nodeActivated);
    QSignalSpy keys(&list, &CertList::keyActivated);
    list.selectNode(2);
    QCOMPARE(list.tree()->currentItem()->data(0, CertIndexRole).toInt(), 2);
    list.selectNode(0);
    QCOMPARE(list.tree()->currentItem()->data(0, CertIndexRole).toInt(), 0);
    // No certificate has index 7, so the call changes nothing and row 0 stays current.
    list.selectNode(7);
    QCOMPARE(list.tree()->currentItem()->data(0, CertIndexRole).toInt(), 0);
    // A selection made by code must stay silent, or a caller that answers nodeActivated by
    // selecting a node would be called back by its own action.
    QCOMPARE(nodes.count(), 0);
    QCOMPARE(keys.count(), 0);
    // Clicking afterwards still emits.
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list, testsupport::kEventTimeoutMs));
    clickRow(list.tree(), rowsOfCertificate(list.tree(), 1).first());
    QCOMPARE(nodes.count(), 1);
}

void CertListTest::doubleClickOnKeyRow() {
    CertBundle bundle = bundleOf({"leaf"}, {}, {0});
    bundle.keys = {keyEntry(QStringLiteral("PRIVATE KEY"), KeyMatch::Matches, 0)};
    CertList list;
    list.resize(400, 300);
    list.setBundle(&bundle);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list, testsupport::kEventTimeoutMs));
    QSignalSpy keys(&list, &CertList::keyActivated);
    QSignalSpy reveal(&list, &CertList::keyRevealRequested);
    QSignalSpy nodes(&list, &CertList::nodeActivated);

    QTreeWidgetItem* keyRow = rowWithText(list.tree(), QStringLiteral("PRIVATE KEY"));
    QVERIFY(keyRow);
    const QPoint centre = list.tree()->visualItemRect(keyRow).center();
    QTest::mouseClick(list.tree()->viewport(), Qt::LeftButton, {}, centre);
    // The row is already current after the single click, so the double click adds a reveal request
    // but no second keyActivated.
    QTest::mouseDClick(list.tree()->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(reveal.count(), 1);
    QCOMPARE(reveal.first().first().toInt(), 0);
    QCOMPARE(nodes.count(), 0);
}

void CertListTest::themeRecoloursWithoutRebuild() {
    CertBundle bundle = bundleOf({"root", "leaf"}, {{0, 1}}, {0});
    bundle.certificates[1].chainStatus = ChainStatus::Orphan;
    CertList list;
    list.setBundle(&bundle);
    // These pointers are taken before the theme changes. Finding the same items afterwards shows
    // that they were recoloured in place, which also keeps selection, folding and scroll position.
    QTreeWidgetItem* root = list.tree()->topLevelItem(0);
    QTreeWidgetItem* leaf = root->child(0);
    QCOMPARE(leaf->foreground(0).color(), QColor("#9A4D00"));
    QCOMPARE(iconCentre(leaf).rgb(), QColor("#9A4D00").rgb());

    list.setDarkTheme(true);
    // QCOMPARE leaves the test on a mismatch, so the colour reads below use pointers known to be
    // in the tree still.
    QCOMPARE(list.tree()->topLevelItem(0), root);
    QCOMPARE(root->child(0), leaf);
    QCOMPARE(root->foreground(0).color(), QColor("#EEEEEE"));
    QCOMPARE(leaf->foreground(0).color(), QColor("#E0A030"));
    QCOMPARE(iconCentre(leaf).rgb(), QColor("#E0A030").rgb());
    QCOMPARE(list.tree()->palette().color(QPalette::Base), QColor("#121212"));
    QCOMPARE(list.tree()->palette().color(QPalette::HighlightedText), QColor("#FFFFFF"));
    QCOMPARE(list.tree()->palette().color(QPalette::Highlight), QColor("#0276B6"));

    // Going back must restore the light colours, so a theme change cannot depend on which theme
    // was set before it.
    list.setDarkTheme(false);
    QCOMPARE(leaf->foreground(0).color(), QColor("#9A4D00"));
    QCOMPARE(list.tree()->palette().color(QPalette::Base), QColor("#FFFFFF"));
}

void CertListTest::metricsResizeRows() {
    // The stray certificate and the key add both kinds of group row, so the height check covers
    // groups as well as certificates and keys.
    CertBundle bundle = bundleOf({"root", "leaf", "stray"}, {{0, 1}}, {0});
    bundle.keys = {keyEntry(QStringLiteral("PRIVATE KEY"), KeyMatch::None, -1)};
    CertList list;
    list.setBundle(&bundle);
    list.setMetrics(Metrics{1.5});
    for (QTreeWidgetItem* item : allItems(list.tree())) {
        // A row is 22 units high, and 22 * 1.5 = 33. The icon and the indentation are 14 units,
        // giving 21. The hint's width is 0, so rows make no demand on the column.
        QCOMPARE(item->sizeHint(0), QSize(0, 33));
    }
    QCOMPARE(list.tree()->iconSize(), QSize(21, 21));
    QCOMPARE(list.tree()->indentation(), 21);
    QCOMPARE(list.tree()->font().pixelSize(), 18);
    QCOMPARE(list.tree()->topLevelItem(0)->icon(0).availableSizes().value(0), QSize(21, 21));
    // Rows made after the change take the new height too.
    list.setBundle(&bundle);
    QCOMPARE(list.tree()->topLevelItem(0)->sizeHint(0), QSize(0, 33));
}

void CertListTest::contextMenus() {
    using testsupport::KeyKind;
    using testsupport::TestKey;
    CertBundle bundle = bundleOf({"leaf"}, {}, {0});
    // Copying builds the PEM text from the DER bytes, so this test needs a real certificate in
    // place of the bare entry.
    bundle.certificates[0].der =
        testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("menu.example")),
                                TestKey::cached(KeyKind::EcP256))
            .der();
    bundle.keys = {keyEntry(QStringLiteral("PRIVATE KEY"), KeyMatch::None, -1)};
    CertList list;
    list.resize(400, 300);
    list.setBundle(&bundle);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list, testsupport::kEventTimeoutMs));
    QSignalSpy copied(&list, &CertList::copied);
    QSignalSpy reveal(&list, &CertList::keyRevealRequested);
    QTreeWidget* tree = list.tree();
    // Sends the menu request signal directly instead of a right click. The position is worked out
    // when the returned function runs, so it fits the layout at that moment.
    auto requestAt = [tree](QTreeWidgetItem* item) {
        return [tree, item] {
            emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
        };
    };
    auto trigger = [](QMenu* menu) { menu->actions().first()->trigger(); };

    // Emptied first, so that text found afterwards must come from the copy action.
    QGuiApplication::clipboard()->clear();
    QStringList texts = onMenu(trigger, requestAt(tree->topLevelItem(0)));
    QCOMPARE(texts, QStringList{QStringLiteral("Copy as PEM")});
    QCOMPARE(copied.count(), 1);
    QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied as PEM"));
    const QString pem = QGuiApplication::clipboard()->text();
    QVERIFY(pem.startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----\n")));
    QCOMPARE(pem, certificatePem(bundle.certificates[0]));

    texts = onMenu(trigger, requestAt(rowWithText(tree, QStringLiteral("PRIVATE KEY"))));
    QCOMPARE(texts, QStringList{QStringLiteral("Reveal private key in Text Viewer")});
    QCOMPARE(reveal.count(), 1);
    QCOMPARE(reveal.first().first().toInt(), 0);

    // Group rows have no menu.
    texts = onMenu(trigger, requestAt(rowWithText(tree, QStringLiteral("Private keys"))));
    QVERIFY(texts.isEmpty());

    // A certificate without DER copies nothing and says nothing.
    bundle.certificates[0].der.clear();
    // The tree is filled again here, so the row is looked up anew for the next request instead of
    // reusing an earlier item.
    list.setBundle(&bundle);
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    texts = onMenu(trigger, requestAt(tree->topLevelItem(0)));
    QCOMPARE(texts, QStringList{QStringLiteral("Copy as PEM")});
    // Still 1 from the first copy: the action is offered in the menu, but triggering it sends no
    // signal and leaves the clipboard text alone.
    QCOMPARE(copied.count(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
}

// The row lies between the top and the bottom of the view, by the view's own measure (which
// counts a row whose last pixel line meets the edge as shown).
bool rowInView(const QTreeWidget* tree, QTreeWidgetItem* item) {
    const QRect rect = tree->visualItemRect(item);
    // The rectangle is invalid for a row hidden in a closed branch. QRect::bottom() is top +
    // height - 1, so in a view 400 pixels high a 22-pixel row at 378 ends at 399 and is in view,
    // while one at 379 ends at 400 and is not.
    return rect.isValid() && rect.top() >= 0 && rect.bottom() < tree->viewport()->height();
}

// Each certificate issued the next one: a single path depth rows deep.
CertBundle chainOf(int depth) {
    QStringList names;
    Links links;
    for (int i = 0; i < depth; ++i) {
        names << QStringLiteral("Level %1").arg(i);
        // The first certificate has no issuer. A depth of 3 gives the links {0, 1} and {1, 2}.
        if (i > 0) {
            links.append({i - 1, i});
        }
    }
    return bundleOf(names, links, {0});
}

// Pixels of the row's branch area (left of its icon) that differ from the list's background:
// the height of the painted indicator.
int indicatorHeight(QTreeWidget* tree, QTreeWidgetItem* item) {
    const QImage image = tree->viewport()->grab().toImage();
    const QRect row = tree->visualItemRect(item);
    const QColor base = tree->palette().color(QPalette::Base);
    int top = -1;
    int bottom = -1;
    for (int y = row.top(); y <= row.bottom() && y < image.height(); ++y) {
        // The branch area is one indentation wide and ends where the row's icon begins. Sideways
        // scrolling can make its left edge negative, so it is limited to the image.
        for (int x = qMax(row.left() - tree->indentation(), 0); x < row.left(); ++x) {
            if (image.pixelColor(x, y) != base) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

void CertListTest::tonesFollowWhatIsKnown() {
    CertBundle bundle = bundleOf({"root", "intermediate", "leaf"}, {{0, 1}, {1, 2}}, {0});
    CertList list;
    list.setBundle(&bundle);
    // The same item is read again after the refresh, so the test also shows that tones change
    // without new rows.
    QTreeWidgetItem* intermediate = rowsOfCertificate(list.tree(), 1).value(0);
    QCOMPARE(intermediate->data(0, ToneRole).toInt(), int(Tone::Neutral));

    // What an evaluation made on selection learns of the certificate.
    bundle.certificates[1].trustStatus = TrustStatus::UntrustedRoot;
    bundle.certificates[2].notAfter = QDateTime::currentDateTimeUtc().addDays(-3);
    // The list does not notice edits to the bundle by itself. This call reads the certificates
    // again through the stored pointer and updates the tones.
    list.refreshCertificateTones();
    QCOMPARE(intermediate->data(0, ToneRole).toInt(), int(Tone::Warning));
    QCOMPARE(intermediate->foreground(0).color(), QColor("#9A4D00"));
    QTreeWidgetItem* leaf = rowsOfCertificate(list.tree(), 2).value(0);
    QCOMPARE(leaf->data(0, ToneRole).toInt(), int(Tone::Error));
    // The root was not edited and must keep its neutral tone, so a problem further down does not
    // colour the rows above it.
    QCOMPARE(rowsOfCertificate(list.tree(), 0).value(0)->data(0, ToneRole).toInt(),
             int(Tone::Neutral));
}

// The list scrolls to the selected row before the page has its final height; when the view
// then shrinks, the row is brought back into view.
void CertListTest::selectedRowStaysInViewAsTheListShrinks() {
    QStringList names;
    for (int i = 0; i < 120; ++i) {
        names << QStringLiteral("Root %1").arg(i);
    }
    QList<int> tops;
    for (int i = 0; i < names.size(); ++i) {
        tops << i;
    }
    CertBundle bundle = bundleOf(names, {}, tops);
    CertList list;
    list.resize(320, 420);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setBundle(&bundle);
    // The last of 120 rows lies at the bottom edge of the scrolled view, so any loss of height
    // affects it first.
    list.selectNode(119);
    QTreeWidget* tree = list.tree();
    QTreeWidgetItem* selected = tree->currentItem();
    QVERIFY(rowInView(tree, selected));

    // 34 pixels is more than one 22-pixel row, so without a correction the selected row would be
    // cut off completely.
    list.resize(320, 420 - 34);
    // The correction may come from a later event, so it is waited for. The check after the event
    // rounds then makes sure that nothing moves the row away again.
    QTRY_VERIFY_WITH_TIMEOUT(rowInView(tree, selected), testsupport::kEventTimeoutMs);
    // Let every reaction to the resize run before the user acts.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    QVERIFY(rowInView(tree, selected));

    // A row the user scrolled away from stays where the user left it.
    tree->verticalScrollBar()->setValue(0);
    const int top = tree->verticalScrollBar()->value();
    list.resize(320, 420 - 68);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(tree->verticalScrollBar()->value(), top);
}

void CertListTest::deepTreesKeepEveryRowReachable_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<double>("factor");
    // At a fixed step of 14 pixels, 300 levels would be indented by about 4200 pixels in a list
    // 300 wide, so the deep rows force the step to shrink or the view to scroll sideways.
    for (int depth : {20, 50, 100, 300}) {
        for (double factor : {1.0, 2.0}) {
            QTest::addRow("%d deep at %.0fx", depth, factor) << depth << factor;
        }
    }
}

void CertListTest::deepTreesKeepEveryRowReachable() {
    QFETCH(int, depth);
    QFETCH(double, factor);
    const Metrics m{factor};
    CertBundle bundle = chainOf(depth);
    CertList list;
    list.setMetrics(m);
    list.resize(m.px(300), m.px(400));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setBundle(&bundle);
    // Depth counts the rows on the longest path, the top one included, so a chain of 20
    // certificates has depth 20.
    QCOMPARE(list.depth(), depth);
    QTreeWidget* tree = list.tree();
    QScrollBar* bar = tree->horizontalScrollBar();
    const int viewport = tree->viewport()->width();
    // The least width that must remain for text to be readable, scaled with the factor like the
    // list itself.
    const int room = m.px(100);

    // The deepest row, selected, shows the start of its text with room to read it.
    list.selectNode(depth - 1);
    QTreeWidgetItem* deepest = tree->currentItem();
    QTRY_VERIFY_WITH_TIMEOUT(rowInView(tree, deepest), testsupport::kEventTimeoutMs);
    QRect rect = tree->visualItemRect(deepest);
    // The row's rectangle starts after its indentation. It must begin inside the view and leave
    // the room before the right edge, or the deepest name would be out of sight.
    QVERIFY2(rect.left() >= 0 && rect.left() + room <= viewport,
             qPrintable(QStringLiteral("text at %1 of %2").arg(rect.left()).arg(viewport)));
    // Its text is drawn: the row does not end before the text can start.
    QVERIFY(rect.right() - rect.left() >= room);

    // Every row can be scrolled to, the top one included: the user is never stranded.
    if (bar->value() > 0) {
        QVERIFY(tree->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        QVERIFY(bar->maximum() >= bar->value());
    }
    for (QTreeWidgetItem* item : allItems(tree)) {
        // Adding the scroll value turns a viewport position into a position in the whole column. A
        // row seen at -200 while scrolled by 350 starts at 150.
        const int textLeft = tree->visualItemRect(item).left() + bar->value();
        QVERIFY(textLeft >= 0);
        // Scrolled fully right, the view ends at maximum plus viewport width, so a row that passes
        // here can be brought into view with room for its text.
        QVERIFY(textLeft + room <= bar->maximum() + viewport);
    }
    bar->setValue(0);
    QVERIFY(tree->visualItemRect(tree->topLevelItem(0)).left() + room <= viewport);
    // However deep, the indentation stays within its bounds.
    QVERIFY(tree->indentation() <= m.px(14));
    // At least one pixel is kept for each level, so a child still starts to the right of its
    // parent.
    QVERIFY(tree->indentation() >= 1);
}

void CertListTest::branchIndicatorsFollowTheFactor() {
    CertBundle bundle = bundleOf({"root", "leaf"}, {{0, 1}}, {0});
    QList<int> heights;
    for (double factor : {1.0, 2.0}) {
        // A new list for each factor keeps the two measurements independent of how a list handles
        // a later change of factor.
        CertList list;
        list.setMetrics(Metrics{factor});
        list.resize(600, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setBundle(&bundle);
        heights << indicatorHeight(list.tree(), list.tree()->topLevelItem(0));
    }
    QVERIFY2(heights[0] > 0, "no indicator painted");
    // Twice the factor should double the height; the 20 percent either way allows for rounding to
    // whole pixels. An indicator of 5 pixels may become 8 to 12.
    QVERIFY2(heights[1] >= heights[0] * 1.6 && heights[1] <= heights[0] * 2.4,
             qPrintable(QStringLiteral("%1 then %2").arg(heights[0]).arg(heights[1])));
}

void CertListTest::selectedDotKeepsARing() {
    for (bool dark : {false, true}) {
        CertBundle bundle = bundleOf({"expired"}, {}, {0});
        // An expired certificate has the error tone and therefore a dot. A neutral row would have
        // nothing to put a ring around.
        bundle.certificates[0].notAfter = QDateTime::currentDateTimeUtc().addDays(-2);
        CertList list;
        list.setDarkTheme(dark);
        list.setBundle(&bundle);
        const QIcon icon = list.tree()->topLevelItem(0)->icon(0);
        const QImage normal = icon.pixmap(QSize(14, 14), QIcon::Normal).toImage();
        const QImage selected = icon.pixmap(QSize(14, 14), QIcon::Selected).toImage();
        // Just outside the 7-pixel dot: nothing on a plain row, the white ring on a selected one.
        const QColor ringNormal = normal.pixelColor(7, 2);
        const QColor ringSelected = selected.pixelColor(7, 2);
        QCOMPARE(ringNormal.alpha(), 0);
        QCOMPARE(ringSelected, QColor("#FFFFFF"));
        // The ring must stand out from the selection colour behind it, since the dot's own colour
        // may be hard to see there. This is checked for both themes.
        QVERIFY(cert::ui::contrastRatio(ringSelected, themeColor(ThemeRole::Selection, dark)) >=
                cert::ui::kMarkContrast);
        // The ring is added around the dot; the centre keeps the tone's colour for the theme in
        // use.
        QCOMPARE(selected.pixelColor(7, 7), toneColor(Tone::Error, dark));
    }
}

void CertListTest::rowsCarryAccessibleText() {
    CertBundle bundle = bundleOf({"root", "leaf", "stray"}, {{0, 1}}, {0});
    bundle.keys = {keyEntry(QStringLiteral("PRIVATE KEY"), KeyMatch::None, -1)};
    CertList list;
    list.setBundle(&bundle);
    for (QTreeWidgetItem* item : allItems(list.tree())) {
        QCOMPARE(item->data(0, Qt::AccessibleTextRole).toString(), item->text(0));
        // An unset role reads as an empty string, so a row without a tooltip passes when it has no
        // description either.
        QCOMPARE(item->data(0, Qt::AccessibleDescriptionRole).toString(), item->toolTip(0));
    }
    QVERIFY(rowsOfCertificate(list.tree(), 1)
                .value(0)
                ->data(0, Qt::AccessibleDescriptionRole)
                .toString()
                .contains(QStringLiteral("Issuer: CN=issuer of leaf")));
}

void CertListTest::hugeNamesAreBoundedInRows() {
    CertBundle bundle = bundleOf({"huge"}, {}, {0});
    bundle.certificates[0].subjectShort = QString(510000, QLatin1Char('A'));
    bundle.certificates[0].subject = QStringLiteral("CN=") + bundle.certificates[0].subjectShort;
    CertList list;
    list.setBundle(&bundle);
    QTreeWidgetItem* row = list.tree()->topLevelItem(0);
    // The limit includes the ellipsis, so the row shows one character fewer of the name itself.
    // The tooltip has its own limit and must reach it exactly too.
    QCOMPARE(row->text(0).size(), cert::ui::kMaxLineChars);
    QVERIFY(row->text(0).endsWith(QChar(0x2026)));
    QCOMPARE(row->toolTip(0).size(), cert::ui::kMaxTooltipChars);
}

// After the factor goes 1 -> 2 -> 1 the column is as wide as the list again: no sideways
// scrolling, long names elided, and the list drawn exactly as before.
void CertListTest::factorRoundTripRestoresTheList() {
    CertBundle bundle =
        bundleOf({QStringLiteral("Round Trip Root Certification Authority"),
                  QStringLiteral("Round Trip Intermediate"), QStringLiteral("Round Trip Leaf")},
                 {{0, 1}, {1, 2}}, {0});
    CertList list;
    list.resize(300, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setBundle(&bundle);
    list.selectNode(2);
    QTreeWidget* tree = list.tree();
    auto settled = [&] {
        // Handling one event can post another, such as a layout followed by a scroll, so several
        // rounds are run before anything is measured.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    };
    settled();
    // Taken after the selection and the events have settled, because the comparison at the end is
    // pixel for pixel and includes the highlight and the scroll position.
    const QImage before = list.grab().toImage();
    QCOMPARE(tree->header()->sectionSize(0), tree->viewport()->width());

    list.setMetrics(Metrics{2.0});
    settled();
    list.setMetrics(Metrics{1.0});
    settled();
    // A column left at the width it needed at 2x would still be wider than the view here and would
    // bring a horizontal scroll range with it.
    QCOMPARE(tree->header()->sectionSize(0), tree->viewport()->width());
    QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
    QVERIFY(tree->topLevelItem(0)->text(0).size() > 0);
    QVERIFY(list.grab().toImage() == before);
}

void CertListTest::selectionStaysInViewThroughChanges_data() {
    QTest::addColumn<double>("fromFactor");
    QTest::addColumn<double>("toFactor");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("selected");
    QTest::newRow("1x to 2x, last row") << 1.0 << 2.0 << false << 119;
    // At 1x row 14 starts at 14 * 22 = 308 and fits in a list 420 high without scrolling. At 2x it
    // starts at 14 * 44 = 616, so it leaves the view unless the list scrolls to it.
    QTest::newRow("1x to 2x, a middle row") << 1.0 << 2.0 << false << 14;
    QTest::newRow("2x to 1x, last row") << 2.0 << 1.0 << false << 119;
    QTest::newRow("1.5x to 2x in the dark, last row") << 1.5 << 2.0 << true << 119;
    // The factor stays the same, so this row shows whether a change of theme alone disturbs the
    // scroll position.
    QTest::newRow("same factor, theme only") << 1.0 << 1.0 << true << 119;
}

// The selected row stays whole inside the view when the factor or theme changes, and its
// highlight is as tall as the row, the last row's included.
void CertListTest::selectionStaysInViewThroughChanges() {
    QFETCH(double, fromFactor);
    QFETCH(double, toFactor);
    QFETCH(bool, dark);
    QFETCH(int, selected);
    QStringList names;
    QList<int> tops;
    for (int i = 0; i < 120; ++i) {
        names << QStringLiteral("Root %1").arg(i);
        tops << i;
    }
    CertBundle bundle = bundleOf(names, {}, tops);
    CertList list;
    list.setMetrics(Metrics{fromFactor});
    list.resize(320, 420);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setBundle(&bundle);
    list.selectNode(selected);
    QTreeWidget* tree = list.tree();
    QTreeWidgetItem* row = tree->currentItem();
    QTRY_VERIFY_WITH_TIMEOUT(rowInView(tree, row), testsupport::kEventTimeoutMs);

    // Both changes are made without running events in between, so the list has to end up right
    // after handling them together.
    list.setMetrics(Metrics{toFactor});
    list.setDarkTheme(dark);
    QTRY_VERIFY_WITH_TIMEOUT(rowInView(tree, row), testsupport::kEventTimeoutMs);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    // Checked again because an event handled after the first success could still scroll the row
    // away.
    QVERIFY(rowInView(tree, row));
    const QRect rect = tree->visualItemRect(row);
    QCOMPARE(rect.height(), Metrics{toFactor}.px(22));

    // The highlight fills the row from its top to its bottom on screen, beside the text too.
    const QImage image = tree->viewport()->grab().toImage();
    const QColor base = tree->palette().color(QPalette::Base);
    // Three pixels in from the visible right edge, well past the short name, so the column of
    // pixels crosses the highlight and no letters.
    const int x = qMin(rect.right(), image.width() - 1) - 3;
    int highlighted = 0;
    // The scan goes two lines beyond the row on both sides. A highlight that is too tall then
    // counts more lines than the row has, and one that is too short counts fewer.
    for (int y = rect.top() - 2; y <= rect.bottom() + 2; ++y) {
        if (y >= 0 && y < image.height() && image.pixelColor(x, y) != base) {
            ++highlighted;
        }
    }
    QCOMPARE(highlighted, rect.height());
}

void CertListTest::deepRowsReadAndFoldAtEveryFactor_data() {
    QTest::addColumn<double>("factor");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("1.5x") << 1.5;
    QTest::newRow("2x") << 2.0;
}

// A 40-deep chain of long names: scrolled sideways, every row's whole text lies inside the
// column, so each can be read at some position; and a branch indicator is still drawn at a
// size a pointer can hit, and a click on it folds its row.
void CertListTest::deepRowsReadAndFoldAtEveryFactor() {
    QFETCH(double, factor);
    const Metrics m{factor};
    QStringList names;
    Links links;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("Deep Certification Authority Number %1 of Forty").arg(i);
        if (i > 0) {
            links.append({i - 1, i});
        }
    }
    CertBundle bundle = bundleOf(names, links, {0});
    CertList list;
    list.setMetrics(m);
    list.resize(m.px(300), m.px(400));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setBundle(&bundle);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    QTreeWidget* tree = list.tree();
    QScrollBar* bar = tree->horizontalScrollBar();
    // The column's full width, which may be more than the view shows. Text that passed its end
    // would be elided however far the user scrolled.
    const int column = tree->header()->sectionSize(0);
    const QFontMetrics fm(tree->font());
    for (QTreeWidgetItem* item : allItems(tree)) {
        const int textLeft = tree->visualItemRect(item).left() + bar->value();
        // The space needed is the row's start, the icon and the full text measured in the tree's
        // own font.
        const int textRight =
            textLeft + tree->iconSize().width() + fm.horizontalAdvance(item->text(0));
        QVERIFY2(textRight <= column, qPrintable(QStringLiteral("%1 ends at %2 of %3")
                                                     .arg(item->text(0))
                                                     .arg(textRight)
                                                     .arg(column)));
        QVERIFY(textRight <= bar->maximum() + tree->viewport()->width());
    }

    // The step may shrink with depth, but at 40 levels it has to stay near its full 14 units so
    // that the indicator can still be hit.
    QVERIFY(tree->indentation() >= m.px(12));
    // Row 20 has a child, so it has an indicator, and it is deep enough that its indentation
    // matters.
    QTreeWidgetItem* row = rowsOfCertificate(tree, 20).value(0);
    tree->scrollToItem(row);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    const QRect rect = tree->visualItemRect(row);
    // The whole branch area must be in view after scrolling, or the click below would fall outside
    // the viewport.
    QVERIFY(rect.left() - tree->indentation() >= 0);
    // An open row's indicator is a triangle about 9 by 4.5 unscaled pixels.
    QVERIFY2(indicatorHeight(tree, row) >= m.px(4),
             qPrintable(QString::number(indicatorHeight(tree, row))));
    // Checked before the click, since the click toggles the row and its result means nothing
    // without a known start.
    QVERIFY(row->isExpanded());
    // Half an indentation left of the icon is the middle of the row's own branch area, where the
    // triangle is drawn. A click to the right of it would select the row instead.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() - tree->indentation() / 2, rect.center().y()));
    QVERIFY(!row->isExpanded());
}

// Creates the QApplication that widgets, fonts and the clipboard need and runs the slots. The moc
// output is included below because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_MAIN(CertListTest)
#include "test_cert_list.moc"
