// Dream graphics: the map grid and map files, colour tables and the palette, shape archives,
// and the floor and wall textures made from the game's shapes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "GTexture.h"
#include "QuorColors.h"
#include "QuorShapes.h"

namespace QUOR {

// One cell of the map grid.
struct MapCell {
    uint16_t floor;   // 0xFFFF where no cell of the map file reaches
    uint16_t object;  // 0 none
    uint8_t wallA;    // edge on the low-y side
    uint8_t wallB;    // edge on the low-x side
};

// The largest grid side a map may ask for: 2 x (width + height) of the file.
constexpr int kMaxMapGridSide = 8192;

// Whether the "encrypted" box was shown: a connection shows it once, whichever route loads the map
// and whichever file it is, since every box stops the frame loop until it is answered.
class EncryptedMapBox {
public:
    // True the first time (a new connection has a new box).
    bool FirstTime();

private:
    bool m_shown = false;
};

// Map grid (square; the game's staggered rows are its diagonals). Every load but one that finds the
// grid still as it came from the same file steps the map generation and replaces every cell. A map
// that a server line names writes what is wrong with the file through the connection's repeat
// limit (repeats), and shows the "encrypted" box only when the connection has not shown it yet
// (shown); without shown, the box comes every time.
bool LoadMap(const std::string& path, LogRepeats* repeats = nullptr, EncryptedMapBox* shown = nullptr);
uint32_t MapGeneration();
void MapGameToGrid(int x, int y, int* gx, int* gy);
void MapGridToGame(int gx, int gy, int* x, int* y);
// Outside the grid getters give floor 161, object 0 and walls 0, and setters do nothing.
int MapGetFloor(int gx, int gy);
void MapSetFloor(int gx, int gy, uint16_t floor);
int MapGetObject(int gx, int gy);
void MapSetObject(int gx, int gy, uint16_t object);
// Wall values read back as signed 8-bit numbers.
int MapGetWallA(int gx, int gy);
int MapGetWallB(int gx, int gy);
void MapSetWallA(int gx, int gy, uint8_t wall);
void MapSetWallB(int gx, int gy, uint8_t wall);
void MapGetSize(int* width, int* height);

// Shapes by input position; null gives no texture.
using ShapeList = std::vector<const ShapeImage*>;

// What the floor and wall renderers hold: textures beyond these counts are never drawn.
constexpr size_t kFloorTextureCount = 750;
constexpr size_t kWallTextureCount = 400;

// A dream's floor set, and the wall list with the sets it points into: an empty entry, six
// junction shapes, then every slot of "wall.qs2" (48 when missing) and "wall_1.qs2" to
// "wall_7.qs2" (18 each when missing).
struct DreamShapes {
    ShapeSet floors;
    ShapeSet junction;
    ShapeSet walls[8];
    ShapeList wallList;
};
// What is wrong with the shape archives is written through repeats when there is one.
void LoadDreamShapes(const std::string& folder, DreamShapes& shapes, LogRepeats* repeats = nullptr);

// Loads and converts a dream's floors and walls from folder (ending in '\') and hands the
// textures to the floor and wall renderers; its messages go through repeats when there is one.
void LoadDreamFloorsAndWalls(const std::string& folder, LogRepeats* repeats = nullptr);
// The same, unless the renderers hold those textures already (FloorsAndWallsAreFrom), so that a
// server naming one dream or map over and over costs no making of textures.
void UseFloorsAndWallsOf(const std::string& folder, LogRepeats* repeats = nullptr);
// True while the renderers hold what LoadDreamFloorsAndWalls(folder) would make again: it made
// them from that folder (in any case: the file system's names are case-blind), and since then
// neither its shape files nor the palette have changed and no other textures were handed over.
bool FloorsAndWallsAreFrom(const std::string& folder);

// One texture per input position (an empty handle for a missing or too small shape); false when
// a texture cannot be created or locked, with the textures made so far left in out.
bool GenerateFloorTextures(const ShapeList& shapes, std::vector<G::Texture>& out, int width, int height);
bool GenerateWallTextures(const ShapeList& shapes, std::vector<G::Texture>& out, int width, int height);

// The texels of textures from shapes in the palette taken when the writer is made, into memory laid
// out as a texture lock gives it: 32 bits per texel as A8R8G8B8, any other depth as A4R4G4B4. A shape
// is at least 2 x 2. A wall shape is cleaned up on a copy (CleanWallShape); odd positions of the wall
// list are A sides. What shapes of one size share is kept from one shape to the next.
class ShapeTexelWriter {
public:
    ShapeTexelWriter();
    ~ShapeTexelWriter();
    ShapeTexelWriter(const ShapeTexelWriter&) = delete;
    ShapeTexelWriter& operator=(const ShapeTexelWriter&) = delete;

    void WriteFloor(const ShapeImage& shape, int width, int height, void* bits, uint32_t pitch, uint32_t bitsPerPixel);
    void WriteWall(const ShapeImage& shape, bool odd, int width, int height, void* bits, uint32_t pitch,
                   uint32_t bitsPerPixel);

private:
    struct State;
    State* m_state;
};
// One shape with a writer of its own.
void FillFloorTexels(const ShapeImage& shape, int width, int height, void* bits, uint32_t pitch, uint32_t bitsPerPixel);
void FillWallTexels(const ShapeImage& shape, bool odd, int width, int height, void* bits, uint32_t pitch,
                    uint32_t bitsPerPixel);
// Pixels of value 206 with at least two transparent 4-neighbours become transparent.
void CleanWallShape(ShapeImage& shape);

}  // namespace QUOR

// The floor set at 64 x 64 and the wall list at 64 x 128 (as far as the renderers reach).
bool ConvertFloorShapes(const ShapeSet& shapes, std::vector<G::Texture>& out);
bool ConvertWallShapes(const QUOR::ShapeList& shapes, std::vector<G::Texture>& out);

// Texture coordinates (u, v) in 0..1 to shape coordinates (su, sv): the floor's square rotated
// onto the shape's diamond, and the wall's rectangle sheared onto the left half of the shape.
void FloorTileTexCoord(float u, float v, float* su, float* sv);
void WallTileTexCoord(float u, float v, float* su, float* sv, bool odd);
