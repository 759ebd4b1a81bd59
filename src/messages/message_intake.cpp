// SPDX-License-Identifier: MIT
#include "message_intake.h"

#include "event_log.h"

#include <algorithm>

namespace {

qsizetype handledIndex(QStringView name)
{
    const auto& names = MessageIntake::kHandledNames;
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : found - names.begin();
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

void MessageIntake::setHandler(const QString& name, Handler handler)
{
    const qsizetype index = handledIndex(name);
    Q_ASSERT_X(index >= 0, "MessageIntake::setHandler", "not a handled message name");
    if (index >= 0)
        m_handlers[index] = std::move(handler);
}

void MessageIntake::onServerEvent(const QString& source, const QString& text)
{
    // Logged before anything else, so that a message nothing can handle still shows.
    m_log.add(source, text);

    // Only the jukebox's messages of a handled name go further. The others end here, before
    // parsing: a message may be a mebibyte long, and its arguments cut into as many texts as it
    // has commas.
    if (source != kJukeboxSource)
        return;
    const qsizetype index = handledIndex(nameOf(text));
    if (index < 0 || !m_handlers[index])
        return;
    const std::optional<ServerMessage> message = parseServerMessage(source, text);
    if (message)
        m_handlers[index](*message);
}
