// SPDX-License-Identifier: MIT
#pragma once

#include "main_window.h"

#include <QSignalSpy>

// Starts the window as the program does and waits until the start has ended: Connect has told
// its outcome and the chooser fill has ended.
inline bool startWindow(MainWindow& window, int timeoutMs = 10000)
{
    QSignalSpy loaded(&window, &MainWindow::loaded);
    window.load();
    return loaded.wait(timeoutMs);
}
