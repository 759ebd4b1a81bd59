// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class CommandChannels;
class QLineEdit;

// The buttons that send one command each. A click changes nothing in the panel; what it shows
// afterwards comes from the messages the server pushes.
class ControlPanelCommands : public QObject {
    Q_OBJECT
public:
    enum class Channel { Script, Jukebox };
    struct Command {
        Channel channel;
        QString text;
    };

    // The command of a button of the transport array (Back, Stop, Play, Next) or of the volume
    // array (Vol +, Vol -, Mute), by index; no value for an index outside the array.
    static std::optional<Command> transportCommand(qint16 index);
    static std::optional<Command> volumeCommand(qint16 index);

    ControlPanelCommands(QLineEdit& txtAnnounce, QLineEdit& txtSearch, CommandChannels& channels,
                         QObject* parent = nullptr)
        : QObject(parent), m_txtAnnounce(txtAnnounce), m_txtSearch(txtSearch), m_channels(channels)
    {
    }

    void btn_Playlist_Click(qint16 index);
    void btnVol_Click(qint16 index);
    void btnAnnounce_Click();
    void btnSearch_Click();
    void btnPlayingItem_Click();

Q_SIGNALS:
    // A transport command (Back 0, Stop 1, Play 2, Next 3) was handed to the link, from whichever
    // control the user took.
    void transportSent(qint16 index);

private:
    void send(const std::optional<Command>& command);

    QLineEdit& m_txtAnnounce;
    QLineEdit& m_txtSearch;
    CommandChannels& m_channels;
};
