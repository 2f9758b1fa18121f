// Log files: every write opens, appends and closes, so text is on disk when Write returns.
#include "LogFile.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <windows.h>
#include <dbghelp.h>

#include "CCritSec.h"
#include "CProfiler.h"
#include "StartupOrder.h"

CCritSec& LogLock() {
    // Never destroyed: static destructors at exit still write logs.
    static CCritSec* lock = new CCritSec;
    return *lock;
}

static CCritSec& SymbolLock() {
    static CCritSec* lock = new CCritSec;
    return *lock;
}

static LogFile g_errorLog STARTUP_ORDER(STARTUP_LOGS)("_error.txt", true);
static LogFile g_statLog STARTUP_ORDER(STARTUP_LOGS)("_stat.txt", true);
static LogFile g_netLog STARTUP_ORDER(STARTUP_LOGS)("_netlog.txt", true);
static LogFile g_shaderLog STARTUP_ORDER(STARTUP_LOGS)("_shaders.txt", true);
static LogFile g_meshStatsLog STARTUP_ORDER(STARTUP_LOGS)("_meshStats.txt", true);
LogFile& ErrorLog = g_errorLog;
LogFile& StatLog = g_statLog;
LogFile& NetLog = g_netLog;
LogFile& ShaderLog = g_shaderLog;
LogFile& MeshStatsLog = g_meshStatsLog;

LogFile::LogFile(const std::string& fileName, bool echo) : m_fileName(strdup(fileName.c_str())), m_echo(echo) {
    Clear();
}

LogFile::~LogFile() {}

void LogFile::Clear() {
    if (FILE* f = fopen(m_fileName, "w+")) fclose(f);
}

void LogFile::Write(const char* text) {
    if (!text || !*text) return;
    CCritSecLock lock(LogLock());
    if (m_echo) OutputDebugStringA(text);
    if (FILE* f = fopen(m_fileName, "a+")) {  // text mode: "\n" is stored as CR LF
        fwrite(text, 1, strlen(text), f);
        fclose(f);
    }
}

void LogFile::WriteBytes(const char* bytes, unsigned count) {
    std::string text;
    text.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        if (bytes[i]) text += bytes[i];
    Write(text.c_str());
}

LogFile& LogFile::operator<<(const char* text) {
    Write(text);
    return *this;
}

LogFile& LogFile::operator<<(const std::string& text) {
    Write(text.c_str());  // up to the first NUL
    return *this;
}

// Formats one number with the C runtime's conversion and writes it.
template <class T>
static void WriteNumber(LogFile& log, const char* format, T value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, format, value);
    log.Write(buffer);
}

LogFile& LogFile::operator<<(int value) {
    WriteNumber(*this, "%d", value);
    return *this;
}

LogFile& LogFile::operator<<(long value) {
    WriteNumber(*this, "%ld", value);
    return *this;
}

LogFile& LogFile::operator<<(long long value) {
    WriteNumber(*this, "%lld", value);
    return *this;
}

LogFile& LogFile::operator<<(unsigned long long value) {
    WriteNumber(*this, "%llu", value);
    return *this;
}

LogFile& LogFile::operator<<(double value) {
    WriteNumber(*this, "%.20g", value);  // 20 significant digits
    return *this;
}

std::string GetLastErrorText() {
    char buffer[1000];
    memset(buffer, 0, sizeof buffer);
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer - 1, nullptr);
    if (length == 0) return std::string();
    std::string text(buffer, length);
    // System messages end with a full stop and CR LF.
    if (text.size() >= 3) text.resize(text.size() - 3);
    return text;
}

std::string& StripFirstLine(std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<signed char>(text[i]) < 32) {
            if (text[i] == '\0') return text;
            std::string rest = text.substr(i + 1);
            text = rest.substr(0, rest.find('\0'));
            return text;
        }
    }
    return text;
}

namespace {

// The symbol engine: started once at static start-up after the logs, cleaned up at exit. Starting
// it costs next to nothing: a module joins the engine when a call stack first meets it, and its
// symbols load when a call stack first looks one up.
struct StackWalker {
    HANDLE process = GetCurrentProcess();
    std::atomic<bool> initialised{false};  // read without the lock by GetCallStack's first test

