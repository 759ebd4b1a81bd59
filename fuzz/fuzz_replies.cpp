// SPDX-License-Identifier: MIT
// The replies the panel reads: the playlist list, the counts and the device tree's queries. The
// input, as UTF-8, is one reply for the pure decoders and, cut at line feeds, the server's
// answers to the device build, in the order the queries come.
#include "fuzz_check.h"

#include "build_device_tree.h"
#include "command_channels.h"
#include "device_tree.h"
#include "load_playlists.h"
#include "server_link.h"
#include "text_helpers.h"
#include "vocabulary.h"

#include <QApplication>
#include <QEventLoop>
#include <QTreeWidget>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Enough for every path of the build, small enough that a run stays fast. A count of a million
// devices would otherwise keep the build asking (and adding nodes) for hours.
constexpr int kMaxQueries = 1000;

// Answers each query with the next line of the input, then with empty texts, as a server that
// has nothing more to say; once the budget is spent, every query fails, as on a link gone down.
// Like every link, it answers through the event loop, never inside the call.
class ScriptedLink : public ServerLink {
public:
    explicit ScriptedLink(QStringList replies) : m_replies(std::move(replies)) {}

    void Connect(const QString&, quint16) override
    {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT connectFinished(ConnectResult::Connected); }, Qt::QueuedConnection);
    }
    void request(const QString& text, QObject* context, ReplyHandler onReply) override
    {
        RequestOutcome outcome;
        if (queries.size() >= kMaxQueries) {
            spent = true;
        } else {
            queries.append(text);
            const QString reply = m_next < m_replies.size() ? m_replies.at(m_next++) : QString();
            replies.append(reply);
            outcome.reply = reply;
        }
        QMetaObject::invokeMethod(
            context ? context : this,
            [onReply = std::move(onReply), outcome] {
                if (onReply)
                    onReply(outcome);
            },
            Qt::QueuedConnection);
    }
    bool post(const QString& text) override
    {
        request(text, this, {});
        return true;
    }
    bool isConnected() const override { return true; }
    LinkStatus status() const override { return {LinkStatus::State::Connected, {}, {}}; }

    QStringList queries;
    QStringList replies;
    bool spent = false;

private:
    QStringList m_replies;
    qsizetype m_next = 0;
};

class RecordedProgress : public DeviceBuildProgress {
public:
    void unitStarted(qint32 deviceCount) override
    {
        FUZZ_CHECK(!finishedCalled);
        ++units;
        lastDevice = 0;
        devicesOfUnit = deviceCount;
    }
    void deviceDone(qint32 device) override
    {
        FUZZ_CHECK(device == lastDevice + 1 && device <= devicesOfUnit);
        lastDevice = device;
    }
    void nodeAdded() override { ++nodes; }
    void finished() override { finishedCalled = true; }

    qint64 units = 0;
    qint32 devicesOfUnit = 0;
    qint32 lastDevice = 0;
    qint64 nodes = 0;
    bool finishedCalled = false;
};

void checkCounts(const QString& text)
{
    const auto int16 = TextToInt16(text);
    const auto int32 = TextToInt32(text);
    if (int16)
        FUZZ_CHECK(int32 && *int32 == *int16);
    if (int32 && *int32 >= std::numeric_limits<qint16>::min() &&
        *int32 <= std::numeric_limits<qint16>::max())
        FUZZ_CHECK(int16 && *int16 == *int32);

    const double leading = LeadingNumber(text);
    FUZZ_CHECK(!std::isnan(leading));
    // A text that is one whole number is read alike by both, whatever lenience LeadingNumber has.
    if (int32)
        FUZZ_CHECK(RoundToInt32(leading) == int32);
}

