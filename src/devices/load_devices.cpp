// SPDX-License-Identifier: MIT
#include "load_devices.h"

#include "build_device_tree.h"
#include "device_tree.h"
#include "text_helpers.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>

// The bar and the tree follow the build a few times a second: a progress bar works out its
// text and style at every value, and a view takes one insertion of many rows far faster than
// many of one row, while nobody sees what changes between two paints anyway.
class DeviceLoader::BarProgress : public DeviceBuildProgress {
public:
    BarProgress(QProgressBar& bar, DeviceTree& tree) : m_bar(bar), m_tree(tree) {}

    void unitStarted(qint32 deviceCount) override
    {
        // One call sets both ends, so a maximum left from an earlier use never meets the new
        // minimum. A unit of no device or one device gets the one-value range 1..1.
        m_bar.setRange(1, std::max(1, deviceCount));
        m_inUnit = true;
        m_deviceCount = deviceCount;
        m_device = 1;
        m_bar.setValue(1);
        m_bar.show();
        m_shown.start();
    }

    // The bar shows each device's number when it is next brought up to date, and stands at the
    // last one between units.
    void deviceDone(qint32 device) override
    {
        m_device = device;
        if (device >= m_deviceCount)
            m_bar.setValue(device);
        updateWhenDue();
    }

    void nodeAdded() override { updateWhenDue(); }

    void finished() override { m_bar.hide(); }

private:
    void updateWhenDue()
    {
        if (m_shown.isValid() && m_shown.elapsed() < 50)
            return;
        if (m_inUnit) // before the first unit the bar is hidden and not this build's yet
            m_bar.setValue(m_device);
        m_tree.show();
        m_shown.start();
    }

    QProgressBar& m_bar;
    DeviceTree& m_tree;
    QElapsedTimer m_shown;
    bool m_inUnit = false;
    qint32 m_deviceCount = 0;
    qint32 m_device = 1;
};

DeviceLoader::DeviceLoader(DeviceTree& tree, QProgressBar& bar, CommandChannels& channels,
                           QObject* parent)
    : QObject(parent), m_tree(tree), m_bar(bar), m_channels(channels)
{
}

DeviceLoader::~DeviceLoader() = default;

bool DeviceLoader::loading() const
{
    return m_build && m_build->running();
}

void DeviceLoader::load()
{
    // The build under way sends nothing more, and its late replies change nothing.
    if (std::unique_ptr<DeviceTreeBuild> earlier = std::move(m_build)) {
        earlier->stop();
        earlier.release()->deleteLater();
    }
    // A stopped build reports nothing more, so each build may have a progress of its own.
    m_progress = std::make_unique<BarProgress>(m_bar, m_tree);
    m_build = std::make_unique<DeviceTreeBuild>(m_tree, m_channels, *m_progress);
    DeviceTreeBuild* build = m_build.get();
    connect(build, &DeviceTreeBuild::ended, this, [this, build](DeviceTreeBuild::End end) {
        if (build != m_build.get() || end == DeviceTreeBuild::End::Stopped)
            return;
        switch (end) {
        case DeviceTreeBuild::End::NodeLimit:
        case DeviceTreeBuild::End::CutShort:
            m_loadMessage = QStringLiteral("Device tree incomplete: stopped at %1 nodes")
                                .arg(GroupedNumberText(m_tree.count()));
            Q_EMIT loadMessageChanged(m_loadMessage);
            break;
        case DeviceTreeBuild::End::Complete:
            if (!m_loadMessage.isEmpty()) {
                m_loadMessage.clear();
                Q_EMIT loadMessageChanged(m_loadMessage);
            }
            break;
        case DeviceTreeBuild::End::NotAnswered: // the tree is as it was, and so is its message
        case DeviceTreeBuild::End::Stopped:
            break;
        }
        Q_EMIT loadEnded();
    });
    build->start();
}
