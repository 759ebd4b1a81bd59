// SPDX-License-Identifier: MIT
#include "playlist_grid.h"

#include "command_channels.h"
#include "drawn_text_delegate.h"
#include "live_repaint.h"
#include "playlist_decoding.h"
#include "vocabulary.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

PlaylistGrid::PlaylistGrid(Controls controls, CommandChannels& channels, QObject* parent)
    : QObject(parent), m_controls(controls), m_channels(channels)
{
    QTableView& grid = m_controls.MSFlexGrid1;
    grid.setModel(&m_model);
    grid.setItemDelegate(new DrawnTextDelegate(&grid));
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.verticalHeader()->hide();
    // Fixed row heights keep a 32767-row grid cheap: the view never measures its rows.
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.verticalHeader()->setDefaultSectionSize(grid.fontMetrics().height() + 4);
    // A narrow column for the item number and the rest shared out, without measuring any row.
    QHeaderView& columns = *grid.horizontalHeader();
    columns.setSectionResizeMode(QHeaderView::Stretch);
    columns.setSectionResizeMode(0, QHeaderView::Fixed);
    columns.resizeSection(0, grid.fontMetrics().horizontalAdvance(QStringLiteral("32767")) + 12);

    connect(&m_controls.btnPlaylist, &QPushButton::clicked, this, &PlaylistGrid::btnPlaylist_Click);
    connect(&grid, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { MSFlexGrid1_DblClick(index.row() + 1); });
}

void PlaylistGrid::btnPlaylist_Click()
{
    m_channels.send_cdj_cmd(vocabulary::kPlaylistSize);
}

void PlaylistGrid::MSFlexGrid1_DblClick(int row)
{
    // The header row, and the space below the last row where no row is, send nothing.
    if (row < 1 || row >= rows())
        return;
    m_channels.send_cdj_cmd(vocabulary::playlist_pointer(row));
}

void PlaylistGrid::onPlaylistSize(const std::optional<QStringList>& args)
{
    const auto size = decodePlaylistSize(args);
    if (!size || m_controls.txtPlaylistTime.text() == size->time)
        return;
    m_controls.txtPlayListSize.setText(size->countText);
    m_controls.txtPlaylistTime.setText(size->time);
    load(size->count);
}

void PlaylistGrid::load(int count)
{
    QProgressBar& bar = m_controls.ProgressBar1;
    // The rows of an earlier playlist would pass for items of this one: start afresh.
    m_model.reset(count);
    bar.setValue(1);
    bar.show();
    bar.setRange(0, count);
    // The bar follows the requests as far as anyone can see it: its value is set when it is
    // repainted, and at the end. Setting it at every request would cost more than the request.
    // Only the bar is repainted: the grid's rows change only as the items arrive, after the loop.
    LiveRepaint painter{&bar};
    for (int i = 1; i <= count; ++i) {
        m_channels.send_cdj_cmd(vocabulary::playlist_getitem(i));
        if (painter.due()) {
            bar.setValue(i);
            painter.now();
        }
    }
    bar.setValue(count);
    bar.hide();
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetPointer);
}

void PlaylistGrid::onPlaylistItem(const std::optional<QString>& arg_text)
{
    if (const auto item = decodePlaylistItem(arg_text))
        m_model.setItem(item->number, item->column1, item->column2, item->column3);
}

void PlaylistGrid::onPlaylistPointer(const std::optional<QStringList>& args)
{
    const auto pointer = decodePlaylistPointer(args);
    if (!pointer || *pointer > rows() - 1)
        return;
    QTableView& grid = m_controls.MSFlexGrid1;
    QItemSelectionModel* selection = grid.selectionModel();
    if (*pointer == 0) {
        // The header row holds no item: the grid then has no current item.
        selection->clear();
        return;
    }
    const int row = *pointer - 1;
    const QModelIndex first = m_model.index(row, 0);
    selection->setCurrentIndex(first,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid.scrollTo(first);
}
