// Direct3D 9 textures: loading image files, creating empty 2D, volume and cube textures, binding
// them to stages, and locking level 0.
#include "DXGTexture.h"

#include <algorithm>
#include <cstring>

#include "CCritSec.h"
#include "CMemMan.h"
#include "DXGD3DX.h"
#include "DXGDevice.h"
#include "GBackEnd.h"
#include "ImageLoader.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

namespace {

// Writes the current call stack straight to ErrorLog, outside any repeat limit.
void LogCallStack() { ErrorLog << "  -call stack:\n" << GetCallStack() << "\n"; }

// "Failed to load image", the reason's detail line and the call stack, through the load's repeat limit.
void ReportFailedLoad(LogRepeats* repeats, const std::string& file, const std::string& reason = "",
                      const std::string& detail = "") {
    // The reason picks the kind handed to the repeat writer; the detail, if any, follows the file
    // line.
    WriteRepeatedWithCallStack(repeats, ErrorLog, ImageFailureKind(reason),
                               "Failed to load image \"" + file + "\"\n" + detail);
}

// The device, or null after logging that the foundation is not started.
IDirect3DDevice9* StartedDevice(const char* label) {
    // Needs both the foundation's initialized flag and a device; either one missing logs the label
    // with the call stack.
    IDirect3DDevice9* device = DXG::Device();
    if (G::IsInitialized() && device) return device;
    ErrorLog << "Error: " << label << " used when graphics foundation is not initialized.\n";
    LogCallStack();
    return nullptr;
}

template <class T>
void ReleaseObject(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Releases all three objects and nulls them, but keeps the STex_API_Data record itself with its
// format, wrap and filter. A null api does nothing.
void ReleaseObjects(STex_API_Data* api) {
    if (!api) return;
    ReleaseObject(api->texture);
    ReleaseObject(api->volume);
    ReleaseObject(api->cube);
}

}  // namespace

namespace DXG {

// Picks a texture format for a type. For 16-bit colour it asks the adapter whether the first
// choice works as a texture with the display format, and falls back if not. For example,
// TEXTYPE_RGB without color32 gives D3DFMT_R5G6B5 if accepted and D3DFMT_X1R5G5B5 otherwise. A
// null d3d counts as refused, so the fallbacks are chosen.
D3DFORMAT CalcFormatFromType(G::TextureType type, bool color32, IDirect3D9* d3d, UINT adapter,
                             D3DFORMAT displayFormat) {
    // Checks against the HAL device type with no usage flags, as a texture resource.
    auto accepted = [&](D3DFORMAT format) {
        return d3d &&
               SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, displayFormat, 0, D3DRTYPE_TEXTURE, format));
    };
    switch (type) {
        case G::TEXTYPE_FILE:
            return D3DFMT_UNKNOWN;  // keep the file's own format
        case G::TEXTYPE_ALPHA:
            return D3DFMT_A8;
        case G::TEXTYPE_RGB:
            if (color32) return D3DFMT_X8R8G8B8;
            return accepted(D3DFMT_R5G6B5) ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        case G::TEXTYPE_RGBA:
            if (color32) return D3DFMT_A8R8G8B8;
            return accepted(D3DFMT_A4R4G4B4) ? D3DFMT_A4R4G4B4 : D3DFMT_A1R5G5B5;
        default:
            ErrorLog << "Internal DXG error: Unable to find compatible format in CalcFormatFromType.\n";
            LogCallStack();
            return D3DFORMAT(type);
    }
}

// Maps a file's format back to a texture type. P8 and L8 count as alpha. Any unlisted format is
// reported, through repeats when given, and treated as RGBA.
G::TextureType TypeFromFormat(D3DFORMAT format, LogRepeats* repeats) {
    switch (format) {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_X8B8G8R8:
            return G::TEXTYPE_RGB;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A16B16G16R16:
            return G::TEXTYPE_RGBA;
        case D3DFMT_A8:
        case D3DFMT_P8:
        case D3DFMT_L8:
            return G::TEXTYPE_ALPHA;
        default: {
            const char* line = "Internal DXG Error: unable to deduce texture type from d3d format";
            if (repeats)
                repeats->WriteWithCallStack(line, std::string(line) + "\n");
            else
                ErrorLog << line << "\n  -stack:" << GetCallStack() << "\n";
            return G::TEXTYPE_RGBA;
        }
    }
}

