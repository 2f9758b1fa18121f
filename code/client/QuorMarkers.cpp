// The dream-marker pass: the columns in one triangle list, then each label in screen space.
#include "QuorMarkers.h"

#include <cmath>

#include "Camera.h"
#include "FloorRenderer.h"
#include "GBColor.h"
#include "GBFont.h"
#include "GImmediate.h"
#include "GRenderState.h"
#include "GTransform.h"
#include "Math3D.h"
#include "Math3DViewport.h"
#include "QuorDataManager.h"
#include "QuorRenderer.h"

namespace QUOR {

namespace {

// The column is an open tube of radius 0.45 and height 2.0 around the cell's centre, and the label
// is projected from 1.5 units above that centre, inside the column's height.
constexpr float kPi = 3.14159265f;
constexpr float kColumnRadius = 0.45f;
constexpr float kColumnHeight = 2.0f;
constexpr float kColumnTopV = 0.05f;
constexpr float kLabelHeight = 1.5f;
constexpr float kLabelCharWidth = 4.0f;  // half a glyph's width: the label is centred on the point

}  // namespace

// Both label lines pass through this before centring, so a pipe takes up one character of width
// like any other character.
std::string PipesToSpaces(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '|') c = ' ';
    return out;
}

MarkerLabelLayout LayoutMarkerLabel(const std::string& firstText, const std::string& secondText) {
    MarkerLabelLayout layout{PipesToSpaces(firstText), PipesToSpaces(secondText), 0.0f};
    // The padding and the offset both come from the longer line. For example, "ab|cde" (6
    // characters) over "xy" (2) gives longer = 6.
    const size_t longer = layout.first.size() > layout.second.size() ? layout.first.size() : layout.second.size();
    // On equal lengths this picks the second line and pads it with nothing. In the example above,
    // "xy" gets (6 - 2) / 2 = 2 leading spaces and becomes "  xy".
    std::string& shorter = layout.first.size() < layout.second.size() ? layout.first : layout.second;
    shorter.insert(0, (longer - shorter.size()) / 2, ' ');
    // The label starts four pixels left of the projected point per character of the longer line,
    // so six characters give an offset of -24.
    layout.offsetX = -kLabelCharWidth * static_cast<float>(longer);
    return layout;
}

// The texture wraps twice around the column.
void MarkerCylinder(int x, int y, std::vector<CylinderVertex>& out) {
    out.clear();
    const float cx = static_cast<float>(x), cy = static_cast<float>(y);
    // Each of the 10 segments spans 2π/10 of the circle. Segment 4, for example, runs from 0.8π to
    // π.
    for (int i = 0; i < kMarkerSegments; ++i) {
        const float a0 = static_cast<float>(i) * 2 * kPi / kMarkerSegments;
        const float a1 = static_cast<float>(i + 1) * 2 * kPi / kMarkerSegments;
        const float x0 = cx + kColumnRadius * std::sin(a0), y0 = cy + kColumnRadius * std::cos(a0);
        const float x1 = cx + kColumnRadius * std::sin(a1), y1 = cy + kColumnRadius * std::cos(a1);
        // u is the angle divided by π, so it runs from 0 to 2 over one turn and the image repeats
        // twice. For segment 4, u goes from 0.8 to 1.0. v is 1 at the foot and kColumnTopV at the
        // top.
        const float u0 = 2 * a0 / (2 * kPi), u1 = 2 * a1 / (2 * kPi);
        // The first triangle is foot-left, foot-right, top-left and the second is foot-right,
        // top-right, top-left, so both keep the same turning order.
        out.push_back({x0, y0, 0, u0, 1});
        out.push_back({x1, y1, 0, u1, 1});
        out.push_back({x0, y0, kColumnHeight, u0, kColumnTopV});
        out.push_back({x1, y1, 0, u1, 1});
        out.push_back({x1, y1, kColumnHeight, u1, kColumnTopV});
        out.push_back({x0, y0, kColumnHeight, u0, kColumnTopV});
    }
}

void RenderMarkers() {
    const std::list<MarkerInfo>& markers = QuorDataManager::GetMarkers();
    if (markers.empty()) return;
    const VisibilityGrid& centre = GetVisibilityGrid();

    const Mat4 identity = Mat4Identity();
    G::SetWorldMatrix(&identity);
    if (G::Texture* texture = GetMarkerTexture())
        BindTextureOrClear(*texture, 0);
    else
        G::Texture::Unset(0);
    // Blending is on and depth writes are off, so the translucent columns do not hide what is
    // drawn behind them later, nor each other. With front faces culled, each segment is either
    // drawn or dropped as a whole.
    G::SetState(G::STATE_ALPHA_BLEND, true);
    G::SetCullMode(G::CULL_FRONT);
    G::SetState(G::STATE_DEPTH_WRITE, false);
    TheWorldCamera.Apply(nullptr);
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMColor3(1, 1, 1);
    G::IMNormal3(0, 0, 1);
    // This stays alive across calls, so its storage is reused for every marker and every frame.
    static std::vector<CylinderVertex> column;
    for (const MarkerInfo& marker : markers) {
        // The window is inclusive, 15 cells each way. With the centre at (100, 100), a marker at
        // (115, 85) is drawn and one at (116, 100) is skipped.
        if (!InFigureWindow(marker.x, marker.y, centre.x, centre.y)) continue;
        MarkerCylinder(marker.x, marker.y, column);
        for (const CylinderVertex& v : column) {
            G::IMTexCoord2(v.u, v.v);
            G::IMPosition3(v.x, v.y, v.z);
        }
    }
    G::IMEnd();
    // Depth writes and culling are restored before the 2D label pass.
    G::SetState(G::STATE_DEPTH_WRITE, true);
    G::SetCullMode(G::CULL_NONE);

    G::Text* label = GetMarkerLabel();
    // Without a label object, the columns are still drawn but no text is.
    if (!label) return;
    const uint32_t white = G::ColorFromBytes(255, 255, 255, 255);
    const uint32_t grey = G::ColorFromBytes(200, 200, 200, 255);
    for (const MarkerInfo& marker : markers) {
        if (!InFigureWindow(marker.x, marker.y, centre.x, centre.y)) continue;
        // The world viewport, projection and camera are set again for every marker, so that the
        // projection does not use whatever the previous label's full-screen 2D drawing left set.
        SetViewportAndProjection(0, 0, 800, 600, 1, 100);
        TheWorldCamera.Apply(nullptr);
        Vector3 screen;
        // A marker whose label point does not project gets no label.
        if (!ProjectWithDevice(screen,
                               Vector3(static_cast<float>(marker.x), static_cast<float>(marker.y), kLabelHeight)))
            continue;
        const MarkerLabelLayout layout = LayoutMarkerLabel(marker.firstText, marker.secondText);
        label->Clear();
        label->SetPos(screen.x + layout.offsetX, screen.y);
        label->SetColor(white);
        *label = layout.first + "\n";
        // The second line is drawn in grey below the white first line, after the newline.
        label->SetColor(grey);
        *label += G::Text(layout.second);
        // Each label is drawn as soon as it is laid out, because the one text object is refilled
        // for the next marker.
        G::Begin2DFullScreen();
        label->Draw();
    }
}

}  // namespace QUOR
