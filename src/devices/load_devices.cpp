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
    BarProgress(QProgressBar& bar, QTreeWidget& tree) : m_bar(bar), m_painter{&bar, &tree} {}

    void unitStarted(qint32 deviceCount) override
    {
        // One call sets both ends, so a maximum left from an earlier use never meets the new
        // minimum. A unit of no device or one device gets the one-value range 1..1.
        m_bar.setRange(1, std::max(1, deviceCount));
        m_bar.setValue(1);
        m_bar.show();
        // Painted at the next interval like the rest: a build shorter than that shows its
        // tree when the click returns, without paying for a repaint.
        m_painter.tick();
    }

    void deviceDone(qint32 device) override
    {
        m_bar.setValue(device);
        m_painter.tick();
    }

    void nodeAdded() override { m_painter.tick(); }

    void finished() override { m_bar.hide(); }

private:
    QProgressBar& m_bar;
    LiveRepaint m_painter;
};

} // namespace

void LoadDevices(DeviceTree& tree, QProgressBar& bar, CommandChannels& channels)
{
    BarProgress progress(bar, tree.widget());
    buildDeviceTree(tree, channels, progress);
}
