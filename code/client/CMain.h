// The main game scene: the connection to the game server, the chat window and the world.
#pragma once
#include "CScene.h"

class CMain : public CScene {
public:
    void Update(float seconds) override;
    void Render() override;
    std::string GetName() override { return "CMain"; }
};
