// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// The frames between the panel and the server: one JSON object in UTF-8 per line, ended by a
// line feed. JSON escapes carry line breaks and quotes, so no text can start a new frame.
namespace wire {

inline constexpr qsizetype kMaxFrameBytes = 1024 * 1024; // before the line feed
inline constexpr int kProtocol = 1;
// A server that speaks protocol 1 inside TLS 1.3 writes, in plain text, only this one line:
// {"hello":"tiro","protocol":2,"tls":"1.3"}, and then waits for the panel's TLS handshake. A
// panel that knows no TLS takes it for a greeting of a protocol it does not speak and sends
// nothing.
inline constexpr int kTlsProtocol = 2;

struct Hello {
    int protocol = 0;
};
struct Reply {
    qint64 id = 0;
    QString reply;
};
struct Event {
    QString source;
    QString text;
};
struct Command {
    qint64 id = 0;
    QString command;
};

using ServerFrame = std::variant<Hello, Reply, Event>;

QByteArray encodeHello();
QByteArray encodeTlsInvitation();
QByteArray encodeCommand(qint64 id, const QString& command);
// Appends `text` as a JSON string, quotes included, escaped exactly as Qt's JSON writer does.
void appendJsonString(QByteArray& out, QStringView text);
QByteArray encodeReply(qint64 id, const QString& reply);
QByteArray encodeEvent(const QString& source, const QString& text);

// A line without its line feed, read as strict JSON (see json_scan.h for the rules: valid UTF-8,
// no raw control character in a string, nesting up to json::kMaxDepth, a member used here given
// twice is a fault). Members not used are skipped whatever valid JSON they hold. No value for a
// line that is no frame the server may send.
std::optional<ServerFrame> decodeServerFrame(const QByteArray& line);
// Why decodeServerFrame() gives no value for `line`, in words for a diagnostic, such as "raw
// control character in a string at byte 27". Empty for a valid frame. It decodes the line again,
// so it is meant for a line that failed, not for every line. `offset`, when given, gets the byte
// where the line stops being JSON, or -1 when it is JSON of the wrong form.
QString serverFrameFault(const QByteArray& line, qsizetype* offset = nullptr);
// The same rules; no value for a line that is no command frame.
std::optional<Command> decodeCommand(const QByteArray& line);

// Cuts a byte stream, arriving in pieces of any size, into lines. A line longer than
// kMaxFrameBytes is a fault: the reader then stops and gives nothing more until reset. The
// carriage return of a CR LF ending does not count toward the limit; it stays in the line given,
// where JSON takes it for white space.
class LineReader {
public:
    void append(const QByteArray& bytes);
    // The next whole line without its line feed, or no value until more bytes arrive.
    std::optional<QByteArray> next();
    bool overflowed() const { return m_overflowed; }
    // Bytes taken and not yet given as a line.
    qsizetype pending() const { return m_buffer.size() - m_start; }
    void reset();

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;   // consumed prefix, dropped lazily so that next() stays linear
    qsizetype m_scanned = 0; // bytes after m_start already known to hold no line feed
    bool m_overflowed = false;
};

} // namespace wire
