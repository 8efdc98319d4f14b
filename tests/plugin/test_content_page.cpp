/*
 * Checks the page a viewer shows for certificates: the list, the summary card, the details panel,
 * the narrow and wide layouts, and what is sent to the host. Tests open generated PEM files
 * through a harness, wait for the load command and then look at the page's parts through Access. A
 * selection made in the list drives the details, the header, the trust evaluation and the copy
 * command. Work done later from the event loop is awaited with timeouts or by processing events.
 * The chain and its files are made once in initTestCase and shared.
 */
#include "tests/plugin/viewer_harness.h"

#include "sdk/file_info.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"

#include "cert/ui/chip_label.h"
#include "cert/ui/copy_value_label.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// The note shown while the selected certificate isn't the one on the summary card.
const QString kInspecting = QStringLiteral("Inspecting certificate \u00B7 summary shows leaf");

// Finds the row whose data under the given role equals the value, at whatever depth, or returns
// null.
QTreeWidgetItem* rowOf(const Tessaly* viewer, int role, int value) {
    for (QTreeWidgetItemIterator it(Access::certList(viewer)->tree()); *it; ++it) {
        const QVariant data = (*it)->data(0, role);
        // The validity check matters for index 0: a row without this role converts to 0 and would
        // otherwise match.
        if (data.isValid() && data.toInt() == value)
            return *it;
    }
    return nullptr;
}

// Makes the row current, as the keyboard does; the list reports it as an activation.
bool selectRow(const Tessaly* viewer, int role, int value) {
    QTreeWidgetItem* row = rowOf(viewer, role, value);
    if (!row)
        return false;
    Access::certList(viewer)->tree()->setCurrentItem(row);
    return true;
}

// Searches for "CN=" plus the name anywhere in the subject and returns the entry's own index, or
// -1. It matches a part of the text, so "Content" would find the first of several names that begin
// so.
int indexOfSubject(const cert::CertBundle& bundle, const QString& commonName) {
    for (const cert::CertEntry& entry : bundle.certificates) {
        if (entry.subject.contains(QStringLiteral("CN=") + commonName))
            return entry.index;
    }
    return -1;
}

// The accessible tree under the interface, one line per node, indented by depth.
void describe(QAccessibleInterface* node, int depth, QStringList* lines, QStringList* names,
              QStringList* descriptions) {
    // Ends a branch at a null node, below depth 40 or after more than 5000 lines, so an odd tree
    // can't run on without end.
    if (!node || depth > 40 || lines->size() > 5000)
        return;
    const QString name = node->text(QAccessible::Name);
    const QString description = node->text(QAccessible::Description);
    // A node that is invisible or has no text adds no line, but its children are still visited.
    if (!node->state().invisible && (!name.isEmpty() || !description.isEmpty())) {
        lines->append(QString(depth * 2, QLatin1Char(' ')) + name +
                      (description.isEmpty() ? QString() : QStringLiteral(" | ") + description));
        // Names and descriptions grow together, so the same index in both lists means the same
        // node.
        names->append(name);
        descriptions->append(description);
    }
    for (int i = 0; i < node->childCount(); ++i)
        describe(node->child(i), depth + 1, lines, names, descriptions);
}

QStringList labelsOf(const zorvane::FileInfoList& pairs) {
    QStringList labels;
    for (const auto& pair : pairs)
        labels << pair.first;
    return labels;
}

}  // namespace

