// The list of every live shader with the names it was last asked to load; shared by both back ends.
#pragma once
#include <string>
#include <vector>

namespace G {
class Shader;
}

struct ShaderRecord {
    G::Shader* shader;  // not owned
    std::string vertexName;
    std::string fragmentName;
};

class ShaderRegistry {
public:
    static void Add(G::Shader* shader);
    static void Remove(G::Shader* shader);
    static void SetFiles(G::Shader* shader, const std::string& vertexName, const std::string& fragmentName);
    // Loads every shader again from its stored names (those with at least one name).
    static void ReloadAll();
    // The records in order of creation.
    static const std::vector<ShaderRecord>& Records();
};
