// SPDX-License-Identifier: MIT
#pragma once

#include "mpris_names.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a command-line client to its end while this process keeps serving its own bus objects,
// which the client talks to.
inline ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    run.finished =
        process.waitForStarted(5000) &&
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline ToolRun playerctl(const QStringList& arguments)
{
    return runTool(QStringLiteral("playerctl"), QStringList{"-p", "disc_panel"} + arguments);
}

// A second connection to the test's bus, as another program on the desktop would have.
inline QDBusConnection clientBus()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("desktop-test-client"));
}

// A call through the client connection; the event loop runs while it waits, so that the panel
// in this same process can answer.
inline QDBusMessage callAndWait(const QDBusMessage& call)
{
    QDBusPendingCall pending = clientBus().asyncCall(call);
    const bool answered = QTest::qWaitFor([&] { return pending.isFinished(); }, 10000);
    return answered ? pending.reply() : QDBusMessage();
}

inline QDBusMessage callPanel(const QString& interface, const QString& method,
                              const QVariantList& arguments = {},
                              const QString& service = kMprisServiceName)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, kMprisObjectPath, interface, method);
    call.setArguments(arguments);
    return callAndWait(call);
}

inline QVariantMap panelProperties(const QString& interface)
{
    const QDBusMessage reply = callPanel(QStringLiteral("org.freedesktop.DBus.Properties"),
                                         QStringLiteral("GetAll"), {interface});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().first());
}

inline bool nameOnBus(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}
