// OpenGL vertex and index buffers in a real context: sizes, usage hints, map access, client array
// layouts, the rebinding check and the refusals.
#include <gtest/gtest.h>

#include "CMemMan.h"
#include "GImmediate.h"
#include "GLFixture.h"
#include "GLVert.h"
#include "LogFile.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

class GLBuffers : public GLFixture {
protected:
    // Reads a parameter of whichever buffer is bound to target. It therefore only checks a buffer
    // that Create, Set or a lock has left bound.
    GLint Bound(GLenum target, GLenum name) {
        GLint value = 0;
        GLG::ExtFuncs.glGetBufferParameterivARB(target, name, &value);
        return value;
    }
    // Returns the GL buffer object name kept in the back-end record of a created buffer.
    static GLuint NameOf(const G::VertexBuffer& buffer) { return buffer.GetData()->api->name; }
};

const G::VertexFormat kPosition = {{G::VET_FLOAT3, G::VEU_POSITION}};

TEST_F(GLBuffers, SizesFollowCountTimesStrideAndUsageFollowsTheFlags) {
    struct Case {
        bool dynamic, writeOnly;
        GLenum usage;
    };
    // The two flags pick the usage: dynamic gives DYNAMIC and static gives STATIC, while
    // write-only gives DRAW and read-write gives COPY.
    const Case cases[] = {{false, true, GL_STATIC_DRAW_ARB},
                          {false, false, GL_STATIC_COPY_ARB},
                          {true, true, GL_DYNAMIC_DRAW_ARB},
                          {true, false, GL_DYNAMIC_COPY_ARB}};
    for (const Case& c : cases) {
        G::VertexBuffer buffer;
        // The caller's stride counts, not the format's 12 bytes.
        ASSERT_TRUE(buffer.Create(100, kPosition, 24, c.dynamic, c.writeOnly));
        // 100 vertices × 24 bytes = 2400, checked on the buffer that Create leaves bound.
        EXPECT_EQ(Bound(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB), 2400);
        EXPECT_EQ(GLenum(Bound(GL_ARRAY_BUFFER_ARB, GL_BUFFER_USAGE_ARB)), c.usage);
        EXPECT_EQ(buffer.GetData()->api->usage, c.usage);
    }
    G::IndexBuffer indices;
    ASSERT_TRUE(indices.Create(65535, true, true));
    // 65535 indices of 2 bytes each make 131070, so indices are 16-bit.
    EXPECT_EQ(Bound(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB), 131070);
    EXPECT_EQ(GLenum(Bound(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_USAGE_ARB)), GLenum(GL_DYNAMIC_DRAW_ARB));
}

// Leak reports quote the declaration: the back-end records are made under their type names.
TEST_F(GLBuffers, BackEndRecordsAreDeclaredByTheirTypeNames) {
    G::VertexBuffer vertices;
    G::IndexBuffer indices;
    ASSERT_TRUE(vertices.Create(3, kPosition, 12, false, true));
    ASSERT_TRUE(indices.Create(3, false, true));
    // DeclarationOf returns the type name the memory manager recorded when the record was
    // allocated.
    const char* vertexRecord = CMemMan::Global().DeclarationOf(vertices.GetData()->api);
    const char* indexRecord = CMemMan::Global().DeclarationOf(indices.GetData()->api);
    ASSERT_NE(vertexRecord, nullptr);
    ASSERT_NE(indexRecord, nullptr);
    EXPECT_STREQ(vertexRecord, "SVB_API_Data");
    EXPECT_STREQ(indexRecord, "SIB_API_Data");
}

