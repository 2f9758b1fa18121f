// The player-file chooser scene.
#include "CChooseINI.h"

#include "CMemMan.h"
#include "GRenderState.h"
#include "MainGame.h"

void CChooseINI::Update(float) {}

void CChooseINI::Render() { G::Clear(0xFF000000, true, true, false, 0); }

CScene* CreateFirstScene() { return new2(FIRST_SCENE, FIRST_SCENE); }
