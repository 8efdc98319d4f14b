/*
 * Checks a layout that places items left to right and wraps them into lines, and the outlined chip
 * label. Placement is tested with fixed-size spacers, so the expected rectangles are plain
 * arithmetic and do not depend on fonts. The chip's size is compared with font metrics measured in
 * the test, and its painting is checked by rendering it into an image and sampling pixels. The
 * layout tests never show a window: geometry is set by calling the layout directly.
 */
#include "cert/ui/chip_label.h"
#include "cert/ui/flow_layout.h"

#include <QImage>
#include <QSpacerItem>
#include <QTest>
#include <QWidget>

using cert::ui::ChipLabel;
using cert::ui::FlowLayout;
using cert::ui::Metrics;

using Sizes = QList<QSize>;
using Rects = QList<QRect>;

class FlowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void sizeHints();
    void outOfRangeIndices();
    void chipGeometry();
    void chipPainting();
};

void FlowLayoutTest::placement_data() {
    QTest::addColumn<Sizes>("items");
    QTest::addColumn<int>("width");
    QTest::addColumn<Rects>("expected");
    QTest::addColumn<int>("height");

    // Three 40-pixel items with two gaps of 10 need exactly 140 pixels, so 140 holds them and 139
    // does not. The same gap separates lines: the wrapped item starts at 20 + 10 = 30 and the
    // height is 30 + 20 = 50.
    const Sizes three{{40, 20}, {40, 20}, {40, 20}};
    QTest::newRow("all on one line")
        << three << 140 << Rects{{0, 0, 40, 20}, {50, 0, 40, 20}, {100, 0, 40, 20}} << 20;
    QTest::newRow("one pixel short wraps the last")
        << three << 139 << Rects{{0, 0, 40, 20}, {50, 0, 40, 20}, {0, 30, 40, 20}} << 50;
    // Two items fill 40 + 10 + 40 = 90 exactly. The 30-pixel item sets the line height, so the
    // next line starts at 40, while the shorter item keeps its own height at the top of the line.
    QTest::newRow("line height is the tallest item")
        << Sizes{{40, 10}, {40, 30}, {40, 10}} << 90
        << Rects{{0, 0, 40, 10}, {50, 0, 40, 30}, {0, 40, 40, 10}} << 50;
    QTest::newRow("too wide alone gets its own clipped line")
        << Sizes{{200, 20}} << 100 << Rects{{0, 0, 100, 20}} << 20;
    // The middle item is cut to the width of 100 and leaves no room beside it, so lines start at
    // 0, 30 and 60 and the height is 80.
    QTest::newRow("too wide after another starts a new line")
        << Sizes{{30, 20}, {200, 20}, {30, 20}} << 100
        << Rects{{0, 0, 30, 20}, {0, 30, 100, 20}, {0, 60, 30, 20}} << 80;
    QTest::newRow("empty") << Sizes{} << 100 << Rects{} << 0;
}

