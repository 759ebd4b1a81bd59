// SPDX-License-Identifier: MIT
#include "playlist_filter.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

QString foldedForMatch(const QString& text)
{
    bool plain = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toLower(); // most texts: no decomposition to do
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    return folded.toCaseFolded();
}

PlaylistRowFilter::PlaylistRowFilter(QAbstractItemModel& source, QObject* parent)
    : QSortFilterProxyModel(parent)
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
    invalidateRowsFilter();
}

const QString& PlaylistRowFilter::keyOf(int sourceRow) const
{
    if (size_t(sourceRow) >= m_keys.size())
        m_keys.resize(size_t(sourceModel()->rowCount()));
    QString& key = m_keys[size_t(sourceRow)];
    if (key.isNull()) {
        QString texts;
        for (int column = 1; column < sourceModel()->columnCount(); ++column) {
            texts += sourceModel()->index(sourceRow, column).data().toString();
            texts += u'\n'; // a match never runs from one column into the next
        }
        key = foldedForMatch(texts);
    }
    return key;
}

bool PlaylistRowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_needle.isEmpty() || sourceParent.isValid())
        return true;
    return keyOf(sourceRow).contains(m_needle);
}

PlaylistFilter::PlaylistFilter(QTableView& grid, QAbstractItemModel& source, QObject* parent)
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
