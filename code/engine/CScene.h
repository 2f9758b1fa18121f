// Base of every scene: one screen of the program with its own update and drawing.
#pragma once
#include <string>

class CScene {
public:
    virtual void Update(float seconds) = 0;
    virtual void Render() = 0;
    virtual void PreFrame() {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual std::string GetName() { return "Unknown"; }
    virtual ~CScene() {}
};
