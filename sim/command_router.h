// SPDX-License-Identifier: MIT
#pragma once

#include "wire_format.h"

#include <QList>
#include <QObject>
#include <QString>

class House;
class Jukebox;
class Library;
class Script;

// Sends each command text to the part of the server that it addresses and collects what that
// part pushes in answer, so that the server can write the reply first and the pushes after it.
class CommandRouter : public QObject {
    Q_OBJECT
public:
    static inline const QString kScriptPrefix = QStringLiteral("WS_TIRO_CMD disc_panel:");
    static inline const QString kJukeboxPrefix = QStringLiteral("WS_SS_CMD dovrax sendex cdj:");
    static inline const QString kQueryPrefix = QStringLiteral("WS_SS_CMD dovrax ");
    static inline const QString kPlaylistsQuery = kQueryPrefix + QStringLiteral("GETPLAYLISTS");
    // Channel commands are accepted; what they cause comes as pushes.
    static inline const QString kAccepted = QStringLiteral("OK");

    struct Outcome {
        QString reply;
        QList<wire::Event> pushes; // in the order they were pushed
    };

    CommandRouter(const Library& library, const House& house, Jukebox& jukebox, Script& script,
                  QObject* parent = nullptr);

    Outcome handle(const QString& command);

Q_SIGNALS:
    // A push that no command caused, such as the jukebox's play time.
    void pushedUnprompted(const wire::Event& event);

private:
    void take(const QString& source, const QString& text);

    const Library& m_library;
    const House& m_house;
    Jukebox& m_jukebox;
    Script& m_script;
    QList<wire::Event>* m_collecting = nullptr;
};
