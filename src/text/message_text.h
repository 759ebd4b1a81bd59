// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Outside text in the panel's one-line messages, and the numbers of its settings.
namespace message_text {

// Quotes and backslashes escaped, control characters as \xNN: outside text keeps the message one
// line and never drives the terminal.
QString escaped(const QString& text);

// Decimal digits only, at most `maxDigits` of them: no sign, no blanks, no unit, no hexadecimal;
// the bound keeps the value small. No value for anything else.
std::optional<int> plainNumber(QStringView text, qsizetype maxDigits);

} // namespace message_text
