// OpenGL error checks: the error readers with their stop after 200 codes, and labelled reports.
#include "GLG.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace GLG {

namespace {
// A driver that never stops reporting errors must not hang the caller.
constexpr int kMostCodes = 200;
}  // namespace

// Each known code gives a fixed text ending in a newline; any other code shares the unknown text.
const char* ErrorTexts(GLenum code) {
    switch (code) {
        case GL_INVALID_ENUM:
            return "An invalid enum was specifed.\n";
        case GL_INVALID_VALUE:
            return "A numeric argument had an invalid value.\n";
        case GL_INVALID_OPERATION:
            return "Operation not allowed in the current state.\n";
        case GL_STACK_OVERFLOW:
            return "An operation would have caused a stack overflow.\n";
        case GL_STACK_UNDERFLOW:
            return "An operation would have caused a stack underflow.\n";
        case GL_OUT_OF_MEMORY:
            return "Out of memory.  This is bad.\n";
        default:
            return "...unknown error...\n";
    }
}

// Returns false with text untouched when nothing is queued. Otherwise it appends one text per code
// until GL_NO_ERROR, until the first code with firstOnly, or until 200 codes, and returns true.
// Three queued codes give three lines.
bool GetErrors(std::string& text, bool firstOnly, LogRepeats* repeats) {
    GLenum code = Sources().getError();
    if (code == GL_NO_ERROR) return false;
    for (int read = 1;; ++read) {
        text += ErrorTexts(code);
        if (firstOnly) return true;
        // The 200th code ends the loop even if more are queued.
        if (read == kMostCodes) {
            if (AdmitRepeated(repeats, "GetErrors() is stuck somehow... force broke out of it.")) {
                ErrorLog << "GetErrors() is stuck somehow... force broke out of it.\n"
                         << "  -call stack:\n"
                         << GetCallStack();
            }
            return true;
        }
        code = Sources().getError();
        if (code == GL_NO_ERROR) return true;
    }
}

void ClearErrors(LogRepeats* repeats) {
    // Stops at the first GL_NO_ERROR, and sleeps 5 ms after every 100 codes read.
    for (int read = 0; read < kMostCodes;) {
        if (Sources().getError() == GL_NO_ERROR) return;
        ++read;
        if (read % 100 == 0) Sleep(5);
    }
    std::string next;
    // One more code is read just to name it in the report.
    GetErrors(next, true);
    if (AdmitRepeated(repeats, "ClearErrors() is stuck somehow... force broke out of it.")) {
        ErrorLog << "ClearErrors() is stuck somehow... force broke out of it. Error: " << next << "\n"
                 << "  -call stack:\n"
                 << GetCallStack();
    }
}

bool CheckErrors(const std::string& label, bool printCallStack, LogRepeats* repeats) {
    std::string text;
    if (!GetErrors(text, false, repeats)) return false;
    if (!repeats) {
        ErrorLog << label << text;
        if (printCallStack) ErrorLog << "  -call stack:\n" << GetCallStack();
        ErrorLog << "\n";
        return true;
    }
    // A head is one line: the label and the first error's text, each without its line end.
    auto withoutLineEnd = [](std::string line) {
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    };
    // A label "Clear Screen\n" with "Out of memory.  This is bad.\n" gives the head "Clear Screen
    // Out of memory.  This is bad.".
    const std::string head = withoutLineEnd(label) + " " + withoutLineEnd(text.substr(0, text.find('\n')));
    if (printCallStack)
        repeats->WriteWithCallStack(head, label + text);
    else
        repeats->Write(head, label + text + "\n");
    return true;
}

}  // namespace GLG
