// SPDX-License-Identifier: MIT
// What a real screen reader says of the window's changes: Orca, started headless on the test's
// own X display (xvfb-run) and session bus, with its debug log as the ear. Each spoken text is a
// "SPEECH OUTPUT:" line there, whether or not a speech server answers.
#include "accessibility_bus_main.h"
#include "fake_link.h"
#include "main_window.h"
#include "vocabulary.h"
#include "web_engine_setup.h"
#include "window_on_fake_link.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

class TestOrca : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QProcess m_orca;
    std::unique_ptr<WindowOnFakeLink> m_panel;
    int m_padding = 0;
    QElapsedTimer m_padded;
    QStringList m_spoken; // by the rows so far

    QString heard() const
    {
        QFile log(m_home.filePath(QStringLiteral("orca.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Orca writes its log through a block buffer, and only more of it pushes out what it said:
    // now and then a look renames a label, which Orca logs (and drops). Seldom, since Orca asks
    // the window about each event, and a flood of them would hold back what is looked for.
    QString pad()
    {
        if (m_panel && (!m_padded.isValid() || m_padded.elapsed() >= 100)) {
            m_padded.start();
            m_panel->window.controls().Label1->setAccessibleName(
                QStringLiteral("padding %1").arg(++m_padding));
        }
        return heard();
    }
    // The highest padding that Orca has logged: it has had the window's events up to there.
    int paddingHeard()
    {
        static const QRegularExpression padding(QStringLiteral("padding (\\d+)\\b"));
        int highest = 0;
        for (const QRegularExpressionMatch& match : padding.globalMatch(pad()))
            highest = std::max(highest, match.captured(1).toInt());
        return highest;
    }
    // How often Orca spoke `text`: alone or after the role that it names first, and with or
    // without a full stop of its own ("notification Connection state: ... encrypted." is one
    // speech on Orca 43; on 48, "notification" and the text are two).
    int timesSpoken(const QString& text)
    {
        const QRegularExpression speech(QStringLiteral("SPEECH OUTPUT: '(notification )?") +
                                        QRegularExpression::escape(text) + QStringLiteral("\\.?'"));
        int times = 0;
        for (auto match = speech.globalMatch(pad()); match.hasNext(); match.next())
            ++times;
        return times;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void speaksEachChangeWithoutFocus_data();
    void speaksEachChangeWithoutFocus();
};

void TestOrca::initTestCase()
{
    const QString orca = QStandardPaths::findExecutable(QStringLiteral("orca"));
    if (orca.isEmpty())
        QSKIP("Orca is not installed (package orca)");
    // The accessibility bus, started as a desktop starts it.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 20000);
    if (answer.type() != QDBusMessage::ReplyMessage)
        QSKIP("no accessibility bus on the session bus (package at-spi2-core)");

    // Orca's settings of its own, not the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    m_orca.setProcessEnvironment(environment);
    m_orca.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_orca.setStandardOutputFile(QProcess::nullDevice());
    m_orca.start(orca,
                 {QStringLiteral("--debug-file=") + m_home.filePath(QStringLiteral("orca.log"))});
    QVERIFY(m_orca.waitForStarted(10000));

    m_panel = std::make_unique<WindowOnFakeLink>(
        PanelConfig{QStringLiteral("tiro.lan"), 12112, QUrl(QStringLiteral("about:blank"))});
    m_panel->window.load();
    m_panel->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_panel->window));
    // Orca listens. It says "Screen reader on." before it asks for the window's events (Orca
    // 48 does), so a change told then would be lost: the sign is a rename that it logged. One
    // made after that is sent only once Qt has had every subscription that Orca made first.
    QTRY_VERIFY2_WITH_TIMEOUT(paddingHeard() > 0, qPrintable(heard().right(3000)), 60000);
    const int listening = m_padding;
    QTRY_VERIFY2_WITH_TIMEOUT(paddingHeard() > listening, qPrintable(heard().right(3000)), 60000);
}

void TestOrca::cleanupTestCase()
{
    m_panel.reset();
    if (m_orca.state() != QProcess::NotRunning) {
        m_orca.terminate();
        if (!m_orca.waitForFinished(10000))
            m_orca.kill();
    }
}

enum class Change { StripWaits, StripConnected, LoadCutShort };
Q_DECLARE_METATYPE(Change)

void TestOrca::speaksEachChangeWithoutFocus_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("strip: waiting to connect")
        << Change::StripWaits
        << QStringLiteral("Connection state: Connecting to tiro.lan:12112 in 5 s "
                          "(connection refused)");
    QTest::newRow("strip: connected")
        << Change::StripConnected
        << QStringLiteral("Connection state: Connected to tiro.lan:12112, not encrypted");
    QTest::newRow("load message") << Change::LoadCutShort
                                  << QStringLiteral(
                                         "Load state: Playlist load cut short: 1 of 3 items");
}

// The focus stays where the window put it; nothing is clicked. The rows run in turn on one
// window and one Orca, each a change from the one before.
void TestOrca::speaksEachChangeWithoutFocus()
{
    QFETCH(Change, change);
    QFETCH(QString, spoken);
    switch (change) {
    case Change::StripWaits:
        m_panel->link.setStatus(
            {LinkStatus::State::Connecting, QStringLiteral("connection refused"), 5000ms});
        break;
    case Change::StripConnected:
        m_panel->link.setStatus({LinkStatus::State::Connected, {}, {}});
        break;
    case Change::LoadCutShort:
        m_panel->link.failWith = RequestFailure::Overdue;
        m_panel->link.failFor = [](const QString& text) {
            return text == vocabulary::kJukeboxPrefix + vocabulary::playlist_getitem(2);
        };
        m_panel->link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[3,9:00]"));
        break;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(timesSpoken(spoken) > 0, qPrintable(heard().right(3000)), 90000);
    m_panel->link.failFor = nullptr;
    // Orca speaks in the order of the events: by now it has said all it would of the changes
    // before, and it said each once, not once for the notification and again for the name.
    m_spoken << spoken;
    for (const QString& text : std::as_const(m_spoken))
        QVERIFY2(timesSpoken(text) == 1, qPrintable(text));
}

DISC_ACCESSIBILITY_TEST_MAIN(TestOrca)

#include "test_orca.moc"
