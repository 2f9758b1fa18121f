// The program-wide state every layer may read: the running flag, the main window and the module
// instance; and the first scene, which the game client defines. The program's top (code/app) writes them.
#pragma once
#include <windows.h>

extern bool g_running;        // true while the program is to go on
extern HWND g_mainWindow;     // null until the window exists and after the frame loop
extern HINSTANCE g_instance;  // stored once the window exists

class CScene;
// The first scene of the program, defined by the game client.
CScene* CreateFirstScene();