// Bits per pixel of the formats listed; any other format gives 0, and TextureLock reports that 0
// as it is.
uint32_t FormatBitsPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_G16R16:
            return 32;
        case D3DFMT_R8G8B8:
            return 24;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8L8:
        case D3DFMT_A8P8:
            return 16;
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_P8:
        case D3DFMT_R3G3B2:
        case D3DFMT_A4L4:
            return 8;
        case D3DFMT_A16B16G16R16:
            return 64;
        default:
            return 0;
    }
}

// True for formats that carry an alpha channel, including A8P8, A8L8 and A4L4, which
// TypeFromFormat does not list.
bool FormatHasAlpha(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_A8P8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
            return true;
        default:
            return false;
    }
}

// 0 gives no filtering, 1 point and 2 linear; every other value, including a negative mode stored
// through SetFilter's cast, gives anisotropic.
D3DTEXTUREFILTERTYPE FilterFromMode(uint32_t mode) {
    switch (mode) {
        case 0:
            return D3DTEXF_NONE;
        case 1:
            return D3DTEXF_POINT;
        case 2:
            return D3DTEXF_LINEAR;
        default:
            return D3DTEXF_ANISOTROPIC;
    }
}

// Returns the floor of log2 of the shorter side, minus 2, but at least 1, so the chain stops three
// halvings before one pixel. For 256 x 64 the shorter side is 64 and the highest bit is 6, giving
// 4 levels (64, 32, 16, 8). A zero side leaves highest at -1 and returns 1.
uint32_t MipLevelsForSize(uint32_t width, uint32_t height) {
    uint32_t shorter = std::min(width, height);
    int highest = -1;
    // Counts shifts until v is zero, so highest ends at the index of the top set bit.
    for (uint32_t v = shorter; v; v >>= 1) ++highest;
    return highest - 2 >= 1 ? uint32_t(highest - 2) : 1u;
}

}  // namespace DXG

