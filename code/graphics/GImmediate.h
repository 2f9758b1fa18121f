// Neutral immediate mode: vertices given one at a time between IMBegin and IMEnd.
#pragma once
#include <cstdint>

namespace G {

enum PrimType : uint32_t { PRIM_POINTS = 0, PRIM_LINES = 1, PRIM_TRIANGLES = 2, PRIM_TRIANGLE_FAN = 3 };

struct IMVertex {
    float position[3];
    float normal[3];
    uint32_t color;  // packed in the back end's byte order
    float texCoord[4];
};
static_assert(sizeof(IMVertex) == 44, "immediate-mode vertices are drawn with a 44-byte stride");

void IMBegin(PrimType type);
void IMEnd();

// Each position call emits a vertex with the current colour, normal and texture coordinate.
void IMPosition2(float x, float y);
void IMPosition2v(const float* xy);
void IMPosition3(float x, float y, float z);
void IMPosition3v(const float* xyz);
void IMPosition4(float x, float y, float z, float w);
void IMPosition4v(const float* xyzw);

void IMColor(uint32_t packed);
void IMColor3(float r, float g, float b);
void IMColor3v(const float* rgb);
void IMColor4(float r, float g, float b, float a);
void IMColor4v(const float* rgba);

void IMNormal3(float x, float y, float z);
void IMNormal3v(const float* xyz);

void IMTexCoord1(float s);
void IMTexCoord2(float s, float t);
void IMTexCoord2v(const float* st);
void IMTexCoord3(float s, float t, float r);
void IMTexCoord3v(const float* str);
void IMTexCoord4(float s, float t, float r, float q);
void IMTexCoord4v(const float* strq);

// Reports a colour component outside 0..1 with the call stack; drawing goes on.
void CheckColorRange(const float* value);

}  // namespace G
