// The main window handle: set by the entry once the window exists, cleared when the frame loop ends.
#pragma once
#include <windows.h>

// Owner of the few message boxes (the memory manager's exit boxes among them); null when there is none.
extern HWND g_mainWindow;
