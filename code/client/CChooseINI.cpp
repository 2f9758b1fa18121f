// The player-file chooser scene.
#include "CChooseINI.h"

#include "CMemMan.h"
#include "MainGame.h"

void CChooseINI::Update(float) {}

void CChooseINI::Render() {}

CScene* CreateFirstScene() { return new2(FIRST_SCENE, FIRST_SCENE); }