namespace G {

// Frees the texture's current data when the device is not started, so a failed call leaves it
// empty.
bool Texture::Load(const std::string& file, TextureType type, bool mipmaps, bool smooth, LogRepeats* repeats) {
    if (!StartedDevice("DXG::Texture::Load")) {
        SRFree();
        return false;
    }
    return LoadFile(file, false, type, mipmaps, smooth, repeats);
}

// Loads in the file's own format with the colour key and without mipmaps or smoothing, then clamps
// U and V and wraps W.
bool Texture::LoadCC(const std::string& file) {
    if (!StartedDevice("DXG::Texture::LoadCC")) {
        SRFree();
        return false;
    }
    if (!LoadFile(file, true, TEXTYPE_FILE, false, false)) return false;
    SetWrap(false, false, true);
    return true;
}

// A .t3d file goes to Load3DTexture. Any other file passes the name and header check, D3DX's image
// info, a refusal of .dds, the decode cost, the side check and the resource type, and only then is
// created in the managed pool. On those paths the texture is not touched until creation succeeds.
bool BackEnd::LoadTextureFile(Texture& texture, const std::string& file, bool colourKey, TextureType type, bool mipmaps,
                              bool smooth, LogRepeats* repeats) {
    IDirect3DDevice9* device = StartedDevice("DXG::Texture::LoadFile");
    if (!device) return false;

    const std::string extension = GetExtension(file);
    // The extension is compared without regard to case, here and for "dds" below.
    if (_stricmp(extension.c_str(), "t3d") == 0) {
        if (mipmaps) {
            const char* text = "warning: 3D textures can't be mipmapped, but was requested (no plans to implement).";
            WriteRepeatedLine(repeats, ErrorLog, text);
        }
        if (colourKey) {
            WriteRepeatedLine(repeats, ErrorLog, "Color key not supported on 3d textures.");
            return false;
        }
        // A volume texture from a .t3d file; the file name is recorded only when it loaded and
        // holds data.
        bool loaded = Load3DTexture(&texture, file, false, repeats);
        if (loaded && texture.GetData()) texture.GetData()->fileName = file;
        return loaded;
    }

    // D3DX may decode the whole image just to describe it: the name and the header come first.
    const ImageFileCheck check = CheckImageFile(file);
    if (check.refused) {
        ReportFailedLoad(repeats, file, check.reason, check.detail);
        return false;
    }

    // D3DX reads every file by name, a GIF with extensions of no data too: it decodes no GIF (D3DX names
    // no such format, and Wine's refuses them), so it needs none of the copy GDI+ is given.
    D3DXIMAGE_INFO info;
    if (FAILED(DXG::D3DX::GetImageInfoFromFileA(file.c_str(), &info))) {
        ReportFailedLoad(repeats, file);
        return false;
    }
    // The .dds refusal comes after the image info, so an unreadable .dds file is reported as a
    // failed load rather than a .dds error.
    if (_stricmp(extension.c_str(), "dds") == 0) {
        WriteRepeated(repeats, ErrorLog,
                      "Error: .dds file being loaded.  This format is depreciated for compatability reasons. Failing.",
                      "Error: .dds file(" + file +
                          ") being loaded.  This format is depreciated for compatability reasons. Failing.\n");
        return false;
    }
    // The size D3DX will decode, should it read the file otherwise than its header did.
    const ImageFileCheck cost = CheckImageCost(info.Width, info.Height, std::max<UINT>(info.Depth, 1));
    if (cost.refused) {
        ReportFailedLoad(repeats, file, cost.reason, cost.detail);
        return false;
    }
    if (!CheckImageSides(file, info.Width, info.Height, repeats)) return false;
    if (info.ResourceType != D3DRTYPE_SURFACE && info.ResourceType != D3DRTYPE_TEXTURE) {
        WriteRepeatedWithCallStack(
            repeats, ErrorLog, "Unable to load image: image type must be either a surface or a texture",
            "Unable to load image \"" + file + "\"\n  -image type must be either a surface or a texture\n");
        return false;
    }

    // GetDirect3D adds a reference, which is released as soon as the format is chosen.
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    D3DFORMAT format = DXG::CalcFormatFromType(type, IsColor32(), d3d, GetSetup()->adapter, DXG::DisplayFormat);
    if (d3d) d3d->Release();

    // A mipmapped load asks for MipLevelsForSize levels of the file's size; otherwise a single
    // level.
    const uint32_t levels = mipmaps ? DXG::MipLevelsForSize(info.Width, info.Height) : 1;
    IDirect3DTexture9* made = nullptr;
    // Width and height follow the file. With smooth, the image is filtered with triangle and
    // dither and the mip levels with box; without it, point for the mips. A colour key of
    // 0xFF000000 makes opaque black pixels transparent black, and 0 turns keying off.
    HRESULT result = DXG::D3DX::CreateTextureFromFileExA(
        device, file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, levels, 0, format, D3DPOOL_MANAGED,
        smooth ? (D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER) : D3DX_FILTER_NONE,
        smooth ? D3DX_FILTER_BOX : D3DX_FILTER_POINT, colourKey ? 0xFF000000 : 0, nullptr, nullptr, &made);
    if (FAILED(result) || !made) {
        // Three known results get a reason; any other failure is reported with an empty reason and
        // no detail line.
        const char* reason = result == D3DERR_OUTOFVIDEOMEMORY ? "graphics device out of memory"
                             : result == D3DERR_NOTAVAILABLE   ? "graphics device doesn't support requested type"
                             : result == D3DXERR_INVALIDDATA   ? "file contains invalid data"
                                                               : "";
        ReportFailedLoad(repeats, file, reason, *reason ? std::string("  -") + reason + "\n" : std::string());
        return false;
    }

    texture.SRAlloc();
    texture.ClearInfo();
    TextureData* data = texture.GetData();
    data->fileName = file;
    data->width = info.Width;
    data->height = info.Height;
    data->depth = 1;
    // The type and the stored format come from the file's format as D3DX reported it, not from the
    // format asked for at creation.
    data->type = DXG::TypeFromFormat(info.Format, repeats);
    data->api = new2(STex_API_Data, STex_API_Data);
    data->api->texture = made;
    data->api->format = info.Format;
    data->mipmapped = mipmaps ? 1 : 0;

    // Integer division: 1024 x 64 gives 16 and warns, while 512 x 64 gives exactly 8 and does not.
    if (info.Width / info.Height > 8 || info.Height / info.Width > 8)
        WriteRepeatedWithCallStack(
            repeats, ErrorLog, "warning: image loaded successfully, but aspect ratio is greater than 8",
            "warning: image \"" + file + "\" loaded successfully, but aspect ratio is greater than 8\n" +
                "  -aspect ratio more than 8 not recommended for best compatability with older hardware\n");

    // The created size can differ from the file's; TextureLock reports this created size. If the
    // query fails, those fields keep what ClearInfo left.
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(made->GetLevelDesc(0, &desc))) {
        data->createdWidth = desc.Width;
        data->createdHeight = desc.Height;
    }
    DXG::TrackTextureMemory();
    return true;
}

