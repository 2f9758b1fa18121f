// The world renderer's module: the renderers' lifetime, the camera, the frame order, picking,
// the hovered cell and the dream-marker resources.
#include "QuorRenderer.h"

#include <cmath>

#include "CMemMan.h"
#include "CProfiler.h"
#include "Camera.h"
#include "CharacterRenderer.h"
#include "FloorRenderer.h"
#include "GBFont.h"
#include "GBMesh.h"
#include "GImmediate.h"
#include "GRenderState.h"
#include "GShader.h"
#include "GTransform.h"
#include "Keyboard.h"
#include "Math3D.h"
#include "Math3DViewport.h"
#include "QuorDataManager.h"
#include "QuorRenderObjects.h"
#include "WallRenderer.h"

namespace QUOR {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;
constexpr float kStartYaw = kPi / 4;
// Together with kEyeHeight, this places the eye 6.8 units out on the ground plane and 7.9 units
// up, looking at the view centre.
constexpr float kEyeDistance = 6.8f;  // from the view centre, on the ground plane
constexpr float kEyeHeight = 7.9f;
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;

// Numpad 4 and 6 turn the camera, numpad 5 resets the yaw, and F10 reloads the items.
constexpr unsigned char kKeyNumpad4 = 0x4B;  // DirectInput codes
constexpr unsigned char kKeyNumpad5 = 0x4C;
constexpr unsigned char kKeyNumpad6 = 0x4D;
constexpr unsigned char kKeyF10 = 0x44;

FloorRenderer* s_floors = nullptr;
CharacterRenderer* s_characters = nullptr;
WallRenderer* s_walls = nullptr;
RenderObjects* s_objects = nullptr;
G::Texture* s_markerTexture = nullptr;
G::Text* s_markerLabel = nullptr;
int32_t s_hoverX = 0;
int32_t s_hoverY = 0;
// Any change to the renderers or their textures steps this counter, so a loader can compare it
// with the value it saw when it handed textures over.
uint32_t s_texturesGeneration = 0;
// Kept across scene changes, like the world camera.
float s_yaw = kStartYaw;
// UpdateRenderers sets this from the view centre. The item range, marker culling and floor
// notifications all read it.
VisibilityGrid s_visibility;

void SetViewport() { SetViewportAndProjection(0, 0, kViewWidth, kViewHeight, kNear, kFar); }

void SetWorldIdentity() {
    const Mat4 identity = Mat4Identity();
    G::SetWorldMatrix(&identity);
}

// The cells' centres lie on integer coordinates (PickTile rounds to them), so the square spans
// ±0.5 around the hovered cell. It is drawn as two triangles.
void HighlightSquare(float hx, float hy, float z) {
    G::IMPosition3(hx - 0.5f, hy - 0.5f, z);
    G::IMPosition3(hx + 0.5f, hy - 0.5f, z);
    G::IMPosition3(hx + 0.5f, hy + 0.5f, z);
    G::IMPosition3(hx + 0.5f, hy + 0.5f, z);
    G::IMPosition3(hx - 0.5f, hy - 0.5f, z);
    G::IMPosition3(hx - 0.5f, hy + 0.5f, z);
}

void RenderHighlight() {
    G::SetCullMode(G::CULL_NONE);
    SetWorldIdentity();
    SetViewport();
    TheWorldCamera.Apply(nullptr);
    G::Texture::Unset(0);
    G::Shader::UseFixedFunction();
    const float hx = static_cast<float>(s_hoverX), hy = static_cast<float>(s_hoverY);
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMColor4(0, 0, 0, 0.25f);
    // A dark square and then a light one are drawn, lifted 0.03 and 0.06 above the ground so that
    // they sit over the floor rather than in it.
    HighlightSquare(hx, hy, 0.03f);
    G::IMColor4(1, 1, 1, 0.2f);
    HighlightSquare(hx, hy, 0.06f);
    G::IMEnd();
}

}  // namespace

const VisibilityGrid& GetVisibilityGrid() { return s_visibility; }

