// Neutral render textures: 2D or cube targets that can be drawn into and then sampled.
#pragma once
#include <cstdint>

#include "Math3D.h"
#include "SharedResource_TCPP.h"

struct SRendTex_API_Data;  // each back end defines its own

namespace G {

struct Viewport;

struct RenderTextureData {
    uint32_t refCount;
    uint32_t width;
    uint32_t height;
    uint8_t cube;
    uint8_t clearStencil;  // the target has a stencil buffer that may be cleared
    SRendTex_API_Data* api;

    RenderTextureData() : refCount(0), width(0), height(0), cube(0), clearStencil(0), api(nullptr) {}
};

// Cube faces are numbered +X, -X, +Y, -Y, -Z, +Z; face 4 is drawn into the platform's -Z face.
class RenderTexture : public SharedResource<RenderTextureData> {
public:
    RenderTexture();
    RenderTexture(const RenderTexture& other) : SharedResource<RenderTextureData>(other) {}
    RenderTexture& operator=(const RenderTexture& other) {
        SharedResource<RenderTextureData>::operator=(other);
        return *this;
    }
    ~RenderTexture() override { SRFree(); }

    void Free() { SRFree(); }

    // A cube target needs equal width and height; false leaves the handle without a record.
    bool Create(uint32_t width, uint32_t height, bool cube, bool stencil);
    // Redirects drawing into the target (a cube target: into one face). The viewport becomes the
    // given rectangle or the whole target; view and projection are the caller's unless
    // setProjection asks for the target's perspective.
    bool BeginRender(bool setProjection, float nearZ, float farZ, const Viewport* viewport, int face);
    // Viewport, projection and view are not restored.
    void EndRender();
    // Binds the target for sampling; refused while drawing into it.
    void Set(int stage) const;

    static Mat4 GetCubeFaceViewMatrix(int face, const Vector3& position);

    uint32_t GetWidth() const { return m_data ? m_data->width : 0; }
    uint32_t GetHeight() const { return m_data ? m_data->height : 0; }

    void SRFreeData() override;
};

}  // namespace G

// The matrix Mat4LookAt makes for these arguments, returned by value.
Mat4 Mat4MakeLookAt(const Vector3& eye, const Vector3& target, const Vector3& up, bool negateUp, bool negateRight);
