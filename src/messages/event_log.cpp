// SPDX-License-Identifier: MIT
#include "event_log.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

EventLog::EventLog(QPlainTextEdit& box) : m_box(box), m_text(box.toPlainText())
{
    m_box.document()->setModified(false);
}

QString EventLog::keptOlderContent(const QString& older, qsizetype limit)
{
    if (older.size() <= limit)
        return older;
    qsizetype cut = limit;
    // Half a pair would show as a broken character at the foot of the log.
    if (cut > 0 && older.at(cut - 1).isHighSurrogate() && older.at(cut).isLowSurrogate())
        --cut;
    return older.left(cut);
}

void EventLog::add(const QString& source, const QString& text)
{
    // Messages come from the link's I/O thread; they must have been handed over to the box's.
    Q_ASSERT(QThread::currentThread() == m_box.thread());

    // The box is editable: what a user typed there since the last entry is the older content.
    // Otherwise the kept text is, since the box's own text has lost the CR LF line ends.
    const QString older = m_box.document()->isModified() ? m_box.toPlainText() : m_text;
    const QString kept = keptOlderContent(older);

    QString entry;
    entry.reserve(source.size() + 1 + text.size() + 2 + kept.size());
    entry += source;
    entry += u':';
    entry += text;
    entry += QLatin1String("\r\n");
    entry += kept;
    m_text = std::move(entry);
    show();
}

void EventLog::show()
{
    m_box.setPlainText(m_text);
    m_box.document()->setModified(false);
}