void checkRounding(double value)
{
    const auto rounded = RoundToInt32(value);
    if (!rounded) {
        FUZZ_CHECK(!std::isfinite(value) || value < -2147483648.5 || value >= 2147483647.5);
        return;
    }
    FUZZ_CHECK(std::isfinite(value));
    const double distance = std::fabs(value - double(*rounded));
    FUZZ_CHECK(distance <= 0.5);
    if (distance == 0.5)
        FUZZ_CHECK(*rounded % 2 == 0);
}

void checkPlaylistNames(const QString& reply)
{
    // The same rule, written with Qt's own splitting: the insides of the elements 1 to the count
    // that have room for one, in order.
    QStringList expected;
    const QStringList elements = reply.split(u',');
    const auto count = TextToInt32(elements.at(0));
    if (!reply.isEmpty() && count) {
        for (qsizetype i = 1; i < elements.size() && i <= *count; ++i) {
            if (elements.at(i).size() >= 6)
                expected.append(elements.at(i).mid(1).chopped(5));
        }
    }
    FUZZ_CHECK(decodePlaylistNames(reply) == expected);
}

struct Application {
    int argc = 1;
    char name[16] = "fuzz_replies";
    char* argv[2] = {name, nullptr};
    QApplication* app = nullptr;
    QTreeWidget* widget = nullptr;
    DeviceTree* tree = nullptr;
};

Application& application()
{
    // Built once and never torn down: a widget per input would cost more than the build itself,
    // and Qt must not be destroyed after its own statics at exit.
    static Application* instance = [] {
        auto* a = new Application;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        a->app = new QApplication(a->argc, a->argv);
        a->widget = new QTreeWidget;
        a->tree = new DeviceTree(*a->widget);
        return a;
    }();
    return *instance;
}

void checkDeviceBuild(const QStringList& replies)
{
    DeviceTree& tree = *application().tree;
    ScriptedLink link(replies);
    CommandChannels channels(link);
    RecordedProgress progress;
    DeviceTreeBuild build(tree, channels, progress);
    QEventLoop loop;
    QObject::connect(&build, &DeviceTreeBuild::ended, &loop, &QEventLoop::quit);
    build.start();
    loop.exec();
    FUZZ_CHECK(!build.running());
    const bool spent = link.spent;
    FUZZ_CHECK(tree.count() == progress.nodes);
    FUZZ_CHECK(application().widget->topLevelItemCount() == 1);
    FUZZ_CHECK(tree.find(QStringLiteral("dovrax")));
    FUZZ_CHECK(!link.queries.isEmpty() && link.queries.at(0) == vocabulary::kNumDovras);
    if (spent)
        return;

    // Every query but the first adds one node, except the code counts; the device name goes into
    // the code queries exactly as the server gave it.
    const auto units = TextToInt16(link.replies.at(0));
    FUZZ_CHECK(progress.finishedCalled == units.has_value());
    const QString deviceNameQuery = vocabulary::getDeviceName(0).chopped(1);
    qint64 nodes = 1;
    QString deviceName;
    for (qsizetype i = 1; i < link.queries.size(); ++i) {
        const QString& query = link.queries.at(i);
        if (query.startsWith(deviceNameQuery))
            deviceName = link.replies.at(i);
        else if (query != vocabulary::kNumDevices && query != vocabulary::getNumCodes(deviceName))
            FUZZ_CHECK(query.startsWith(vocabulary::getCodeName(deviceName, 0).chopped(1)));
        if (query != vocabulary::getNumCodes(deviceName))
            ++nodes;
    }
    FUZZ_CHECK(nodes == tree.count());
    FUZZ_CHECK(progress.units == std::max<qint64>(0, units.value_or(0)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkPlaylistNames(text);
    checkCounts(text);
    if (size >= sizeof(char16_t)) {
        QString codeUnits(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(codeUnits.data(), data, size_t(codeUnits.size()) * sizeof(char16_t));
        checkCounts(codeUnits);
        checkPlaylistNames(codeUnits);
    }

    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        checkRounding(value);
    }
    checkRounding(LeadingNumber(text));

    checkDeviceBuild(text.split(u'\n'));
    return 0;
}
