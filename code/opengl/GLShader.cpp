// GLSL shaders on ARB shader objects: compiling the two stages with the common base text, linking,
// the standard matrix uniforms and the setters.
#include "GLShader.h"

#include <cctype>
#include <cstdio>

#include "CMemMan.h"
#include "GShaderRegistry.h"
#include "GTransform.h"
#include "LogFile.h"
#include "Utilities.h"

namespace {

using GLG::Caps;
using GLG::ExtFuncs;

// Text of the common base file. The first compile reads it and prefixes it to every stage; after
// ForgetBaseText the next compile reads it again.
std::string g_baseText;
// The shader whose program is bound, or null for fixed function. It lets a shader that is
// destroyed or reloaded unbind its own program first.
G::Shader* g_currentShader = nullptr;
// Load turns this off while it probes the standard uniforms, since a shader need not declare them.
bool g_missingUniformWarnings = true;

// The standard uniforms, in the order of SShaderApiData::locations.
enum StandardUniform { MODEL_MATRIX, MODEL_VIEW, VIEW_PROJECTION, WORLD_ROT, STANDARD_COUNT };
// Looked up in this order, so the index of each name is its StandardUniform value.
constexpr const char* kStandardNames[STANDARD_COUNT] = {"ModelMatrix", "ModelView", "ViewProjectionMatrix",
                                                        "WorldRotMatrix"};

// Reads one integer parameter of a shader or program object; it stays 0 if the query writes
// nothing.
GLint ObjectInt(GLhandleARB object, GLenum name) {
    GLint value = 0;
    ExtFuncs.glGetObjectParameterivARB(object, name, &value);
    return value;
}

// Reads the info log into a buffer of length characters. The written count is used only when it is
// positive and below length; otherwise the text is empty.
std::string InfoLog(GLhandleARB object, GLint length) {
    char* buffer = new2_array(char, size_t(length));
    GLsizei written = 0;
    ExtFuncs.glGetInfoLogARB(object, length, &written, buffer);
    std::string text(buffer, size_t(written > 0 && written < length ? written : 0));
    delete2_array(buffer);
    return text;
}

// Decimal text of value; 16 characters hold any int with its sign and terminator.
std::string Number(int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

// The digits of a word read in order as one number; 0 without any.
bool DigitsOf(const std::string& word, int* number) {
    // Separators are skipped, so "(12)" gives 12 and "0:15(10):" gives 1510.
    bool any = false;
    long value = 0;
    for (char c : word) {
        if (!isdigit(static_cast<unsigned char>(c))) continue;
        any = true;
        // Growth stops once the value reaches 100000000, so the result always fits an int.
        if (value < 100000000) value = value * 10 + (c - '0');
    }
    *number = static_cast<int>(value);
    return any;
}

// Mesa's "0:15(10):" (source, line, column): the line number is rewritten, nothing else.
bool FixMesaWord(const std::string& word, int offset, std::string* out) {
    // Needs exactly five conversions: three numbers, then ')' and ':'. Anything after the colon
    // makes a sixth conversion and rejects the word. With offset -21, "0:35(10):" becomes
    // "0:14(10):".
    unsigned source = 0, line = 0, column = 0;
    char close = 0, colon = 0, extra = 0;
    if (sscanf(word.c_str(), "%u:%u(%u%c%c%c", &source, &line, &column, &close, &colon, &extra) != 5 || close != ')' ||
        colon != ':')
        return false;
    *out = Number(int(source)) + ":" + Number(int(line) + offset) + "(" + Number(int(column)) + "):";
    return true;
}

// Rewrites one log line. A line starting with '(' has its number in the first word, which is
// replaced by "(n)". Otherwise the second word holds the number, and if that word has a ':' it is
// replaced by "0:n:". For example, "ERROR: 0:30: x" with offset -21 gives "ERROR: 0:9: x". Other
// words are rejoined with single spaces.
std::string FixLine(const std::string& line, int offset) {
    std::vector<std::string> words;
    Tokenize(line, words, " ");
    // A line with no words becomes an empty line, so the log keeps its line count.
    if (words.empty()) return "\n";
    const bool formA = line[0] == '(';
    std::string mesa;
    // The Mesa form is tried first, unless the line starts with '('.
    if (!formA && FixMesaWord(words[0], offset, &mesa)) {
        for (size_t i = 1; i < words.size(); ++i) mesa += " " + words[i];
        return mesa + "\n";
    }
    int lineNumber = 0;
    bool marked = false;
    if (words.size() >= 2) {
        const std::string& numberWord = formA ? words[0] : words[1];
        int number = 0;
        // A number word without a digit is no line reference ("0:15(10): error: ..."): the line passes.
        if (!DigitsOf(numberWord, &number)) {
            std::string joined = words[0];
            for (size_t i = 1; i < words.size(); ++i) joined += " " + words[i];
            return joined + "\n";
        }
        lineNumber = number + offset;
        // Only a colon in the second word marks it for replacement; otherwise the second word is
        // kept unchanged.
        marked = !formA && numberWord.find(':') != std::string::npos;
    }
    std::string out = formA ? "(" + Number(lineNumber) + ")" : words[0];
    for (size_t i = 1; i < words.size(); ++i) {
        if (marked && i == 1)
            out += " 0:" + Number(lineNumber) + ": ";
        else
            out += " " + words[i];
    }
    return out + "\n";
}

}  // namespace

namespace GLG {

// Counts '\n' characters, so a text that does not end in a line end has one more line than this
// count.
int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text)
        if (c == '\n') ++lines;
    return lines;
}

