// SPDX-License-Identifier: MIT
#include "server_settings_finder.h"

#include "shown_text.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

using namespace std::chrono_literals;

namespace {

constexpr int kServerRole = Qt::UserRole;
constexpr int kKeysRole = Qt::UserRole + 1; // every sighting the row stands for

} // namespace

FoundServerList::FoundServerList(Controls controls, Say say, QObject* parent)
    : QObject(parent), m_controls(controls), m_say(std::move(say))
{
    QTreeWidget& list = m_controls.list;
    list.setColumnCount(2);
    list.setHeaderLabels({QStringLiteral("Found server"), QStringLiteral("Address")});
    list.setRootIsDecorated(false);
    list.setUniformRowHeights(true);
    list.setAllColumnsShowFocus(true);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    // The address takes what it needs; the name the rest, shortened with an ellipsis.
    list.header()->setStretchLastSection(false);
    list.header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list.header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    m_outcome.setSingleShot(true);
    m_outcome.setInterval(3s);
    connect(&m_outcome, &QTimer::timeout, this, &FoundServerList::tellOutcome);
    connect(&m_controls.find, &QPushButton::clicked, this, &FoundServerList::find);
    connect(&m_browser, &ServerBrowser::found, this, &FoundServerList::onFound);
    connect(&m_browser, &ServerBrowser::lost, this, &FoundServerList::onLost);
    connect(&m_browser, &ServerBrowser::failed, this, [this](const QString& error) {
        m_outcome.stop();
        m_say(error);
    });
    // Arrow keys and clicks pick alike; Enter or a double-click picks the current one again,
    // after its fields were edited.
    connect(&list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { onCurrent(item); });
    connect(&list, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { onCurrent(item); });
}

void FoundServerList::find()
{
    m_controls.list.clear();
    if (!m_browser.start()) {
        m_say(m_browser.error());
        return;
    }
    m_say(QStringLiteral("Looking for servers on the local network"));
    m_outcome.start();
}

QTreeWidgetItem* FoundServerList::itemOf(const QString& key) const
{
    for (int row = 0; row < m_controls.list.topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_controls.list.topLevelItem(row);
        if (item->data(0, kKeysRole).toStringList().contains(key))
            return item;
    }
    return nullptr;
}

void FoundServerList::onFound(const FoundServer& server)
{
    const QString endpoint = addressText(server.address, server.port);
    // Anyone on the network picks the name: a direction override must not make it read as an
    // address or as another server's name.
    const QString name = shown::drawnText(server.name);
    QTreeWidgetItem* item = itemOf(server.key);
    // One server seen on two interfaces or over IPv4 and IPv6 at one address is one row; the
    // row goes when the last of its sightings does.
    for (int row = 0; !item && row < m_controls.list.topLevelItemCount(); ++row) {
        QTreeWidgetItem* other = m_controls.list.topLevelItem(row);
        if (other->text(0) == name && other->text(1) == endpoint)
            item = other;
    }
    if (!item)
        item = new QTreeWidgetItem(&m_controls.list);
    QStringList keys = item->data(0, kKeysRole).toStringList();
    if (!keys.contains(server.key))
        keys.append(server.key);
    item->setData(0, kKeysRole, keys);
    item->setText(0, name);
    item->setText(1, endpoint);
    item->setToolTip(0, name);
    item->setData(0, kServerRole, QVariant::fromValue(server));
    m_controls.list.sortItems(0, Qt::AscendingOrder);
    if (!m_outcome.isActive())
        tellOutcome();
}

void FoundServerList::onLost(const QString& key)
{
    QTreeWidgetItem* item = itemOf(key);
    if (!item)
        return;
    QStringList keys = item->data(0, kKeysRole).toStringList();
    keys.removeAll(key);
    item->setData(0, kKeysRole, keys);
    if (keys.isEmpty())
        delete item;
    if (!m_outcome.isActive())
        tellOutcome();
}

void FoundServerList::onCurrent(QTreeWidgetItem* item)
{
    if (item)
        Q_EMIT picked(item->data(0, kServerRole).value<FoundServer>());
}

void FoundServerList::tellOutcome()
{
    const int count = m_controls.list.topLevelItemCount();
    if (count == 0)
        m_say(QStringLiteral("No server found on the local network yet; the list fills as "
                             "servers appear"));
    else
        m_say(count == 1 ? QStringLiteral("1 server found; pick it, then Apply")
                         : QStringLiteral("%1 servers found; pick one, then Apply").arg(count));
}
