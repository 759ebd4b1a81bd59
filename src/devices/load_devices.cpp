// SPDX-License-Identifier: MIT
#include "load_devices.h"

#include "build_device_tree.h"
#include "device_tree.h"
#include "live_repaint.h"

#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The build runs inside one click, so the event loop cannot paint; the bar and the tree are
// repainted from here instead.
class BarProgress : public DeviceBuildProgress {
public:
    BarProgress(QProgressBar& bar, DeviceTree& tree)
        : m_bar(bar), m_tree(tree), m_painter{&bar, &tree.widget()}
    {
    }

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
        // Painted at the next interval like the rest: a build shorter than that shows its
        // tree when the click returns, without paying for a repaint.
        repaintWhenDue();
    }

    // The bar shows each device's number whenever it is painted, and stands at the last one
    // between units. Set after every device, it would cost some 12 µs a time: a progress bar
    // works out its text and style at every value, even while it is not painted.
    void deviceDone(qint32 device) override
    {
        m_device = device;
        if (device >= m_deviceCount)
            m_bar.setValue(device);
        repaintWhenDue();
    }

    void nodeAdded() override { repaintWhenDue(); }

    void finished() override { m_painter.hide(m_bar); }

private:
    void repaintWhenDue()
    {
        if (!m_painter.due())
            return;
        if (m_inUnit) // before the first unit the bar is hidden and not this build's yet
            m_bar.setValue(m_device);
        m_tree.show();
        m_painter.now();
    }

    QProgressBar& m_bar;
    DeviceTree& m_tree;
    LiveRepaint m_painter;
    bool m_inUnit = false;
    qint32 m_deviceCount = 0;
    qint32 m_device = 1;
};

} // namespace

void LoadDevices(DeviceTree& tree, QProgressBar& bar, CommandChannels& channels)
{
    BarProgress progress(bar, tree);
    buildDeviceTree(tree, channels, progress);
}
