#pragma once

#include <string>
#include <unordered_map>

#include "engine/gl_program.h"

namespace engine {

// Shader programs by key; each is retained while cached. Rendering thread only.
class GLProgramCache {
  public:
    static GLProgramCache* getInstance();
    static void destroyInstance();

    ~GLProgramCache() { removeAll(); }

    // Replaces what the key held; null removes the key.
    void addGLProgram(GLProgram* program, const std::string& key) {
        if (program) program->retain();
        auto it = _programs.find(key);
        if (it != _programs.end()) {
            GLProgram* old = it->second;
            if (program) {
                it->second = program;
            } else {
                _programs.erase(it);
            }
            old->release();
        } else if (program) {
            _programs.emplace(key, program);
        }
    }
    GLProgram* getGLProgram(const std::string& key) const {
        auto it = _programs.find(key);
        return it == _programs.end() ? nullptr : it->second;
    }
    void removeAll() {
        std::unordered_map<std::string, GLProgram*> programs;
        programs.swap(_programs);
        for (auto& entry : programs) entry.second->release();
    }
    size_t size() const { return _programs.size(); }

  private:
    std::unordered_map<std::string, GLProgram*> _programs;
};

}  // namespace engine
