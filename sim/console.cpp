// SPDX-License-Identifier: MIT
#include "console.h"

#include <QSocketNotifier>

#include <cstdio>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Enough to keep the writes large without holding much memory during a long batch.
constexpr qsizetype kHeldBytes = 64 * 1024;
// What may wait for a slow terminal: some seconds of a pipelined load's commands.
constexpr qsizetype kMaxWaiting = 16 * 1024 * 1024;

bool needsEscape(char16_t c, bool lone)
{
    if (lone)
        return true;
    const QChar ch(c);
    return ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
           ch.category() == QChar::Separator_Line || ch.category() == QChar::Separator_Paragraph;
}

// Printable ASCII without the backslash is shown as it is: the common case, taken without
// looking up any character's category.
bool isPlainAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'\\')
            return false;
    }
    return true;
}

void appendPrintable(QByteArray& out, QStringView text)
{
    if (isPlainAscii(text)) {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* bytes = out.data() + start;
        for (const QChar c : text)
            *bytes++ = char(c.unicode());
    } else {
        out += printableLine(text).toUtf8();
    }
}

void writeBytes(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString printableLine(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        const bool lone = QChar::isSurrogate(c);
        switch (c) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        if (needsEscape(c, lone))
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QChar(c);
    }
    return out;
}

Console::Console(bool quiet) : m_quiet(quiet) {}

Console::~Console()
{
    // Stopping must not wait for a terminal that is behind: what it cannot take now is left out.
    flush();
#ifdef Q_OS_UNIX
    if (m_stdout >= 0)
        ::close(m_stdout);
#endif
}

void Console::writeWithoutWaiting()
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (m_stdout >= 0 || ::fstat(STDOUT_FILENO, &info) != 0 ||
        !(::isatty(STDOUT_FILENO) || S_ISFIFO(info.st_mode)))
        return;
    std::fflush(stdout);
    // A descriptor of our own, opened anew: O_NONBLOCK on the inherited one would be shared
    // with the shell and every other program on the same terminal.
    m_stdout = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_stdout < 0)
        return;
    m_writable = std::make_unique<QSocketNotifier>(m_stdout, QSocketNotifier::Write);
    m_writable->setEnabled(false);
    QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(),
                     [this] { writeHeld(); });
#endif
}

void Console::command(int client, QStringView text)
{
    if (m_quiet)
        return;
    if (m_stdout >= 0 && m_held.size() - m_written > kMaxWaiting) {
        ++m_leftOut;
        return;
    }
    m_held.append("client ").append(QByteArray::number(client)).append(": ");
    appendPrintable(m_held, text);
    m_held.append('\n');
    if (m_held.size() >= kHeldBytes)
        flush();
}

void Console::flush()
{
    if (m_stdout >= 0) {
        writeHeld();
    } else if (!m_held.isEmpty()) {
        writeBytes(stdout, m_held);
        m_held.clear();
    }
}

void Console::writeHeld()
{
#ifdef Q_OS_UNIX
    while (m_written < m_held.size()) {
        const ssize_t written =
            ::write(m_stdout, m_held.constData() + m_written, size_t(m_held.size() - m_written));
        if (written > 0)
            m_written += written;
        else if (written < 0 && errno == EINTR)
            continue;
        else if (written < 0 && errno == EAGAIN)
            break;
        else // the terminal is gone; nobody reads the story any more
            m_written = m_held.size();
    }
    if (m_written == m_held.size()) {
        m_held.clear();
        m_written = 0;
        if (m_leftOut > 0) {
            const qint64 leftOut = std::exchange(m_leftOut, 0);
            m_held = "tiro-sim: " + QByteArray::number(leftOut) +
                     " lines left out: the terminal took them more slowly than they came\n";
            writeHeld();
            return;
        }
    } else if (m_written > kHeldBytes && m_written >= m_held.size() / 2) {
        m_held.remove(0, m_written);
        m_written = 0;
    }
    m_writable->setEnabled(m_written < m_held.size());
#endif
}

void Console::traffic(const QString& line)
{
    if (!m_quiet)
        info(line);
}

void Console::info(const QString& line)
{
    // Rare lines, never left out: they tell where the simulator serves.
    m_held.append(line.toUtf8()).append('\n');
    flush();
}

void Console::problem(const QString& line)
{
    // A terminal shows both streams; the story before the fault keeps its place.
    flush();
    writeBytes(stderr, line.toUtf8() + '\n');
}
