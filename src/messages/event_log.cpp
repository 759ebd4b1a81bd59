// SPDX-License-Identifier: MIT
#include "event_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>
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
    const bool userEdited = m_box.document()->isModified();
    const QString older = userEdited ? m_box.toPlainText() : m_text;
    const QString kept = keptOlderContent(older);

    QString entry;
    entry.reserve(source.size() + 1 + text.size() + 2);
    entry += source;
    entry += u':';
    entry += text;
    entry += QLatin1String("\r\n");
    m_text = entry + kept;
    if (userEdited)
        rewriteBox();
    else
        updateBox(entry, kept.size());
}

namespace {

// The box turns a CR LF into one paragraph break, and any other line end into one as well, so its
// text is as long as the log's less one character for each CR LF.
qsizetype shownLength(QStringView text)
{
    qsizetype length = text.size();
    for (qsizetype i = text.indexOf(QLatin1String("\r\n")); i >= 0;
         i = text.indexOf(QLatin1String("\r\n"), i + 2))
        --length;
    return length;
}

} // namespace

void EventLog::updateBox(const QString& entry, qsizetype keptChars)
{
    // Rewriting the whole box lays out every line again; putting the entry on top and cutting the
    // foot touches only what changed, which keeps a flood of messages cheap.
    QTextDocument& document = *m_box.document();
    document.setUndoRedoEnabled(false);
    // Two separate edits, not one edit block: a block that spans the whole box would have the
    // document lay out every line again.
    QTextCursor cursor(&document);
    cursor.insertText(entry);
    cursor.setPosition(int(shownLength(QStringView(m_text).left(entry.size() + keptChars))));
    // Moving to the end by position: movePosition(End) would lay the text out first.
    cursor.setPosition(document.characterCount() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    document.setModified(false);
}

void EventLog::rewriteBox()
{
    m_box.setPlainText(m_text);
    m_box.document()->setModified(false);
}
