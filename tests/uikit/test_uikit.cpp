// SPDX-License-Identifier: MIT
#include "drawn_text_delegate.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

class TestUikit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewDrawsBoundedTextOfExactItems_data();
    void viewDrawsBoundedTextOfExactItems();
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

QTEST_MAIN(TestUikit)
#include "test_uikit.moc"
