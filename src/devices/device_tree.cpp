// SPDX-License-Identifier: MIT
#include "device_tree.h"

#include "drawn_text_delegate.h"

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
    // Node texts are the server's replies: drawn bounded, as every view draws them.
    m_widget.setItemDelegate(new DrawnTextDelegate(&m_widget));
}

void DeviceTree::clear()
{
    for (auto& [parent, children] : m_waiting)
        qDeleteAll(children);
    m_waiting.clear();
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
    QTreeWidgetItem* item = makeItem(key, text);
    if (!parent->treeWidget()) {
        parent->addChild(item); // the parent waits itself: no view hears of this
        return true;
    }
    if (m_waiting.empty() || m_waiting.back().first != parent)
        m_waiting.emplace_back(parent, QList<QTreeWidgetItem*>{});
    m_waiting.back().second.append(item);
    return true;
}

void DeviceTree::show()
{
    for (auto& [parent, children] : m_waiting)
        parent->addChildren(children);
    m_waiting.clear();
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
