// GLSL shaders: the back-end part of a shader and the compile, link and log helpers.
#pragma once
#include <string>

#include "GLG.h"
#include "GShader.h"

struct SShaderApiData {
    GLhandleARB program = 0;
    GLhandleARB vertexShader = 0;
    GLhandleARB fragmentShader = 0;
    uint32_t spare = 0;
    // Locations of "ModelMatrix", "ModelView", "ViewProjectionMatrix" and "WorldRotMatrix"; -1 when absent.
    int locations[4] = {-1, -1, -1, -1};
};

namespace GLG {

// Every file's source is "data\shaders\glsl_base.glsl", a line end, then the file itself.
GLhandleARB CompileShaderFile(const std::string& file, GLenum type);
GLhandleARB LinkProgram(GLhandleARB vertexShader, GLhandleARB fragmentShader, const std::string& label);
// Turns the line numbers of the driver's messages back into line numbers of the file.
std::string FixShaderLogLines(const std::string& log, int lineOffset);
int CountLines(const std::string& text);
void FreeShaderObjects(G::Shader* shader);
// The uniform's location in the shader's program, -1 when it has none (reported unless quiet).
int FindUniform(G::Shader* shader, const std::string& name);
// Forgets the base text, so the next compilation reads the file again.
void ForgetBaseText();

}  // namespace GLG
