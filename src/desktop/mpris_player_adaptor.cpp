// SPDX-License-Identifier: MIT
#include "mpris_player_adaptor.h"

// Translates MPRIS calls into button presses through the two callbacks given here. The player
// state is held by const reference, so it must outlive the adaptor and does not change by a call
// alone.
MprisPlayerAdaptor::MprisPlayerAdaptor(QObject& object, const PlayerState& state, Buttons buttons)
    : QDBusAbstractAdaptor(&object), m_state(state), m_buttons(std::move(buttons))
{
}

// One write is one step, however far from kVolume: 0.2 and 0.9 both press "Vol -" once, and
// exactly 1.0 presses nothing.
void MprisPlayerAdaptor::setVolume(double volume)
{
    constexpr qint16 volumeUp = 0;
    constexpr qint16 volumeDown = 1;
    if (volume > kVolume)
        m_buttons.volume(volumeUp);
    else if (volume < kVolume)
        m_buttons.volume(volumeDown);
}

void MprisPlayerAdaptor::Next()
{
    m_buttons.transport(Transport::Next);
}

void MprisPlayerAdaptor::Previous()
{
    m_buttons.transport(Transport::Back);
}

void MprisPlayerAdaptor::Pause()
{
    m_buttons.transport(Transport::Stop);
}

void MprisPlayerAdaptor::PlayPause()
{
    m_buttons.transport(m_state.playing() ? Transport::Stop : Transport::Play);
}

void MprisPlayerAdaptor::Stop()
{
    m_buttons.transport(Transport::Stop);
}

void MprisPlayerAdaptor::Play()
{
    m_buttons.transport(Transport::Play);
}

void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString&) {}