// Slots of one subject share its generated chain; the harness is new in each slot, so no page
// state passes between them.
class ContentPageTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. Both files hold the same three certificates, and the second adds
    // the leaf's private key, which is what turns on the key rows and labels.
    void initTestCase() {
        QVERIFY(dir.isValid());
        chain = testsupport::makeChain(QStringLiteral("Content"));
        chainFile = testsupport::writeFile(
            dir.path(), QStringLiteral("chain.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
        keyedFile = testsupport::writeFile(
            dir.path(), QStringLiteral("keyed.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}) +
                chain.leaf.key().pem(testsupport::KeyForm::Pkcs8));
    }

    void fileInfo_data() {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QStringList>("labels");
        const QStringList base{"Subject CN", "Issuer CN", "Not after", "SHA-256", "Serial"};
        QTest::newRow("chain") << false << base;
        // The key adds a sixth pair after the five common ones; their order is compared too.
        QTest::newRow("certificate with its key") << true << (QStringList(base) << "Private key");
    }

    // The summary certificate's pairs go to the host once, from the event loop after the page
    // is shown; asking again sends nothing.
    void fileInfo() {
        QFETCH(bool, withKey);
        QFETCH(QStringList, labels);
        ViewerHarness harness;
        harness.open(withKey ? keyedFile : chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        // By the time the load is reported, the content page is already the current one.
        QCOMPARE(Access::stack(harness.viewer)->currentWidget(),
                 Access::contentPage(harness.viewer));
        // Waited for on its own, as it comes from a later turn of the event loop than the load
        // report.
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::FileInfo), 1,
                                  testsupport::kEventTimeoutMs);

        const cert::BundlePtr bundle = Access::bundle(harness.viewer);
        const int summary = Access::certList(harness.viewer)->summaryIndex();
        // The file lists the leaf first, then the intermediate and the root; the leaf is the
        // certificate expected on the card, in the selection and in the details.
        QCOMPARE(summary, indexOfSubject(*bundle, QStringLiteral("Content Leaf")));
        QCOMPARE(Access::currentNode(harness.viewer), summary);
        QCOMPARE(Access::details(harness.viewer)->certificateIndex(), summary);

        const Command& info = harness.commands.last();
        QCOMPARE(info.type, 3);
        // The host unpacks the data by its type, so the exact type name is part of what it relies
        // on.
        QCOMPARE(info.data.metaType().name(), "QList<std::pair<QString,QString>>");
        const auto pairs = info.data.value<zorvane::FileInfoList>();
        QCOMPARE(labelsOf(pairs), labels);
        const cert::CertEntry& leaf = bundle->certificates.at(summary);
        QCOMPARE(pairs[0].second, leaf.subjectShort);
        QVERIFY(pairs[0].second.contains(QStringLiteral("Content Leaf")));
        QCOMPARE(pairs[1].second, leaf.issuerShort);
        QVERIFY(pairs[1].second.contains(QStringLiteral("Content Intermediate")));
        QCOMPARE(pairs[2].second, leaf.notAfter.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // The format has ten characters for the date, a space and five for the time, so 16. A
        // longer text would mean that seconds or a zone had crept in.
        QCOMPARE(pairs[2].second.size(), 16);
        QCOMPARE(pairs[3].second, leaf.sha256);
        QCOMPARE(pairs[4].second, leaf.serial);
        if (withKey)
            QCOMPARE(pairs[5].second, QStringLiteral("Key matches certificate"));

        harness.viewer->publishFileInfo();
        // Gives a queued second message the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(harness.count(zorvane::FileInfo), 1);
    }

    void fileInfoWithoutSerialOrFingerprint_data() {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("no key") << false << QStringList{"Subject CN", "Issuer CN", "Not after"};
        QTest::newRow("a key") << true
                               << QStringList{"Subject CN", "Issuer CN", "Not after",
                                              "Private key"};
    }

    void fileInfoWithoutSerialOrFingerprint() {
        QFETCH(bool, withKey);
        QFETCH(QStringList, labels);
        // Built by hand with serial and fingerprint left empty, to show that such pairs are left
        // out and not sent with empty values.
        auto bundle = std::make_shared<cert::CertBundle>();
        cert::CertEntry entry;
        entry.index = 0;
        entry.subjectShort = QStringLiteral("Bare");
        entry.issuerShort = QStringLiteral("Bare issuer");
        // The nine seconds must disappear: the expected text is "2031-05-06 07:08".
        entry.notAfter = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
        bundle->certificates.append(entry);
        // The single certificate is both a leaf and a top entry, which makes index 0 the one to
        // show.
        bundle->leafIndices = {0};
        bundle->topIndices = {0};
        if (withKey) {
            cert::KeyEntry key;
            key.label = QStringLiteral("PRIVATE KEY");
            key.encrypted = true;
            bundle->keys.append(key);
        }

        // The pipe keeps the viewer's real load waiting, so the outcome handed over below is the
        // only one it gets.
        Fifo fifo(dir.filePath(QStringLiteral("bare-") + QString::number(withKey)));
        ViewerHarness harness;
        harness.open(fifo.path());
        cert::LoadOutcome out;
        out.bundle = bundle;
        out.sourceKind = cert::SourceKind::Der;
        harness.viewer->onLoadOutcome(out);
        // Nothing has been sent yet when the call returns; the pairs follow from the event loop.
        QCOMPARE(harness.count(zorvane::FileInfo), 0);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::FileInfo), 1,
                                  testsupport::kEventTimeoutMs);
        const auto pairs = harness.commands.last().data.value<zorvane::FileInfoList>();
        QCOMPARE(labelsOf(pairs), labels);
        QCOMPARE(pairs[2].second, QStringLiteral("2031-05-06 07:08"));
        // With the fingerprint and serial pairs gone, the key moves up from position 5 to position
        // 3.
        if (withKey)
            QCOMPARE(pairs[3].second, QStringLiteral("Private key is encrypted"));
    }

    void layoutMode_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        // The threshold is 600 times the factor, and a width equal to it is wide. At 1.5 that is
        // 900, so 899 is narrow and 900 isn't.
        QTest::newRow("1.0 at 599") << 1.0 << 599 << true;
        QTest::newRow("1.0 at 600") << 1.0 << 600 << false;
        QTest::newRow("1.5 at 899") << 1.5 << 899 << true;
        QTest::newRow("1.5 at 900") << 1.5 << 900 << false;
        // A width of zero says nothing about the space to come, so it counts as wide and not as
        // very narrow.
        QTest::newRow("no width yet") << 1.0 << 0 << false;
    }

    // Narrow: the list until something is activated, then the details with a header naming
    // it, and back. Wide: both sides, whatever is activated.
    void layoutMode() {
        QFETCH(double, factor);
        QFETCH(int, width);
        QFETCH(bool, narrow);
        ViewerHarness harness;
        // Set before opening, so the page is built with this factor from the start.
        harness.options.displayFactor = factor;
        harness.open(chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        // The viewer's width is the test's to set, not the host layout's.
        harness.host.layout()->removeWidget(v);
        harness.host.resize(1600, 900);
        harness.host.show();
        // The width under test is set after the host is shown, so the show can't change it.
        v->resize(width, 600);
        QCOMPARE(v->width(), width);

        // Asks for isHidden, which reflects a part's own flag, and not isVisible, which would also
        // depend on the windows around it.
        auto listSide = [v] {
            return !Access::certList(v)->isHidden() && Access::details(v)->isHidden() &&
                   Access::narrowHeader(v)->isHidden();
        };
        auto bothSides = [v] {
            return !Access::certList(v)->isHidden() && !Access::details(v)->isHidden() &&
                   Access::narrowHeader(v)->isHidden();
        };
        QVERIFY(narrow ? listSide() : bothSides());

        const int intermediate =
            indexOfSubject(*Access::bundle(v), QStringLiteral("Content Intermediate"));
        QVERIFY(selectRow(v, cert::ui::CertIndexRole, intermediate));
        // The selection, the details and the header text follow the row in both layouts, even
        // where the header itself is hidden.
        QCOMPARE(Access::currentNode(v), intermediate);
        QCOMPARE(Access::details(v)->certificateIndex(), intermediate);
        QCOMPARE(Access::headerLabel(v)->text(),
                 Access::bundle(v)->certificates.at(intermediate).subjectShort);
        if (!narrow) {
            QVERIFY(bothSides());
            // In the wide layout an activation must not be remembered as a switch to the details
            // side, or shrinking later would open on it.
            QVERIFY(!Access::detailShown(v));
            return;
        }
        QVERIFY(Access::certList(v)->isHidden());
        QVERIFY(!Access::details(v)->isHidden());
        QVERIFY(!Access::narrowHeader(v)->isHidden());
        QCOMPARE(Access::backButton(v)->text(), QStringLiteral("\u2190 Back to list"));

        // Going back returns to the list alone, with details and header hidden again.
        Access::backButton(v)->click();
        QVERIFY(listSide());
        QVERIFY(!Access::detailShown(v));

        // Growing past the threshold shows both sides and forgets the details side.
        QVERIFY(selectRow(v, cert::ui::CertIndexRole, Access::certList(v)->summaryIndex()));
        QVERIFY(Access::certList(v)->isHidden());
        // Gives 2000 at factor 1.0 and 3000 at 1.5, well past the thresholds of 600 and 900.
        v->resize(int(2000 * factor), 600);
        QVERIFY(bothSides());
        // Back at the narrow width the list shows, although the details were open before the
        // window grew.
        v->resize(width, 600);
        QVERIFY(listSide());
    }

    // The details follow the selection, the card keeps the summary certificate, and the note
    // says so; trust is evaluated on first selection.
    void selection() {
        ViewerHarness harness;
        harness.open(chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        const cert::BundlePtr bundle = Access::bundle(v);
        const int summary = Access::certList(v)->summaryIndex();
        const int root = indexOfSubject(*bundle, QStringLiteral("Content Root"));
        // The root must exist and differ from the summary certificate, since the note stays empty
        // for the summary one.
        QVERIFY(root >= 0 && root != summary);
        const QString cardTitle = Access::summaryCard(v)->titleLabel()->text();
        QVERIFY(Access::details(v)->noteLabel()->text().isEmpty());
        // Checked before the selection, so the true value further down must come from selecting
        // the row.
        QVERIFY(!bundle->certificates.at(root).trustChecked);

        QVERIFY(selectRow(v, cert::ui::CertIndexRole, root));
        QCOMPARE(Access::details(v)->certificateIndex(), root);
        QCOMPARE(Access::details(v)->noteLabel()->text(), kInspecting);
        QVERIFY(bundle->certificates.at(root).trustChecked);
        // The card's title is compared with the one saved before the selection: it must not follow
        // the details.
        QCOMPARE(Access::summaryCard(v)->titleLabel()->text(), cardTitle);

        QVERIFY(selectRow(v, cert::ui::CertIndexRole, summary));
        QCOMPARE(Access::details(v)->certificateIndex(), summary);
        QVERIFY(Access::details(v)->noteLabel()->text().isEmpty());
        // Going back to the summary certificate clears the note and also hides its label, so it
        // takes no room.
        QVERIFY(Access::details(v)->noteLabel()->isHidden());
    }

    void keySelection() {
        ViewerHarness harness;
        harness.open(keyedFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        QVERIFY(selectRow(v, cert::ui::KeyIndexRole, 0));
        QCOMPARE(Access::currentKey(v), 0);
        // Certificate and key selection exclude each other: choosing a key sets the current
        // certificate to -1.
        QCOMPARE(Access::currentNode(v), -1);
        QCOMPARE(Access::details(v)->keyIndex(), 0);
        QCOMPARE(Access::details(v)->noteLabel()->text(),
                 QStringLiteral("Private key \u00B7 body hidden for safety"));
        QCOMPARE(Access::headerLabel(v)->text(), QStringLiteral("PRIVATE KEY"));

        // An index the bundle does not have changes nothing.
        emit Access::certList(v)->keyActivated(5);
        QCOMPARE(Access::currentKey(v), 0);
        QCOMPARE(Access::details(v)->keyIndex(), 0);
    }

    void copyToClipboard_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("copies");
        // Copying applies to a selected certificate, whichever it is. It is left alone while the
        // password field has the focus or a key is selected.
        QTest::newRow("summary certificate selected") << QStringLiteral("summary") << true;
        QTest::newRow("another certificate selected") << QStringLiteral("root") << true;
        QTest::newRow("password field has focus") << QStringLiteral("password") << false;
        QTest::newRow("a key selected") << QStringLiteral("key") << false;
    }

    void copyToClipboard() {
        QFETCH(QString, state);
        QFETCH(bool, copies);
        ViewerHarness harness;
        harness.open(keyedFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        harness.host.show();
        // Keyboard focus needs an active window, and the password row depends on it.
        QVERIFY(QTest::qWaitForWindowActive(&harness.host, testsupport::kEventTimeoutMs));

        // Starts with the certificate the page selects by itself; the "root" row replaces it.
        int selected = Access::certList(v)->summaryIndex();
        if (state == QLatin1String("root")) {
            selected = indexOfSubject(*Access::bundle(v), QStringLiteral("Content Root"));
            QVERIFY(selectRow(v, cert::ui::CertIndexRole, selected));
        } else if (state == QLatin1String("password")) {
            Access::showPassphrasePrompt(v);
            QTRY_COMPARE_WITH_TIMEOUT(
                QApplication::focusWidget(),
                static_cast<QWidget*>(Access::passphraseBar(v)->passwordField()),
                testsupport::kEventTimeoutMs);
        } else if (state == QLatin1String("key")) {
            QVERIFY(selectRow(v, cert::ui::KeyIndexRole, 0));
        }

        // A known text in the clipboard makes "nothing was copied" something that can be checked.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        const int messages = harness.count(zorvane::ShowMessage);
        v->copyToClipboard();
        if (!copies) {
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
            // When nothing is copied, no message may be sent either, or the host would confirm a
            // copy that didn't happen.
            QCOMPARE(harness.count(zorvane::ShowMessage), messages);
            return;
        }
        // The expected text is that of the selected certificate. In the "root" row this is the
        // root's summary, while the card goes on showing the leaf's.
        const QString expected = Access::summaryCard(v)->summaryText(selected);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(QApplication::clipboard()->text(), expected);
        QCOMPARE(harness.commands.last().type, 7);
        QCOMPARE(harness.commands.last().data,
                 QVariant(QStringLiteral("Copied certificate summary")));
    }

    // The list's and the panel's confirmations reach the host as they are.
    void copiedMessagesReachTheHost() {
        ViewerHarness harness;
        harness.open(chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        // The signals are sent directly, so this checks the way from list and panel to the host
        // and not the copying itself.
        emit Access::certList(harness.viewer)->copied(QStringLiteral("Copied as PEM"));
        emit Access::details(harness.viewer)->copied(QStringLiteral("Copied SHA-256"));
        QTRY_COMPARE_WITH_TIMEOUT(
            harness.count(zorvane::ShowMessage, QStringLiteral("Copied as PEM")), 1,
            testsupport::kEventTimeoutMs);
        QCOMPARE(harness.count(zorvane::ShowMessage, QStringLiteral("Copied SHA-256")), 1);
    }

    void selectedRowInViewOnceSettled_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1x light") << 1.0 << false;
        QTest::newRow("1.5x dark") << 1.5 << true;
        QTest::newRow("2x light") << 2.0 << false;
    }

    // A file with many certificates: once the page has its final layout, the summary row the
    // list selected is in view.
    void selectedRowInViewOnceSettled() {
        QFETCH(double, factor);
        QFETCH(bool, dark);
        // Built by the first row that runs and kept in a member, so the later rows reuse the same
        // file.
        if (manyFile.isEmpty()) {
            QList<testsupport::TestCert> certificates;
            for (int i = 0; i < 60; ++i) {
                // Sixty separate roots, each with its own cached key under the numbers 300 to 359,
                // so that no two certificates share one.
                certificates.append(testsupport::selfSigned(
                    testsupport::caSpec(QStringLiteral("Bundle Root %1").arg(i)),
                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256, 300 + i)));
            }
            // Three more from the chain make 63 certificates, with the leaf placed after the sixty
            // roots in the file.
            certificates << chain.leaf << chain.intermediate << chain.root;
            manyFile = testsupport::writeFile(dir.path(), QStringLiteral("many.pem"),
                                              testsupport::pemOf(certificates));
        }
        ViewerHarness harness;
        harness.options.displayFactor = factor;
        harness.options.theme = dark ? 1 : 0;
        // The window grows with the factor, 1350 by 1050 at 1.5, so each row of the test has about
        // the same room for its content.
        harness.host.resize(int(900 * factor), int(700 * factor));
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&harness.host));
        harness.open(manyFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        QTreeWidget* tree = Access::certList(harness.viewer)->tree();
        // The whole row must lie inside the viewport, not just a part of it. Without a current
        // item the rectangle is invalid and the answer is false.
        auto inView = [tree] {
            QTreeWidgetItem* current = tree->currentItem();
            const QRect rect = current ? tree->visualItemRect(current) : QRect();
            return rect.isValid() && rect.top() >= 0 && rect.bottom() < tree->viewport()->height();
        };
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::FileInfo), 1,
                                  testsupport::kEventTimeoutMs);
        // A few turns of the loop let follow-up layout work run, so the check is made on the
        // settled page and not on a passing state.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(inView(), testsupport::kEventTimeoutMs);
        // Being in view isn't enough; the current row must also be that of the summary
        // certificate.
        QCOMPARE(tree->currentItem()->data(0, cert::ui::CertIndexRole).toInt(),
                 Access::certList(harness.viewer)->summaryIndex());
    }

    // An evaluation made on selection recolours the row as it does the card.
    void listTonesFollowTrustEvaluatedOnSelection() {
        ViewerHarness harness;
        harness.open(chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        const cert::BundlePtr bundle = Access::bundle(v);
        const int intermediate = indexOfSubject(*bundle, QStringLiteral("Content Intermediate"));
        QVERIFY(!bundle->certificates.at(intermediate).trustChecked);
        QTreeWidgetItem* row = rowOf(v, cert::ui::CertIndexRole, intermediate);
        // A certificate whose trust hasn't been evaluated is neutral, neither good nor bad.
        QCOMPARE(row->data(0, cert::ui::ToneRole).toInt(), int(cert::ui::Tone::Neutral));

        QVERIFY(selectRow(v, cert::ui::CertIndexRole, intermediate));
        const cert::CertEntry& entry = bundle->certificates.at(intermediate);
        QVERIFY(entry.trustChecked);
        // The chain's root was made by the test and isn't trusted by the system, so the evaluation
        // ends in an untrusted root and the row's tone becomes a warning.
        QCOMPARE(entry.trustStatus, cert::TrustStatus::UntrustedRoot);
        QCOMPARE(row->data(0, cert::ui::ToneRole).toInt(), int(cert::ui::Tone::Warning));
        // The row is painted in the colour of the current theme, so the role and the visible
        // colour are both checked.
        QCOMPARE(row->foreground(0).color(),
                 cert::ui::toneColor(cert::ui::Tone::Warning, Access::dark(v)));
    }

    // The two names differ in length alone: one fits beside the back button at the width used, the
    // other doesn't.
    void narrowHeaderElidesInTheWidthLeft_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("fits");
        QTest::newRow("a name that fits") << QStringLiteral("Audit") << true;
        QTest::newRow("a name too long")
            << QStringLiteral("Audit Intermediate Certification Services Ltd") << false;
    }

    // The name takes what the back button leaves; one that does not fit ends in an ellipsis.
    void narrowHeaderElidesInTheWidthLeft() {
        QFETCH(QString, prefix);
        QFETCH(bool, fits);
        // The prefix becomes part of the certificate names, which is how a row controls the length
        // of the header text.
        const testsupport::Chain named = testsupport::makeChain(prefix);
        const QString file = testsupport::writeFile(
            dir.path(), QStringLiteral("named-%1.pem").arg(fits),
            testsupport::pemOf({named.leaf, named.intermediate, named.root}));
        ViewerHarness harness;
        harness.open(file);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        harness.host.layout()->removeWidget(v);
        harness.host.resize(1600, 900);
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&harness.host));
        // A width of 420 is below the 600 threshold at factor 1, so selecting a row opens the
        // details with the header above them.
        v->resize(420, 700);
        const int intermediate =
            indexOfSubject(*Access::bundle(v), prefix + QStringLiteral(" Intermediate"));
        QVERIFY(selectRow(v, cert::ui::CertIndexRole, intermediate));
        QVERIFY(!Access::narrowHeader(v)->isHidden());
        cert::ui::ElidedLabel* header = Access::headerLabel(v);
        const QString full = Access::bundle(v)->certificates.at(intermediate).subjectShort;
        // The label keeps the whole name, whatever part of it is displayed.
        QCOMPARE(header->fullText(), full);

        // All the width beside the back button, not half of what is free.
        QWidget* bar = Access::narrowHeader(v);
        // The name must get the bar's width less the button and both side margins, with two pixels
        // of tolerance. Retried because the layout may still be settling.
        QTRY_VERIFY_WITH_TIMEOUT(header->width() >= bar->width() - Access::backButton(v)->width() -
                                                        bar->layout()->contentsMargins().left() -
                                                        bar->layout()->contentsMargins().right() -
                                                        2,
                                 testsupport::kEventTimeoutMs);
        const int available = header->contentsRect().width();
        // Measured with the label's own font: the displayed text, ellipsis included, has to fit
        // its content area.
        QVERIFY(header->fontMetrics().horizontalAdvance(header->text()) <= available);
        if (fits) {
            QCOMPARE(header->text(), full);
        } else {
            QVERIFY(header->text().endsWith(QChar(0x2026)));
            // Without the ellipsis the rest must be the start of the full name, so the cut is at
            // the end and not in the middle.
            QVERIFY(full.startsWith(header->text().chopped(1)));
            // The tooltip holds what the cut removed.
            QCOMPARE(header->toolTip(), full);
        }

        // The details side never lets the viewer be narrower than the panel needs.
        QTRY_VERIFY_WITH_TIMEOUT(
            v->minimumSizeHint().width() >= Access::details(v)->minimumSizeHint().width(),
            testsupport::kEventTimeoutMs);
    }

    // Every value of the details panel, every chip and every list row is in the accessible tree
    // with its caption or tooltip; the test prints the tree.
    void accessibleTreeHoldsEveryValue() {
        ViewerHarness harness;
        harness.open(keyedFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        // Wide, so the list and the details are both on screen.
        harness.host.resize(1400, 900);
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&harness.host));
        Tessaly* v = harness.viewer;
        QTRY_VERIFY_WITH_TIMEOUT(
            Access::details(v)->isVisible() && Access::certList(v)->isVisible(),
            testsupport::kEventTimeoutMs);
        QStringList lines, names, descriptions;
        describe(QAccessible::queryAccessibleInterface(v), 0, &lines, &names, &descriptions);
        qInfo().noquote() << "Accessible tree of the content page:\n" +
                                 lines.join(QLatin1Char('\n'));

        // Name and description are kept as pairs: a value under the wrong caption must fail, and
        // two separate sets wouldn't notice it.
        QSet<std::pair<QString, QString>> nodes;
        for (int i = 0; i < names.size(); ++i)
            nodes.insert({names.at(i), descriptions.at(i)});
        const auto rows = Access::details(v)->rows();
        int values = 0;
        for (int i = 0; i < rows.size(); ++i) {
            // An entry without a value widget has nothing to look up and is passed over.
            if (!rows.at(i).second)
                continue;
            const QString raw = Access::details(v)->rawValue(i);
            QVERIFY2(nodes.contains({rows.at(i).first->text(), raw}), qPrintable(raw));
            ++values;
        }
        // Guards against a panel with few or no rows, where the loop above would pass without
        // having checked much.
        QVERIFY(values > 10);
        int chips = 0;
        for (cert::ui::ChipLabel* chip : Access::summaryCard(v)->chips()) {
            // A chip's text is its accessible name and its tooltip the description, so the
            // explanation is available without a mouse.
            QVERIFY2(nodes.contains({chip->text(), chip->toolTip()}), qPrintable(chip->text()));
            ++chips;
        }
        QVERIFY(chips >= 3);
        int listRows = 0;
        for (QTreeWidgetItemIterator it(Access::certList(v)->tree()); *it; ++it) {
            // Children of a collapsed row aren't on screen and aren't expected in the tree.
            if ((*it)->parent() && !(*it)->parent()->isExpanded())
                continue;
            QVERIFY2(nodes.contains({(*it)->text(0), (*it)->toolTip(0)}),
                     qPrintable((*it)->text(0)));
            ++listRows;
        }
        // A file with three certificates and one key shows five rows when its groups are counted
        // as they stand open.
        QCOMPARE(listRows, 5);

        // Read in the order of the screen: the card, then the list, then the details.
        const int title = names.indexOf(Access::summaryCard(v)->titleLabel()->text());
        // Searched from after the title, because the card and the list can carry the same
        // certificate name and the first match would be the card's.
        const int firstRow =
            names.indexOf(Access::certList(v)->tree()->topLevelItem(0)->text(0), title + 1);
        const int firstValue = names.indexOf(QStringLiteral("Subject"));
        QVERIFY(title >= 0 && firstRow > title);
        QVERIFY2(firstValue > firstRow,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(title).arg(firstRow).arg(firstValue)));
    }

    void factorRoundTripGivesTheSamePage_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("wide, light") << 900 << false;
        QTest::newRow("wide, dark") << 900 << true;
        // A width of 500 gives the narrow layout at factor 1, where the list has the page's width
        // to itself.
        QTest::newRow("narrow, light") << 500 << false;
    }

    // The factor going 1 -> 2 -> 1 leaves the page exactly as it was, pixel for pixel: the list
    // no wider than its side, the selection where it was.
    void factorRoundTripGivesTheSamePage() {
        QFETCH(int, width);
        QFETCH(bool, dark);
        ViewerHarness harness;
        harness.options.theme = dark ? 1 : 0;
        harness.host.resize(width, 700);
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&harness.host));
        harness.open(chainFile);
        // Waits for the file info and not just for the load, since it is sent after the page is
        // shown.
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::FileInfo), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        // Lets several rounds of posted layout and paint work run before a picture is taken.
        auto settle = [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };
        settle();
        const QImage before = v->grab().toImage();
        QTreeWidget* tree = Access::certList(v)->tree();

        v->setDisplayFactor(2.0);
        settle();
        // Proves that the factor took effect. Without this, a setter that did nothing would pass
        // the comparison at the end.
        QVERIFY(v->grab().toImage() != before);
        v->setDisplayFactor(1.0);
        settle();
        // The single column must shrink back with the viewport. Left at its width from factor 2,
        // it would bring up a horizontal scroll bar.
        QCOMPARE(tree->header()->sectionSize(0), tree->viewport()->width());
        QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
        // Compares whole pictures, and retries because a last repaint may still be pending.
        QTRY_VERIFY_WITH_TIMEOUT(v->grab().toImage() == before, testsupport::kEventTimeoutMs);
    }

    // Pages in a layout of the host's, the viewer itself hidden, in an active window: the list
    // takes the keyboard once the certificates show, unless something of the host holds it.
    void listTakesTheKeyboardNobodyHolds_data() {
        QTest::addColumn<bool>("hostHoldsIt");
        QTest::newRow("nothing holds it") << false;
        QTest::newRow("a host field holds it") << true;
    }
    void listTakesTheKeyboardNobodyHolds() {
        QFETCH(bool, hostHoldsIt);
        ViewerHarness harness;
        auto* area = new QWidget(&harness.host);
        auto* areaLayout = new QVBoxLayout(area);
        harness.host.layout()->addWidget(area);
        auto* field = new QLineEdit(&harness.host);
        // In the row where nothing holds the keyboard the field is hidden, so it can't take the
        // focus by itself when the window opens.
        field->setVisible(hostHoldsIt);
        harness.host.layout()->addWidget(field);
        // The pages go into the host's own layout below, so the viewer widget stays hidden and the
        // focus must not depend on it.
        harness.viewer->hide();
        harness.host.resize(900, 700);
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowActive(&harness.host, testsupport::kEventTimeoutMs));
        if (hostHoldsIt) {
            field->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), testsupport::kEventTimeoutMs);
        } else {
            // Confirms the starting point: if something held the focus already, the list would be
            // right not to take it.
            QCOMPARE(QApplication::focusWidget(), nullptr);
        }

        harness.options.filePath = chainFile;
        // Called directly with the area's layout, after the window is active and the focus is
        // settled, so the load finds the situation each row describes.
        harness.viewer->initViewer(areaLayout, harness.controlBar);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        // The host's field keeps the focus if it had it; otherwise the list's tree gets it.
        QWidget* expected =
            hostHoldsIt ? static_cast<QWidget*>(field) : Access::certList(harness.viewer)->tree();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), expected,
                                  testsupport::kEventTimeoutMs);
    }

    void narrowLayoutHasAKeyboardWayBack_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("factor");
        // Both keys are tried at factor 1, and Escape again at 2, where the window sizes and the
        // threshold are doubled.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 1.0;
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier) << 1.0;
        QTest::newRow("Escape at 2x") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 2.0;
    }

    // In the narrow layout Enter on a row opens its details with the focus on them; Escape or
    // Alt+Left goes back to the list with the focus on the list. In the wide layout those keys
    // are left to the host.
    void narrowLayoutHasAKeyboardWayBack() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(double, factor);
        ViewerHarness harness;
        harness.options.displayFactor = factor;
        harness.open(chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        harness.host.layout()->removeWidget(v);
        harness.host.resize(int(1600 * factor), int(900 * factor));
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowActive(&harness.host, testsupport::kEventTimeoutMs));
        // 500 against a threshold of 600, both times the factor, so the layout is narrow in each
        // row.
        v->resize(int(500 * factor), int(700 * factor));
        QTreeWidget* tree = Access::certList(v)->tree();
        tree->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(tree->hasFocus(), testsupport::kEventTimeoutMs);

        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(Access::certList(v)->isHidden());
        QVERIFY(!Access::details(v)->isHidden());
        QWidget* focus = QApplication::focusWidget();
        // The focus must have moved into the details. If it stayed on the hidden list, the next
        // key would have no useful target.
        QVERIFY(focus && Access::details(v)->isAncestorOf(focus));

        // Sent to the widget that has the focus, as a real key press would be.
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!Access::certList(v)->isHidden());
        QVERIFY(Access::details(v)->isHidden());
        QVERIFY(Access::narrowHeader(v)->isHidden());
        QVERIFY(!Access::detailShown(v));
        QTRY_VERIFY_WITH_TIMEOUT(tree->hasFocus(), testsupport::kEventTimeoutMs);

        // Wide: both sides stay, and the key goes on to the host's window.
        v->resize(int(1200 * factor), int(700 * factor));
        QVERIFY(!Access::details(v)->isHidden());
        Access::details(v)->focusFirstValue();
        QTRY_VERIFY_WITH_TIMEOUT(Access::details(v)->isAncestorOf(QApplication::focusWidget()),
                                 testsupport::kEventTimeoutMs);
        int reachedHost = 0;
        // A shortcut of the host on the same key. If the viewer still claimed that key, Qt would
        // treat the two as ambiguous or the viewer would take it, and this one wouldn't be
        // activated.
        QShortcut hostShortcut(QKeySequence(Qt::Key(key) | Qt::KeyboardModifiers(modifiers)),
                               &harness.host);
        QObject::connect(&hostShortcut, &QShortcut::activated, [&reachedHost] { ++reachedHost; });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        // Exactly one activation: the key passed through the viewer and was handled once.
        QCOMPARE(reachedHost, 1);
        QVERIFY(!Access::certList(v)->isHidden() && !Access::details(v)->isHidden());
    }

    // Tab moves from one named control to the next in both layouts; no unnamed scroll area
    // takes a stop of its own.
    void tabStopsAreNamedControls_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1200;
        QTest::newRow("narrow, details side") << 500;
    }

    void tabStopsAreNamedControls() {
        QFETCH(int, width);
        ViewerHarness harness;
        harness.open(chainFile);
        QTRY_COMPARE_WITH_TIMEOUT(harness.count(zorvane::LoadState, 1), 1,
                                  testsupport::kEventTimeoutMs);
        Tessaly* v = harness.viewer;
        harness.host.layout()->removeWidget(v);
        harness.host.resize(1600, 900);
        harness.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&harness.host));
        v->resize(width, 700);
        // Below the threshold, a row is selected first, so that the details and their stops are
        // the side being walked.
        if (width < 600) {
            QVERIFY(selectRow(v, cert::ui::CertIndexRole,
                              indexOfSubject(*Access::bundle(v), QStringLiteral("Content Root"))));
            QVERIFY(Access::certList(v)->isHidden());
        }
        QCoreApplication::processEvents();

        QStringList stops;
        int values = 0;
        QWidget* w = v;
        // The focus chain is a ring, so the walk ends when it is back at the viewer. The guard of
        // 500 steps bounds it if that never happens.
        for (int guard = 0; guard < 500; ++guard) {
            w = w->nextInFocusChain();
            if (w == v)
                break;
            // Skips widgets outside the viewer, hidden or disabled ones, and those that Tab
            // doesn't reach.
            if (!v->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() ||
                !(w->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
            const QString name = node ? node->text(QAccessible::Name) : QString();
            // The stops found so far are collected for the failure message, which then shows where
            // the walk went wrong.
            stops << QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), name);
            QVERIFY2(!qobject_cast<QScrollArea*>(w), qPrintable(stops.join(QStringLiteral(", "))));
            // The list's tree is a legitimate stop but is neither required to have a name here nor
            // counted as a value.
            if (qobject_cast<QTreeWidget*>(w))
                continue;
            QVERIFY2(!name.isEmpty(), qPrintable(stops.join(QStringLiteral(", "))));
            ++values;
        }
        // More than five named stops must have been found, so that an empty walk can't pass.
        QVERIFY2(values > 5, qPrintable(stops.join(QStringLiteral(", "))));
    }

private:
    QTemporaryDir dir;
    testsupport::Chain chain;
    QString chainFile;
    QString keyedFile;
    // Stays empty until the test with many certificates first needs it.
    QString manyFile;
};

// The page tests use windows, focus and the clipboard, which need a full GUI application.
QTEST_MAIN(ContentPageTest)
#include "test_content_page.moc"
