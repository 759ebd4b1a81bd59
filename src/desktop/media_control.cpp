// SPDX-License-Identifier: MIT
#include "media_control.h"

#include "mpris_names.h"
#include "mpris_player_adaptor.h"
#include "mpris_root_adaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <cstdio>

MediaControl::MediaControl(QDBusConnection bus, QWidget& window,
                           MprisPlayerAdaptor::Buttons buttons, bool linkUp, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_buttons(std::move(buttons)), m_state(linkUp)
{
    new MprisRootAdaptor(m_object, window);
    new MprisPlayerAdaptor(m_object, m_state,
                           {[this](Transport transport) { press(transport); },
                            [this](qint16 index) {
                                Q_ASSERT(QThread::currentThread() == thread());
                                m_buttons.volume(index);
                            }});
    connect(&m_state, &PlayerState::changed, this, &MediaControl::emitPropertiesChanged);
    publish();
}

MediaControl::~MediaControl()
{
    if (!m_serviceName.isEmpty())
        m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(kMprisObjectPath);
}

void MediaControl::press(Transport transport)
{
    // QtDBus hands calls to the object's thread; the window's commands run on no other.
    Q_ASSERT(QThread::currentThread() == thread());
    // The state hears of it from the commands, as of a click in the window.
    m_buttons.transport(transport);
}

void MediaControl::publish()
{
    // The object comes before the name: without it, a name would lead clients to nothing.
    if (!m_bus.registerObject(kMprisObjectPath, &m_object, QDBusConnection::ExportAdaptors)) {
        std::fputs("disc_panel: the session bus refused the media control\n", stderr);
        return;
    }
    for (const QString& name :
         {kMprisServiceName, mprisInstanceServiceName(QCoreApplication::applicationPid())}) {
        // Without queueing, a taken name is refused at once and the loop tries the next. For
        // process 4711 that is org.mpris.MediaPlayer2.disc_panel.instance4711.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_serviceName = name;
            return;
        }
    }
    std::fputs("disc_panel: the session bus gave the media control no name\n", stderr);
}

void MediaControl::emitPropertiesChanged(const QVariantMap& properties)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        kMprisObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last list names properties sent without a value; it is empty because the map carries the
    // new values.
    signal << kMprisPlayerInterface << properties << QStringList{};
    m_bus.send(signal);
}
