// SPDX-License-Identifier: MIT
#include "speaker.h"

#include "console.h"

#include <QStandardPaths>

// Feeds each text to an espeak-ng process of its own. The constructor looks the program up once
// and leaves m_program empty when speech is off or the program is missing, which makes speak() do
// nothing. A text that arrives while another is being spoken is dropped with a message, and
// m_running clears itself once the ended process has been deleted.
Speaker::Speaker(bool enabled, Console& console, QObject* parent)
    : QObject(parent), m_console(console)
{
    if (!enabled)
        return;
    m_program = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (m_program.isEmpty())
        m_console.problem(QStringLiteral("tiro-sim: espeak-ng not found; texts are only printed"));
}

void Speaker::speak(const QString& text)
{
    if (!available())
        return;
    if (m_running) {
        m_console.problem(QStringLiteral("tiro-sim: still speaking; text not spoken"));
        return;
    }
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A process that fails to start emits no finished signal, so it must be deleted here as well.
    connect(process, &QProcess::errorOccurred, process, [this, process](QProcess::ProcessError) {
        m_console.problem(QStringLiteral("tiro-sim: espeak-ng: %1").arg(process->errorString()));
        process->deleteLater();
    });
    m_running = process;
    // -b 1: the input is UTF-8; --stdin: read the whole text from standard input.
    process->start(m_program,
                   {QStringLiteral("-b"), QStringLiteral("1"), QStringLiteral("--stdin")});
    process->write(text.toUtf8());
    // The end of input tells espeak-ng that the text is complete; data still buffered is written
    // first.
    process->closeWriteChannel();
}
