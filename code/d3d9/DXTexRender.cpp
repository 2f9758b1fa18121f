// Direct3D 9 render textures on the D3DX render-to-surface and render-to-environment-map objects.
#include "CMemMan.h"
#include "DXGD3DX.h"
#include "DXGDevice.h"
#include "GBackEnd.h"
#include "LogFile.h"

// rendering is 1 between a successful BeginRender and the next EndRender, failed face select or
// device loss. Create makes texture for a plain target and cubeTexture for a cube one.
struct SRendTex_API_Data {
    ID3DXRenderToSurface* surfaceRenderer = nullptr;
    ID3DXRenderToEnvMap* envRenderer = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cubeTexture = nullptr;
    uint8_t rendering = 0;
};

namespace {

template <class T>
void ReleaseObject(T*& object) {
    // Nulling the pointer matters: OnDeviceRestored treats a null texture pair as a target to
    // rebuild.
    if (object) object->Release();
    object = nullptr;
}

// The targets live in the default pool, which a device reset does not keep: they are released
// when the device is lost and made again when it is restored.
bool CreateTargetTexture(IDirect3DDevice9* device, const G::RenderTextureData& record, SRendTex_API_Data* api) {
    if (!record.cube) {
        // One mip level, in the same X8R8G8B8 format given to the D3DX renderer. A cube's edge
        // length comes from width alone.
        if (SUCCEEDED(device->CreateTexture(record.width, record.height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                            D3DPOOL_DEFAULT, &api->texture, nullptr)))
            return true;
        ErrorLog << "RenderTexture - CreateTexture failed.\n";
        return false;
    }
    if (SUCCEEDED(device->CreateCubeTexture(record.width, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                            &api->cubeTexture, nullptr)))
        return true;
    ErrorLog << "RenderTexture - CreateCubeTexture failed.\n";
    return false;
}

void OnDeviceLost() {
    for (G::RenderTextureData* record : G::RenderTexture::Registry()) {
        SRendTex_API_Data* api = record->api;
        if (!api) continue;
        // The D3DX objects survive the reset through OnLostDevice and OnResetDevice. Only the
        // textures are released and made again.
        if (api->surfaceRenderer) api->surfaceRenderer->OnLostDevice();
        if (api->envRenderer) api->envRenderer->OnLostDevice();
        ReleaseObject(api->texture);
        ReleaseObject(api->cubeTexture);
        // Cleared so a later EndRender does nothing for a scene the loss already ended.
        api->rendering = 0;
    }
}

void OnDeviceRestored() {
    IDirect3DDevice9* device = DXG::Device();
    if (!device) return;
    for (G::RenderTextureData* record : G::RenderTexture::Registry()) {
        SRendTex_API_Data* api = record->api;
        if (!api) continue;
        if (api->surfaceRenderer) api->surfaceRenderer->OnResetDevice();
        if (api->envRenderer) api->envRenderer->OnResetDevice();
        // A failed re-creation is logged inside CreateTargetTexture. It leaves the record without
        // a target, so BeginRender then returns false.
        if (!api->texture && !api->cubeTexture) CreateTargetTexture(device, *record, api);
    }
}

void RegisterDeviceCallbacks() {
    // Registered once, on the first Create that finds a device.
    static bool registered = false;
    if (registered) return;
    registered = true;
    G::AddDeviceLostCallback(OnDeviceLost);
    G::AddDeviceRestoredCallback(OnDeviceRestored);
}

// The interface numbers -Z before +Z; Direct3D's own order is +X, -X, +Y, -Y, +Z, -Z.
constexpr D3DCUBEMAP_FACES kFaceTable[6] = {
    D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X, D3DCUBEMAP_FACE_POSITIVE_Y,
    D3DCUBEMAP_FACE_NEGATIVE_Y, D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Z,
};

// Look direction and up vector for each face in the interface's numbering, so index 4 looks down
// -Z as kFaceTable says. The Y faces use a Z up vector because up cannot be parallel to the
// direction.
struct FaceView {
    float direction[3];
    float up[3];
};
constexpr FaceView kFaceViews[6] = {
    {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
    {{0, -1, 0}, {0, 0, 1}}, {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
};

}  // namespace

namespace G {

RenderTexture::RenderTexture() {
    if (!IsInitialized()) ErrorLog << "Panic! RenderTexture object made, but Graphics not Init'd yet.\n";
}

// The fourth argument is ignored. The D24X8 depth format is tried first, then D16.
bool RenderTexture::Create(uint32_t width, uint32_t height, bool cube, bool) {
    IDirect3DDevice9* device = DXG::Device();
    if (!IsInitialized() || !device) {
        SRFree();
        return false;
    }
    RegisterDeviceCallbacks();
    SRAlloc();
    m_data->width = width;
    m_data->height = height;
    m_data->cube = cube ? 1 : 0;
    m_data->clearStencil = 0;
    // api exists before the renderers are made, so each later failure path can call Free to
    // release whatever was created so far.
    m_data->api = new2(SRendTex_API_Data, SRendTex_API_Data);
    SRendTex_API_Data* api = m_data->api;

    if (!cube) {
        if (FAILED(DXG::D3DX::CreateRenderToSurface(device, width, height, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D24X8,
                                                    &api->surfaceRenderer))) {
            ErrorLog << "RenderTexture::Create (plain) - failed with 24bpp z buffer... trying 16bpp...\n";
            if (FAILED(DXG::D3DX::CreateRenderToSurface(device, width, height, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16,
                                                        &api->surfaceRenderer))) {
                ErrorLog << "RenderTexture - D3DXCreateRenderToSurface failed.\n";
                Free();
                return false;
            }
        }
    } else {
        // The cube's edge is taken from width, so a non-square size is refused.
        if (width != height) {
            ErrorLog << "RenderTexture::Create: Cube maps must have the same width as height.\n";
            Free();
            return false;
        }
        if (FAILED(DXG::D3DX::CreateRenderToEnvMap(device, width, 1, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D24X8,
                                                   &api->envRenderer))) {
            ErrorLog << "RenderTexture::Create (cube) - failed with 24bpp z buffer... trying 16bpp...\n";
            if (FAILED(DXG::D3DX::CreateRenderToEnvMap(device, width, 1, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16,
                                                       &api->envRenderer))) {
                ErrorLog << "RenderTexture - D3DXCreateRenderToEnvMap failed.\n";
                Free();
                return false;
            }
        }
    }
    if (!CreateTargetTexture(device, *m_data, api)) {
        Free();
        return false;
    }
    return true;
}

bool RenderTexture::BeginRender(bool setProjection, float nearZ, float farZ, const Viewport* viewport, int face) {
    if (!m_data || !m_data->api) return false;
    SRendTex_API_Data* api = m_data->api;
    // face is read only for cube targets. A plain target ignores it.
    if (m_data->cube && (face < 0 || face > 5)) {
        ErrorLog << "RenderTexture::BeginRender - cube face " << face << " is not one of 0 to 5.\n";
        return false;
    }

    D3DVIEWPORT9 rect;
    // Without a viewport, the whole texture is used.
    rect.X = viewport ? DWORD(viewport->x) : 0;
    rect.Y = viewport ? DWORD(viewport->y) : 0;
    rect.Width = viewport ? DWORD(viewport->width) : m_data->width;
    rect.Height = viewport ? DWORD(viewport->height) : m_data->height;
    rect.MinZ = 0.0f;
    rect.MaxZ = 1.0f;

    if (!m_data->cube) {
        if (!api->surfaceRenderer || !api->texture) return false;
        IDirect3DSurface9* surface = nullptr;
        // GetSurfaceLevel hands back a reference, which is released right after BeginScene.
        if (FAILED(api->texture->GetSurfaceLevel(0, &surface)) || !surface) {
            ErrorLog << "RenderTexture::BeginRender - GetSurfaceLevel failed.\n";
            return false;
        }
        HRESULT result = api->surfaceRenderer->BeginScene(surface, &rect);
        surface->Release();
        if (FAILED(result)) {
            ErrorLog << "RenderTexture::BeginRender - BeginScene failed.\n";
            return false;
        }
    } else {
        if (!api->envRenderer || !api->cubeTexture) return false;
        // BeginCube runs only for the first face. For example, BeginRender(face 0) begins the cube
        // and selects +X, then BeginRender(face 1) only selects -X. A single EndRender after the
        // last face ends the cube.
        if (!api->rendering && FAILED(api->envRenderer->BeginCube(api->cubeTexture))) {
            ErrorLog << "RenderTexture::BeginRender - BeginCube failed\n";
            return false;
        }
        if (FAILED(api->envRenderer->Face(kFaceTable[face], D3DX_FILTER_POINT))) {
            ErrorLog << "RenderTexture::BeginRender - Face select failed\n";
            // The cube was begun: end it so the device gets its own target back.
            api->envRenderer->End(D3DX_FILTER_POINT);
            api->rendering = 0;
            return false;
        }
    }
    // After the target is bound: binding a target resets the viewport to the whole of it.
    SetViewportRect(int(rect.X), int(rect.Y), int(rect.Width), int(rect.Height));

    if (setProjection) {
        Mat4 projection;
        // A cube face uses a 90° field of view with ratio 1. A plain target passes height over
        // width, so 512 by 256 gives 0.5.
        if (m_data->cube)
            Mat4Perspective(projection, 3.14159265f * 0.5f, 1.0f, nearZ, farZ);
        else
            Mat4Perspective(projection, 3.14159265f * 0.25f, float(rect.Height) / float(rect.Width), nearZ, farZ);
        SetProjectionMatrix(&projection);
    }
    api->rendering = 1;
    return true;
}

void RenderTexture::EndRender() {
    // Does nothing unless a render is open, so an extra call or a call after device loss is
    // harmless.
    if (!m_data || !m_data->api || !m_data->api->rendering) return;
    SRendTex_API_Data* api = m_data->api;
    if (!m_data->cube) {
        if (api->surfaceRenderer) api->surfaceRenderer->EndScene(D3DX_FILTER_NONE);
    } else {
        if (api->envRenderer) api->envRenderer->End(D3DX_FILTER_POINT);
    }
    api->rendering = 0;
    SetTargetWithoutStencil(false);
}

void RenderTexture::Set(int stage) const {
    if (!m_data || !m_data->api) {
        Texture::Unset(stage);
        return;
    }
    if (m_data->api->rendering) {
        ErrorLog << "Can't Set() a texture that is being rendered to.\n";
        return;
    }
    IDirect3DDevice9* device = DXG::Device();
    if (!device) return;
    // texture is tried first, and a cube target falls back to cubeTexture.
    if (m_data->api->texture)
        device->SetTexture(stage, m_data->api->texture);
    else
        device->SetTexture(stage, m_data->api->cubeTexture);
    if (!m_data->clearStencil) SetTargetWithoutStencil(true);
}

Mat4 RenderTexture::GetCubeFaceViewMatrix(int face, const Vector3& position) {
    // An out-of-range face gives the identity matrix instead of reading past kFaceViews.
    if (face < 0 || face > 5) return Mat4Identity();
    const FaceView& view = kFaceViews[face];
    // The target is one unit along the face direction. For example, face 4 at (1,2,3) looks at
    // (1,2,2).
    const Vector3 target(position.x + view.direction[0], position.y + view.direction[1],
                         position.z + view.direction[2]);
    return Mat4MakeLookAt(position, target, Vector3(view.up[0], view.up[1], view.up[2]), false, false);
}

void RenderTexture::SRFreeData() {
    if (!m_data || !m_data->api) return;
    SRendTex_API_Data* api = m_data->api;
    // A target let go while drawing into it would leave the device drawing into a dead surface.
    if (api->rendering) EndRender();
    // All four objects are released through ReleaseObject, so each null one is skipped.
    ReleaseObject(api->surfaceRenderer);
    ReleaseObject(api->envRenderer);
    ReleaseObject(api->texture);
    ReleaseObject(api->cubeTexture);
    delete2(api);
    m_data->api = nullptr;
}

}  // namespace G
