// Profiler scope of the model loaders, reported under their own source file names.
#pragma once
#include <string>

#include "CProfiler.h"

class MeshProfileScope {
public:
    MeshProfileScope(const char* name, const char* file) : m_name(name), m_file(file) {
        ::ProfileStart(m_name, m_file);
    }
    ~MeshProfileScope() { ::ProfileStop(m_name, m_file); }
    MeshProfileScope(const MeshProfileScope&) = delete;
    MeshProfileScope& operator=(const MeshProfileScope&) = delete;

private:
    std::string m_name;
    std::string m_file;
};
