// Dream graphics: the map grid and map files, colour tables and the palette, shape archives,
// and the floor and wall textures made from the game's shapes.
#pragma once
#include <cstdint>
#include <string>

namespace QUOR {

// Map grid (square; the game's staggered rows are its diagonals).
bool LoadMap(const std::string& path);
void MapGameToGrid(int x, int y, int* gx, int* gy);
void MapGridToGame(int gx, int gy, int* x, int* y);
int MapGetFloor(int gx, int gy);
void MapSetFloor(int gx, int gy, uint16_t floor);
int MapGetObject(int gx, int gy);
void MapSetObject(int gx, int gy, uint16_t object);
int MapGetWallA(int gx, int gy);
int MapGetWallB(int gx, int gy);
void MapSetWallA(int gx, int gy, uint8_t wall);
void MapSetWallB(int gx, int gy, uint8_t wall);
void MapGetSize(int* width, int* height);

// Loads and converts a dream's floors and walls from folder (ending in '\') and hands the
// textures to the floor and wall renderers.
void LoadDreamFloorsAndWalls(const std::string& folder);

}  // namespace QUOR

// Colour tables (from "data\colors\") and the current palette.
void LoadColorTables();
void LoadPcxPalette(const std::string& path);
