// SPDX-License-Identifier: MIT
#include "message_intake.h"

#include "event_log.h"

#include <array>

namespace {

template <typename Value, typename Signal>
void emitDecoded(MessageIntake& intake, Signal signal, const std::optional<Value>& value)
{
    if (value)
        Q_EMIT(intake.*signal)(*value);
}

// The names of the jukebox's messages, each with its decoder and its signal, in the order they
// are compared. A name missing here is a name nobody handles: it is logged and goes no further.
struct Route {
    QLatin1String name;
    void (*decodeAndEmit)(MessageIntake&, const ServerMessage&);
};

const std::array<Route, 6> kRoutes = {{
    {QLatin1String("playing"),
     [](MessageIntake& in, const ServerMessage& m) {
         emitDecoded(in, &MessageIntake::playing, decodePlaying(m));
     }},
    {QLatin1String("playlist_filename"),
     [](MessageIntake& in, const ServerMessage& m) {
         emitDecoded(in, &MessageIntake::playlistFilename, decodePlaylistFilename(m.args));
     }},
    {QLatin1String("playlist_size"),
     [](MessageIntake& in, const ServerMessage& m) {
         emitDecoded(in, &MessageIntake::playlistSize, decodePlaylistSize(m.args));
     }},
    {QLatin1String("playlist_item"),
     [](MessageIntake& in, const ServerMessage& m) {
         emitDecoded(in, &MessageIntake::playlistItem, decodePlaylistItem(m.arg_text));
     }},
    {QLatin1String("playlist_pointer"),
     [](MessageIntake& in, const ServerMessage& m) {
         emitDecoded(in, &MessageIntake::playlistPointer, decodePlaylistPointer(m.args));
     }},
    {QLatin1String("time"),
     [](MessageIntake& in, const ServerMessage& m) {
         emitDecoded(in, &MessageIntake::time, decodeTime(m));
     }},
}};

const Route* routeOf(QStringView name)
{
    for (const Route& route : kRoutes) {
        if (name == route.name)
            return &route;
    }
    return nullptr;
}

// The name that parseServerMessage gives the text, should it parse: what stands before the
// first "[".
QStringView nameOf(const QString& text)
{
    const qsizetype open = text.indexOf(u'[');
    return open < 0 ? QStringView(text) : QStringView(text).first(open);
}

} // namespace

MessageIntake::MessageIntake(EventLog& log, QObject* parent) : QObject(parent), m_log(log) {}

void MessageIntake::onServerEvent(const QString& source, const QString& text)
{
    // Logged before anything else, so that a message nothing can handle still shows.
    m_log.add(source, text);

    // Only the jukebox's messages of a handled name go further. The others end here, before
    // parsing: a message may be a mebibyte long, and its arguments cut into as many texts as it
    // has commas.
    if (source != kJukeboxSource)
        return;
    const Route* route = routeOf(nameOf(text));
    if (!route)
        return;
    if (const std::optional<ServerMessage> message = parseServerMessage(source, text))
        route->decodeAndEmit(*this, *message);
}
