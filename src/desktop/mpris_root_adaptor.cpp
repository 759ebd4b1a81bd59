// SPDX-License-Identifier: MIT
#include "mpris_root_adaptor.h"

#include <QWidget>

MprisRootAdaptor::MprisRootAdaptor(QObject& object, QWidget& window)
    : QDBusAbstractAdaptor(&object), m_window(window)
{
}

void MprisRootAdaptor::Raise()
{
    // A minimized window would be raised behind its own icon.
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void MprisRootAdaptor::Quit()
{
    // The same way out as the window's close button, so that whatever closing does, quitting does.
    m_window.close();
}
