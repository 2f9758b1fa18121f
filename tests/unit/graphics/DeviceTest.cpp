// The graphics foundation's parts every back end shares: device callbacks and the exit check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

class DeviceTest : public DeviceFixture {};

// Lost callbacks record lower-case letters and the restored callback records an upper-case one, so
// g_calls spells the order of the calls.
std::vector<char> g_calls;
void LostA() { g_calls.push_back('a'); }
void LostB() { g_calls.push_back('b'); }
void RestoredC() { g_calls.push_back('C'); }

TEST_F(DeviceTest, CallbacksRunLastRegisteredFirstAndOncePerChange) {
    g_calls.clear();
    G::AddDeviceLostCallback(LostA);
    G::AddDeviceLostCallback(LostB);
    G::AddDeviceRestoredCallback(RestoredC);
    G::SetDeviceLost(true);
    G::SetDeviceLost(true);  // no change: no calls
    EXPECT_TRUE(G::IsDeviceLost());
    G::SetDeviceLost(false);
    G::SetDeviceLost(false);
    EXPECT_FALSE(G::IsDeviceLost());

    G::RemoveDeviceLostCallback(LostA);
    G::RemoveDeviceLostCallback(LostB);
    G::RemoveDeviceRestoredCallback(RestoredC);
    G::SetDeviceLost(true);
    G::SetDeviceLost(false);
    // Only the first true and the first false call anything: B runs before A, the one registered
    // last running first, then C runs. The repeated settings, and the pair after removal, add
    // nothing.
    EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "baC");
}

TEST_F(DeviceTest, ExitCheckShutsDownAForgottenFoundation) {
    LogWatch errors("_error.txt");
    // With the foundation still initialized, the check logs a warning and shuts it down. A second
    // check then has nothing to do and logs nothing.
    G::ShutdownCheck();
    EXPECT_EQ(errors.Added(), "Warning: Graphics foundation never shut down\n -Attempting automatic shutdown... OK\n");
    EXPECT_FALSE(G::IsInitialized());
    LogWatch quiet("_error.txt");
    G::ShutdownCheck();
    EXPECT_EQ(quiet.Added(), "");
}

}  // namespace
