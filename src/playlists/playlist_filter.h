// SPDX-License-Identifier: MIT
#pragma once

#include "playlist_model.h"

#include <QObject>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTimer>

#include <vector>

class QLabel;
class QLineEdit;
class QTableView;

// `text` as the filter compares it: case folded, and without the marks that accents add to
// letters, so that "Éte" and "ete" are the same.
QString foldedForMatch(const QString& text);

// The playlist's rows whose texts (columns 1 to 3) contain the filter's text, compared folded.
// Each row's folded texts are kept, and worked out again only when the row changes, so that a
// new filter text costs one search per row.
class PlaylistRowFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit PlaylistRowFilter(PlaylistModel& source, QObject* parent = nullptr);

    // Shows only the matching rows; an empty text shows every row.
    void setNeedle(const QString& text);
    const QString& needle() const { return m_needle; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    const QString& keyOf(int sourceRow) const;

    const PlaylistModel& m_source;
    QString m_needle; // folded
    // Per source row: its folded texts, or null until worked out.
    mutable std::vector<QString> m_keys;
    // The key of a row whose texts are all empty, shared by every such row.
    const QString m_blankKey;
};

// The playlist grid's filter: the box that takes its text and the grid that shows the rows it
// lets through. The grid's current row stays on its item while the filter changes, and comes
// back when a filter that hid it is cleared. Nothing is sent: the filter is the panel's alone.
class PlaylistFilter : public QObject {
    Q_OBJECT
public:
    PlaylistFilter(QTableView& grid, PlaylistModel& source, QObject* parent = nullptr);

    // Typing in `box` filters; Escape there clears it.
    void attachBox(QLineEdit& box);
    // `label` says how many items the filter lets through while it is set, "N of M", or
    // "no match"; it is empty while no filter is set. Screen readers hear it after the label's
    // accessible name, as "Filter count: 1 of 7".
    void attachCount(QLabel& label);
    // What the count label says now.
    QString countText() const;

    PlaylistRowFilter& rows() { return m_rows; }
    // The source row of a row of the grid, or -1 for none.
    int sourceRow(const QModelIndex& gridIndex) const;
    // Makes the item at `sourceRow` the grid's current row, or none for -1, and shows it when
    // the filter lets it through.
    void setCurrentSourceRow(int sourceRow);
    int currentSourceRow() const { return m_current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filterBy(const QString& text);
    void showCurrent();
    void showCount();

    QTableView& m_grid;
    PlaylistRowFilter m_rows;
    QLineEdit* m_box = nullptr;
    QLabel* m_count = nullptr;
    QString m_countWhat; // the label's name before its text
    bool m_countAloud = false;
    // A load adds rows one reply at a time: the count is told once per turn of the event loop.
    QTimer m_countDue;
    int m_current = -1;
    bool m_refiltering = false;
};
