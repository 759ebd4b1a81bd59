// SPDX-License-Identifier: MIT
// What a real screen reader says of the window's changes: Orca, started headless on the test's
// own X display (xvfb-run) and session bus, with its debug log as the ear. Each spoken text is a
// "SPEECH OUTPUT:" line there, whether or not a speech server answers.
#include "accessibility_bus_main.h"
#include "fake_link.h"
#include "main_window.h"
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

class TestOrca : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QProcess m_orca;
    std::unique_ptr<WindowOnFakeLink> m_panel;

    QString heard() const
    {
        QFile log(m_home.filePath(QStringLiteral("orca.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Orca writes its log through a block buffer, and only more of it pushes out what it said:
    // now and then a look renames a label, which Orca logs (and drops). Seldom, since Orca asks
    // the window about each event, and a flood of them would hold back what is looked for.
    bool hears(const QString& line)
    {
        if (m_panel && (!m_padded.isValid() || m_padded.elapsed() >= 100)) {
            m_padded.start();
            m_panel->window.controls().Label1->setAccessibleName(
                QStringLiteral("padding %1").arg(++m_padding));
        }
        return heard().contains(line);
    }
    bool spoke(const QString& text)
    {
        return hears(QStringLiteral("SPEECH OUTPUT: '") + text + u'\'');
    }
    int m_padding = 0;
    QElapsedTimer m_padded;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void speaksTheStripWithoutFocus();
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
    // Orca is up and listens.
    QTRY_VERIFY_WITH_TIMEOUT(hears(QStringLiteral("SPEECH OUTPUT: 'Screen reader on.'")), 60000);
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

void TestOrca::speaksTheStripWithoutFocus()
{
    // The focus stays where the window put it; nothing is clicked.
    m_panel->link.setStatus(
        {LinkStatus::State::Connecting, QStringLiteral("connection refused"), 5000ms});
    QTRY_VERIFY2_WITH_TIMEOUT(
        spoke(QStringLiteral("notification Connection state: Connecting to tiro.lan:12112 in 5 s "
                             "(connection refused)")),
        qPrintable(heard().right(3000)), 90000);
    m_panel->link.setStatus({LinkStatus::State::Connected, {}, {}});
    QTRY_VERIFY2_WITH_TIMEOUT(
        spoke(QStringLiteral(
            "notification Connection state: Connected to tiro.lan:12112, not encrypted.")),
        qPrintable(heard().right(3000)), 90000);
}

DISC_ACCESSIBILITY_TEST_MAIN(TestOrca)

#include "test_orca.moc"
