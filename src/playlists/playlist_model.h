// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>

#include <array>
#include <vector>

// The item rows of the playlist grid. Model row r is grid row r + 1: the grid's header row is
// the view's horizontal header. Column 0 holds the item number, columns 1 to 3 the item's texts.
class PlaylistModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;

    // The grid opens with one empty item row.
    explicit PlaylistModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces every item row by `rows` empty ones, ready for a playlist of that many items.
    void reset(int rows);
    // Fills the row of item `number` (1-based), growing the grid when it lies beyond the last.
    void setItem(int number, const QString& column1, const QString& column2,
                 const QString& column3);

    // The texts of columns 1 to 3 of `row`, all empty while the row has no item; for those who
    // read every row, such as the filter, without an index and a variant for each cell.
    using Texts = std::array<QString, kColumns - 1>;
    const Texts& texts(int row) const { return m_rows[size_t(row)].cells; }

private:
    struct Row {
        int number = 0; // 0 while the row has no item yet
        Texts cells;
    };
    std::vector<Row> m_rows;
};