bool InitRenderers() {
    // Any earlier set of renderers is freed first, so the generation counter steps twice on a
    // fresh start.
    ShutdownRenderers();  // a second scene starts afresh
    ++s_texturesGeneration;
    s_floors = new2(FloorRenderer, FloorRenderer);
    s_characters = new2(CharacterRenderer, CharacterRenderer);
    s_walls = new2(WallRenderer, WallRenderer);
    s_objects = new2(RenderObjects, RenderObjects);
    InitRendererResources();
    // A step of 999 seconds (doubled in UpdateCamera) lets the camera's glide reach its target at
    // once. s_yaw is not reset, so a new scene keeps the old viewing angle.
    UpdateCamera(999.0f);
    return true;
}

void InitRendererResources() {
    s_markerTexture = new2(G::Texture, G::Texture);
    // The load result is not checked. GetMarkerTexture hands out this object even when the load
    // failed.
    s_markerTexture->Load("data\\misc\\dream0.png", G::TEXTYPE_FILE, true, true);
    // The image repeats around the marker's cylinder but not up it. After a failed load the handle
    // holds no texture and this sets nothing.
    s_markerTexture->SetWrap(true, false, true);
    s_markerLabel = new2(G::Text, G::Text);
}

void ShutdownRenderers() {
    // The counter steps before the renderers go, so a loader holding the old value sees that its
    // textures are no longer held.
    ++s_texturesGeneration;
    if (s_floors) delete2(s_floors);
    s_floors = nullptr;
    if (s_characters) delete2(s_characters);
    s_characters = nullptr;
    if (s_walls) delete2(s_walls);
    s_walls = nullptr;
    if (s_objects) delete2(s_objects);
    s_objects = nullptr;
    FreeRendererResources();
}

void FreeRendererResources() {
    if (s_markerLabel) delete2(s_markerLabel);
    s_markerLabel = nullptr;
    if (s_markerTexture) delete2(s_markerTexture);
    s_markerTexture = nullptr;
}

void UpdateRenderers(float dt) {
    UpdateCamera(dt);
    int x = 0, y = 0;
    QuorDataManager::GetViewCenter(x, y);
    s_visibility.x = x;
    s_visibility.y = y;
    // The old renderer is freed and the model cache cleared before the new one is built, so the
    // new one's constructor reads items.txt and every model from disk again.
    if (Keyboard::WasKeyPressed(kKeyF10)) {
        // Edited item files and models are read again: the cache would hand out the old ones.
        if (s_objects) delete2(s_objects);
        s_objects = nullptr;
        G::ClearModelCache();
        s_objects = new2(RenderObjects, RenderObjects);
    }
}

void UpdateCamera(float dt) {
    if (Keyboard::IsKeyDown(kKeyNumpad4)) s_yaw -= kPi * dt;
    if (Keyboard::IsKeyDown(kKeyNumpad6)) s_yaw += kPi * dt;
    if (Keyboard::IsKeyDown(kKeyNumpad5)) s_yaw = kStartYaw;
    // A single correction keeps the yaw within 0 to 2π for small steps. For example, 0.1 minus
    // π·0.05 is about -0.057, which becomes about 6.226.
    if (s_yaw < 0) s_yaw += kTwoPi;
    if (s_yaw > kTwoPi) s_yaw -= kTwoPi;

    int cx = 0, cy = 0;
    QuorDataManager::GetViewCenter(cx, cy);
    const float x = static_cast<float>(cx), y = static_cast<float>(cy);
    TheWorldCamera.SetUp(Vector3(0, 0, 1), false);
    TheWorldCamera.SetTarget(Vector3(x, y, 0), false);
    // At the starting yaw of π/4, the eye sits about 4.81 units out on both x and y from the view
    // centre.
    TheWorldCamera.SetEye(Vector3(x + kEyeDistance * std::cos(s_yaw), y + kEyeDistance * std::sin(s_yaw), kEyeHeight),
                          false);
    // Twice the frame's time: the camera catches up quickly.
    TheWorldCamera.Update(2 * dt, false, true);
}

float GetCameraYaw() { return s_yaw; }

