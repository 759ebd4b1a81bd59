// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// The device page's tree, addressed by node keys. Names of devices and codes repeat (every unit
// shows the same devices), so a parent is only ever found by its key, never by its text.
class DeviceTree {
public:
    // Each item carries its key in this role, so that a key can be read back from the widget.
    static constexpr int kKeyRole = Qt::UserRole;

    // The window owns `widget` and keeps it alive as long as this tree.
    explicit DeviceTree(QTreeWidget& widget);
    DeviceTree(const DeviceTree&) = delete;
    DeviceTree& operator=(const DeviceTree&) = delete;

    void clear();
    // Both give false and add nothing for a key already in the tree; addChild also for a parent
    // key that is not. A child goes after its parent's last child. A child of a node that the
    // widget already holds reaches the widget at the next show().
    bool addRoot(const QString& key, const QString& text);
    bool addChild(const QString& parentKey, const QString& key, const QString& text);

    // Puts every node added since the last call into the widget. A view takes one insertion of
    // many rows far faster than many insertions of one row, and nobody sees the nodes that arrive
    // between two repaints anyway.
    void show();

    // Null for a key not in the tree.
    QTreeWidgetItem* find(const QString& key) const;
    qsizetype count() const { return m_items.size(); }

    QTreeWidget& widget() { return m_widget; }

private:
    QTreeWidgetItem* makeItem(const QString& key, const QString& text);

    QTreeWidget& m_widget;
    // The widget owns the items; these pointers are cleared whenever the widget's items are.
    QHash<QString, QTreeWidgetItem*> m_items;
    // New children of nodes in the widget, by parent, in the order the parents first got one.
    // Until show() they are owned here; their own children hang below them already.
    std::vector<std::pair<QTreeWidgetItem*, QList<QTreeWidgetItem*>>> m_waiting;
};
