// Neutral shader pair (vertex and fragment stage) loaded from files named without extension.
#pragma once
#include <string>

struct Mat2;
struct Mat3;
struct Mat4;
struct SShaderApiData;  // each back end defines its own

namespace G {

class Shader {
public:
    Shader();
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // An empty name leaves that stage to the fixed-function pipeline; the back end adds
    // its own suffix to each name. Any earlier load is released first.
    bool Load(const std::string& vertexName, const std::string& fragmentName);
    bool IsLoaded() const { return m_loaded; }

    // Binds both stages and uploads the standard matrices; an unloaded shader gives the
    // fixed-function pipeline.
    void Use();
    static void UseFixedFunction();
    // Sets the current shader's standard matrix uniforms from the current transforms.
    static void UploadMatrices();
    static Shader* GetCurrent();

    // Whether this shader has a uniform of that name; a missing one is reported in the shader log.
    // One answer for both back ends: what each finds (a location, or a constant table with its
    // handle) stays inside the back end, whose setters use it.
    bool FindConstant(const std::string& name);

    // The setters act only on the current shader and set nothing for a missing name.
    void SetInt(const std::string& name, const int& value);
    void SetFloat1(const std::string& name, const float* values);
    void SetFloat2(const std::string& name, const float* values);
    void SetFloat3(const std::string& name, const float* values);
    void SetFloat4(const std::string& name, const float* values);
    void SetMatrix(const std::string& name, const Mat2* matrix, bool transpose);
    void SetMatrix(const std::string& name, const Mat3* matrix, bool transpose);
    void SetMatrix(const std::string& name, const Mat4* matrix, bool transpose);
    void SetSampler(const std::string& name, int unit);

    SShaderApiData* Api() const { return m_api; }

private:
    SShaderApiData* m_api;
    bool m_loaded;
};

}  // namespace G
