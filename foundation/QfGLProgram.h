#pragma once

#include <string>

#include "engine/gl_program.h"
#include "engine/ref_ptr.h"

namespace engine {
class EventCustom;
class EventDispatcher;
class EventListenerCustom;
}  // namespace engine

// A shader program that keeps its source texts and rebuilds itself from them whenever the engine
// recreates the renderer ("event_renderer_recreated"), from creation until it is destroyed.
class QfGLProgram : public engine::GLProgram {
  public:
    // Autoreleased; null when the engine cannot initialise the program from the texts.
    static QfGLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    static QfGLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                             const std::string& compileTimeDefines);
    // The files are found with the file lookup and read whole as text; a missing file gives null.
    static QfGLProgram* createWithFilenames(const std::string& vShaderFilename,
                                            const std::string& fShaderFilename);
    static QfGLProgram* createWithFilenames(const std::string& vShaderFilename,
                                            const std::string& fShaderFilename,
                                            const std::string& compileTimeDefines);

    // Resets the program and builds it again from the kept texts, without defines.
    void recreateProgram(engine::EventCustom* event);

    // Removes the renderer listener from the dispatcher it was added to.
    ~QfGLProgram() override;

  private:
    QfGLProgram() = default;

    std::string _vertexShaderSource;
    std::string _fragmentShaderSource;
    engine::RefPtr<engine::EventListenerCustom> _rendererRecreatedListener;
    // The dispatcher holding the listener, retained so that the listener can be removed even after the
    // director that owned it is gone.
    engine::RefPtr<engine::EventDispatcher> _eventDispatcher;
};
