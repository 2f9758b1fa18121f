// The program-wide state: written by the entry, read by the scenes, the memory manager and the fonts.
#include "MainGame.h"

bool g_running = false;
HWND g_mainWindow = nullptr;
HINSTANCE g_instance = nullptr;
