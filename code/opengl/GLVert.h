// OpenGL vertex and index buffers on ARB buffer objects: the back-end parts of the buffer
// records and the helpers the other OpenGL files share.
#pragma once
#include <cstdint>

#include "GIndexBuffer.h"
#include "GLG.h"
#include "GVertexBuffer.h"

struct SVB_API_Data {
    uint32_t name = 0;   // the buffer object
    uint32_t usage = 0;  // the usage hint it was made with
};

struct SIB_API_Data {
    uint32_t name = 0;
    uint32_t usage = 0;
};

namespace GLG {

// The usage hint of the two creation flags.
GLenum BufferUsage(bool dynamic, bool writeOnly);
// Bytes of one element type; another type is logged and gives 0.
int GetVertComponentSize(uint32_t type);
// Registers the (empty) device callbacks of the buffers once.
void RegisterBufferCallbacks();
// The buffer object of the current vertex buffer, 0 when there is none.
GLuint CurrentVertexBufferName();
// True when the buffer entry points are there to call, with a context to call them in.
inline bool BufferCallsReady() { return ExtFuncs.glBindBufferARB != nullptr && G::IsInitialized(); }

}  // namespace GLG
