// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

// The event log: every pushed message as one entry, source + ":" + text + CR LF, newest on top.
// The older content is cut to its first 2000 characters at each entry, so the log never holds
// more than that plus the newest entry, however long the panel runs.
class EventLog : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kKeptOlderChars = 2000;

    // Starts from what the box holds.
    explicit EventLog(QPlainTextEdit& box);

    void add(const QString& source, const QString& text);

    // The log exactly as written, line ends included; the box shows it with its line breaks made
    // into paragraphs, so its own text is not the log's.
    const QString& text() const { return m_text; }

    // Writes the log into the box now. The box is otherwise brought up to date once per turn of
    // the event loop: messages come in bursts, and nobody sees the box between two of them. A
    // view scrolled away from the top keeps its place; at the top it shows the newest entry.
    void showInBox();

    // The older content kept below a new entry: its first `limit` characters, one fewer when the
    // cut would leave half of a surrogate pair at the end.
    static QString keptOlderContent(const QString& older, qsizetype limit = kKeptOlderChars);

private:
    QPlainTextEdit& m_box;
    QString m_text;
    // The characters at the top of the log that the box does not show yet.
    qsizetype m_unshownChars = 0;
    qsizetype m_newestChars = 0; // the newest entry's share of m_text

    bool m_showPending = false;
};
