// Process entry of the three programs.
#include <windows.h>

#include <process.h>

#include "Program.h"

// Once the program has shut down (its threads ended, its device released), the C runtime's exit work
// runs here (the static objects' exit reports, such as _profile.txt and the memory check, and the
// flushing of open streams) and the process ends at once: the system's libraries are spared a teardown
// that the program no longer needs. Under Wine that teardown is the Unix process's exit, which runs the
// destructors of the graphics driver's libraries while the driver's own threads still run, and which
// Wine's server cuts short with SIGKILL when it has not ended half a second after the last thread; a
// loaded machine can take longer.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const int code = RunProgram(instance);
    _cexit();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}
