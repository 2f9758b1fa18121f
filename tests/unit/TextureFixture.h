// A started device with GDI+ running and the back end's capabilities taken from the device itself.
#pragma once
#include "DeviceFixture.h"
#include "ImageLoader.h"

class TextureFixture : public DeviceFixture {
protected:
    static void SetUpTestSuite() { ImageLoaderInit(); }
    static void TearDownTestSuite() { ImageLoaderShutdown(); }

    void SetUp() override {
        DeviceFixture::SetUp();
        testutil::TakeDeviceCapabilities();
    }
};
