// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CommandChannels;
class DeviceTree;
class DeviceTreeBuild;
class QProgressBar;

// The Click of "Load Devices": rebuilds the tree from the server while `bar` shows how far the
// current unit's devices have got, and hides the bar when the last unit is done or the build
// stops early. A server that does not answer the first query changes neither. The build
// proceeds while the window takes input; a new click supersedes the build under way.
class DeviceLoader : public QObject {
    Q_OBJECT
public:
    DeviceLoader(DeviceTree& tree, QProgressBar& bar, CommandChannels& channels,
                 QObject* parent = nullptr);
    ~DeviceLoader() override;

    void load();
    bool loading() const;
    // What the window says of the last build that stopped early, until the next complete one;
    // empty when there is nothing to say.
    QString loadMessage() const { return m_loadMessage; }

Q_SIGNALS:
    void loadMessageChanged(const QString& message);
    // The build that load() started has ended, however it went, unless a later click
    // superseded it.
    void loadEnded();

private:
    class BarProgress;

    DeviceTree& m_tree;
    QProgressBar& m_bar;
    CommandChannels& m_channels;
    std::unique_ptr<BarProgress> m_progress;
    std::unique_ptr<DeviceTreeBuild> m_build;
    QString m_loadMessage;
};
