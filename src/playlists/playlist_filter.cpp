// SPDX-License-Identifier: MIT
#include "playlist_filter.h"

#include "spoken_text.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <algorithm>

namespace {

void appendCode(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// One character as the compatibility decomposition has it, without its marks, case folded:
// what QString::normalized and toCaseFolded would make of it, a character at a time and without
// a copy of the whole text, since every row's texts pass through here.
void appendFolded(QString& out, char32_t c)
{
    if (c < 0x80) {
        out += QChar(char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return;
    }
    if (QChar::category(c) == QChar::Mark_NonSpacing)
        return;
    if (QChar::decompositionTag(c) != QChar::NoDecomposition) {
        const QString parts = QChar::decomposition(c);
        for (const char32_t part : parts.toUcs4())
            appendFolded(out, part);
        return;
    }
    appendCode(out, QChar::toCaseFolded(c));
}

// What a row's texts give to search in: each text and a line feed after it, so that a match
// never runs from one column into the next.
QString joinedTexts(const PlaylistModel::Texts& texts)
{
    qsizetype size = 0;
    for (const QString& text : texts)
        size += text.size() + 1;
    QString joined;
    joined.reserve(size);
    for (const QString& text : texts) {
        joined += text;
        joined += u'\n';
    }
    return joined;
}

} // namespace

QString foldedForMatch(const QString& text)
{
    // Every row's texts pass through here, and most are ASCII throughout: a leading run of
    // ASCII is folded in one pass rather than a character at a time.
    const auto asciiEnd =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80; });
    const qsizetype ascii = asciiEnd - text.cbegin();
    QString folded;
    folded.reserve(text.size());
    folded.resize(ascii);
    std::transform(text.cbegin(), asciiEnd, folded.begin(), [](QChar c) {
        const char16_t u = c.unicode();
        return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
    });
    for (qsizetype i = ascii; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        appendFolded(folded, c);
    }
    return folded;
}

PlaylistRowFilter::PlaylistRowFilter(PlaylistModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source),
      m_blankKey(joinedTexts(PlaylistModel::Texts{}))
{
    // Connected before the proxy connects its own, so that the kept texts are forgotten before
    // the proxy asks for the changed rows again.
    connect(&source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) {
                for (int row = top.row(); row <= bottom.row() && row < int(m_keys.size()); ++row)
                    m_keys[size_t(row)] = QString();
            });
    const auto forgetAll = [this] { m_keys.clear(); };
    connect(&source, &QAbstractItemModel::modelReset, this, forgetAll);
    connect(&source, &QAbstractItemModel::layoutChanged, this, forgetAll);
    connect(&source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) {
                if (first < int(m_keys.size()))
                    m_keys.clear();
            });
    connect(&source, &QAbstractItemModel::rowsRemoved, this, forgetAll);
    setSourceModel(&source);
}

void PlaylistRowFilter::setNeedle(const QString& text)
{
    const QString folded = foldedForMatch(text);
    if (folded == m_needle)
        return;
    m_needle = folded;
    // One change of the whole layout rather than the rows' removals and insertions range by
    // range: the grid's headers rework their sections at each of those, so a text that hides
    // every other row of a long playlist would cost them thousands of passes.
    invalidate();
}

const QString& PlaylistRowFilter::keyOf(int sourceRow) const
{
    if (size_t(sourceRow) >= m_keys.size())
        m_keys.resize(size_t(m_source.rowCount()));
    QString& key = m_keys[size_t(sourceRow)];
    if (key.isNull()) {
        const PlaylistModel::Texts& texts = m_source.texts(sourceRow);
        // A load starts with every row empty, and the filter is asked about all of them at
        // once: they share one key rather than each folding and keeping a text of its own.
        const bool blank =
            std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); });
        key = blank ? m_blankKey : foldedForMatch(joinedTexts(texts));
    }
    return key;
}

bool PlaylistRowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_needle.isEmpty() || sourceParent.isValid())
        return true;
    return keyOf(sourceRow).contains(m_needle);
}

PlaylistFilter::PlaylistFilter(QTableView& grid, PlaylistModel& source, QObject* parent)
    : QObject(parent), m_grid(grid), m_rows(source)
{
    grid.setModel(&m_rows);
    connect(grid.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // A row that the filter hides is still the current item.
                if (!m_refiltering)
                    m_current = sourceRow(current);
            });
    connect(&source, &QAbstractItemModel::modelReset, this, [this] { m_current = -1; });
}

void PlaylistFilter::attachBox(QLineEdit& box)
{
    m_box = &box;
    box.setClearButtonEnabled(true);
    box.installEventFilter(this);
    connect(&box, &QLineEdit::textChanged, this, &PlaylistFilter::filterBy);
}

void PlaylistFilter::attachCount(QLabel& label)
{
    m_count = &label;
    m_countWhat = label.accessibleName();
    m_countDue.setSingleShot(true);
    m_countDue.setInterval(0);
    connect(&m_countDue, &QTimer::timeout, this, &PlaylistFilter::showCount);
    const auto due = [this] { m_countDue.start(); };
    for (const QAbstractItemModel* model :
         {static_cast<QAbstractItemModel*>(&m_rows), m_rows.sourceModel()}) {
        connect(model, &QAbstractItemModel::rowsInserted, this, due);
        connect(model, &QAbstractItemModel::rowsRemoved, this, due);
        connect(model, &QAbstractItemModel::modelReset, this, due);
        connect(model, &QAbstractItemModel::layoutChanged, this, due);
    }
    showCount();
}

QString PlaylistFilter::countText() const
{
    if (m_rows.needle().isEmpty())
        return {};
    const int shown = m_rows.rowCount();
    if (shown == 0)
        return QStringLiteral("no match");
    return QStringLiteral("%1 of %2").arg(shown).arg(m_rows.sourceModel()->rowCount());
}

void PlaylistFilter::showCount()
{
    if (!m_count)
        return;
    m_countDue.stop();
    const QString text = countText();
    if (m_count->text() == text)
        return;
    m_count->setText(text);
    // Told aloud for what the user typed; the rows of a load change it too often to be told.
    speakText(*m_count, m_countWhat, text, m_countAloud);
}

int PlaylistFilter::sourceRow(const QModelIndex& gridIndex) const
{
    return gridIndex.isValid() ? m_rows.mapToSource(gridIndex).row() : -1;
}

void PlaylistFilter::setCurrentSourceRow(int sourceRow)
{
    m_current = sourceRow;
    showCurrent();
}

bool PlaylistFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
        m_box->text().isEmpty())
        return false;
    m_box->clear();
    return true;
}

void PlaylistFilter::filterBy(const QString& text)
{
    m_refiltering = true;
    m_rows.setNeedle(text);
    m_refiltering = false;
    showCurrent();
    // At once for what the user typed.
    m_countAloud = true;
    showCount();
    m_countAloud = false;
}

void PlaylistFilter::showCurrent()
{
    QItemSelectionModel* selection = m_grid.selectionModel();
    const QModelIndex source = m_rows.sourceModel()->index(m_current, 0);
    const QModelIndex shown = m_current < 0 ? QModelIndex() : m_rows.mapFromSource(source);
    m_refiltering = true;
    if (shown.isValid()) {
        selection->setCurrentIndex(shown,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_grid.scrollTo(shown);
    } else {
        selection->clear();
    }
    m_refiltering = false;
}
