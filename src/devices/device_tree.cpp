// SPDX-License-Identifier: MIT
#include "device_tree.h"

#include <QHeaderView>
#include <QTreeWidget>

DeviceTree::DeviceTree(QTreeWidget& widget) : m_widget(widget)
{
    m_widget.setColumnCount(1);
    m_widget.header()->hide();
    m_widget.setRootIsDecorated(true);
    m_widget.setItemsExpandable(true);
    m_widget.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is one line of text; uniform heights spare the view measuring a large house.
    m_widget.setUniformRowHeights(true);
}

void DeviceTree::clear()
{
    m_items.clear();
    m_widget.clear();
}

bool DeviceTree::addRoot(const QString& key, const QString& text)
{
    if (m_items.contains(key))
        return false;
    m_widget.addTopLevelItem(makeItem(key, text));
    return true;
}

bool DeviceTree::addChild(const QString& parentKey, const QString& key, const QString& text)
{
    QTreeWidgetItem* parent = find(parentKey);
    if (!parent || m_items.contains(key))
        return false;
    parent->addChild(makeItem(key, text));
    return true;
}

QTreeWidgetItem* DeviceTree::find(const QString& key) const
{
    return m_items.value(key, nullptr);
}

QTreeWidgetItem* DeviceTree::makeItem(const QString& key, const QString& text)
{
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kKeyRole, key);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_items.insert(key, item);
    return item;
}