TEST_F(GLBuffers, LocksMapWriteOnlyOrReadWriteAndLeaveNoCurrentBuffer) {
    // Mapping access follows the write-only flag, and while the buffer is mapped no buffer is
    // current. Unlocking unmaps it and marks it written.
    for (bool writeOnly : {true, false}) {
        G::VertexBuffer buffer;
        ASSERT_TRUE(buffer.Create(4, kPosition, 12, false, writeOnly));
        buffer.Set();
        ASSERT_EQ(G::VertexBuffer::GetCurrent(), &buffer);
        {
            G::VertexBufferLock lock(&buffer, false);
            void* data = nullptr;
            ASSERT_TRUE(lock.GetData(&data));
            EXPECT_EQ(GLenum(Bound(GL_ARRAY_BUFFER_ARB, GL_BUFFER_ACCESS_ARB)),
                      writeOnly ? GLenum(GL_WRITE_ONLY_ARB) : GLenum(GL_READ_WRITE_ARB));
            EXPECT_EQ(Bound(GL_ARRAY_BUFFER_ARB, GL_BUFFER_MAPPED_ARB), GL_TRUE);
            EXPECT_EQ(G::VertexBuffer::GetCurrent(), nullptr);
        }
        EXPECT_EQ(Bound(GL_ARRAY_BUFFER_ARB, GL_BUFFER_MAPPED_ARB), GL_FALSE);
        EXPECT_TRUE(buffer.GetData()->written);
    }
    G::IndexBuffer indices;
    ASSERT_TRUE(indices.Create(3, false, false));
    indices.Set();
    {
        G::IndexBufferLock lock(&indices, false);
        void* data = nullptr;
        ASSERT_TRUE(lock.GetData(&data));
        EXPECT_EQ(GLenum(Bound(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_ACCESS_ARB)), GLenum(GL_READ_WRITE_ARB));
        EXPECT_EQ(G::IndexBuffer::GetCurrent(), nullptr);
    }
    EXPECT_EQ(Bound(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_MAPPED_ARB), GL_FALSE);
}

// Each round writes a new value through a lock made with true and reads it back through one made
// with false. Float 5 is vertex 1's z at a 12-byte stride, so a stale or lost value fails the
// check.
TEST_F(GLBuffers, DynamicRewritesKeepTheirContents) {
    G::VertexBuffer buffer;
    ASSERT_TRUE(buffer.Create(4, kPosition, 12, true, false));
    for (int round = 0; round < 3; ++round) {
        {
            G::VertexBufferLock lock(&buffer, true);
            void* data = nullptr;
            ASSERT_TRUE(lock.GetData(&data));
            static_cast<float*>(data)[5] = float(round) + 0.25f;
        }
        G::VertexBufferLock read(&buffer, false);
        void* data = nullptr;
        ASSERT_TRUE(read.GetData(&data));
        EXPECT_EQ(static_cast<float*>(data)[5], float(round) + 0.25f);
    }
}

