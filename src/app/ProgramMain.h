#pragma once

#include <functional>

// The program tolvane from its command line to its end: --help and
// --version, the window system with Qt's German texts, the start-up, the
// converter window's message loop and the shutdown; answers the exit status.
// `beforeStart` runs once the windows could show, before the start-up (a
// tool built on the program hooks in there).
int runProgram(int argc, char **argv, const std::function<void()> &beforeStart = {});
