// SPDX-License-Identifier: MIT
#include "announce.h"
#include "command_router.h"
#include "console.h"
#include "cover_page.h"
#include "house.h"
#include "jukebox.h"
#include "library.h"
#include "listeners.h"
#include "options.h"
#include "pairing_desk.h"
#include "quit_on_signal.h"
#include "script.h"
#include "service_announcer.h"
#include "sim_server.h"
#include "speaker.h"
#include "tls_identity.h"
#include "tls_listener.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tiro-sim"));

    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(app);
    const auto read = readOptions(parser);
    if (const QString* error = std::get_if<QString>(&read)) {
        Console().problem(QStringLiteral("tiro-sim: ") + *error);
        return 2;
    }
    const SimOptions& options = std::get<SimOptions>(read);

    Console console(options.quiet);
    console.writeWithoutWaiting();
    for (const QString& warning : options.warnings)
        console.problem(warning);
    QString serverId = options.serverId.value_or(QString());
    TlsIdentity identity;
    if (options.tls) {
        identity = keptTlsIdentity(stateFolder(QProcessEnvironment::systemEnvironment()) +
                                       QStringLiteral("/tls-key.pem"),
                                   QStringLiteral("tiro-sim"));
        if (!identity.error.isEmpty()) {
            console.problem(QStringLiteral("tiro-sim: ") + identity.error);
            return 2;
        }
        serverId = identity.id;
    }
    if (options.announce && serverId.isEmpty()) {
        const auto kept = keptServerId(serverIdPath(QProcessEnvironment::systemEnvironment()));
        if (kept.id.isEmpty()) {
            console.problem(QStringLiteral("tiro-sim: ") + kept.error);
            return 2;
        }
        serverId = kept.id;
    }
    const ListenPlan addresses = ListenPlan::forAddresses(options.listen);
    Library library = Library::demo();
    if (options.bigPlaylist > 0)
        library.addGeneratedPlaylist(options.bigPlaylist);
    const House house = options.house ? House::generated(*options.house) : House::builtIn();

    Jukebox jukebox(library);
    jukebox.setNotifyPlayingItem(options.notify);
    Speaker speaker(options.speak, console);
    Script script(library, jukebox, &speaker);
    QObject::connect(&script, &Script::report, &script,
                     [&console](const QString& line) { console.info(printableLine(line)); });
    CommandRouter router(library, house, jukebox, script);

    SimServer server(router, options.faults, options.latency, options.service, console);
    MakeListener makeListener;
    if (options.tls) {
        makeListener = [&console, configuration = TlsListener::serverConfiguration(
                                      identity.privateKey, identity.certificate,
                                      options.requirePairing)](QObject* parent) {
            return new TlsListener(configuration, std::chrono::seconds(10), console, parent);
        };
    }
    QTimer codeExpiry;
    codeExpiry.setSingleShot(true);
    std::unique_ptr<PairingDesk> desk;
    if (options.requirePairing) {
        desk = std::make_unique<PairingDesk>(
            stateFolder(QProcessEnvironment::systemEnvironment()) +
                QStringLiteral("/paired-panels"),
            PairingDesk::Limits{},
            [&console, &codeExpiry](const QString& code, std::chrono::milliseconds validFor) {
                // The one line that shows a code: for the person who pairs a panel.
                console.info(
                    QStringLiteral("tiro-sim: pairing code %1, valid for %2 minutes")
                        .arg(code)
                        .arg(std::chrono::duration_cast<std::chrono::minutes>(validFor).count()));
                codeExpiry.start(validFor);
            });
        QObject::connect(&codeExpiry, &QTimer::timeout, &codeExpiry,
                         [&desk] { desk->renewIfExpired(); });
        server.requirePairing(*desk);
    }
    if (!server.listen(addresses, options.port, makeListener))
        return 1;
    // Tests read the port from this first line.
    for (const QString& endpoint : server.endpoints())
        console.info(QStringLiteral("tiro-sim: listening on ") + endpoint);
    // The id alone ends the line, so that a script takes it with the last word.
    if (options.tls)
        console.info(QStringLiteral("tiro-sim: TLS 1.3, id ") + identity.id);
    if (desk) {
        if (const QString error = desk->open(); !error.isEmpty()) {
            console.problem(QStringLiteral("tiro-sim: ") + error);
            return 2;
        }
    }

    std::unique_ptr<ServiceAnnouncer> announcer;
    if (options.announce)
        announcer = announce(*options.announce, serverId, options.tls, server.port(),
                             server.addresses(), console);

    CoverPage cover(jukebox, console);
    if (options.httpPort && cover.listen(addresses, *options.httpPort))
        console.info(QStringLiteral("tiro-sim: cover page at ") + cover.url());

    quitOnSignals();
    const int status = app.exec();
    console.info(QStringLiteral("tiro-sim: stopped"));
    return status;
}
