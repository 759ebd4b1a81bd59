// SPDX-License-Identifier: MIT
#include "build_device_tree.h"

#include "command_channels.h"
#include "device_tree.h"
#include "text_helpers.h"
#include "vocabulary.h"

namespace {

const QString kRootKey = QStringLiteral("dovrax");

// Device and code counts never fail on text: what does not begin with a number counts 0, and so
// does a count no 32-bit number holds.
qint32 countFromReply(const QString& reply)
{
    return RoundToInt32(LeadingNumber(reply)).value_or(0);
}

} // namespace

void buildDeviceTree(DeviceTree& tree, CommandChannels& channels, DeviceBuildProgress& progress,
                     qsizetype maxNodes)
{
    // However the build ends, the widget holds every node added.
    struct ShowAtEnd {
        DeviceTree& tree;
        ~ShowAtEnd() { tree.show(); }
    } showAtEnd{tree};

    const auto full = [&tree, maxNodes] {
        if (tree.count() < maxNodes)
            return false;
        qWarning("device tree: stopped at %lld nodes; the server's counts ask for more",
                 static_cast<long long>(maxNodes));
        return true;
    };

    tree.clear();
    tree.addRoot(kRootKey, kRootKey);
    progress.nodeAdded();

    const auto units = TextToInt16(channels.query(vocabulary::kNumDovras).value_or(QString()));
    if (!units)
        return;

    // The counters are wider than the counts so that a count of the 32-bit maximum ends its loop.
    for (qint64 n = 1; n <= *units; ++n) {
        if (full())
            return progress.finished();
        const QString unitKey = NumberText(n) + QStringLiteral("dovra");
        tree.addChild(kRootKey, unitKey, QStringLiteral("Dovra_") + NumberText(n));
        progress.nodeAdded();

        const qint32 devices =
            countFromReply(channels.query(vocabulary::kNumDevices).value_or(QString()));
        progress.unitStarted(devices);
        for (qint64 d = 1; d <= devices; ++d) {
            if (full())
                return progress.finished();
            const QString deviceName =
                channels.query(vocabulary::getDeviceName(d)).value_or(QString());
            const QString deviceKey = unitKey + u'\\' + NumberText(d) + QStringLiteral("device");
            tree.addChild(unitKey, deviceKey, deviceName);
            progress.nodeAdded();

            const qint32 codes = countFromReply(
                channels.query(vocabulary::getNumCodes(deviceName)).value_or(QString()));
            for (qint64 c = 1; c <= codes; ++c) {
                if (full())
                    return progress.finished();
                const QString codeName =
                    channels.query(vocabulary::getCodeName(deviceName, c)).value_or(QString());
                tree.addChild(deviceKey, deviceKey + u':' + NumberText(c) + QStringLiteral("code"),
                              codeName);
                progress.nodeAdded();
            }
            progress.deviceDone(static_cast<qint32>(d));
        }
    }
    progress.finished();
}
