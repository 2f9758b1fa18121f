// Direct3D 9 vertex and index buffers: declarations and their cache, creation, lock and bind
// messages, and dynamic buffers across a device reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CMemMan.h"
#include "DXGDevice.h"
#include "DXGVert.h"
#include "DeviceFixture.h"
#include "LogRepeats.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

// rfind with a start position of 0 can only match at the front. The checks below therefore demand
// that the message be the first thing the log gained.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

G::VertexFormat Format(std::initializer_list<G::VertexElement> elements) { return G::VertexFormat(elements); }

// Three floats, three floats and two floats come to 32 bytes, and three floats, three floats and a
// colour to 28. These are the strides passed with each format below.
const G::VertexFormat kPNT2 =
    Format({{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_FLOAT3, G::VEU_NORMAL}, {G::VET_FLOAT2, G::VEU_TEXCOORD}});
const G::VertexFormat kPNC =
    Format({{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_FLOAT3, G::VEU_NORMAL}, {G::VET_COLOR, G::VEU_COLOR}});

class VertexBufferTest : public DeviceFixture {};

// The registry size is taken first, so the test can show that a refused format leaves no record
// behind as well as no handle data.
TEST_F(VertexBufferTest, BadElementsFailCreationAndLeaveTheHandleEmpty) {
    G::VertexBuffer buffer;
    size_t records = G::VertexBuffer::Registry().size();
    LogWatch badType("_error.txt");
    // Type 5 is refused with "Bad type". Use 4 is refused in the same way two lines below.
    EXPECT_FALSE(buffer.Create(3, Format({{5, G::VEU_POSITION}}), 12, false, true));
    EXPECT_TRUE(StartsWith(badType.Added(), "Bad type found in vertex format.\n  -call stack:\n"));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(G::VertexBuffer::Registry().size(), records);

    LogWatch badUse("_error.txt");
    EXPECT_FALSE(buffer.Create(3, Format({{G::VET_FLOAT3, 4}}), 12, false, true));
    EXPECT_TRUE(StartsWith(badUse.Added(), "Bad use found in vertex format.\n  -call stack:\n"));
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST_F(VertexBufferTest, EmptyAndOverflowingSizesAreRefused) {
    struct Case {
        uint32_t count, stride;
    } cases[] = {{0, 32}, {10, 0}, {0x10000000u, 32}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        G::VertexBuffer buffer;
        LogWatch errors("_error.txt");
        EXPECT_FALSE(buffer.Create(c.count, kPNT2, c.stride, false, true)) << c.count << " x " << c.stride;
        EXPECT_TRUE(StartsWith(errors.Added(), "Failed to create vertex buffer\n  -call made from:\n"))
            << errors.Added();
        EXPECT_EQ(buffer.GetData(), nullptr);
    }
}

TEST_F(VertexBufferTest, LockAndBindWarnings) {
    G::VertexBuffer empty;
    LogWatch lockEmpty("_error.txt");
    {
        G::VertexBufferLock lock(&empty, false);
        void* data = reinterpret_cast<void*>(1);
        // The sentinel 1 proves GetData nulls the out pointer on an unallocated buffer.
        EXPECT_FALSE(lock.GetData(&data));
        EXPECT_EQ(data, nullptr);
    }
    EXPECT_TRUE(StartsWith(lockEmpty.Added(),
                           "Warning: attempt to lock a non-allocated vertex buffer.\n"
                           "  -call made from:\n"));

    LogWatch setEmpty("_error.txt");
    empty.Set();
    EXPECT_TRUE(StartsWith(setEmpty.Added(),
                           "Warning: attempt to set a non-allocated vertex buffer as a stream "
                           "source.\n  -call stack:\n"));
    // Setting an empty handle warns and binds nothing, so the current buffer stays null.
    EXPECT_EQ(G::VertexBuffer::GetCurrent(), nullptr);

    G::VertexBuffer buffer;
    ASSERT_TRUE(buffer.Create(3, kPNC, 28, false, true));
    LogWatch neverLocked("_error.txt");
    buffer.Set();
    EXPECT_TRUE(StartsWith(neverLocked.Added(),
                           "Warning: Vertex buffer set, but has never been locked before.  "
                           "Data in it is invalid.\n  -call stack:\n"));
    // A never-locked buffer only warns. It still becomes current and is bound to stream 0 with its
    // 28-byte stride.
    EXPECT_EQ(G::VertexBuffer::GetCurrent(), &buffer);  // bound anyway
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    DXG::Device()->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_NE(bound, nullptr);
    EXPECT_EQ(stride, 28u);
    if (bound) bound->Release();

    {
        G::VertexBufferLock lock(&buffer, true);
        void* data = nullptr;
        // A successful GetData is enough to count the buffer as written, even without storing
        // data. The next Set is therefore silent.
        ASSERT_TRUE(lock.GetData(&data));
    }
    LogWatch written("_error.txt");
    buffer.Set();
    EXPECT_EQ(written.Added(), "");

    // Destroying the bound handle empties the slot, so an indexed draw reports it.
    G::IndexBuffer indices;
    ASSERT_TRUE(indices.Create(3, false, true));
    {
        G::IndexBufferLock lock(&indices, false);
        void* data = nullptr;
        ASSERT_TRUE(lock.GetData(&data));
        uint16_t values[3] = {0, 1, 2};
        memcpy(data, values, sizeof values);
    }
    indices.Set();
    EXPECT_EQ(G::IndexBuffer::GetCurrent(), &indices);
    // Freeing the bound buffer clears the current slot. The indexed draw then finds no vertex
    // buffer, although an index buffer is set.
    buffer.Free();
    EXPECT_EQ(G::VertexBuffer::GetCurrent(), nullptr);
    LogWatch draw("_error.txt");
    G::RenderIndTris(1);
    EXPECT_TRUE(StartsWith(draw.Added(), "Bad: Attempt to render indexed primitives with 'No vertex buffer set'\n"))
        << draw.Added();
}

TEST_F(VertexBufferTest, IndexBuffers) {
    G::IndexBuffer buffer;
    ASSERT_TRUE(buffer.Create(6, false, false));
    EXPECT_EQ(buffer.GetIndexCount(), 6);
    EXPECT_FALSE(buffer.IsWriteOnly());

    LogWatch neverLocked("_error.txt");
    buffer.Set();
    EXPECT_TRUE(StartsWith(neverLocked.Added(),
                           "Warning: Index buffer set, but has never been locked before.  "
                           "Data in it is invalid.\n  -call stack:\n"));
    // A failed create leaves the handle empty and the slot clear.
    LogWatch failed("_error.txt");
    EXPECT_FALSE(buffer.Create(0, false, true));
    EXPECT_TRUE(StartsWith(failed.Added(), "Failed to create index buffer.\n  -call stack:\n"));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(G::IndexBuffer::GetCurrent(), nullptr);

    LogWatch setEmpty("_error.txt");
    buffer.Set();
    EXPECT_TRUE(StartsWith(setEmpty.Added(), "Warning: attempt to set a non-allocated index buffer\n  -call stack:\n"));
    LogWatch lockEmpty("_error.txt");
    {
        G::IndexBufferLock lock(&buffer, false);
        // A null out pointer is accepted when the buffer is unallocated, and GetData simply
        // returns false.
        EXPECT_FALSE(lock.GetData(nullptr));
    }
    EXPECT_TRUE(StartsWith(lockEmpty.Added(), "Warning: attempt to lock a non-allocated index buffer.\n"));
}

// Leak reports quote the declaration: the back-end records are made under their type names.
TEST_F(VertexBufferTest, BackEndRecordsAreDeclaredByTheirTypeNames) {
    G::VertexBuffer vertices;
    G::IndexBuffer indices;
    ASSERT_TRUE(vertices.Create(3, kPNC, 28, false, true));
    ASSERT_TRUE(indices.Create(3, false, true));
    // DeclarationOf returns the type name under which CMemMan recorded each api allocation.
    const char* vertexRecord = CMemMan::Global().DeclarationOf(vertices.GetData()->api);
    const char* indexRecord = CMemMan::Global().DeclarationOf(indices.GetData()->api);
    ASSERT_NE(vertexRecord, nullptr);
    ASSERT_NE(indexRecord, nullptr);
    EXPECT_STREQ(vertexRecord, "SVB_API_Data");
    EXPECT_STREQ(indexRecord, "SIB_API_Data");
}

TEST_F(VertexBufferTest, DeclarationCacheReusesEqualFormats) {
    size_t before = DXG::CachedDeclarationCount();
    G::VertexFormat format = Format({{G::VET_FLOAT4, G::VEU_POSITION}, {G::VET_COLOR, G::VEU_COLOR}});
    // The copy must hit the cache, so formats are matched by content, not identity. Changing one
    // usage from colour to texcoord adds a second entry.
    DXG::SetVertexFormat(format);
    DXG::SetVertexFormat(G::VertexFormat(format));
    EXPECT_EQ(DXG::CachedDeclarationCount(), before + 1);
    DXG::SetVertexFormat(Format({{G::VET_FLOAT4, G::VEU_POSITION}, {G::VET_COLOR, G::VEU_TEXCOORD}}));
    EXPECT_EQ(DXG::CachedDeclarationCount(), before + 2);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    DXG::Device()->GetVertexDeclaration(&declaration);
    EXPECT_NE(declaration, nullptr);
    if (declaration) declaration->Release();
    // The shut-down callback empties the cache.
    G::Shutdown();
    EXPECT_EQ(DXG::CachedDeclarationCount(), 0u);
}

// A format the device refuses is tried again at every draw that sets it, and so at every frame: what
// it writes goes through the run's repeat limit, whole the first times, then counted.
TEST_F(VertexBufferTest, ARefusedFormatSetAtEveryFrameIsWrittenWholeOnlyTheFirstTimes) {
    // The repeat counts are cleared first and again at the end, so earlier or later tests cannot
    // shift the whole-message count.
    RunRepeats().ResetForTests();
    const G::VertexFormat refused = Format({{G::VET_COUNT, G::VEU_POSITION}});
    const size_t cached = DXG::CachedDeclarationCount();
    LogWatch log("_error.txt");
    for (int frame = 0; frame < 30; ++frame) DXG::SetVertexFormat(refused);
    // Flush writes out the pending "(and N more)" line, which would otherwise not yet be in the
    // log.
    RunRepeats().Flush();
    // A refused format is never cached, so each of the 30 calls tries again and logs. The two
    // checks hold together only when kWholePerKind is 10: 30 − 10 leaves the 20 in the counted
    // line.
    EXPECT_EQ(DXG::CachedDeclarationCount(), cached);
    EXPECT_EQ(testfiles::CountOf(log.Added(), "Bad type found in vertex format.\n  -call stack:\n"),
              int(LogRepeats::kWholePerKind))
        << log.Added();
    EXPECT_NE(log.Added().find("Bad type found in vertex format. ... (and 20 more)\n"), std::string::npos)
        << log.Added();
    RunRepeats().ResetForTests();
}

TEST_F(VertexBufferTest, DynamicBuffersGiveWayForAReset) {
    G::VertexBuffer vertices;
    G::IndexBuffer indices;
    ASSERT_TRUE(vertices.Create(16, kPNC, 28, true, true));
    ASSERT_TRUE(indices.Create(12, true, true));
    {
        G::VertexBufferLock lock(&vertices, true);
        ASSERT_TRUE(lock.GetData(nullptr));
    }
    vertices.Set();
    {
        G::IndexBufferLock lock(&indices, true);
        ASSERT_TRUE(lock.GetData(nullptr));
    }
    indices.Set();

    G::SetDeviceLost(true);
    // On loss the dynamic buffers release their device objects. The handles keep their records for
    // the restore.
    EXPECT_EQ(vertices.GetData()->api->buffer, nullptr);
    EXPECT_EQ(indices.GetData()->api->buffer, nullptr);
    // Direct3D resets only without default-pool resources.
    EXPECT_EQ(DXG::ResetDevice(), D3D_OK);

    // The restore rebuilds both buffers empty, so written returns to 0 and they must be locked
    // again before use.
    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));  // restores: buffers come back, empty
    G::EndFrame0();
    G::EndFrame1();
    ASSERT_NE(vertices.GetData()->api->buffer, nullptr);
    ASSERT_NE(indices.GetData()->api->buffer, nullptr);
    EXPECT_EQ(vertices.GetData()->written, 0);
    // Still current, and bound again to the device.
    EXPECT_EQ(G::VertexBuffer::GetCurrent(), &vertices);
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    DXG::Device()->GetStreamSource(0, &bound, &offset, &stride);
    // The restore also rebinds the current vertex buffer to stream 0, not only the handle's
    // record.
    EXPECT_EQ(bound, vertices.GetData()->api->buffer);
    if (bound) bound->Release();
    G::VertexBufferLock lock(&vertices, true);
    EXPECT_TRUE(lock.GetData(nullptr));
    // Default states are in force again after the reset.
    DWORD cull = 0;
    DXG::Device()->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
}

TEST(VertexBufferAfterShutdown, DestructionReportsButDoesNotThrow) {
    // Without the fixture, this test makes its own device. It shuts down any earlier one and
    // clears the back-end state first.
    if (G::IsInitialized()) G::Shutdown();
    DXG::ResetForTests();
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = testutil::DefaultSetup(64, 64);
    ASSERT_TRUE(G::Init(window, &setup));
    size_t records = G::VertexBuffer::Registry().size();
    LogWatch errors("_error.txt");
    {
        G::VertexBuffer buffer;
        ASSERT_TRUE(buffer.Create(3, kPNC, 28, false, true));
        // Shutdown runs while the buffer still holds Direct3D objects. Its destructor, at the end
        // of the block, must only log.
        G::Shutdown();
    }
    EXPECT_TRUE(StartsWith(errors.Added(),
                           "Bad: vertex buffer being destructed, but graphics is not inited.\n"
                           "  -AND it still thinks it has d3d resources.\n  -call stack:\n"))
        << errors.Added();
    // Even so, the destructor removes the buffer's record, so the registry returns to its earlier
    // size.
    EXPECT_EQ(G::VertexBuffer::Registry().size(), records);
    DXG::ResetForTests();
    DestroyWindow(window);
}

}  // namespace
