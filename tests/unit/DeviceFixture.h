// Test helpers: a started graphics foundation on a hidden window and back-buffer read-back.
//
// Use `class MyTest : public DeviceFixture {};` and TEST_F. The foundation is started before each
// test and shut down after it. Keep buffer handles as locals of the test body: a vertex-buffer
// handle that outlives G::Shutdown is reported as a programming error. Inside a fixture the
// graphics start-up record must be written ::Setup (gtest has a member of that name).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "DXGDevice.h"
#include "G.h"
#include "TestWindow.h"

namespace testutil {

// The record the program entry fills, at the given size.
inline ::Setup DefaultSetup(uint32_t width, uint32_t height) { return G::DefaultWindowedSetup(width, height); }

// Packed 0xAARRGGBB of a back-buffer pixel (alpha forced to 0xFF), or 0 when it cannot be read.
// Call it after drawing and before G::EndFrame1: presenting discards the back buffer.
inline uint32_t ReadBackBufferPixel(int x, int y) {
    IDirect3DDevice9* device = DXG::Device();
    if (!device) return 0;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target))) return 0;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    uint32_t pixel = 0;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
            uint32_t raw = reinterpret_cast<const uint32_t*>(row)[x];
            if (desc.Format == D3DFMT_A2R10G10B10) {
                uint32_t r = (raw >> 20) & 0x3FF, g = (raw >> 10) & 0x3FF, b = raw & 0x3FF;
                pixel = 0xFF000000u | ((r >> 2) << 16) | ((g >> 2) << 8) | (b >> 2);
            } else {
                pixel = 0xFF000000u | (raw & 0xFFFFFF);
            }
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    target->Release();
    return pixel;
}

// True when each colour channel of the two packed colours differs by at most the tolerance.
inline bool ColorNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -tolerance || d > tolerance) return false;
    }
    return true;
}

}  // namespace testutil

class DeviceFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 128;
    static constexpr uint32_t kHeight = 96;

    void SetUp() override {
        if (G::IsInitialized()) G::Shutdown();
        DXG::ResetForTests();
        m_window = testutil::CreateHiddenWindow(kWidth, kHeight);
        ASSERT_NE(m_window, nullptr);
        m_setup = testutil::DefaultSetup(kWidth, kHeight);
        ASSERT_TRUE(G::Init(m_window, &m_setup)) << "the graphics foundation did not start";
    }

    void TearDown() override {
        G::Shutdown();
        DXG::ResetForTests();
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
    }

    HWND m_window = nullptr;
    ::Setup m_setup = {};
};