// maxVolumeExtent is 0 when the startup caps report no volume textures.
TextureLimits GetTextureLimits() {
    TextureLimits limits;
    limits.maxWidth = DXG::StartupCaps.maxTextureWidth;
    limits.maxHeight = DXG::StartupCaps.maxTextureHeight;
    limits.maxVolumeExtent = DXG::StartupCaps.volumeTextures ? DXG::StartupCaps.maxVolumeExtent : 0;
    return limits;
}

const char* BackEnd::ResourceWord() { return "d3d"; }

// A cube needs depth 1 and square sides. Any other depth above 1 makes a volume, which drops a
// mipmap request with a warning and needs volume support in the caps. The formats are fixed, with
// no device check, and the texture data is replaced only after the object was created.
bool BackEnd::CreateTexture(Texture& texture, uint32_t width, uint32_t height, TextureType type, uint32_t depth,
                            bool mipmaps, LogRepeats* repeats) {
    IDirect3DDevice9* device = StartedDevice("DXG::Texture::Create");
    if (!device) return false;

    if (type == TEXTYPE_CUBE) {
        if (depth != 1) {
            WriteRepeatedLine(repeats, ErrorLog, "Cube Maps can't be 3D...");
            return false;
        }
        if (width != height) {
            WriteRepeatedLine(repeats, ErrorLog, "Cube maps can't have non-square sides...");
            return false;
        }
    } else if (depth > 1 && mipmaps) {
        WriteRepeatedLine(repeats, ErrorLog,
                          "warning: 3D textures can't be mipmapped, but was requested (no plans to implement).");
        mipmaps = false;
    }
    // Refused silently, with nothing logged.
    if (depth > 1 && !DXG::StartupCaps.volumeTextures) return false;

    // Held until the end of creation, so the texture's data is not swapped while another holder of
    // the graphics lock works with it.
    CCritSecLock lock(GraphicsLock());
    const bool color32 = IsColor32();
    D3DFORMAT format;
    switch (type) {
        case TEXTYPE_RGB:
            format = color32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
            break;
        case TEXTYPE_RGBA:
        case TEXTYPE_CUBE:
            format = color32 ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4;
            break;
        case TEXTYPE_ALPHA:
            format = D3DFMT_A8;
            break;
        default:
            WriteRepeatedLine(repeats, ErrorLog, "unsupported or unimplemented format in (DirectX)Texture::Create.");
            return false;
    }

    // Built on the stack and copied to the heap only on success, so a failed creation leaves no
    // record behind.
    STex_API_Data api;
    api.format = format;
    HRESULT result;
    const char* failure;
    // Cube: levels 0 asks the device for a full mip chain. 2D and volume: one level, whatever
    // mipmaps was; mipmapped still records the request.
    if (type == TEXTYPE_CUBE) {
        result = device->CreateCubeTexture(width, 0, 0, format, D3DPOOL_MANAGED, &api.cube, nullptr);
        failure = "pD3DDev->CreateCubeTexture failed.";
    } else if (depth == 1) {
        result = device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &api.texture, nullptr);
        failure = "pD3DDev->CreateTexture failed.";
    } else {
        result = device->CreateVolumeTexture(width, height, depth, 1, 0, format, D3DPOOL_MANAGED, &api.volume, nullptr);
        failure = "pD3DDev->CreateVolumeTexture failed.";
    }
    if (FAILED(result)) {
        if (repeats)
            repeats->WriteWithCallStack(failure, std::string(failure) + "\n");
        else
            ErrorLog << failure << "\n  -call stack: " << GetCallStack() << "\n";
        // Releases whichever object got made before the failure, if any.
        ReleaseObjects(&api);
        return false;
    }

    texture.SRAlloc();
    texture.ClearInfo();
    TextureData* data = texture.GetData();
    data->type = type;
    data->width = data->createdWidth = width;
    data->height = data->createdHeight = height;
    data->depth = depth;
    data->mipmapped = mipmaps ? 1 : 0;
    data->api = new2(STex_API_Data, STex_API_Data(api));
    DXG::TrackTextureMemory();
    return true;
}

// Returns false while the device is lost or while a 2D or volume object is still held. Otherwise
// it creates a 2D texture of the stored size and type with mipmaps requested; with no data the
// type is TEXTYPE_FREE.
bool Texture::Recreate() {
    if (IsDeviceLost()) return false;
    if (m_data && m_data->api && (m_data->api->texture || m_data->api->volume)) return false;
    uint32_t width = GetWidth(), height = GetHeight();
    TextureType type = m_data ? m_data->type : TEXTYPE_FREE;
    return Create(width, height, type, 1, true);
}

