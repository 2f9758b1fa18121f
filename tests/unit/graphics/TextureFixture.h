// A started device with GDI+ running and the texture capabilities taken from the device itself.
#pragma once
#include "DeviceFixture.h"
#include "ImageLoader.h"

class TextureFixture : public DeviceFixture {
protected:
    static void SetUpTestSuite() { ImageLoaderInit(); }
    static void TearDownTestSuite() { ImageLoaderShutdown(); }

    void SetUp() override {
        DeviceFixture::SetUp();
        if (IDirect3DDevice9* device = DXG::Device()) {
            D3DCAPS9 caps;
            if (SUCCEEDED(device->GetDeviceCaps(&caps))) DXG::TakeTextureCaps(caps);
        }
    }
};
