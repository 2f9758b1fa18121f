// Neutral draw calls from the current vertex and index buffers; counts are of primitives.
#pragma once

namespace G {

void RenderTris(int triangleCount, int firstVertex);
void RenderLines(int lineCount);
void RenderPoints(int pointCount);
// Indexed triangle list from index 0; logs and draws nothing without both buffers set.
void RenderIndTris(int triangleCount);

}  // namespace G