// Binds whichever object the texture holds, then sets the min and mag filters and the U and V wrap
// or clamp, plus W for volumes. A texture with no data unbinds the stage after logging; one with
// data but no api does nothing.
void Texture::Set(int stage) const {
    if (!m_data) {
        ErrorLog << "Set called on a non-loaded texture.\n";
        LogCallStack();
        Unset(stage);
        return;
    }
    IDirect3DDevice9* device = DXG::Device();
    STex_API_Data* api = m_data->api;
    if (!device || !api) return;
    // Should more than one object exist, the last SetTexture wins: the volume over the 2D one, and
    // the cube over both.
    if (api->texture) device->SetTexture(stage, api->texture);
    if (api->volume) device->SetTexture(stage, api->volume);
    if (api->cube) device->SetTexture(stage, api->cube);
    // The mip filter is not set here, so it stays whatever the stage already had.
    const D3DTEXTUREFILTERTYPE filter = DXG::FilterFromMode(api->filter);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, api->wrapU ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, api->wrapV ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    if (api->volume)
        device->SetSamplerState(stage, D3DSAMP_ADDRESSW, api->wrapW ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
}

void Texture::Unset(int stage) {
    if (IDirect3DDevice9* device = DXG::Device()) device->SetTexture(stage, nullptr);
}

// Before an api record exists the flags are dropped, so they must be set after loading or
// creating.
void Texture::SetWrap(bool wrapU, bool wrapV, bool wrapW) {
    if (!m_data || !m_data->api) return;
    m_data->api->wrapU = wrapU;
    m_data->api->wrapV = wrapV;
    m_data->api->wrapW = wrapW;
}

void Texture::SetFilter(int mode) {
    if (!m_data || !m_data->api) return;
    m_data->api->filter = uint32_t(mode);
}

// False when there is no data at all; true when data exists but holds no Direct3D object.
bool Texture::IsEmpty() const {
    if (!m_data) return false;
    const STex_API_Data* api = m_data->api;
    return !api || (!api->texture && !api->volume && !api->cube);
}

// A missing foundation is logged but does not stop the release; the api record is freed under the
// graphics lock.
void Texture::SRFreeData() {
    if (!IsInitialized()) {
        ErrorLog << "Error: DXG::Texture::Load used when graphics foundation is not initialized.\n";
        LogCallStack();
    }
    CCritSecLock lock(GraphicsLock());
    if (m_data && m_data->api) {
        ReleaseObjects(m_data->api);
        delete2(m_data->api);
        m_data->api = nullptr;
    }
}

// Not a device-lost callback: every texture here lives in the managed pool, which the device
// keeps through a reset, and nothing would make a released one again.
void Texture::ReleaseAll() {
    // Keeps each api record and only empties it, so IsEmpty reports true for every registered
    // texture afterwards.
    for (TextureData* record : Registry()) ReleaseObjects(record->api);
}

// Locks level 0 of whichever object the texture holds and unlocks it in the destructor. Any
// failure leaves m_bits null, so GetData returns false.
TextureLock::TextureLock(Texture* texture, bool read, bool write, LogRepeats* repeats)
    : m_bits(nullptr),
      m_rowPitch(0),
      m_slicePitch(0),
      m_bitsPerPixel(0),
      m_texture(texture),
      m_lockData(nullptr),
      m_repeats(repeats) {
    TextureData* data = texture ? texture->GetData() : nullptr;
    if (!data) {
        WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Error... attempt to lock a non-existant texture.");
        return;
    }
    STex_API_Data* api = data->api;
    if (!api) return;
    // Read-only only when reading without writing; any write takes a full lock.
    const DWORD flags = (read && !write) ? D3DLOCK_READONLY : 0;
    if (api->texture) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(api->texture->GetSurfaceLevel(0, &surface)) || !surface) {
            WriteRepeatedLine(repeats, ErrorLog, "Failed to get texture surface!? (LockTexture)");
            return;
        }
        D3DLOCKED_RECT rect;
        if (FAILED(surface->LockRect(&rect, nullptr, flags))) {
            WriteRepeatedLine(repeats, ErrorLog, "Failed to lock texture for some reason...");
            surface->Release();
            return;
        }
        m_bits = rect.pBits;
        m_rowPitch = uint32_t(rect.Pitch);
        // For a 2D texture the slice pitch is row pitch times height: a pitch of 1024 and a height
        // of 256 give 262144.
        m_slicePitch = m_rowPitch * data->height;
        m_lockData = surface;
    } else if (api->volume) {
        IDirect3DVolume9* volume = nullptr;
        if (FAILED(api->volume->GetVolumeLevel(0, &volume)) || !volume) {
            WriteRepeatedLine(repeats, ErrorLog, "Failed to get texture volume!? (LockTexture)");
            return;
        }
        D3DLOCKED_BOX box;
        if (FAILED(volume->LockBox(&box, nullptr, flags))) {
            WriteRepeatedLine(repeats, ErrorLog, "Failed to lock volume for some reason...");
            volume->Release();
            return;
        }
        m_bits = box.pBits;
        m_rowPitch = uint32_t(box.RowPitch);
        m_slicePitch = uint32_t(box.SlicePitch);
        m_lockData = volume;
    } else if (api->cube) {
        // Locks level 0 of all six faces in order. The first failure zeroes that face and stops,
        // leaving later faces unlocked. m_bits stays null, so cube data is read through
        // GetCubeFaceData.
        STexLock_API_Data* faces = new2(STexLock_API_Data, STexLock_API_Data);
        for (int face = 0; face < 6; ++face) {
            if (FAILED(api->cube->LockRect(D3DCUBEMAP_FACES(face), 0, &faces->faces[face], nullptr, flags))) {
                faces->faces[face] = D3DLOCKED_RECT();
                WriteRepeatedLine(repeats, ErrorLog, "cube face failed to lock.");
                break;
            }
        }
        m_lockData = faces;
    } else {
        return;
    }
    // Comes from the stored format and stays 0 for any format FormatBitsPerPixel does not list.
    m_bitsPerPixel = DXG::FormatBitsPerPixel(api->format);
}

