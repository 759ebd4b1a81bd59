// SPDX-License-Identifier: MIT
#include "command_channels.h"
#include "fake_link.h"
#include "server_session.h"
#include "vocabulary.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace vocabulary;

namespace {

const QString kConnect = QStringLiteral("<connect>");
const QString kStartInit = kScriptPrefix + kInit;
const QString kStartFilename = kJukeboxPrefix + kPlaylistGetFilename;
const QString kNotify = kJukeboxPrefix + kNotifyPlayingItemOn;
const QStringList kStart{kStartInit, kGetPlaylists, kStartFilename};

// What happens at one moment of a row: nothing, a server applied (one that refuses, or one
// that takes the connection), or the link getting through again on its own.
enum class Act { None, ApplyRefused, ApplyConnects, LinkBack };
// When the notify choice is made: never, before the start (the command line's choice), or
// once the start has ended (a click).
enum class Notify { Never, AtStart, AfterStart };

// A session on the fake link; its warning box runs the row's act and lets the link's outcomes
// arrive while it is open, as the modal box's own event loop does.
struct Session {
    FakeLink link;
    CommandChannels channels{link};
    QWidget window;
    QComboBox chooser{&window};
    QList<QWidget*> boxes;
    std::function<void()> inBox;
    ServerSession session{link, channels, chooser,
                          [this](QWidget* parent, const QString&, const QString&) {
                              boxes.append(parent);
                              if (inBox)
                                  inBox();
                          },
                          &window};

    void act(Act what)
    {
        switch (what) {
        case Act::None:
            return;
        case Act::ApplyRefused:
            link.connectResult = ConnectResult::Refused;
            session.connectTo(QStringLiteral("127.0.0.2"), 12113);
            return;
        case Act::ApplyConnects:
            link.connectResult = ConnectResult::Connected;
            session.connectTo(QStringLiteral("127.0.0.2"), 12113);
            return;
        case Act::LinkBack:
            link.restore();
            return;
        }
    }

    bool settle()
    {
        return QTest::qWaitFor([this] { return link.idle(); });
    }
};

} // namespace

Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(Notify)

class TestServerSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data();
    void rules();
};

