// SPDX-License-Identifier: MIT
#pragma once

#include "playlist_filter.h"
#include "playlist_model.h"

#include <QObject>
#include <QStringList>

#include <optional>

class CommandChannels;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;

// The playlist page: loads the jukebox's current playlist into the grid, marks the playing item
// and points the jukebox at an item the user double-clicks or presses Enter on.
class PlaylistGrid : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QTableView& MSFlexGrid1;
        QLineEdit& txtPlayListSize;
        QLineEdit& txtPlaylistTime;
        QPushButton& btnPlaylist;
        QProgressBar& ProgressBar1;
    };

    PlaylistGrid(Controls controls, CommandChannels& channels, QObject* parent = nullptr);

    void btnPlaylist_Click();
    // `row` is the grid row under the pointer; 0 is the header row.
    void MSFlexGrid1_DblClick(int row);

    void onPlaylistSize(const std::optional<QStringList>& args);
    void onPlaylistItem(const std::optional<QString>& arg_text);
    void onPlaylistPointer(const std::optional<QStringList>& args);

    // Grid rows, the header row included.
    int rows() const { return m_model.rowCount() + 1; }
    const PlaylistModel& model() const { return m_model; }
    // What the grid shows of the model; its rows map to the model's.
    PlaylistFilter& filter() { return m_filter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load(int count);
    void shareOutColumns();

    Controls m_controls;
    CommandChannels& m_channels;
    PlaylistModel m_model;
    PlaylistFilter m_filter;
    bool m_columnsSharedOut = false;
};