// Each log line is fixed separately; a negative lineOffset removes the lines that came before the
// file's own text.
std::string FixShaderLogLines(const std::string& log, int lineOffset) {
    std::vector<std::string> lines;
    Tokenize(log, lines, "\n");
    std::string out;
    for (const std::string& line : lines) out += FixLine(line, lineOffset);
    return out;
}

void ForgetBaseText() { g_baseText.clear(); }

GLhandleARB CompileShaderFile(const std::string& file, GLenum type) {
    // The base file is read only when the cached text is empty, so an empty base file is read
    // again on every compile.
    if (g_baseText.empty()) g_baseText = ReadWholeFile("data\\shaders\\glsl_base.glsl", true);
    const std::string text = ReadWholeFile(file, true);
    // An empty read is treated as a missing file.
    if (text.empty()) {
        const std::string line = "Can't compile shader " + file + " because the file dosen't exist.\n";
        ErrorLog << line;
        ShaderLog << line;
        return 0;
    }
    const std::string source = g_baseText + "\n" + text;
    GLhandleARB object = ExtFuncs.glCreateShaderObjectARB(type);
    if (!object) {
        const std::string line = "glCreateShaderObjectARB failed... so load failed on: " + file + "\n";
        ErrorLog << line;
        ShaderLog << line;
        return 0;
    }
    const GLcharARB* sources[1] = {source.c_str()};
    ExtFuncs.glShaderSourceARB(object, 1, sources, nullptr);
    ExtFuncs.glCompileShaderARB(object);
    const bool compiled = ObjectInt(object, GL_OBJECT_COMPILE_STATUS_ARB) != 0;
    const GLint logLength = ObjectInt(object, GL_OBJECT_INFO_LOG_LENGTH_ARB);
    // Logs when compilation failed, or when it succeeded with a log of at least two characters;
    // the length counts the terminator, so 1 means an empty log.
    if (!compiled || logLength >= 2) {
        ShaderLog << (compiled ? "Shader compiled: " : "Error(s) compiling shader: ") << file << "\n";
        if (logLength > 1) {
            const std::string fixed = FixShaderLogLines(InfoLog(object, logLength), -(CountLines(g_baseText) + 1));
            ShaderLog << fixed << "\n";
            // A stage the driver would emulate in software is too slow to draw with.
            if (fixed.find("shader will run in software") != std::string::npos) {
                ShaderLog << "NOT allowing software shader to pass!!!\n";
                ExtFuncs.glDeleteObjectARB(object);
                return 0;
            }
        }
    }
    // A stage that compiled with warnings is still returned.
    if (compiled) return object;
    ErrorLog << "Failed to comple shader: " << file << "\n";
    ExtFuncs.glDeleteObjectARB(object);
    return 0;
}

// Attaches whichever stages are non-zero, so a program may have a single stage. The program is
// returned when it links and deleted otherwise. The shader objects stay with the caller.
GLhandleARB LinkProgram(GLhandleARB vertexShader, GLhandleARB fragmentShader, const std::string& label) {
    GLhandleARB program = ExtFuncs.glCreateProgramObjectARB();
    if (!program) {
        ErrorLog << "glCreateProgramObjectARB failed...\n";
        return 0;
    }
    if (vertexShader) ExtFuncs.glAttachObjectARB(program, vertexShader);
    if (fragmentShader) ExtFuncs.glAttachObjectARB(program, fragmentShader);
    ExtFuncs.glLinkProgramARB(program);
    const bool linked = ObjectInt(program, GL_OBJECT_LINK_STATUS_ARB) != 0;
    const GLint logLength = ObjectInt(program, GL_OBJECT_INFO_LOG_LENGTH_ARB);
    if (linked && logLength < 2) return program;
    ShaderLog << (linked ? "Shader program linked: " : "Error(s) linking shader program: ") << label << "\n";
    if (logLength > 1) ShaderLog << InfoLog(program, logLength) << "\n";
    if (linked) return program;
    ExtFuncs.glDeleteObjectARB(program);
    return 0;
}

