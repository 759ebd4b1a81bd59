// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The text helpers that the panel's parsing is built on. Texts are sequences of 16-bit
// characters and every comparison is exact. Conversions that can fail give no value instead of
// throwing, so that bad server input can never unwind through Qt's event loop.

// Cuts `text` at each `delimiter`, left to right. An empty text gives an empty list; adjacent
// delimiters give empty elements. With `limit` > 0 the list has at most `limit` elements and the
// last holds the rest uncut; -1 (or any negative limit) means no limit, and 0 gives an empty list.
// An empty delimiter does not cut.
QStringList SplitText(const QString& text, const QString& delimiter, int limit = -1);
// The same cut, as views into `text`, for a decoder that keeps only some of the pieces.
QList<QStringView> SplitTextViews(QStringView text, QStringView delimiter, int limit = -1);

// The piece that begins at the 1-based position `start`, at most `length` characters long; a
// start beyond the end gives an empty text. No value for a start below 1 or a negative length.
std::optional<QString> MidText(const QString& text, qsizetype start, qsizetype length);

// The first `n` characters, or the whole text when it is shorter; a negative `n` gives no value.
std::optional<QString> LeftText(const QString& text, qsizetype n);

// The text without blanks (U+0020) at its start and end; other white space stays.
QString TrimText(const QString& text);
QStringView TrimText(QStringView text);

// One number, blanks around it allowed, rounded to the nearest integer with halves to the even
// one. The number is written as LeadingNumber reads it, but with no blanks inside. No value for a
// text that is no number or a result out of range.
std::optional<qint16> TextToInt16(QStringView value);
std::optional<qint32> TextToInt32(QStringView value);

// The number that `text` begins with, 0 when it begins with none; never fails. Blanks, tabs and
// line feeds are skipped wherever they stand; the number may carry a sign, a decimal point and an
// exponent, or be "&H" hexadecimal or "&O" octal (letters in either case; no sign before "&"; the
// digits' plain value, so "&HFFFF" is 65535). Reading stops at the first character that cannot
// continue the number, and an "e" that no digit follows is not read. A number too large for a
// double gives an infinity.
double LeadingNumber(const QString& text);

// Rounds to the nearest integer, halves to the even one; no value outside the 32-bit range or for
// a value that is not finite.
std::optional<qint32> RoundToInt32(double value);

// A number joined into a text: decimal digits, "-" before a negative one, no blanks.
QString NumberText(qint64 number);
// A count for people to read, its digits grouped in threes by commas: "32,767".
QString GroupedNumberText(qint64 number);

// Double quote, comma, double quote: what separates the fields of the quoted argument texts of
// "playing" and "playlist_item". A lone comma or quote inside a field does not cut it.
inline const QString kFieldDelimiter = QStringLiteral("\",\"");

// An argument text cut at every field delimiter, fields numbered from 0.
inline QStringList SplitFields(const QString& arg_text)
{
    return SplitText(arg_text, kFieldDelimiter);
}