// Each pass has its profiler scope, so "_profile.txt" shows where a world frame's time goes.
void RenderWorld() {
    // The passes run in order: floors, walls, avatars, items, the hover highlight and then the
    // markers. The markers come last so that their translucent columns blend over everything drawn
    // before them.
    SetViewport();
    G::Shader::UseFixedFunction();
    SetWorldIdentity();
    if (s_floors) {
        ProfileScope scope("Render floors");
        s_floors->Render();
    }
    if (s_walls) {
        ProfileScope scope("Render walls");
        s_walls->Render();
    }
    if (s_characters) {
        ProfileScope scope("Render avatars");
        RenderCharacters();
    }
    if (s_objects) {
        ProfileScope scope("Render items");
        // The viewport and camera are applied again before the items, so they do not depend on the
        // state the earlier passes left.
        SetViewport();
        TheWorldCamera.Apply(nullptr);
        const VisibilityGrid& c = s_visibility;
        // The range is half-open. With the centre at (50, 50), items are drawn for x and y from 35
        // to 64, which makes 30 cells.
        s_objects->SetRange(c.x - kWindowRadius, c.x + kWindowRadius, c.y - kWindowRadius, c.y + kWindowRadius);
        s_objects->Render();
    }
    {
        ProfileScope scope("Render hover highlight");
        RenderHighlight();
    }
    // This scope is not inside braces, so it lasts to the end of the function and covers
    // RenderMarkers.
    ProfileScope scope("Render dream markers");
    RenderMarkers();
}

bool PickTile(int screenX, int screenY, int* gx, int* gy) {
    // The caller's matrices are saved here and restored once the ray has been built, so picking
    // between passes leaves the frame's state as it was.
    Mat4 world, view, projection;
    G::GetWorldMatrix(&world);
    G::GetViewMatrix(&view);
    G::GetProjectionMatrix(&projection);

    SetWorldIdentity();
    TheWorldCamera.Apply(nullptr);
    SetViewport();
    Vector3 p0, p1;
    // Unprojecting the same pixel at depth 0 and at depth 1 gives a near point and a far point.
    // The ray from one to the other is then met with the ground plane z = 0.
    UnprojectWithDevice(p0, static_cast<float>(screenX), static_cast<float>(screenY), 0.0f);
    UnprojectWithDevice(p1, static_cast<float>(screenX), static_cast<float>(screenY), 1.0f);
    Plane ground;
    ground.FromPointAndNormal(Vector3(0, 0, 0), Vector3(0, 0, 1));
    Vector3 hit;
    const bool met = RayPlaneIntersect(Ray(p0, p1 - p0), ground, hit);

    G::SetWorldMatrix(&world);
    G::SetViewMatrix(&view);
    G::SetProjectionMatrix(&projection);
    // A cell beyond the int range is no cell of any map.
    const float limit = 2147483520.0f;
    // 2147483520 is 2^31 - 128, the largest float below 2^31. The negated test also rejects a NaN
    // hit. Adding 0.5 and truncating rounds to the nearest cell for a positive hit, so 3.4 gives 3
    // and 3.6 gives 4.
    if (!met || !(std::fabs(hit.x) < limit && std::fabs(hit.y) < limit)) return false;
    *gx = static_cast<int>(hit.x + 0.5f);
    *gy = static_cast<int>(hit.y + 0.5f);
    return true;
}

void SetHoverTile(int gx, int gy) {
    s_hoverX = gx;
    s_hoverY = gy;
}

void GetHoverTile(int* gx, int* gy) {
    *gx = s_hoverX;
    *gy = s_hoverY;
}

void NotifyFloorChanged(int gx, int gy) {
    // Changes outside the 15-cell window around the centre are ignored. They are not drawn now, so
    // no rebuild is needed.
    if (s_floors && InFigureWindow(gx, gy, s_visibility.x, s_visibility.y)) s_floors->MarkDirty();
}

void SetFloorTextures(const std::vector<G::Texture>& textures) {
    // The counter steps even when no floor renderer exists to take the textures.
    ++s_texturesGeneration;
    if (s_floors) s_floors->SetTextures(textures);
}

void SetWallTextures(const std::vector<G::Texture>& textures) {
    ++s_texturesGeneration;
    if (s_walls) s_walls->SetTextures(textures);
}

uint32_t FloorAndWallTexturesGeneration() { return s_texturesGeneration; }

FloorRenderer* GetFloorRenderer() { return s_floors; }
WallRenderer* GetWallRenderer() { return s_walls; }
RenderObjects* GetItemRenderer() { return s_objects; }

G::Texture* GetMarkerTexture() { return s_markerTexture; }
G::Text* GetMarkerLabel() { return s_markerLabel; }

}  // namespace QUOR
