// The main game scene.
#include "CMain.h"

#include "GRenderState.h"

void CMain::Update(float) {}

void CMain::Render() { G::Clear(0x00000000, true, true, true, 0); }
