// SPDX-License-Identifier: MIT
#include "drawn_text_delegate.h"
#include "elided_line.h"

#include <QApplication>
#include <QLabel>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

class TestUikit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewDrawsBoundedTextOfExactItems_data();
    void viewDrawsBoundedTextOfExactItems();
    void lineShowsWhatItsWidthTakes();
};

void TestUikit::viewDrawsBoundedTextOfExactItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("plain") << u"Blue Hours"_s << u"Blue Hours"_s;
    QTest::newRow("override made visible") << u"Tr\u202Eack"_s << u"Tr<U+202E>ack"_s;
    QTest::newRow("one long word cut")
        << QString(1024 * 1024, u'x')
        << QString(shown::kMaxDrawnChars, u'x') + u"\u2026 (1044480 more characters)"_s;
}

// The view lays out and measures only what is drawn, while the model keeps the server's text.
void TestUikit::viewDrawsBoundedTextOfExactItems()
{
    QFETCH(QString, text);
    QFETCH(QString, drawn);
    QStandardItemModel model;
    model.appendRow(new QStandardItem(text));
    QTreeView view;
    view.setModel(&model);
    auto* delegate = new DrawnTextDelegate(&view);
    view.setItemDelegate(delegate);

    const QModelIndex index = model.index(0, 0);
    QCOMPARE(delegate->displayText(index.data(), QLocale()), drawn);
    QCOMPARE(index.data().toString(), text);

    // Measured as the drawn text: a view that measured the whole text would stall on it.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    const int width = delegate->sizeHint(option, index).width();
    const int drawnWidth = view.fontMetrics().horizontalAdvance(drawn);
    QVERIFY2(width >= drawnWidth && width < drawnWidth + 40,
             qPrintable(QStringLiteral("%1 against %2").arg(width).arg(drawnWidth)));
}

void TestUikit::lineShowsWhatItsWidthTakes()
{
    QLabel label;
    label.resize(120, 20);
    // A hidden widget hears of its new size only once it is shown.
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    auto* line = new ElidedLine(label);
    const QString text = u"DNS-SD is not available: there is no system bus to reach avahi-daemon."_s;
    line->setText(text);
    // Its start, and an ellipsis where it is cut; the tip holds the whole text.
    QVERIFY2(label.text().endsWith(u'…') && text.startsWith(label.text().chopped(1)),
             qPrintable(label.text()));
    QVERIFY(line->elided());
    QCOMPARE(label.toolTip(), text);
    QCOMPARE(line->text(), text);
    // Shown again at every size.
    label.resize(label.fontMetrics().horizontalAdvance(text) + 20, 20);
    QCOMPARE(label.text(), text);
    QVERIFY(!line->elided());
    label.resize(60, 20);
    QVERIFY(label.text().endsWith(u'…'));
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.resize(label.fontMetrics().horizontalAdvance(text) + 20, 20);
    label.setFont(larger);
    QVERIFY(line->elided());
    QCOMPARE(label.toolTip(), text);
}

QTEST_MAIN(TestUikit)
#include "test_uikit.moc"
