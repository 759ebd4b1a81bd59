// SPDX-License-Identifier: MIT
#pragma once

// Makes SIGINT and SIGTERM (on Windows: Ctrl+C and closing the console) end the application's
// event loop, so that sockets close and child processes are stopped on the way out.
void quitOnSignals();
