// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

// Answers MPRIS's questions about the application with fixed values and acts on the window for the
// two calls that need it. QtDBus finds the properties and slots through the meta-object, so their
// names and types are the D-Bus interface itself. A second start of the panel also arrives here,
// as a call to Raise.
class QWidget;

// org.mpris.MediaPlayer2: who the player is, and its window.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    MprisRootAdaptor(QObject& object, QWidget& window);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("disc_panel"); }
    // MPRIS wants the desktop file's base name here, without ".desktop".
    QString desktopEntry() const { return QStringLiteral("disc_panel"); }
    // The jukebox plays only what its server holds; it opens nothing from outside.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    // Not owned; the window must outlive this adaptor.
    QWidget& m_window;
};
