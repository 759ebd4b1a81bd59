// SPDX-License-Identifier: MIT
#pragma once

#include "mpris_player_adaptor.h"
#include "player_state.h"

#include <QDBusConnection>
#include <QObject>

class QWidget;

// The panel's MPRIS2 player on a bus: the object with both interfaces, its name, and the
// PropertiesChanged signals, one for each change of the player's state.
class MediaControl : public QObject {
    Q_OBJECT
public:
    // `buttons` are the window's own code paths of its transport and volume buttons.
    MediaControl(QDBusConnection bus, QWidget& window, MprisPlayerAdaptor::Buttons buttons,
                 bool linkUp, QObject* parent = nullptr);
    ~MediaControl() override;

    // Empty when the object or every name was refused.
    QString serviceName() const { return m_serviceName; }
    PlayerState& state() { return m_state; }

    // Sends what the transport button sends, through its own code path, and tells the state.
    void press(Transport transport);

private:
    void publish();
    void emitPropertiesChanged(const QVariantMap& properties);

    QDBusConnection m_bus;
    MprisPlayerAdaptor::Buttons m_buttons;
    PlayerState m_state;
    // The exported object: the adaptors hang on it and answer for it.
    QObject m_object;
    QString m_serviceName;
};
