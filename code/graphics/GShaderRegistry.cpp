// The list of live shaders and the names each was last asked to load.
#include "GShaderRegistry.h"

#include <algorithm>

#include "GShader.h"

namespace {
// Never destroyed: a shader destroyed by a static destructor at exit still unregisters.
std::vector<ShaderRecord>& Registry() {
    static std::vector<ShaderRecord>* records = new std::vector<ShaderRecord>;
    return *records;
}
}  // namespace

void ShaderRegistry::Add(G::Shader* shader) { Registry().push_back({shader, std::string(), std::string()}); }

void ShaderRegistry::Remove(G::Shader* shader) {
    std::vector<ShaderRecord>& records = Registry();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [shader](const ShaderRecord& record) { return record.shader == shader; }),
                  records.end());
}

void ShaderRegistry::SetFiles(G::Shader* shader, const std::string& vertexName, const std::string& fragmentName) {
    for (ShaderRecord& record : Registry()) {
        if (record.shader != shader) continue;
        record.vertexName = vertexName;
        record.fragmentName = fragmentName;
    }
}

void ShaderRegistry::ReloadAll() {
    std::vector<ShaderRecord>& records = Registry();
    // By index and with copied names: Load rewrites the record it reads from.
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].vertexName.empty() && records[i].fragmentName.empty()) continue;
        G::Shader* shader = records[i].shader;
        std::string vertexName = records[i].vertexName;
        std::string fragmentName = records[i].fragmentName;
        shader->Load(vertexName, fragmentName);
    }
}

const std::vector<ShaderRecord>& ShaderRegistry::Records() { return Registry(); }
