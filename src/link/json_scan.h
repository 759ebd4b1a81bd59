// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <span>

// A strict reader of one JSON object (RFC 8259) that keeps only the members asked for. Every
// other member is checked and skipped without building anything, so a member the reader does not
// use can hold any valid JSON, a number of any size included, and costs no memory.
//
// The rules beyond the RFC's grammar, chosen because a frame is one object on one line:
// - The text must be valid UTF-8 (no overlong forms, no encoded surrogates, nothing past
//   U+10FFFF); raw control characters U+0000..U+001F inside a string are a fault, as the grammar
//   says. A byte order mark is no white space, so it is a fault too.
// - A \u escape gives its UTF-16 code unit as it is: a pair of escapes makes one character, and an
//   escaped surrogate without its partner is kept as that lone code unit.
// - Objects and arrays nest at most kMaxDepth levels, the object itself being the first.
// - A member asked for that appears twice makes the text a fault, so that no two readers can take
//   different values from one frame. Other names may repeat; they are skipped like any other.
namespace wire::json {

// Far deeper than any data a server would send, and than Qt's own JSON reader goes (it gives up
// past 1024 levels), so a member nested some thousands deep is skipped, not fatal. Skipping is
// iterative: a level costs one bit of stack, not a call, so the bound guards no stack; it only
// gives the frame's form an end. At one byte a level, a frame could not nest beyond half a MiB.
inline constexpr int kMaxDepth = 10000;

enum class Kind : quint8 { Absent, String, Number, Other };

struct Value {
    Kind kind = Kind::Absent;
    QString string;    // the text of a String
    double number = 0; // the value of a Number; NaN when it is beyond a double's range
    // The exact value of a Number that is a whole one of at most 18 digits ("100", "1e2" and
    // "100.0" alike), read from its digits: a double rounds 2^53 + 1 to 2^53, so a number that
    // must be exact (an id) cannot be told from its neighbour by `number`.
    std::optional<qint64> whole;
};

// Where and why a text is no such object, for a diagnostic.
struct Fault {
    qsizetype offset = -1;        // in bytes from the start of the text
    const char* reason = nullptr; // such as "raw control character in a string"
};

// Reads `text` as one JSON object with optional white space around it. The member named
// names[i] goes to values[i] (the two spans have the same size); members of other names are
// skipped. False when `text` is no such object or a name asked for appears twice; then `fault`,
// when given, says where and why.
bool readObject(QByteArrayView text, std::span<const QLatin1StringView> names,
                std::span<Value> values, Fault* fault = nullptr);

} // namespace wire::json
