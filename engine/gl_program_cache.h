#pragma once

#include <string>
#include <unordered_map>

#include "engine/gl_program.h"
#include "engine/ref_ptr.h"

namespace engine {

// Shader programs by key; each is retained while cached. Rendering thread only.
class GLProgramCache {
  public:
    static GLProgramCache* getInstance();
    static void destroyInstance();

    ~GLProgramCache() { removeAll(); }

    // Replaces what the key held; null removes the key.
    void addGLProgram(GLProgram* program, const std::string& key) {
        if (program) {
            _programs[key].reset(program);
            return;
        }
        auto it = _programs.find(key);
        if (it == _programs.end()) return;
        RefPtr<GLProgram> old = std::move(it->second);  // released once the map is consistent again
        _programs.erase(it);
    }
    GLProgram* getGLProgram(const std::string& key) const {
        auto it = _programs.find(key);
        return it == _programs.end() ? nullptr : it->second.get();
    }
    // The program under the key; without one, make() builds it (an autoreleased program, or null for
    // none) and it is cached under the key.
    template <class Make>
    GLProgram* getOrAddGLProgram(const std::string& key, Make&& make) {
        if (GLProgram* program = getGLProgram(key)) return program;
        GLProgram* program = make();
        if (program) addGLProgram(program, key);
        return program;
    }
    void removeAll() {
        std::unordered_map<std::string, RefPtr<GLProgram>> programs;
        programs.swap(_programs);
    }
    size_t size() const { return _programs.size(); }

  private:
    std::unordered_map<std::string, RefPtr<GLProgram>> _programs;
};

}  // namespace engine
