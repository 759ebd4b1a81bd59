// SPDX-License-Identifier: MIT
#pragma once

#include "server_message.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class EventLog;

// The one entry of every pushed message: logs it, parses it, and hands a message from the jukebox
// to the handler of its name. Other sources and other names end after the log.
class MessageIntake : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const ServerMessage&)>;

    // The jukebox's source name, compared exactly.
    static inline const QString kJukeboxSource = QStringLiteral("cdjr");
    // The names handled, in the order they are compared.
    static inline const std::array<QString, 6> kHandledNames = {
        QStringLiteral("playing"),          QStringLiteral("playlist_filename"),
        QStringLiteral("playlist_size"),    QStringLiteral("playlist_item"),
        QStringLiteral("playlist_pointer"), QStringLiteral("time")};

    explicit MessageIntake(EventLog& log, QObject* parent = nullptr);

    // Only the handled names may be given a handler.
    void setHandler(const QString& name, Handler handler);

    void onServerEvent(const QString& source, const QString& text);

private:
    EventLog& m_log;
    std::array<Handler, kHandledNames.size()> m_handlers;
};
