// SPDX-License-Identifier: MIT
#pragma once

#include "player_state.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <functional>

// org.mpris.MediaPlayer2.Player over the jukebox. Every property is read from the player's
// state; the methods press the window's buttons.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ linkUp)
    Q_PROPERTY(bool CanGoPrevious READ linkUp)
    Q_PROPERTY(bool CanPlay READ linkUp)
    Q_PROPERTY(bool CanPause READ linkUp)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ linkUp)
public:
    struct Buttons {
        std::function<void(Transport)> transport;
        // The index of the window's volume button: 0 is "Vol +", 1 is "Vol -".
        std::function<void(qint16)> volume;
    };

    MprisPlayerAdaptor(QObject& object, const PlayerState& state, Buttons buttons);

    QString playbackStatus() const { return m_state.playbackStatus(); }
    // The jukebox plays at one speed.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return m_state.metadata(); }
    // The jukebox's volume has steps, not a level: the value read is always the same, so that a
    // client's "louder" and "softer" are writes above and below it.
    double volume() const { return kVolume; }
    void setVolume(double volume);
    qlonglong position() const { return m_state.position(); }
    bool linkUp() const { return m_state.linkUp(); }
    bool canSeek() const { return false; }

    static constexpr double kVolume = 1.0;

public Q_SLOTS:
    void Next();
    void Previous();
    // The jukebox has no pause: it stops.
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // The jukebox cannot seek or open a URI; MPRIS asks for these to do nothing then.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString& uri);

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    const PlayerState& m_state;
    Buttons m_buttons;
};
