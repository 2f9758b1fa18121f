// The dream-marker pass: translucent open columns over the marker cells with two-line labels.
#pragma once
#include <string>
#include <vector>

namespace QUOR {

// A copy with every '|' turned into a space.
std::string PipesToSpaces(const std::string& text);

// The two label lines (pipes turned into spaces, the shorter one centred under the longer by
// leading spaces) and where the label starts left of the projected point, in pixels.
struct MarkerLabelLayout {
    std::string first;
    std::string second;
    float offsetX;
};
MarkerLabelLayout LayoutMarkerLabel(const std::string& firstText, const std::string& secondText);

// One vertex of a marker column.
struct CylinderVertex {
    float x, y, z;
    float u, v;
};
constexpr int kMarkerSegments = 10;
// The column around cell (x, y): per segment two triangles wound alike (six vertices), so
// culling one side removes whole segments.
void MarkerCylinder(int x, int y, std::vector<CylinderVertex>& out);

}  // namespace QUOR
