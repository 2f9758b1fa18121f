// Test helpers: a started graphics foundation on a hidden window and back-buffer read-back, on
// whichever back end the test program is linked with (BackEndSupport.h).
//
// Use `class MyTest : public DeviceFixture {};` and TEST_F. The foundation is started before each
// test and shut down after it. Keep buffer handles as locals of the test body: a vertex-buffer
// handle that outlives G::Shutdown is reported as a programming error. Inside a fixture the
// graphics start-up record must be written ::Setup (gtest has a member of that name).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "BackEndSupport.h"
#include "G.h"
#include "GBColor.h"
#include "TestFiles.h"
#include "TestWindow.h"

namespace testutil {

// The record the program entry fills, at the given size.
inline ::Setup DefaultSetup(uint32_t width, uint32_t height) { return G::DefaultWindowedSetup(width, height); }

// Packed 0xFFRRGGBB of a back-buffer pixel, or 0 when it cannot be read.
// Call it after drawing and before G::EndFrame1: presenting discards the back buffer.
inline uint32_t ReadBackBufferPixel(int x, int y) {
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    if (!ReadBackBuffer(pixels, width, height) || x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height)
        return 0;
    return pixels[size_t(y) * width + uint32_t(x)];
}

// A 0xAARRGGBB colour in the packed byte order of the linked back end, for vertex colours and
// clears; read-back pixels and texels stay 0xAARRGGBB.
inline uint32_t Packed(uint32_t argb) {
    return G::ColorFromBytes(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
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
        testutil::ResetBackEnd();
        m_window = testutil::CreateHiddenWindow(kWidth, kHeight);
        ASSERT_NE(m_window, nullptr);
        m_setup = testutil::DefaultSetup(kWidth, kHeight);
        testfiles::LogWatch errors("_error.txt");
        ASSERT_TRUE(G::Init(m_window, &m_setup)) << "the graphics foundation did not start; _error.txt:\n"
                                                 << errors.Added();
    }

    void TearDown() override {
        G::Shutdown();
        testutil::ResetBackEnd();
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
    }

    HWND m_window = nullptr;
    ::Setup m_setup = {};
};
