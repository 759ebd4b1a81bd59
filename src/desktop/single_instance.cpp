// SPDX-License-Identifier: MIT
#include "single_instance.h"

#include "mpris_names.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

// A panel that takes longer than this to answer is hung; a new one is then more use than none.
constexpr int kRaiseTimeoutMs = 5000;

} // namespace

bool raiseRunningPanel(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kMprisServiceName))
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kMprisServiceName, kMprisObjectPath, kMprisRootInterface, QStringLiteral("Raise"));
    return bus.call(call, QDBus::Block, kRaiseTimeoutMs).type() == QDBusMessage::ReplyMessage;
}
