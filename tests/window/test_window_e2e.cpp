// SPDX-License-Identifier: MIT
// The real window on the TCP link against the real tiro-sim.
#include "main_window.h"
#include "playlist_grid.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "widget_test_main.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

namespace {

// The simulator, the link and the window, started as a user starts them.
struct Session {
    SimProcess sim;
    TcpLink link;
    QStringList warnings;
    std::unique_ptr<MainWindow> window;

    bool start(const QStringList& simArguments = {})
    {
        if (!sim.start(simArguments))
            return false;
        window = std::make_unique<MainWindow>(
            link,
            PanelConfig{QStringLiteral("127.0.0.1"), sim.panelPort(),
                        QUrl(QStringLiteral("about:blank"))},
            [this](QWidget*, const QString& text, const QString&) { warnings << text; });
        window->load();
        window->show();
        return true;
    }

    template <typename T>
    T& get(const char* name)
    {
        return window->controls().get<T>(QString::fromUtf8(name));
    }

    void click(const char* name) { get<QPushButton>(name).click(); }
};

} // namespace

class TestWindowEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startHoldsTheServersPlaylists();
};

void TestWindowEndToEnd::startHoldsTheServersPlaylists()
{
    Session session;
    QVERIFY(session.start());
    QVERIFY(session.warnings.isEmpty());
    auto& chooser = session.get<QComboBox>("cboPlaylist");
    QVERIFY(chooser.count() >= 3);
    QCOMPARE(chooser.findText(QStringLiteral("rock")) >= 0, true);
    // The jukebox then reports its current playlist, and the chooser follows it.
    QTRY_VERIFY_WITH_TIMEOUT(chooser.currentIndex() >= 0, 10000);
}

DISC_WIDGET_TEST_MAIN(TestWindowEndToEnd)
#include "test_window_e2e.moc"
