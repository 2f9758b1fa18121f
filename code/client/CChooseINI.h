// The player-file chooser: the program's first scene.
#pragma once
#include "CScene.h"

class CChooseINI : public CScene {
public:
    void Update(float seconds) override;
    void Render() override;
    std::string GetName() override { return "CChooseINI"; }
};

typedef CChooseINI FIRST_SCENE;
