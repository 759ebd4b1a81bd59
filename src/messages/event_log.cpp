// SPDX-License-Identifier: MIT
#include "event_log.h"

#include "shown_text.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

EventLog::EventLog(QPlainTextEdit& box) : m_box(box), m_text(box.toPlainText())
{
    m_box.document()->setUndoRedoEnabled(false);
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

    // The box is editable: what a user typed there since the log was last shown is the older
    // content. Otherwise the kept text is, since the box's own text has lost the CR LF line ends.
    QTextDocument& document = *m_box.document();
    const QString older = document.isModified() ? m_box.toPlainText() : m_text;
    document.setModified(false); // the user's edit is in the log now
    const QString kept = keptOlderContent(older);

    QString log;
    log.reserve(source.size() + 1 + text.size() + 2 + kept.size());
    log += source;
    log += u':';
    log += text;
    log += QLatin1String("\r\n");
    log += kept;
    m_text = std::move(log);
    m_newestLength = source.size() + 1 + text.size() + 2;

    if (!m_showPending) {
        m_showPending = true;
        QMetaObject::invokeMethod(this, &EventLog::showInBox, Qt::QueuedConnection);
    }
}

void EventLog::showInBox()
{
    m_showPending = false;
    // The box draws each text bounded and with its hidden format characters made visible. The
    // newest entry is drawn apart from the older content, and its line end after its cut, so
    // that the older entries still start lines of their own.
    const qsizetype lineEnd = m_newestLength >= 2 ? 2 : 0;
    const qsizetype newestText = m_newestLength - lineEnd;
    m_box.setPlainText(shown::drawnText(m_text.left(newestText)) + m_text.mid(newestText, lineEnd) +
                       shown::drawnText(m_text.mid(m_newestLength)));
    m_box.document()->setModified(false);
}
