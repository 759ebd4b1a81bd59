// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>

// dbus-monitor on one match rule, for as long as the object lives: the signals a desktop's
// side of the bus sees.
class DbusMonitor {
public:
    // `arguments` name the bus and the match rule. True once the monitor is one: it loses its
    // own name then, and sees every signal after that.
    bool start(const QStringList& arguments)
    {
        m_process.start(QStringLiteral("dbus-monitor"), arguments);
        return QTest::qWaitFor([this] { return output().contains("member=NameLost"); }, 10000);
    }
    ~DbusMonitor()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The text of each signal of that member, arguments included, in order.
    QStringList signalsSeen(const QString& member)
    {
        QStringList seen;
        for (const QString& block : output().split(QStringLiteral("\nsignal "))) {
            if (block.contains(QStringLiteral("member=") + member))
                seen << block;
        }
        return seen;
    }

private:
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }

    QProcess m_process;
    QString m_output;
};