void FlowLayoutTest::placement() {
    QFETCH(Sizes, items);
    QFETCH(int, width);
    QFETCH(Rects, expected);
    QFETCH(int, height);

    QWidget host;
    // Given a parent widget, the layout is installed on it and is deleted with it.
    auto* flow = new FlowLayout(&host, 10);
    QList<QSpacerItem*> spacers;
    for (const QSize& size : items) {
        auto* spacer =
            new QSpacerItem(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The layout takes over each spacer in addItem; this list only keeps pointers for reading
        // the geometry back.
        spacers.append(spacer);
        flow->addItem(spacer);
    }
    // Asked before any geometry is set, so the height must come from the width alone.
    QCOMPARE(flow->heightForWidth(width), height);
    flow->setGeometry(QRect(0, 0, width, height));
    for (int i = 0; i < spacers.size(); ++i) {
        QCOMPARE(spacers.at(i)->geometry(), expected.at(i));
    }
    // An offset rectangle moves everything and keeps the height.
    flow->setGeometry(QRect(5, 7, width, height));
    for (int i = 0; i < spacers.size(); ++i) {
        QCOMPARE(spacers.at(i)->geometry(), expected.at(i).translated(5, 7));
    }
}

void FlowLayoutTest::sizeHints() {
    QWidget host;
    auto* flow = new FlowLayout(&host, 6);
    QCOMPARE(flow->contentsMargins(), QMargins());
    // An empty layout reports an invalid minimum, which differs from the valid zero size of its
    // hint.
    QVERIFY(!flow->minimumSize().isValid());
    QCOMPARE(flow->sizeHint(), QSize(0, 0));
    QVERIFY(flow->hasHeightForWidth());
    QCOMPARE(flow->expandingDirections(), Qt::Orientations());

    flow->addItem(new QSpacerItem(30, 12, QSizePolicy::Fixed, QSizePolicy::Fixed));
    flow->addItem(new QSpacerItem(50, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    flow->addItem(new QSpacerItem(10, 8, QSizePolicy::Fixed, QSizePolicy::Fixed));
    // The hint puts everything on one line: 102 wide and as tall as the tallest item.
    QCOMPARE(flow->sizeHint(), QSize(30 + 6 + 50 + 6 + 10, 20));
    // The minimum needs room only for the widest and the tallest item, since the others can wrap.
    QCOMPARE(flow->minimumSize(), QSize(50, 20));
}

void FlowLayoutTest::outOfRangeIndices() {
    QWidget host;
    auto* flow = new FlowLayout(&host, 0);
    flow->addItem(new QSpacerItem(1, 1));
    QVERIFY(flow->itemAt(-1) == nullptr);
    QVERIFY(flow->itemAt(1) == nullptr);
    QVERIFY(flow->takeAt(1) == nullptr);
    QVERIFY(flow->takeAt(-1) == nullptr);
    // The failed calls must leave the item in place.
    QCOMPARE(flow->count(), 1);
    QLayoutItem* item = flow->takeAt(0);
    QVERIFY(item);
    // takeAt hands the item back to the caller, who must delete it.
    delete item;
    QCOMPARE(flow->count(), 0);
}

void FlowLayoutTest::chipGeometry() {
    const Metrics m{1.25};
    ChipLabel chip;
    const QString text = QStringLiteral("Self-issued \u00B7 No password set \u00B7 Weak algorithm");
    chip.setChip(text, Qt::black, Qt::gray, m);
    const QFontMetrics fm(m.smallFont());
    const int pad = m.px(14);
    QCOMPARE(chip.sizeHint(), QSize(pad + fm.horizontalAdvance(text), fm.height() + m.px(6)));
    // Only the padding is a firm minimum, so a narrow line may squeeze the chip below its text.
    QCOMPARE(chip.minimumSizeHint(), QSize(pad, chip.sizeHint().height()));
    QCOMPARE(chip.height(), chip.sizeHint().height());
    QCOMPARE(chip.contentsMargins(), QMargins(9, 4, 9, 4));
    QCOMPARE(chip.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(chip.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // Wrapped inside a width narrower than the text: at most that wide, taller than a line.
    const int wrap = 150;
    // Set before setChip, so that the sizes read below come from a chip given its text with the
    // wrap width in force.
    chip.setWrapWidth(wrap);
    chip.setChip(text, Qt::black, Qt::gray, m);
    // The huge height leaves the measured text unlimited downwards; only the width left after
    // padding forces breaks.
    const QRect measured =
        fm.boundingRect(QRect(0, 0, wrap - pad, 100000), Qt::AlignLeft | Qt::TextWordWrap, text);
    // The width is capped at the wrap width, because a single long word can measure wider than the
    // space it was given.
    QCOMPARE(chip.sizeHint(),
             QSize(qMin(wrap, pad + measured.width()), measured.height() + m.px(6)));
    QVERIFY(chip.sizeHint().height() > fm.height() + m.px(6));
    QCOMPARE(chip.height(), chip.sizeHint().height());

    // A short text inside a generous wrap width keeps its own width.
    chip.setChip(QStringLiteral("Ok"), Qt::black, Qt::gray, m);
    QVERIFY(chip.sizeHint().width() < wrap);
}

void FlowLayoutTest::chipPainting() {
    ChipLabel chip;
    chip.setChip(QStringLiteral("Expires in 12 d"), QColor("#C62828"), QColor("#0000FF"),
                 Metrics{});
    // No layout sizes the chip here, so it takes its own hint before the image is made to match.
    chip.resize(chip.sizeHint());
    QImage image(chip.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Leaving out the window background flag keeps unpainted pixels transparent, which the alpha
    // check below relies on.
    chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The outline runs along the edge in the border colour; the inside is not filled.
    const QColor top = image.pixelColor(image.width() / 2, 0);
    // Loose bounds allow for a smoothed edge yet still tell the blue border from the red text.
    QVERIFY2(top.blue() > 150 && top.red() < 100, qPrintable(top.name(QColor::HexArgb)));
    QCOMPARE(image.pixelColor(image.width() / 2, 2).alpha(), 0);
    // Some text pixels carry the text colour; none of the label base's own drawing shows.
    bool sawText = false;
    // The margins of 2 rows and 6 columns keep the outline out of the search. The flag is in the
    // loop condition because the break leaves only the inner loop.
    for (int y = 2; y < image.height() - 2 && !sawText; ++y) {
        for (int x = 6; x < image.width() - 6; ++x) {
            const QColor c = image.pixelColor(x, y);
            // High alpha skips faint glyph edges, and strong red with little blue matches #C62828
            // but not the border.
            if (c.alpha() > 200 && c.red() > 150 && c.blue() < 100) {
                sawText = true;
                break;
            }
        }
    }
    QVERIFY(sawText);
}

QTEST_MAIN(FlowLayoutTest)
#include "test_flow_layout.moc"
