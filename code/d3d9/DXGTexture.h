// Direct3D 9 texture back end: the record's device part and the format helpers.
#pragma once
#include <d3d9.h>

#include <cstdint>

#include "GBackEnd.h"

struct STex_API_Data {
    // At most one of the three is set.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVolumeTexture9* volume = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    // Created textures: the format made; loaded ones: the file's own format.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint8_t wrapU = 1, wrapV = 1, wrapW = 1;  // 1 repeat, 0 clamp
    uint32_t filter = 2;                      // 0 none, 1 point, 2 linear, other anisotropic
};

// A cube lock: one locked rectangle per face in Direct3D's face order.
struct STexLock_API_Data {
    D3DLOCKED_RECT faces[6] = {};
};

namespace DXG {

D3DFORMAT CalcFormatFromType(G::TextureType type, bool color32, IDirect3D9* d3d, UINT adapter, D3DFORMAT displayFormat);
// A format without a type of its own is reported (through repeats when given) and taken as RGBA.
G::TextureType TypeFromFormat(D3DFORMAT format, LogRepeats* repeats = nullptr);
uint32_t FormatBitsPerPixel(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
D3DTEXTUREFILTERTYPE FilterFromMode(uint32_t mode);
// Mip levels of a loaded image: down to a shorter side of 8 texels, at least one.
uint32_t MipLevelsForSize(uint32_t width, uint32_t height);

}  // namespace DXG
