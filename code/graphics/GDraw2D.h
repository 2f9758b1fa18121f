// Neutral 2D drawing on top of immediate mode: points, lines, rectangles and textured quads.
#pragma once
#include <cstdint>

namespace G {

class Texture;
class RenderTexture;

// Coordinates are in the current transform (usually the pixel set-up of Begin2D); colours are
// packed. The 2D forms turn the depth test off for the draw and restore it.
void DrawPoint2D(float x, float y, uint32_t color);
void DrawPoint3D(float x, float y, float z, uint32_t color);
void DrawLine2D(float x1, float y1, uint32_t color1, float x2, float y2, uint32_t color2);
void DrawLine3D(float x1, float y1, float z1, uint32_t color1, float x2, float y2, float z2, uint32_t color2);
void DrawRect(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
              uint32_t bottomRight);

// Textured quads leave the texture bound to stage 0. A blank texture (one that never loaded, or was
// freed) draws nothing and writes kBlankTextureDraw with the call stack, through the run's repeat limit
// (RunRepeats): past the first few such draws they are only counted.
constexpr char kBlankTextureDraw[] = "Error: Attempt to draw using a blank texture.";
void DrawTexture(float x, float y, const Texture& texture, float alpha);
void DrawTextureStretched(float x1, float y1, float x2, float y2, const Texture& texture, float alpha);
void DrawTextureStretchedColors(float x1, float y1, float x2, float y2, const Texture& texture, uint32_t topLeft,
                                uint32_t topRight, uint32_t bottomRight, uint32_t bottomLeft);
void DrawTextureCentered(float centerX, float centerY, float angle, float scale, const Texture& texture, float alpha);
void DrawTextureCenteredColors(float centerX, float centerY, float angle, float scaleX, float scaleY,
                               const Texture& texture, uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                               uint32_t bottomLeft);
void DrawRenderTexture(float x, float y, const RenderTexture& texture, float alpha);

}  // namespace G
