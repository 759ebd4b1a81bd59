// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

class Console;

// Speaks texts aloud with espeak-ng, when asked to and when it is installed. The text travels on
// espeak-ng's standard input and never on its command line, and no shell runs in between, so a
// client's text can neither become an option nor a command.
class Speaker : public QObject {
    Q_OBJECT
public:
    Speaker(bool enabled, Console& console, QObject* parent = nullptr);

    bool available() const { return !m_program.isEmpty(); }
    void speak(const QString& text);

private:
    Console& m_console;
    QString m_program;
    QPointer<QProcess> m_running; // one voice at a time: a flood of texts cannot pile up processes
};
