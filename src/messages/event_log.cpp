// SPDX-License-Identifier: MIT
#include "event_log.h"

#include "shown_text.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>

namespace {

// The paragraphs that a text makes in a document: it starts a new one at each CR LF, lone CR,
// lone LF, paragraph separator and frame mark, as the document's own text insertion does.
int paragraphBreaks(QStringView text)
{
    int breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\ufdd0' || c == u'\ufdd1')
            ++breaks;
    }
    return breaks;
}

} // namespace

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
    const bool edited = document.isModified();
    const QString older = edited ? m_box.toPlainText() : m_text;
    document.setModified(false); // the user's edit is in the log now
    const QString kept = keptOlderContent(older);
    // What the box shows starts below the entries it has not shown yet, or at the top when its
    // own text is the older content. Where the cut takes all of it, everything is new.
    const qsizetype shownStart = edited ? 0 : m_unshownChars;

    const qsizetype entrySize = source.size() + 1 + text.size() + 2;
    QString log;
    log.reserve(entrySize + kept.size());
    log += source;
    log += u':';
    log += text;
    log += QLatin1String("\r\n");
    log += kept;
    m_text = std::move(log);
    m_unshownChars = entrySize + std::min(shownStart, kept.size());
    m_newestChars = entrySize;

    if (!m_showPending) {
        m_showPending = true;
        QMetaObject::invokeMethod(this, &EventLog::showInBox, Qt::QueuedConnection);
    }
}

void EventLog::showInBox()
{
    m_showPending = false;
    // A reader who has scrolled away from the newest entries keeps the line at the top of the
    // view there: it moves down by the paragraphs added above it. At the top, the view follows
    // the newest entry.
    QScrollBar& bar = *m_box.verticalScrollBar();
    QTextDocument& document = *m_box.document();
    const bool following = bar.value() == bar.minimum();
    int topBlock = 0;
    int lineInBlock = 0;
    if (!following) {
        const QTextBlock top = document.findBlockByLineNumber(bar.value());
        topBlock = top.blockNumber();
        lineInBlock = bar.value() - top.firstLineNumber();
    }
    // The box draws each text bounded and with its hidden format characters made visible. The
    // newest entry is drawn apart from the older content, with its line end after its cut, so
    // that the older entries still start lines of their own.
    const qsizetype lineEnd = m_newestChars >= 2 ? 2 : 0;
    const qsizetype newestText = m_newestChars - lineEnd;
    // The newest entry is drawn where it stands in the log, not from a copy: it may be a
    // mebibyte long, of which the box shows a few thousand characters.
    const QString newest = shown::drawnText(QString::fromRawData(m_text.constData(), newestText)) +
                           m_text.mid(newestText, lineEnd);
    const QString older = m_text.mid(m_newestChars);
    // Counted on what is drawn: a separator drawn as a mark starts no paragraph.
    const qsizetype olderUnshown =
        std::clamp<qsizetype>(m_unshownChars - m_newestChars, 0, older.size());
    const int added = following ? 0
                                : paragraphBreaks(newest) +
                                      paragraphBreaks(shown::drawnText(older.left(olderUnshown)));

    m_box.setPlainText(newest + shown::drawnText(older));
    document.setModified(false);
    m_unshownChars = 0;
    if (following)
        return;

    QTextBlock top = document.findBlockByNumber(topBlock + added);
    if (!top.isValid()) // the line read has been cut off the log's foot
        top = document.lastBlock();
    document.documentLayout()->blockBoundingRect(top); // lays the block out, to count its lines
    bar.setValue(top.firstLineNumber() + std::min(lineInBlock, std::max(top.lineCount() - 1, 0)));
}
