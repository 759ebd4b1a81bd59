// SPDX-License-Identifier: MIT
// The rows of the Options page's found servers, fed as the search feeds them.
#include "server_settings_finder.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// "+key name address port" finds, "-key" loses.
void feed(FoundServerList& list, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QStringList parts = step.mid(1).split(u' ');
        if (step.startsWith(u'-'))
            list.onLost(parts.at(0));
        else
            list.onFound(FoundServer{parts.at(1), parts.at(2), quint16(parts.at(3).toUInt()),
                                     QString(), false, parts.at(0)});
    }
}

QStringList rows(const QTreeWidget& tree)
{
    QStringList shown;
    for (int row = 0; row < tree.topLevelItemCount(); ++row)
        shown << tree.topLevelItem(row)->text(0) + u' ' + tree.topLevelItem(row)->text(1);
    return shown;
}

} // namespace

class TestFoundList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void pickFillsNothingUntilARowIsCurrent();
};

void TestFoundList::rows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("one server") << QStringList{"+a Den 10.0.0.1 12112"}
                                << QStringList{"Den 10.0.0.1:12112"};
    QTest::newRow("sorted by name") << QStringList{"+a Kitchen 10.0.0.2 1", "+b Den 10.0.0.1 1"}
                                    << QStringList{"Den 10.0.0.1:1", "Kitchen 10.0.0.2:1"};
    // Over IPv4 and IPv6 mDNS, or on two interfaces, one server is seen twice at one address.
    QTest::newRow("two sightings, one row")
        << QStringList{"+v4 Den 10.0.0.1 1", "+v6 Den 10.0.0.1 1"} << QStringList{"Den 10.0.0.1:1"};
    QTest::newRow("a row stays while a sighting does")
        << QStringList{"+v4 Den 10.0.0.1 1", "+v6 Den 10.0.0.1 1", "-v4"}
        << QStringList{"Den 10.0.0.1:1"};
    QTest::newRow("and goes with the last")
        << QStringList{"+v4 Den 10.0.0.1 1", "+v6 Den 10.0.0.1 1", "-v6", "-v4"} << QStringList{};
    QTest::newRow("one name at two addresses, two rows")
        << QStringList{"+a Den 10.0.0.1 1", "+b Den fd00::1 1"}
        << QStringList{"Den 10.0.0.1:1", "Den [fd00::1]:1"};
    QTest::newRow("resolved again at a new port")
        << QStringList{"+a Den 10.0.0.1 1", "+a Den 10.0.0.1 2"} << QStringList{"Den 10.0.0.1:2"};
    QTest::newRow("lost before it was resolved") << QStringList{"-a"} << QStringList{};
}

void TestFoundList::rows()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QPushButton find;
    QTreeWidget tree;
    FoundServerList list({find, tree}, [](const QString&) {});
    feed(list, steps);
    QCOMPARE(::rows(tree), shown);
}

void TestFoundList::pickFillsNothingUntilARowIsCurrent()
{
    QPushButton find;
    QTreeWidget tree;
    FoundServerList list({find, tree}, [](const QString&) {});
    QList<FoundServer> picked;
    connect(&list, &FoundServerList::picked, this,
            [&picked](const FoundServer& server) { picked << server; });
    feed(list, {"+a Den 10.0.0.1 1", "+b Kitchen 10.0.0.2 2"});
    QVERIFY(picked.isEmpty());
    tree.setCurrentItem(tree.topLevelItem(1));
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.at(0).address, QStringLiteral("10.0.0.2"));
    QCOMPARE(picked.at(0).port, quint16(2));
}

QTEST_MAIN(TestFoundList)
#include "test_found_list.moc"
