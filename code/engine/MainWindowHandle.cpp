// Storage of the main window handle.
#include "MainWindowHandle.h"

// Constant-initialised, so it is null even for static objects built before this file's.
HWND g_mainWindow = nullptr;
