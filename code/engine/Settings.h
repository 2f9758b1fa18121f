// The resolution setting and the per-user folder.
#pragma once
#include <cstdint>
#include <string>

void CalcResolution(uint32_t index, int* width, int* height);

namespace Settings {
void ResetResolution();
uint32_t ResetResolution(int);  // the second form: also 0
bool IsResolution(uint32_t index);
// Switches to the requested size through the changer the program's top hands over (the graphics
// foundation's G::ChangeResolution); without one every switch fails.
void SetResolutionChanger(bool (*changeResolution)(int width, int height));
uint32_t ApplyResolution();
bool IsResolutionAvailable(uint32_t index);
void Save();
std::string GetSettingsPath();
uint32_t RequestedResolution();
}  // namespace Settings

std::string GetUserFolder(const std::string& name);
