// SPDX-License-Identifier: MIT
#include "message_intake.h"

#include "event_log.h"

#include <algorithm>

namespace {

// Gives the name's position in kHandledNames, which is also its slot in m_handlers, or -1 for a
// name not listed; callers must test for that before indexing.
qsizetype handledIndex(const QString& name)
{
    const auto& names = MessageIntake::kHandledNames;
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : found - names.begin();
}

} // namespace

MessageIntake::MessageIntake(EventLog& log, QObject* parent) : QObject(parent), m_log(log) {}

void MessageIntake::setHandler(const QString& name, Handler handler)
{
    const qsizetype index = handledIndex(name);
    Q_ASSERT_X(index >= 0, "MessageIntake::setHandler", "not a handled message name");
    // Where assertions are compiled out, an unlisted name is dropped here instead of writing to
    // slot -1.
    if (index >= 0)
        m_handlers[index] = std::move(handler);
}

void MessageIntake::onServerEvent(const QString& source, const QString& text)
{
    // Logged before anything else, so that a message nothing can handle still shows.
    m_log.add(source, text);

    const std::optional<ServerMessage> message = parseServerMessage(source, text);
    // Text from any other source ends here, logged but not dispatched, even if it parses.
    if (!message || source != kJukeboxSource)
        return;

    const qsizetype index = handledIndex(message->name);
    // A listed name whose handler is unset is passed over, since calling an empty one would fail.
    if (index >= 0 && m_handlers[index])
        m_handlers[index](*message);
}
