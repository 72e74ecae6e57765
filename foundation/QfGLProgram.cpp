/*
 * Builds shader programs from source texts or files and keeps each one alive across renderer
 * recreation. The filename factories read both files and hand the texts to the byte-array factory,
 * which links the program, stores the texts and then registers a listener. When the renderer event
 * fires, the listener calls recreateProgram, which links again from those stored texts. The
 * destructor undoes the registration.
 */
#include "foundation/QfGLProgram.h"

#include <new>

#include "engine/event_custom.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener_custom.h"
#include "engine/file_utils.h"
#include "foundation/QfDirector.h"

QfGLProgram* QfGLProgram::createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray) {
    return createWithByteArrays(vShaderByteArray, fShaderByteArray, std::string());
}

QfGLProgram* QfGLProgram::createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                               const std::string& compileTimeDefines) {
    // A failed link yields null here, so no texts are stored and no listener is registered for it.
    QfGLProgram* program = engine::initAutoreleased(new (std::nothrow) QfGLProgram(), [&](QfGLProgram* made) {
        return made->initLinked(vShaderByteArray, fShaderByteArray, compileTimeDefines);
    });
    if (!program) return nullptr;
    program->_vertexShaderSource = vShaderByteArray;
    program->_fragmentShaderSource = fShaderByteArray;

    engine::Director* director = QfDirector::getInstance();
    engine::EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr;
    // The lambda holds a plain pointer, not a reference count, so the listener does not keep the
    // program alive. This relies on the destructor removing the listener before the pointer goes
    // stale.
    engine::EventListenerCustom* listener = engine::EventListenerCustom::create(
        engine::EVENT_RENDERER_RECREATED,
        [program](engine::EventCustom* event) { program->recreateProgram(event); });
    // Both are needed. If either is null, both fields stay empty, the destructor has nothing to
    // remove, and the program is returned without automatic rebuilding.
    if (listener && dispatcher) {
        program->_rendererRecreatedListener.reset(listener);
        program->_eventDispatcher.reset(dispatcher);
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
    }
    return program;
}

QfGLProgram* QfGLProgram::createWithFilenames(const std::string& vShaderFilename,
                                              const std::string& fShaderFilename) {
    return createWithFilenames(vShaderFilename, fShaderFilename, std::string());
}

QfGLProgram* QfGLProgram::createWithFilenames(const std::string& vShaderFilename,
                                              const std::string& fShaderFilename,
                                              const std::string& compileTimeDefines) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    std::string vertexSource = files->getStringFromFile(files->fullPathForFilename(vShaderFilename));
    std::string fragmentSource = files->getStringFromFile(files->fullPathForFilename(fShaderFilename));
    // The c_str() pointers last only as long as these two local strings, which is enough because
    // the factory copies the texts into the program's members.
    return createWithByteArrays(vertexSource.c_str(), fragmentSource.c_str(), compileTimeDefines);
}

void QfGLProgram::recreateProgram(engine::EventCustom*) {
    reset();
    initLinked(_vertexShaderSource.c_str(), _fragmentShaderSource.c_str(), std::string());
}

QfGLProgram::~QfGLProgram() {
    if (_eventDispatcher && _rendererRecreatedListener)
        _eventDispatcher->removeEventListener(_rendererRecreatedListener.get());
}
