// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// How a text from the server is drawn. What the panel stores, compares and sends stays exact;
// only what a control draws passes through here, for two reasons:
// - Invisible format characters can make a text pass for another: a direction override turns
//   "Tr\u202Eack" into "Trkca", a line separator makes one log entry look like two. Drawn as a
//   visible mark such as "<U+202E>", they change nothing around them.
// - Laying out a long text costs more than linearly when it has no place to break: a 1 MiB word
//   held a text box for minutes. Nobody reads that far in a control, so a drawn text is cut.
namespace shown {

// Characters drawn at most before a text is cut; the line of a wide control holds about 100.
inline constexpr qsizetype kMaxDrawnChars = 4096;

// Code points that draw nothing and change how the text around them is laid out or read: the
// explicit direction marks, embeddings, overrides and isolates, line and paragraph separators,
// zero-width spaces and joiners of words, the byte order mark, tags, and every control character
// but tab, carriage return and line feed. The zero-width joiner and non-joiner, which some scripts
// and emoji need, are not among them.
bool isHiddenFormat(char32_t c);

// `text` as a control draws it: each hidden format character as "<U+XXXX>", and cut once the
// drawn text has reached `maxChars` characters (the last mark or surrogate pair is never split),
// ending then in "…" and the number of characters left out. A text that needs neither comes back
// unchanged, without a copy.
QString drawnText(const QString& text, qsizetype maxChars = kMaxDrawnChars);

} // namespace shown
