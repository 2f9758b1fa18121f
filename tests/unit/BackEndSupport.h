// What the graphics tests need from the back end they are linked with; each back end's test
// support (tests/unit/<back end>/support) defines these.
#pragma once
#include <cstdint>
#include <vector>

namespace testutil {

// Returns a shut-down foundation to its not-started state, so a test program can start and stop
// it many times (a failed start leaves a back end refusing further starts).
void ResetBackEnd();
// Takes what the back end's start-up check would have learned from the device (tests start the
// foundation without that check).
void TakeDeviceCapabilities();
// The current render target as 0xFFRRGGBB pixels, rows top first; false when it cannot be read.
// Call it after drawing and before G::EndFrame1: presenting discards the back buffer.
bool ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height);
// The word the back end's log lines name its platform objects with ("d3d" or "GL"), written here
// apart from the back end so that a back end using the other one's word fails.
const char* ExpectedResourceWord();

}  // namespace testutil