// Objects are deleted only when GL is initialized and the delete entry point is loaded. All three
// handles are zeroed in every case, so a second call deletes nothing.
void FreeShaderObjects(G::Shader* shader) {
    SShaderApiData* api = shader->Api();
    const bool canDelete = G::IsInitialized() && ExtFuncs.glDeleteObjectARB;
    for (GLhandleARB* object : {&api->vertexShader, &api->fragmentShader, &api->program}) {
        if (*object && canDelete) ExtFuncs.glDeleteObjectARB(*object);
        *object = 0;
    }
}

int FindUniform(G::Shader* shader, const std::string& name) {
    SShaderApiData* api = shader->Api();
    // Without shader support or a program the result is -1 and no warning is logged.
    if (!Caps.shaders || !api->program) return -1;
    const int location = ExtFuncs.glGetUniformLocationARB(api->program, name.c_str());
    if (location == -1 && g_missingUniformWarnings)
        ShaderLog << "Warning: Asking for constant (" << name << ") in a shader, but it's not there.\n"
                  << "  -call stack:\n"
                  << GetCallStack() << "\n";
    return location;
}

}  // namespace GLG

namespace G {

// The shader is registered for its whole life, and its API record is freed in the destructor.
Shader::Shader() : m_api(new2(SShaderApiData, SShaderApiData)), m_loaded(false) { ShaderRegistry::Add(this); }

Shader::~Shader() {
    ShaderRegistry::Remove(this);
    // The program about to be deleted must not stay in use, nor stay named as current.
    if (g_currentShader == this) UseFixedFunction();
    GLG::FreeShaderObjects(this);
    m_loaded = false;
    delete2(m_api);
}

// Records the files in the registry, unbinds this shader if it is current and frees its old
// objects. It then compiles each named stage, links them and looks up the standard uniforms. An
// empty name leaves that stage out.
bool Shader::Load(const std::string& vertexName, const std::string& fragmentName) {
    if (!Caps.shaders) return false;
    ShaderRegistry::SetFiles(this, vertexName, fragmentName);
    if (g_currentShader == this) UseFixedFunction();
    GLG::FreeShaderObjects(this);
    m_loaded = false;
    GLG::ClearErrors();

    const std::string vertexFile = vertexName.empty() ? std::string() : vertexName + ".glsl_v";
    const std::string fragmentFile = fragmentName.empty() ? std::string() : fragmentName + ".glsl_f";
    if (!vertexFile.empty()) m_api->vertexShader = GLG::CompileShaderFile(vertexFile, GL_VERTEX_SHADER_ARB);
    if (!fragmentFile.empty()) m_api->fragmentShader = GLG::CompileShaderFile(fragmentFile, GL_FRAGMENT_SHADER_ARB);
    GLG::CheckErrors("Compiling shaders:\n", true);
    // Neither stage exists, which includes both names being empty, so there is nothing to free.
    if (!m_api->vertexShader && !m_api->fragmentShader) return false;
    // If one named stage failed, the other stage is freed too, so a partial shader is never
    // linked.
    if ((!m_api->vertexShader && !vertexName.empty()) || (!m_api->fragmentShader && !fragmentName.empty())) {
        GLG::FreeShaderObjects(this);
        return false;
    }

    // The label names whichever stage files exist; it is used only in link messages.
    std::string label = m_api->vertexShader ? vertexFile : fragmentFile;
    if (m_api->vertexShader && m_api->fragmentShader) label = vertexFile + " and " + fragmentFile;
    m_api->program = GLG::LinkProgram(m_api->vertexShader, m_api->fragmentShader, label);
    GLG::CheckErrors("Linking Shaders:\n", true);
    if (!m_api->program) return false;

    g_missingUniformWarnings = false;
    // Standard uniforms the shader lacks keep the location -1, which UploadMatrices skips.
    for (int i = 0; i < STANDARD_COUNT; ++i) m_api->locations[i] = GLG::FindUniform(this, kStandardNames[i]);
    g_missingUniformWarnings = true;
    m_loaded = true;
    return true;
}

bool Shader::FindConstant(const std::string& name) { return GLG::FindUniform(this, name) != -1; }

// A shader that is not loaded binds no program, the same as fixed function. A loaded shader
// becomes current before the upload, because UploadMatrices works only on the current shader.
void Shader::Use() {
    if (!Caps.shaders) return;
    if (!m_loaded) {
        ExtFuncs.glUseProgramObjectARB(0);
        g_currentShader = nullptr;
        return;
    }
    ExtFuncs.glUseProgramObjectARB(m_api->program);
    g_currentShader = this;
    UploadMatrices();
}

void Shader::UseFixedFunction() {
    // The GL call is skipped without shader support or an initialized context, but the current
    // shader is cleared in every case.
    if (Caps.shaders && ExtFuncs.glUseProgramObjectARB && IsInitialized()) ExtFuncs.glUseProgramObjectARB(0);
    g_currentShader = nullptr;
}

Shader* Shader::GetCurrent() { return g_currentShader; }

// Uploads to the current shader, not necessarily this one, and skips locations of -1. ModelMatrix
// and WorldRotMatrix are sent transposed; ModelView is not. ViewProjection is the transposed view
// times the projection, and WorldRotMatrix is the top-left 3x3 of the world matrix.
void Shader::UploadMatrices() {
    if (!g_currentShader || !g_currentShader->m_loaded) return;
    const int* locations = g_currentShader->m_api->locations;
    Mat4 world, projection, view;
    GetWorldMatrix(&world);
    GetProjectionMatrix(&projection);
    GetViewMatrix(&view);
    if (locations[MODEL_MATRIX] != -1) ExtFuncs.glUniformMatrix4fvARB(locations[MODEL_MATRIX], 1, GL_TRUE, world.m);
    if (locations[MODEL_VIEW] != -1) ExtFuncs.glUniformMatrix4fvARB(locations[MODEL_VIEW], 1, GL_FALSE, view.m);
    if (locations[VIEW_PROJECTION] != -1) {
        Mat4 viewProjection;
        Mat4Multiply(viewProjection, Mat4Transpose(view), projection);
        ExtFuncs.glUniformMatrix4fvARB(locations[VIEW_PROJECTION], 1, GL_FALSE, viewProjection.m);
    }
    if (locations[WORLD_ROT] != -1) {
        const Mat3 rotation(world[0][0], world[0][1], world[0][2], world[1][0], world[1][1], world[1][2], world[2][0],
                            world[2][1], world[2][2]);
        ExtFuncs.glUniformMatrix3fvARB(locations[WORLD_ROT], 1, GL_TRUE, rotation.m);
    }
}

// Each setter looks the location up by name on every call, so a missing uniform is skipped and
// logged each time warnings are on.
void Shader::SetInt(const std::string& name, const int& value) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1) ExtFuncs.glUniform1iARB(location, value);
}

