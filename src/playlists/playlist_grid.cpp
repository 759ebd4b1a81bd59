// SPDX-License-Identifier: MIT
#include "playlist_grid.h"

#include "command_channels.h"
#include "drawn_text_delegate.h"
#include "playlist_decoding.h"
#include "request_run.h"
#include "text_helpers.h"
#include "vocabulary.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

Q_LOGGING_CATEGORY(lcPlaylists, "disc.playlists", QtInfoMsg)

PlaylistGrid::PlaylistGrid(Controls controls, CommandChannels& channels, QObject* parent)
    : QObject(parent), m_controls(controls), m_channels(channels),
      m_filter(controls.MSFlexGrid1, m_model)
{
    QTableView& grid = m_controls.MSFlexGrid1;
    grid.setItemDelegate(new DrawnTextDelegate(&grid));
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.verticalHeader()->hide();
    // Fixed row heights keep a 32767-row grid cheap: the view never measures its rows.
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.verticalHeader()->setDefaultSectionSize(grid.fontMetrics().height() + 4);
    // A narrow column for the item number and the rest shared out equally, without measuring
    // any row; the user may resize every column from there. The last one takes what is left,
    // so the columns fill the grid with or without a scroll bar.
    QHeaderView& columns = *grid.horizontalHeader();
    columns.setSectionResizeMode(QHeaderView::Interactive);
    columns.setStretchLastSection(true);
    columns.resizeSection(0, grid.fontMetrics().horizontalAdvance(QStringLiteral("32767")) + 12);
    grid.installEventFilter(this);

    connect(&m_controls.btnPlaylist, &QPushButton::clicked, this, &PlaylistGrid::btnPlaylist_Click);
    connect(&grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        MSFlexGrid1_DblClick(m_filter.sourceRow(index) + 1);
    });
}

PlaylistGrid::~PlaylistGrid() = default;

bool PlaylistGrid::loading() const
{
    return m_run && m_run->running();
}

void PlaylistGrid::shareOutColumns()
{
    QTableView& grid = m_controls.MSFlexGrid1;
    QHeaderView& columns = *grid.horizontalHeader();
    const int textWidth = std::max(0, grid.contentsRect().width() - columns.sectionSize(0)) / 3;
    columns.resizeSection(1, textWidth);
    columns.resizeSection(2, textWidth);
}

bool PlaylistGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_controls.MSFlexGrid1)
        return false;
    // The grid's width is its own only once it is shown: the text columns are shared out then,
    // once, and are the user's from there on.
    if (event->type() == QEvent::Show && !m_columnsSharedOut) {
        m_columnsSharedOut = true;
        shareOutColumns();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    // Enter on a row does what a double-click on it does; with no current row, nothing.
    const QModelIndex current = m_controls.MSFlexGrid1.selectionModel()->currentIndex();
    if (current.isValid())
        MSFlexGrid1_DblClick(m_filter.sourceRow(current) + 1);
    return true;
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
    if (const auto size = decodePlaylistSize(args))
        onPlaylistSize(*size);
}

void PlaylistGrid::onPlaylistSize(const PlaylistSize& size)
{
    // The same time is the same playlist: it is loaded again only when its last load was cut
    // short, and not while a load of it is under way.
    if (m_controls.txtPlaylistTime.text() == size.time && (loading() || !m_lastCutShort))
        return;
    // A load that cannot send would empty the grid and leave it so.
    if (!m_channels.link().isConnected()) {
        qCWarning(lcPlaylists, "playlist not loaded: no connection to the server");
        return;
    }
    m_controls.txtPlayListSize.setText(size.countText);
    m_controls.txtPlaylistTime.setText(size.time);
    load(size.count);
}

void PlaylistGrid::load(int count)
{
    // A new load supersedes the one under way: that one sends nothing more, and its late
    // replies change nothing.
    if (std::unique_ptr<RequestRun> earlier = std::move(m_run)) {
        earlier->stop();
        earlier.release()->deleteLater();
    }
    QProgressBar& bar = m_controls.ProgressBar1;
    // The rows of an earlier playlist would pass for items of this one: start afresh.
    m_model.reset(count);
    bar.setValue(1);
    bar.show();
    bar.setRange(0, count);
    m_barShown.start();
    // Item requests go on the jukebox channel; several are in flight at once, in this order.
    m_run = std::make_unique<RequestRun>(
        m_channels.link(), count,
        [](qsizetype index) {
            return vocabulary::kJukeboxPrefix + vocabulary::playlist_getitem(int(index) + 1);
        },
        [this](qsizetype index, const QString&) {
            // A progress bar works out its text and style at every value: set at every reply,
            // it would cost more than the reply. A few times a second is all anyone sees.
            if (m_barShown.elapsed() >= 50) {
                m_controls.ProgressBar1.setValue(int(index + 1));
                m_barShown.restart();
            }
        });
    RequestRun* run = m_run.get();
    connect(run, &RequestRun::finished, this, [this, run](RequestRun::End end, qsizetype answered) {
        onRunFinished(run, int(end), answered);
    });
    run->start();
}

void PlaylistGrid::onRunFinished(RequestRun* run, int end, qsizetype answered)
{
    // A superseded run's end is the next load's business, not this one's.
    if (run != m_run.get() || RequestRun::End(end) == RequestRun::End::Stopped)
        return;
    QProgressBar& bar = m_controls.ProgressBar1;
    bar.setValue(int(answered));
    bar.hide();
    m_lastCutShort = RequestRun::End(end) == RequestRun::End::CutShort;
    // A run cut short ends the load there; the rows that arrived keep their places, and the
    // same playlist announced again loads again.
    if (m_lastCutShort) {
        qCWarning(lcPlaylists, "playlist load cut short after %lld of %lld item requests: %s",
                  static_cast<long long>(answered), static_cast<long long>(run->count()),
                  qUtf8Printable(requestFailureText(run->failure())));
        setLoadMessage(QStringLiteral("Playlist load cut short: %1 of %2 items")
                           .arg(GroupedNumberText(answered), GroupedNumberText(run->count())));
        return;
    }
    setLoadMessage(QString());
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetPointer);
}

void PlaylistGrid::setLoadMessage(const QString& message)
{
    if (message == m_loadMessage)
        return;
    m_loadMessage = message;
    Q_EMIT loadMessageChanged(message);
}

void PlaylistGrid::onPlaylistItem(const std::optional<QString>& arg_text)
{
    if (const auto item = decodePlaylistItem(arg_text))
        onPlaylistItem(*item);
}

void PlaylistGrid::onPlaylistItem(const PlaylistItem& item)
{
    m_model.setItem(item.number, item.column1, item.column2, item.column3);
}

void PlaylistGrid::onPlaylistPointer(const std::optional<QStringList>& args)
{
    if (const auto pointer = decodePlaylistPointer(args))
        onPlaylistPointer(*pointer);
}

void PlaylistGrid::onPlaylistPointer(qint16 pointer)
{
    if (pointer > rows() - 1)
        return;
    // The grid's rows are the filter's: the item is marked by its own row, shown or not. The
    // header row, pointer 0, holds no item: the grid then has no current item.
    m_filter.setCurrentSourceRow(pointer - 1);
}
