// OpenGL immediate mode: every vertex call goes straight to OpenGL's own glBegin/glEnd.
#include "GBackEnd.h"
#include "GLG.h"
#include "GLVert.h"
#include "LogFile.h"

namespace {

// Tracks the begin/end pairing; a mismatched call is logged with a call stack but still goes
// ahead.
bool g_inside = false;

// Indexed by G::PrimType.
constexpr GLenum kPrimitives[] = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_TRIANGLE_FAN};
static_assert(sizeof kPrimitives / sizeof kPrimitives[0] == G::PRIM_TRIANGLE_FAN + 1, "one row per G::PrimType");

}  // namespace

namespace G {

void IMBegin(PrimType type) {
    if (g_inside)
        ErrorLog << "IMBegin used.. but already inside a begin/end block.\n  -call stack: " << GetCallStack() << "\n";
    g_inside = true;
    GLenum primitive = GL_POINTS;
    // A type past the table is logged and draws points instead.
    if (type < sizeof kPrimitives / sizeof kPrimitives[0])
        primitive = kPrimitives[type];
    else
        ErrorLog << "Invalid primitive type given to IMBegin.\n  -call stack:\n" << GetCallStack() << "\n";
    // Both buffer bindings are cleared before glBegin, since OpenGL refuses buffer binding inside
    // a begin/end block.
    if (GLG::BufferCallsReady()) {
        GLG::ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        GLG::ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    GLG::ActiveTexture(GL_TEXTURE0_ARB);
    glBegin(primitive);
    // Each block starts white, so vertices given before any IMColor call are drawn white.
    glColor4f(1, 1, 1, 1);
}

void IMEnd() {
    if (!g_inside) ErrorLog << "IMEnd called, but no matching IMBegin...\n  -call stack: " << GetCallStack() << "\n";
    g_inside = false;
    // The current colour is left white for whatever draws after the block.
    glColor4f(1, 1, 1, 1);
    glEnd();
    // The current vertex buffer's binding comes back, so its next Set finds it in place rather
    // than reporting a binding that went astray.
    if (GLG::BufferCallsReady()) GLG::ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLG::CurrentVertexBufferName());
}

void IMPosition2(float x, float y) { glVertex2f(x, y); }
void IMPosition2v(const float* xy) { glVertex2fv(xy); }
void IMPosition3(float x, float y, float z) { glVertex3f(x, y, z); }
void IMPosition3v(const float* xyz) { glVertex3fv(xyz); }
void IMPosition4(float x, float y, float z, float w) { glVertex4f(x, y, z, w); }
void IMPosition4v(const float* xyzw) { glVertex4fv(xyzw); }

void IMNormal3(float x, float y, float z) { glNormal3f(x, y, z); }
void IMNormal3v(const float* xyz) { glNormal3fv(xyz); }

void IMTexCoord1(float s) { glTexCoord1f(s); }
void IMTexCoord2(float s, float t) { glTexCoord2f(s, t); }
void IMTexCoord2v(const float* st) { glTexCoord2fv(st); }
void IMTexCoord3(float s, float t, float r) { glTexCoord3f(s, t, r); }
void IMTexCoord3v(const float* str) { glTexCoord3fv(str); }
void IMTexCoord4(float s, float t, float r, float q) { glTexCoord4f(s, t, r, q); }
void IMTexCoord4v(const float* strq) { glTexCoord4fv(strq); }

// The packed colour's bytes in memory are red, green, blue, alpha.
void IMColor(uint32_t packed) { glColor4ubv(reinterpret_cast<const GLubyte*>(&packed)); }

// Each component goes through CheckColorRange before OpenGL gets it; the vector forms below do the
// same for each element.
void IMColor3(float r, float g, float b) {
    CheckColorRange(&r);
    CheckColorRange(&g);
    CheckColorRange(&b);
    glColor3f(r, g, b);
}

void IMColor3v(const float* rgb) {
    for (int i = 0; i < 3; ++i) CheckColorRange(&rgb[i]);
    glColor3fv(rgb);
}

void IMColor4(float r, float g, float b, float a) {
    CheckColorRange(&r);
    CheckColorRange(&g);
    CheckColorRange(&b);
    CheckColorRange(&a);
    glColor4f(r, g, b, a);
}

void IMColor4v(const float* rgba) {
    for (int i = 0; i < 4; ++i) CheckColorRange(&rgba[i]);
    glColor4fv(rgba);
}

}  // namespace G
