// SPDX-License-Identifier: MIT
// What the real window leaves on a real screen. A widget's own grab() paints it afresh and would
// hide a place the window never repainted; only a grab of the screen shows what the user sees.
#include "fake_link.h"
#include "load_devices.h"
#include "main_window.h"
#include "playlist_grid.h"
#include "vocabulary.h"
#include "widget_test_main.h"
#include "window_on_fake_link.h"
#include "window_start.h"

#include <QGuiApplication>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

using namespace vocabulary;

namespace {

// The window on the fake link, shown on the screen, with a server that takes its time over
// every request, so that a load runs long enough for its bar to be painted on the way.
struct ShownPanel : WindowOnFakeLink {
    QProgressBar& bar = *window.controls().ProgressBar1;
    // What the screen showed at the bar's place while the load ran, after the bar was painted.
    QImage duringLoad;
    qsizetype sentBefore = 0;

    bool show()
    {
        if (!startWindow(window))
            return false;
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // The screen's pixels where the bar stands, from the screen itself.
    QImage barPlace() const
    {
        const QRect place(bar.mapTo(&window, QPoint(0, 0)), bar.size());
        QScreen* screen = window.screen();
        const QPoint corner = window.mapToGlobal(place.topLeft()) - screen->geometry().topLeft();
        return screen->grabWindow(0, corner.x(), corner.y(), place.width(), place.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Answers every query after a pause; `halfway` into the load, notes what the screen shows.
    void slowServer(std::chrono::milliseconds halfway,
                    const std::function<QString(const QString&)>& reply)
    {
        link.pace = std::chrono::milliseconds(2);
        link.replyFor = reply;
        sentBefore = link.sent.size();
        QTimer::singleShot(halfway, &window, [this] { duringLoad = barPlace(); });
    }
    qsizetype requests() const { return link.sent.size() - sentBefore; }
    bool loadEnded()
    {
        return QTest::qWaitFor([this] {
            return link.idle() && !window.playlistGrid().loading() &&
                   !window.deviceLoader().loading();
        });
    }

    // Lets every repaint that the event loop owes reach the screen.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(40);
        }
    }
};

} // namespace

class TestScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void noBarLeftAfterAPlaylistLoad();
    void noBarLeftAfterADeviceBuild();
};

void TestScreen::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a real X server: run under xvfb-run with QT_QPA_PLATFORM=xcb");
}

void TestScreen::noBarLeftAfterAPlaylistLoad()
{
    ShownPanel panel;
    QVERIFY(panel.show());
    ShownPanel::settle();
    const QImage before = panel.barPlace();

    panel.slowServer(std::chrono::milliseconds(200), [](const QString&) { return QString(); });
    panel.window.playlistGrid().onPlaylistSize(QStringList{"200", "13:20"});
    QVERIFY(panel.loadEnded());
    QVERIFY(panel.bar.isHidden());
    QCOMPARE(panel.requests(), 201); // the items, then the pointer request
    // The bar was on the screen while the load ran; otherwise there would be nothing to leave.
    QVERIFY(!panel.duringLoad.isNull());
    QVERIFY(panel.duringLoad != before);

    ShownPanel::settle();
    QCOMPARE(panel.barPlace(), before);
}

void TestScreen::noBarLeftAfterADeviceBuild()
{
    ShownPanel panel;
    QVERIFY(panel.show());
    ShownPanel::settle();
    const QImage before = panel.barPlace();

    // One unit of 40 devices of 2 codes: 1 + 1 + 40 * 4 queries.
    panel.slowServer(std::chrono::milliseconds(150), [](const QString& text) {
        if (text == kNumDovras)
            return QStringLiteral("1");
        if (text == kNumDevices)
            return QStringLiteral("40");
        if (text.startsWith(QLatin1String("WS_SS_CMD dovrax GetNumCodes ")))
            return QStringLiteral("2");
        return QStringLiteral("name");
    });
    panel.window.controls().btnLoadDevices->click();
    QVERIFY(panel.loadEnded());
    QVERIFY(panel.bar.isHidden());
    QCOMPARE(panel.requests(), 162);
    QVERIFY(!panel.duringLoad.isNull());
    QVERIFY(panel.duringLoad != before);

    ShownPanel::settle();
    QCOMPARE(panel.barPlace(), before);
}

DISC_WIDGET_TEST_MAIN(TestScreen)
#include "test_screen.moc"
