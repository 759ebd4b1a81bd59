// SPDX-License-Identifier: MIT
#pragma once

#include <QDir>
#include <QTemporaryDir>

// A HOME and XDG_CONFIG_HOME of the test's own, set when the test program starts, before
// anything could read them: no test reads or writes a real user's settings. Programs that a test
// starts inherit them.
class PrivateHome {
public:
    PrivateHome()
    {
        if (!m_dir.isValid())
            qFatal("no temporary directory for HOME");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    }

    QString home() const { return m_dir.path(); }
    QString configHome() const { return m_dir.filePath(QStringLiteral(".config")); }
    // Where the panel reads and writes its settings in this home.
    QString settingsFile() const
    {
        return configHome() + QStringLiteral("/disc_panel/disc_panel.conf");
    }

private:
    QTemporaryDir m_dir;
};