void TestServerSession::rules_data()
{
    QTest::addColumn<int>("startResult"); // -1: the start's Connect never tells
    QTest::addColumn<Notify>("notify");
    QTest::addColumn<Act>("whileConnecting");
    QTest::addColumn<Act>("inBox");
    QTest::addColumn<Act>("afterStart");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("coverDue");
    QTest::addColumn<int>("chooserAtLoaded");

    const int ok = int(ConnectResult::Connected);
    const int refused = int(ConnectResult::Refused);
    const int timedOut = int(ConnectResult::TimedOut);
    // clang-format off
    QTest::newRow("start connects")
        << ok << Notify::Never << Act::None << Act::None << Act::None
        << (QStringList{kConnect} + kStart) << 0 << 1 << 0 << 2;
    QTest::newRow("start connects, notify chosen")
        << ok << Notify::AtStart << Act::None << Act::None << Act::None
        << (QStringList{kConnect} + kStart + QStringList{kNotify}) << 0 << 1 << 0 << 2;
    // Nothing goes out on a link that is down: the commands are the start's all the same.
    QTest::newRow("start refused")
        << refused << Notify::AtStart << Act::None << Act::None << Act::None
        << QStringList{kConnect} << 1 << 1 << 0 << 0;
    QTest::newRow("start times out")
        << timedOut << Notify::Never << Act::None << Act::None << Act::None
        << QStringList{kConnect} << 1 << 1 << 0 << 0;
    QTest::newRow("start not told yet: nothing but Connect, not loaded")
        << -1 << Notify::AtStart << Act::None << Act::None << Act::None
        << QStringList{kConnect} << 0 << 0 << 0 << 0;
    QTest::newRow("Apply while the start connects: the start takes its outcome")
        << ok << Notify::Never << Act::ApplyConnects << Act::None << Act::None
        << (QStringList{kConnect, kConnect} + kStart) << 0 << 1 << 0 << 2;
    QTest::newRow("link back before the fill ends: the start's commands once")
        << ok << Notify::AtStart << Act::LinkBack << Act::None << Act::None
        << (QStringList{kConnect} + kStart + QStringList{kNotify}) << 0 << 1 << 0 << 2;
    QTest::newRow("Apply in the box, refused too")
        << refused << Notify::Never << Act::None << Act::ApplyRefused << Act::None
        << QStringList{kConnect, kConnect} << 1 << 1 << 1 << 0;
    QTest::newRow("found again in the box: the start's commands once, after it")
        << refused << Notify::Never << Act::None << Act::ApplyConnects << Act::None
        << (QStringList{kConnect, kConnect} + kStart) << 1 << 1 << 1 << 2;
    QTest::newRow("found again in the box, notify chosen")
        << refused << Notify::AtStart << Act::None << Act::ApplyConnects << Act::None
        << (QStringList{kConnect, kConnect} + kStart + QStringList{kNotify}) << 1 << 1 << 1 << 2;
    QTest::newRow("link back in the box: the start's commands once, after it")
        << refused << Notify::AtStart << Act::None << Act::LinkBack << Act::None
        << (QStringList{kConnect} + kStart + QStringList{kNotify}) << 1 << 1 << 0 << 2;
    QTest::newRow("restore")
        << ok << Notify::Never << Act::None << Act::None << Act::LinkBack
        << (QStringList{kConnect} + kStart + kStart) << 0 << 1 << 1 << 2;
    QTest::newRow("restore, notify chosen at the start")
        << ok << Notify::AtStart << Act::None << Act::None << Act::LinkBack
        << (QStringList{kConnect} + kStart + QStringList{kNotify} + kStart +
            QStringList{kNotify}) << 0 << 1 << 1 << 2;
    QTest::newRow("restore, notify chosen after the start")
        << ok << Notify::AfterStart << Act::None << Act::None << Act::LinkBack
        << (QStringList{kConnect} + kStart + kStart + QStringList{kNotify}) << 0 << 1 << 1 << 2;
    QTest::newRow("restore after a failed start")
        << refused << Notify::AtStart << Act::None << Act::None << Act::LinkBack
        << (QStringList{kConnect} + kStart + QStringList{kNotify}) << 1 << 1 << 1 << 0;
    QTest::newRow("Apply after the start, connects: restored")
        << ok << Notify::AtStart << Act::None << Act::None << Act::ApplyConnects
        << (QStringList{kConnect} + kStart + QStringList{kNotify, kConnect} + kStart +
            QStringList{kNotify}) << 0 << 1 << 1 << 2;
    QTest::newRow("Apply after the start, refused: no commands, no box")
        << ok << Notify::AtStart << Act::None << Act::None << Act::ApplyRefused
        << (QStringList{kConnect} + kStart + QStringList{kNotify, kConnect}) << 0 << 1 << 1 << 2;
    // clang-format on
}

void TestServerSession::rules()
{
    QFETCH(int, startResult);
    QFETCH(Notify, notify);
    QFETCH(Act, whileConnecting);
    QFETCH(Act, inBox);
    QFETCH(Act, afterStart);

    Session s;
    s.link.connected = false;
    s.link.connectResult = ConnectResult(startResult);
    s.link.connectAnswers = startResult >= 0;
    s.link.replies.insert(kGetPlaylists, QStringLiteral(R"(2,"jazz.m3u","rock.m3u")"));
    s.inBox = [&] {
        s.act(inBox);
        QVERIFY(s.settle());
    };
    QSignalSpy loaded(&s.session, &ServerSession::loaded);
    QSignalSpy coverDue(&s.session, &ServerSession::coverPageDue);
    int chooserAtLoaded = -1;
    connect(&s.session, &ServerSession::loaded, this, [&] { chooserAtLoaded = s.chooser.count(); });
    s.session.setNotifyRequested(notify == Notify::AtStart);

    s.session.start(QStringLiteral("localhost"), 12112);
    QVERIFY(s.session.loading());
    s.act(whileConnecting);
    QVERIFY(s.settle());
    if (notify == Notify::AfterStart)
        s.session.setNotifyRequested(true);
    s.act(afterStart);
    QVERIFY(s.settle());

    QTEST(s.link.sent, "sent");
    QTEST(int(s.boxes.size()), "boxes");
    QTEST(int(loaded.size()), "loaded");
    QTEST(int(coverDue.size()), "coverDue");
    QCOMPARE(s.session.loading(), loaded.isEmpty());
    if (!loaded.isEmpty())
        QTEST(chooserAtLoaded, "chooserAtLoaded");
    for (QWidget* parent : s.boxes)
        QCOMPARE(parent, &s.window);
}

QTEST_MAIN(TestServerSession)
#include "test_server_session.moc"