    StackWalker() {
        ProfileScope scope("Symbol engine start-up");
        // SYMOPT_LOAD_LINES: a module's symbols come with their source lines, which every frame
        // line prints. SYMOPT_DEFERRED_LOADS: a module's symbols (for the program, the DWARF of
        // all its code: seconds) load on the first lookup in it, not when it joins.
        SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
        // No process invasion: listing every loaded module costs Wine tens of milliseconds per
        // module, seconds for the program's 30-odd, at every start. KnownModuleBase adds the
        // modules a walk meets instead, including those loaded after start-up.
        // Wine's symbol engine, on a running process, also follows the Unix libraries under it and
        // reads their list again at every module join: the first join after the graphics driver's
        // libraries had loaded took 0.6 s. No stack shows them; this variable, which only
        // SymInitialize reads (and Windows not at all), keeps the engine to the modules it is given.
        // tests/e2e/first_call_stack.py prints the first walk with it and without it.
        SetEnvironmentVariableA("DBGHELP_NOLIVE", "1");
        const BOOL started = SymInitialize(process, nullptr, FALSE);
        SetEnvironmentVariableA("DBGHELP_NOLIVE", nullptr);
        if (started) {
            initialised = true;
        } else {
            ErrorLog << "Failed to initialize symbol information  Stack/symbol trace will be unavailable.\n";
        }
    }
    ~StackWalker() { Cleanup(); }
    void Cleanup() {
        CCritSecLock lock(SymbolLock());
        if (initialised) SymCleanup(process);
        initialised = false;
    }
};

StackWalker g_stackWalker STARTUP_ORDER(STARTUP_SYMBOLS);

// The base of the module holding the address, 0 when none; a loaded module the symbol engine does
// not know yet joins it first (what process invasion does for every module). Under the symbol lock.
DWORD64 CALLBACK KnownModuleBase(HANDLE process, DWORD64 address) {
    if (DWORD64 base = SymGetModuleBase64(process, address)) return base;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(address)), &module))
        return 0;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path) return 0;
    // Size 0: the engine reads it from the module's header.
    SymLoadModuleEx(process, nullptr, path, nullptr, reinterpret_cast<uintptr_t>(module), 0, nullptr, 0);
    return SymGetModuleBase64(process, address);
}

// The walk's function-table lookup, for a module that may not have joined yet.
PVOID CALLBACK KnownFunctionTable(HANDLE process, DWORD64 address) {
    KnownModuleBase(process, address);
    return SymFunctionTableAccess64(process, address);
}

}  // namespace

__attribute__((noinline)) std::string GetCallStack() {
    if (!g_stackWalker.initialised) return std::string();
    std::string text;
    CCritSecLock lock(SymbolLock());
    if (!g_stackWalker.initialised) return text;  // cleaned up at exit while this thread waited
    // Inside the symbol lock, so two threads' walks never share the entry; the first walk of a
    // run loads the symbols it needs.
    ProfileScope scope("Call stack");
    CONTEXT context;
    memset(&context, 0, sizeof context);
    RtlCaptureContext(&context);
    STACKFRAME64 frame;
    memset(&frame, 0, sizeof frame);
#if defined(_M_X64) || defined(__x86_64__)
    const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
    frame.AddrPC.Offset = context.Rip;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrFrame.Offset = context.Rbp;
#else
    const DWORD machine = IMAGE_FILE_MACHINE_I386;
    frame.AddrPC.Offset = context.Eip;
    frame.AddrStack.Offset = context.Esp;
    frame.AddrFrame.Offset = context.Ebp;
#endif
    frame.AddrPC.Mode = frame.AddrStack.Mode = frame.AddrFrame.Mode = AddrModeFlat;

    HANDLE process = g_stackWalker.process;
    HANDLE thread = GetCurrentThread();
    int walked = 0;
    while (StackWalk64(machine, process, thread, &frame, &context, nullptr, KnownFunctionTable, KnownModuleBase,
                       nullptr) &&
           frame.AddrPC.Offset != 0) {
        DWORD64 pc = frame.AddrPC.Offset;
        KnownModuleBase(process, pc);
        IMAGEHLP_LINE64 line;
        memset(&line, 0, sizeof line);
        line.SizeOfStruct = sizeof line;
        DWORD displacement = 0;
        bool haveLine = SymGetLineFromAddr64(process, pc - 1, &displacement, &line);
        IMAGEHLP_MODULE64 module;
        memset(&module, 0, sizeof module);
        module.SizeOfStruct = sizeof module;
        bool haveModule = SymGetModuleInfo64(process, pc, &module);
        if (haveModule) {
            text += "   ";
            text += module.ModuleName;
        } else {
            text += "  (Error?)";
        }
        if (haveLine && haveModule) {
            text += ": ";
            alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + 2000];
            SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
            memset(symbol, 0, sizeof(SYMBOL_INFO));
            symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
            symbol->MaxNameLen = 2000;
            DWORD64 symbolDisplacement = 0;
            if (SymFromAddr(process, pc, &symbolDisplacement, symbol)) {
                text += symbol->Name;
                text += " - ";
                text += line.FileName ? line.FileName : "";
                text += " - Line ";
                text += std::to_string(line.LineNumber);
            } else {
                text += "Unknown (" + GetLastErrorText() + ")";
            }
        } else {
            text += ": (external code)";
        }
        text += "\n";
        if (++walked == 64) {
            text += "  (Error while walking stack... over 64 walks... ending prematurely)\n";
            break;
        }
    }
    return text;
}
