// SPDX-License-Identifier: MIT
#include "playlist_model.h"

#include "text_helpers.h"

// Holds the playlist as rows that a Qt view reads through data(): reset() sizes the table for a
// new playlist, then setItem() fills rows in whatever order the items arrive. Both wrap their
// change of the row count in Qt's begin and end calls, so attached views and proxies stay in step.
PlaylistModel::PlaylistModel(QObject* parent) : QAbstractTableModel(parent), m_rows(1) {}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlaylistModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const Row& row = m_rows[size_t(index.row())];
    if (index.column() == 0)
        return row.number > 0 ? NumberText(row.number) : QString();
    return row.cells[index.column() - 1];
}

QVariant PlaylistModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The header row carries no texts, but keeps its height.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumns)
        return QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

void PlaylistModel::reset(int rows)
{
    beginResetModel();
    // A negative count gives an empty table; cast without the clamp, it would become a huge size.
    m_rows.assign(size_t(std::max(rows, 0)), Row{});
    endResetModel();
}

void PlaylistModel::setItem(int number, const QString& column1, const QString& column2,
                            const QString& column3)
{
    Q_ASSERT(number >= 1);
    const int row = number - 1;
    if (row >= rowCount()) {
        // With one row present, item 5 announces rows 1 to 4 as new; rows 1 to 3 stay blank,
        // number 0, until their own items come.
        beginInsertRows({}, rowCount(), row);
        m_rows.resize(size_t(row) + 1);
        endInsertRows();
    }
    m_rows[size_t(row)] = Row{number, {column1, column2, column3}};
    Q_EMIT dataChanged(index(row, 0), index(row, kColumns - 1), {Qt::DisplayRole});
}
