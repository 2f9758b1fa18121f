// The Direct3D 9 back end's test support: reset, device capabilities and back-buffer read-back.
#include <d3d9.h>

#include "BackEndSupport.h"
#include "DXGDevice.h"

namespace testutil {

// Hands the reset to DXG::ResetForTests and does nothing else.
void ResetBackEnd() { DXG::ResetForTests(); }

// With no device, or when GetDeviceCaps fails, nothing reaches DXG::TakeTextureCaps and the
// texture capabilities it already holds stay as they are.
void TakeDeviceCapabilities() {
    if (IDirect3DDevice9* device = DXG::Device()) {
        D3DCAPS9 caps;
        if (SUCCEEDED(device->GetDeviceCaps(&caps))) DXG::TakeTextureCaps(caps);
    }
}

// Returns render target 0 as opaque 0xFFRRGGBB values, top row first and Width values per row. On
// any failure it returns false with pixels empty and width and height zero, because those are set
// before the first check.
bool ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height) {
    pixels.clear();
    width = height = 0;
    IDirect3DDevice9* device = DXG::Device();
    IDirect3DSurface9* target = nullptr;
    if (!device || FAILED(device->GetRenderTarget(0, &target))) return false;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    bool read = false;
    // The render target is not locked itself; its data is first copied into a system-memory
    // surface of the same size and format, and that copy is locked for reading.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            pixels.reserve(size_t(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y) {
                const uint32_t* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < desc.Width; ++x) {
                    uint32_t raw = row[x];
                    // A 10-bit display format keeps the top 8 bits of each channel.
                    if (desc.Format == D3DFMT_A2R10G10B10)
                        raw = (((raw >> 22) & 0xFF) << 16) | (((raw >> 12) & 0xFF) << 8) | ((raw >> 2) & 0xFF);
                    // Alpha is forced to 0xFF and only the low 24 bits of each 32-bit read are
                    // kept, so an X8R8G8B8 pixel 0x00123456 becomes 0xFF123456.
                    pixels.push_back(0xFF000000u | (raw & 0xFFFFFF));
                }
            }
            copy->UnlockRect();
            width = desc.Width;
            height = desc.Height;
            read = true;
        }
    }
    // copy stays null when CreateOffscreenPlainSurface fails, so it is released only if it was
    // made; target is released on every path past the GetRenderTarget check.
    if (copy) copy->Release();
    target->Release();
    return read;
}

const char* ExpectedResourceWord() { return "d3d"; }

}  // namespace testutil
