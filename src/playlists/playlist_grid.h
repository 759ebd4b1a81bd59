// SPDX-License-Identifier: MIT
#pragma once

#include "playlist_decoding.h"
#include "playlist_filter.h"
#include "playlist_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class CommandChannels;
class RequestRun;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;

// The playlist page: loads the jukebox's current playlist into the grid, marks the playing item
// and points the jukebox at an item the user double-clicks or presses Enter on. A load is a run
// of item requests that proceeds while the window takes input; the items themselves arrive as
// messages and fill their rows as they come.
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
    ~PlaylistGrid() override;

    void btnPlaylist_Click();
    // `row` is the grid row under the pointer; 0 is the header row.
    void MSFlexGrid1_DblClick(int row);

    // The jukebox's playlist messages, decoded.
    void onPlaylistSize(const PlaylistSize& size);
    void onPlaylistItem(const PlaylistItem& item);
    void onPlaylistPointer(qint16 pointer);
    // The same, from a message's arguments: one that does not decode changes nothing.
    void onPlaylistSize(const std::optional<QStringList>& args);
    void onPlaylistItem(const std::optional<QString>& arg_text);
    void onPlaylistPointer(const std::optional<QStringList>& args);

    // Grid rows, the header row included.
    int rows() const { return m_model.rowCount() + 1; }
    const PlaylistModel& model() const { return m_model; }
    bool loading() const;
    // What the window says of the last load that a fault cut short, until the next complete
    // one; empty when there is nothing to say.
    QString loadMessage() const { return m_loadMessage; }

    // What the grid shows of the model; its rows map to the model's.
    PlaylistFilter& filter() { return m_filter; }

Q_SIGNALS:
    void loadMessageChanged(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load(int count);
    void onRunFinished(RequestRun* run, int end, qsizetype answered);
    void setLoadMessage(const QString& message);
    void shareOutColumns();

    Controls m_controls;
    CommandChannels& m_channels;
    PlaylistModel m_model;
    PlaylistFilter m_filter;
    bool m_columnsSharedOut = false;
    std::unique_ptr<RequestRun> m_run; // the load under way, or the last one
    // The last load ended cut short by a fault: the same playlist is loaded again when it is
    // announced again. A load that the server answered whole is not, even when some of its
    // items never came, or every "playing" would load the whole playlist again.
    bool m_lastCutShort = false;
    QElapsedTimer m_barShown;
    QString m_loadMessage;
};