// Picks the unlock path from the object the texture holds now, in the same order as the
// constructor.
TextureLock::~TextureLock() {
    TextureData* data = m_texture ? m_texture->GetData() : nullptr;
    STex_API_Data* api = data ? data->api : nullptr;
    if (m_lockData && api) {
        if (api->texture) {
            IDirect3DSurface9* surface = static_cast<IDirect3DSurface9*>(m_lockData);
            surface->UnlockRect();
            surface->Release();
        } else if (api->volume) {
            IDirect3DVolume9* volume = static_cast<IDirect3DVolume9*>(m_lockData);
            volume->UnlockBox();
            volume->Release();
        } else {
            STexLock_API_Data* faces = static_cast<STexLock_API_Data*>(m_lockData);
            // Only the faces this lock got: a failed face stops the locking.
            for (int face = 0; face < 6; ++face)
                if (faces->faces[face].pBits && api->cube) api->cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
            delete2(faces);
        }
    }
    m_lockData = nullptr;
    m_bits = nullptr;
}

// bits is written even on failure, as null, which also holds for every cube lock. Width and height
// are the created sizes.
bool TextureLock::GetData(void** bits, uint32_t* pitch, uint32_t* slicePitch, uint32_t* bitsPerPixel, uint32_t* width,
                          uint32_t* height, uint32_t* depth) {
    if (bits) *bits = m_bits;
    if (!m_bits || !m_lockData) return false;
    const TextureData* data = m_texture->GetData();
    if (pitch) *pitch = m_rowPitch;
    if (slicePitch) *slicePitch = m_slicePitch;
    if (bitsPerPixel) *bitsPerPixel = m_bitsPerPixel;
    if (width) *width = data->createdWidth;
    if (height) *height = data->createdHeight;
    if (depth) *depth = data->depth;
    return true;
}

// False for a face outside 0 to 5, a non-cube texture, no lock, or a face that did not lock. The
// size and format outputs are written before that last check.
bool TextureLock::GetCubeFaceData(int face, void** bits, uint32_t* pitch, uint32_t* bitsPerPixel, uint32_t* width,
                                  uint32_t* height) {
    const TextureData* data = m_texture ? m_texture->GetData() : nullptr;
    if (!data || !data->api || !data->api->cube || !m_lockData || face < 0 || face > 5) return false;
    const D3DLOCKED_RECT& rect = static_cast<STexLock_API_Data*>(m_lockData)->faces[face];
    if (bitsPerPixel) *bitsPerPixel = m_bitsPerPixel;
    if (width) *width = data->createdWidth;
    if (height) *height = data->createdHeight;
    if (pitch) *pitch = uint32_t(rect.Pitch);
    if (bits) *bits = rect.pBits;
    return rect.pBits != nullptr;
}

}  // namespace G