TEST_F(GLBuffers, ClientArraysFollowTheFormat) {
    // Position sits at offset 0, the 4-byte colour at 12 and the two texture pairs at 16 and 24,
    // all with stride 32. With a buffer bound, the array pointers hold these offsets.
    const G::VertexFormat format = {{G::VET_FLOAT3, G::VEU_POSITION},
                                    {G::VET_COLOR, G::VEU_COLOR},
                                    {G::VET_FLOAT2, G::VEU_TEXCOORD},
                                    {G::VET_FLOAT2, G::VEU_TEXCOORD}};
    G::VertexBuffer buffer;
    ASSERT_TRUE(buffer.Create(3, format, 32, false, true));
    buffer.Set();
    auto pointer = [](GLenum name) {
        GLvoid* value = nullptr;
        glGetPointerv(name, &value);
        return reinterpret_cast<uintptr_t>(value);
    };
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(pointer(GL_VERTEX_ARRAY_POINTER), 0u);
    EXPECT_EQ(gltest::Int(GL_VERTEX_ARRAY_SIZE), 3);
    EXPECT_EQ(gltest::Int(GL_VERTEX_ARRAY_STRIDE), 32);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(pointer(GL_COLOR_ARRAY_POINTER), 12u);
    EXPECT_EQ(gltest::Int(GL_COLOR_ARRAY_SIZE), 4);
    EXPECT_EQ(gltest::Int(GL_COLOR_ARRAY_TYPE), GL_UNSIGNED_BYTE);
    // There is no normal element, so the normal array stays off. Only texture units 0 and 1 are
    // enabled, one per texcoord element.
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    for (int unit = 0; unit < 2; ++unit) {
        GLG::ClientActiveTexture(GL_TEXTURE0_ARB + unit);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << unit;
        EXPECT_EQ(pointer(GL_TEXTURE_COORD_ARRAY_POINTER), 16u + 8u * unit) << unit;
        EXPECT_EQ(gltest::Int(GL_TEXTURE_COORD_ARRAY_STRIDE), 32) << unit;
    }
    GLG::ClientActiveTexture(GL_TEXTURE2_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    // Unset turns the arrays off, sets the client active texture unit back to 0 and clears the
    // current buffer, all without a GL error.
    G::VertexBuffer::Unset();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(gltest::Int(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
    EXPECT_EQ(G::VertexBuffer::GetCurrent(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLBuffers, SettingTheCurrentBufferAgainChecksItsBinding) {
    G::VertexBuffer buffer, other;
    ASSERT_TRUE(buffer.Create(3, kPosition, 12, false, true));
    ASSERT_TRUE(other.Create(3, kPosition, 12, false, true));
    buffer.Set();
    // NewText returns only what was logged since its previous call, so each check sees just the
    // step before it.
    LogWatch errors;
    buffer.Set();
    EXPECT_EQ(errors.NewText(), "");
    // Binding another buffer behind the wrapper's back makes the next Set on the still-current
    // buffer log a message and rebind its own name.
    GLG::ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, NameOf(other));
    buffer.Set();
    EXPECT_EQ(errors.NewText(), "VB was still set but it's binding was not.. I caught it though.. phew\n");
    EXPECT_EQ(GLuint(gltest::Int(GL_ARRAY_BUFFER_BINDING_ARB)), NameOf(buffer));
    // Immediate mode moves the binding on purpose and puts it back.
    G::IMBegin(G::PRIM_POINTS);
    G::IMEnd();
    // Immediate mode restored the binding, so Set finds nothing to report.
    buffer.Set();
    EXPECT_EQ(errors.NewText(), "");
}

TEST_F(GLBuffers, MisuseIsReportedAndNothingIsBound) {
    LogWatch errors;
    G::VertexBuffer empty;
    empty.Set();
    EXPECT_TRUE(errors.Has("Attempt to Set a VertexBuffer that doesn't exist.\n  -call stack:\n"));
    G::IndexBuffer noIndices;
    noIndices.Set();
    EXPECT_TRUE(errors.Has("Attempt to Set an IndexBuffer that doesn't exist.\n  -call stack:\n"));
    {
        G::VertexBufferLock lock(&empty, true);
        // The pointer is preset to a nonzero value, so the check proves GetData writes null on
        // failure.
        void* data = reinterpret_cast<void*>(1);
        EXPECT_FALSE(lock.GetData(&data));
        EXPECT_EQ(data, nullptr);
    }
    EXPECT_TRUE(errors.Has("Warning: attempt to lock a non-allocated vertex buffer.\n"));
    { G::IndexBufferLock lock(&noIndices, true); }
    EXPECT_TRUE(errors.Has("Warning: attempt to lock a non-allocated index buffer.\n"));
    EXPECT_FALSE(errors.Has("damaged"));

    // count x stride beyond 32 bits is refused, not wrapped to a small buffer.
    G::VertexBuffer huge;
    // 0x40000000 × 16 is 2^34 bytes, which does not fit in 32 bits, so Create fails and leaves no
    // record.
    EXPECT_FALSE(huge.Create(0x40000000u, kPosition, 16, false, true));
    EXPECT_EQ(huge.GetData(), nullptr);
    EXPECT_TRUE(errors.Has("Cannot make VB:\n"));
    // An unknown component type gives a size of 0 and a logged message.
    EXPECT_EQ(GLG::GetVertComponentSize(9), 0);
    EXPECT_TRUE(errors.Has("Unhandled type in GetVertComponentSize.\n"));
}

}  // namespace