void Shader::SetFloat1(const std::string& name, const float* values) {
    const int location = GLG::FindUniform(this, name);
    // A null values pointer is skipped like a missing uniform.
    if (location != -1 && values) ExtFuncs.glUniform1fvARB(location, 1, values);
}
void Shader::SetFloat2(const std::string& name, const float* values) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1 && values) ExtFuncs.glUniform2fvARB(location, 1, values);
}
void Shader::SetFloat3(const std::string& name, const float* values) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1 && values) ExtFuncs.glUniform3fvARB(location, 1, values);
}
void Shader::SetFloat4(const std::string& name, const float* values) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1 && values) ExtFuncs.glUniform4fvARB(location, 1, values);
}

void Shader::SetMatrix(const std::string& name, const Mat2* matrix, bool transpose) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1 && matrix) ExtFuncs.glUniformMatrix2fvARB(location, 1, transpose, matrix->m);
}
void Shader::SetMatrix(const std::string& name, const Mat3* matrix, bool transpose) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1 && matrix) ExtFuncs.glUniformMatrix3fvARB(location, 1, transpose, matrix->m);
}
void Shader::SetMatrix(const std::string& name, const Mat4* matrix, bool transpose) {
    const int location = GLG::FindUniform(this, name);
    if (location != -1 && matrix) ExtFuncs.glUniformMatrix4fvARB(location, 1, transpose, matrix->m);
}

void Shader::SetSampler(const std::string& name, int unit) {
    const int location = GLG::FindUniform(this, name);
    // A missing sampler is also written to the error log with the call stack, besides
    // FindUniform's shader-log warning.
    if (location == -1) {
        ErrorLog << "Failed to find sampler " << name << " in shader.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return;
    }
    ExtFuncs.glUniform1iARB(location, unit);
}

}  // namespace G
