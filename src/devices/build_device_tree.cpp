// SPDX-License-Identifier: MIT
#include "build_device_tree.h"

#include "command_channels.h"
#include "device_tree.h"
#include "request_run.h"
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

} // namespace

// The build asks its queries in the order of a loop that waits for every reply, but in fewer
// round trips. A device's code-name queries need only its name and its code count, and the
// query that comes next in that order (the next device's name, or the next unit's device count)
// needs none of their replies; so the code-name queries wait here and leave in one run with that
// next query. The server sees the same queries in the same order, and nothing that the waiting
// loop would not have sent; the nodes are added in the same order too.
DeviceTreeBuild::DeviceTreeBuild(DeviceTree& tree, CommandChannels& channels,
                                 DeviceBuildProgress& progress, qsizetype maxNodes,
                                 RequestRun::Limits limits, QObject* parent)
    : QObject(parent), m_tree(tree), m_channels(channels), m_progress(progress),
      m_maxNodes(maxNodes), m_limits(limits)
{
}

DeviceTreeBuild::~DeviceTreeBuild() = default;

void DeviceTreeBuild::start()
{
    if (m_started)
        return;
    m_started = m_running = true;
    // Asked before the tree is cleared, so that a server that does not answer leaves the tree
    // and the bar as they were.
    m_channels.query(vocabulary::kNumDovras, this,
                     [this](const RequestOutcome& outcome) { onUnits(outcome); });
}

void DeviceTreeBuild::stop()
{
    if (m_running)
        end(End::Stopped);
}

void DeviceTreeBuild::onUnits(const RequestOutcome& outcome)
{
    if (!m_running)
        return;
    if (!outcome.answered()) {
        qCWarning(lcDevices, "devices not loaded: no reply to the unit count: %s",
                  qUtf8Printable(requestFailureText(outcome.failure)));
        return end(End::NotAnswered);
    }
    m_tree.clear();
    addNode(QString(), kRootKey, kRootKey);
    const auto units = TextToInt16(*outcome.reply);
    if (!units)
        return end(End::Complete);
    m_units = *units;
    nextUnit();
}

void DeviceTreeBuild::nextUnit()
{
    if (++m_unit > m_units) {
        ask(QString(), {}, [this](const QString&) {
            m_progress.finished();
            end(End::Complete);
        });
        return;
    }
    if (full())
        return stopAtLimit();
    m_unitKey = NumberText(m_unit) + QStringLiteral("dovra");
    ask(
        vocabulary::kNumDevices,
        [this] { addNode(kRootKey, m_unitKey, QStringLiteral("Dovra_") + NumberText(m_unit)); },
        [this](const QString& reply) {
            m_devices = countFromReply(reply);
            m_device = 0;
            m_progress.unitStarted(static_cast<qint32>(m_devices));
            nextDevice();
        });
}

void DeviceTreeBuild::nextDevice()
{
    if (++m_device > m_devices)
        return nextUnit();
    if (full())
        return stopAtLimit();
    ask(vocabulary::getDeviceName(m_device), {}, [this](const QString& name) {
        m_deviceKey = m_unitKey + u'\\' + NumberText(m_device) + QStringLiteral("device");
        addNode(m_unitKey, m_deviceKey, name);
        ask(vocabulary::getNumCodes(name), {}, [this, name](const QString& reply) {
            const qint64 codes = countFromReply(reply);
            const qint64 room = static_cast<qint64>(m_maxNodes - m_tree.count());
            m_waiting = {m_deviceKey, name, std::min(codes, room), static_cast<qint32>(m_device),
                         codes <= room};
            if (codes == 0)
                m_progress.deviceDone(static_cast<qint32>(m_device));
            if (codes > room)
                return stopAtLimit();
            nextDevice();
        });
    });
}

void DeviceTreeBuild::ask(const QString& next, const std::function<void()>& afterCodes, Then then)
{
    const WaitingCodes codes = std::exchange(m_waiting, WaitingCodes{});
    const qsizetype total = codes.count + (next.isEmpty() ? 0 : 1);
    const auto codesDone = [this, codes, afterCodes] {
        if (codes.count > 0 && codes.allOfThem)
            m_progress.deviceDone(codes.device);
        if (afterCodes)
            afterCodes();
    };
    if (codes.count == 0)
        codesDone();
    if (total == 0)
        return then(QString());

    // The run before this one has finished and is no longer used; it goes once its signal is
    // done.
    if (m_run)
        m_run.release()->deleteLater();
    auto nextReply = std::make_shared<QString>();
    m_run = std::make_unique<RequestRun>(
        m_channels.link(), total,
        [codes, next](qsizetype index) {
            return index < codes.count ? vocabulary::getCodeName(codes.deviceName, index + 1)
                                       : next;
        },
        [this, codes, codesDone, nextReply](qsizetype index, const QString& reply) {
            if (index < codes.count) {
                addNode(codes.deviceKey,
                        codes.deviceKey + u':' + NumberText(index + 1) + QStringLiteral("code"),
                        reply);
                if (index + 1 == codes.count)
                    codesDone();
            } else {
                *nextReply = reply;
            }
        },
        m_limits);
    connect(m_run.get(), &RequestRun::finished, this,
            [this, then = std::move(then), nextReply](RequestRun::End runEnd, qsizetype) {
                if (!m_running || runEnd == RequestRun::End::Stopped)
                    return;
                if (runEnd == RequestRun::End::CutShort)
                    return stopAtFault();
                then(*nextReply);
            });
    m_run->start();
}

void DeviceTreeBuild::addNode(const QString& parentKey, const QString& key, const QString& text)
{
    if (parentKey.isEmpty())
        m_tree.addRoot(key, text);
    else
        m_tree.addChild(parentKey, key, text);
    m_progress.nodeAdded();
}

bool DeviceTreeBuild::full() const
{
    return m_tree.count() + m_waiting.count >= m_maxNodes;
}

void DeviceTreeBuild::stopAtLimit()
{
    // The code queries that fit are the waiting loop's last ones.
    ask(QString(), {}, [this](const QString&) {
        qCWarning(lcDevices, "device tree: stopped at %lld nodes; the server's counts ask for more",
                  static_cast<long long>(m_maxNodes));
        m_progress.finished();
        end(End::NodeLimit);
    });
}

void DeviceTreeBuild::stopAtFault()
{
    qCWarning(lcDevices, "device tree: stopped at %lld nodes: a query got no reply",
              static_cast<long long>(m_tree.count()));
    m_progress.finished();
    end(End::CutShort);
}

void DeviceTreeBuild::end(End how)
{
    m_running = false;
    if (m_run && m_run->running())
        m_run->stop();
    // However the build ends, the widget holds every node added.
    m_tree.show();
    Q_EMIT ended(how);
}
