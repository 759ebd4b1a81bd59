// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Outside text in the panel's one-line messages, and the numbers of its settings.
namespace message_text {

// Outside text (a server's, a page's, a file's, the command line's) made into one line that
// cannot drive a terminal, the one convention of every message the panel writes:
// - a backslash is written "\\", so that every backslash shown starts an escape;
// - control characters (C0, DEL, C1: line feeds, tabs, ESC) as \xNN;
// - format characters and line or paragraph separators (bidirectional overrides, U+2028) as
//   \uNNNN, since they reorder or break what a terminal shows;
// - with a `limit` of 0 or more, text beyond `limit` characters is left out and "..." follows.
// Everything else, letters of any script included, stays as it is.
QString oneLine(QStringView text, qsizetype limit = -1);

// Bytes that are not known to be text, such as a frame that is no valid UTF-8: the same
// convention, with every byte outside printable ASCII written as \xNN. `limit` counts bytes.
QByteArray oneLine(QByteArrayView bytes, qsizetype limit = -1);

// oneLine() for text that a message shows in double quotes: a quote in it is written \".
QString escaped(const QString& text);

// Decimal digits only, at most `maxDigits` of them: no sign, no blanks, no unit, no hexadecimal;
// the bound keeps the value small. No value for anything else.
std::optional<int> plainNumber(QStringView text, qsizetype maxDigits);

} // namespace message_text
