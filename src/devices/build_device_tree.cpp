// SPDX-License-Identifier: MIT
#include "build_device_tree.h"

#include "command_channels.h"
#include "device_tree.h"
#include "text_helpers.h"
#include "vocabulary.h"

#include <QLoggingCategory>

#include <algorithm>
#include <functional>
#include <utility>

Q_LOGGING_CATEGORY(lcDevices, "disc.devices", QtInfoMsg)

namespace {

const QString kRootKey = QStringLiteral("dovrax");

// Device and code counts never fail on text: what does not begin with a number counts 0, and so
// does a count no 32-bit number holds.
qint32 countFromReply(const QString& reply)
{
    return RoundToInt32(LeadingNumber(reply)).value_or(0);
}

// The build asks its queries in the order of a loop that waits for every reply, but in fewer
// round trips. A device's code-name queries need only its name and its code count, and the
// query that comes next in that order (the next device's name, or the next unit's device count)
// needs none of their replies; so the code-name queries wait here and leave in one run with that
// next query. The server sees the same queries in the same order, and nothing that the waiting
// loop would not have sent; the nodes are added in the same order too.
class DeviceBuild {
public:
    DeviceBuild(DeviceTree& tree, CommandChannels& channels, DeviceBuildProgress& progress,
                qsizetype maxNodes)
        : m_tree(tree), m_channels(channels), m_progress(progress), m_maxNodes(maxNodes)
    {
    }

    void run();

private:
    // Code queries 1 to `count` of one device, not sent yet.
    struct WaitingCodes {
        QString deviceKey;
        QString deviceName;
        qint64 count = 0;
        qint32 device = 0;
        bool allOfThem = true; // false when the node limit cut the device's codes short
    };

    // Sends the waiting code queries, then `next` (none when empty), in one run. The code nodes
    // are added as their replies arrive; `afterCodes` runs after the last of them and before
    // next's reply is taken. No value when a query of the run got no reply.
    std::optional<QString> ask(const QString& next, const std::function<void()>& afterCodes = {});
    bool sendWaitingCodes() { return ask(QString()).has_value(); }

    void addNode(const QString& parentKey, const QString& key, const QString& text);
    // The tree, with the nodes whose queries wait, is as large as it may grow.
    bool full() const;
    void stopAtLimit();
    void stopAtFault();

    DeviceTree& m_tree;
    CommandChannels& m_channels;
    DeviceBuildProgress& m_progress;
    const qsizetype m_maxNodes;
    WaitingCodes m_waiting;
};

void DeviceBuild::run()
{
    // Asked before the tree is cleared, so that a server that does not answer leaves the tree
    // and the bar as they were. While the link is down it logs the query as not sent.
    const std::optional<QString> unitsReply = m_channels.query(vocabulary::kNumDovras);
    if (!unitsReply) {
        qCWarning(lcDevices, "devices not loaded: no reply to the unit count");
        return;
    }
    m_tree.clear();
    addNode(QString(), kRootKey, kRootKey);

    const auto units = TextToInt16(*unitsReply);
    if (!units)
        return;

    // The counters are wider than the counts so that a count of the 32-bit maximum ends its loop.
    for (qint64 n = 1; n <= *units; ++n) {
        if (full())
            return stopAtLimit();
        const QString unitKey = NumberText(n) + QStringLiteral("dovra");
        const std::optional<QString> devicesReply = ask(vocabulary::kNumDevices, [&] {
            addNode(kRootKey, unitKey, QStringLiteral("Dovra_") + NumberText(n));
        });
        if (!devicesReply)
            return stopAtFault();
        const qint32 devices = countFromReply(*devicesReply);
        m_progress.unitStarted(devices);

        for (qint64 d = 1; d <= devices; ++d) {
            if (full())
                return stopAtLimit();
            const std::optional<QString> deviceName = ask(vocabulary::getDeviceName(d));
            if (!deviceName)
                return stopAtFault();
            const QString deviceKey = unitKey + u'\\' + NumberText(d) + QStringLiteral("device");
            addNode(unitKey, deviceKey, *deviceName);

            const std::optional<QString> codesReply = ask(vocabulary::getNumCodes(*deviceName));
            if (!codesReply)
                return stopAtFault();
            const qint64 codes = countFromReply(*codesReply);
            const qint64 room = static_cast<qint64>(m_maxNodes - m_tree.count());
            m_waiting = {deviceKey, *deviceName, std::min(codes, room), static_cast<qint32>(d),
                         codes <= room};
            if (codes == 0)
                m_progress.deviceDone(static_cast<qint32>(d));
            if (codes > room)
                return stopAtLimit();
        }
    }
    if (!sendWaitingCodes())
        return stopAtFault();
    m_progress.finished();
}

std::optional<QString> DeviceBuild::ask(const QString& next,
                                        const std::function<void()>& afterCodes)
{
    const WaitingCodes codes = std::exchange(m_waiting, WaitingCodes{});
    const qsizetype total = codes.count + (next.isEmpty() ? 0 : 1);
    const auto codesDone = [&] {
        if (codes.count > 0 && codes.allOfThem)
            m_progress.deviceDone(codes.device);
        if (afterCodes)
            afterCodes();
    };
    if (codes.count == 0)
        codesDone();
    if (total == 0)
        return QString();

    std::optional<QString> nextReply;
    const qsizetype answered = m_channels.pipeline(
        total,
        [&](qsizetype index) {
            return index < codes.count ? vocabulary::getCodeName(codes.deviceName, index + 1)
                                       : next;
        },
        [&](qsizetype index, const QString& reply) {
            if (index < codes.count) {
                addNode(codes.deviceKey,
                        codes.deviceKey + u':' + NumberText(index + 1) + QStringLiteral("code"),
                        reply);
                if (index + 1 == codes.count)
                    codesDone();
            } else {
                nextReply = reply;
            }
            return true;
        });
    if (answered < total)
        return std::nullopt;
    return next.isEmpty() ? QString() : nextReply;
}

void DeviceBuild::addNode(const QString& parentKey, const QString& key, const QString& text)
{
    if (parentKey.isEmpty())
        m_tree.addRoot(key, text);
    else
        m_tree.addChild(parentKey, key, text);
    m_progress.nodeAdded();
}

bool DeviceBuild::full() const
{
    return m_tree.count() + m_waiting.count >= m_maxNodes;
}

void DeviceBuild::stopAtLimit()
{
    // The code queries that fit are the waiting loop's last ones.
    if (!sendWaitingCodes())
        return stopAtFault();
    qCWarning(lcDevices, "device tree: stopped at %lld nodes; the server's counts ask for more",
              static_cast<long long>(m_maxNodes));
    m_progress.finished();
}

void DeviceBuild::stopAtFault()
{
    qCWarning(lcDevices, "device tree: stopped at %lld nodes: a query got no reply",
              static_cast<long long>(m_tree.count()));
    m_progress.finished();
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

    DeviceBuild(tree, channels, progress, maxNodes).run();
}
