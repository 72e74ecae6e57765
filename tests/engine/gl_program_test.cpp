/*
 * Checks that a shader program finds its uniforms by reading the declarations in its sources,
 * stores the values set on them, and is shared through a cache by key. Building from source yields
 * a linked program whose uniform locations serve as handles for setting and reading values until a
 * reset drops them. The cache holds a reference of its own to each program, so the tests follow
 * ownership through reference counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/gl_program.h"
#include "engine/gl_program_cache.h"
#include "support/shared_state.h"

using namespace engine;

namespace {

// Covers the harder declarations: a trailing comment, a precision qualifier, two names in one
// statement, an array, and a uniform that is commented out.
const char* const kVertex = R"(
attribute vec4 a_position;
uniform mat4 u_mvp;           // the projection
uniform highp vec2 u_offset, u_scale[2];
/* uniform float u_commented; */
void main() { gl_Position = u_mvp * a_position; }
)";
// Declares u_mvp again, as the vertex source does, to test that the name is listed once.
const char* const kFragment = R"(
uniform sampler2D u_texture;
uniform lowp vec4 u_tint;
uniform mat4 u_mvp;
void main() { gl_FragColor = texture2D(u_texture, vec2(0.0)) * u_tint; }
)";

class GLProgramTest : public qftest::SharedStateTest {};

}  // namespace

TEST_F(GLProgramTest, LinkLocatesTheDeclaredUniformsAndKeepsTheirValues) {
    GLProgram* program = GLProgram::createWithByteArrays(kVertex, kFragment, "#define TINTED\n");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->isLinked());
    EXPECT_NE(program->getProgram(), 0u);
    // The sources are kept exactly as passed; the defines are stored apart and do not show up in
    // them.
    EXPECT_EQ(program->getVertexShaderSource(), kVertex);
    EXPECT_EQ(program->getFragmentShaderSource(), kFragment);
    EXPECT_EQ(program->getCompileTimeDefines(), "#define TINTED\n");
    EXPECT_EQ(program->getLinkCount(), 1u);
    EXPECT_EQ(program->getUpdateUniformsCount(), 1u);
    // Shared names are one uniform; comments declare nothing.
    EXPECT_EQ(program->getUniformNames(),
              (std::vector<std::string>{"u_mvp", "u_offset", "u_scale", "u_texture", "u_tint"}));
    EXPECT_EQ(program->getUniformLocation("u_commented"), -1);

    int tint = program->getUniformLocation("u_tint");
    int texture = program->getUniformLocation("u_texture");
    program->setUniformLocationWith4f(tint, 1, 0.5f, 0.25f, 1);
    program->setUniformLocationWith1i(texture, 0);
    program->setUniformLocationWith1f(-1, 3.0f);  // ignored, as GL does
    // No uniform has this location, so the value is dropped, and reading it back below gives an
    // empty list.
    program->setUniformLocationWith1f(99, 3.0f);
    EXPECT_EQ(program->getUniformFloats(tint), (std::vector<float>{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(program->getUniformInts(texture), (std::vector<int>{0}));
    EXPECT_TRUE(program->getUniformFloats(99).empty());
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The last argument counts matrices, not floats: one matrix stores 16 values.
    program->setUniformLocationWithMatrix4fv(program->getUniformLocation("u_mvp"), matrix, 1);
    EXPECT_EQ(program->getUniformFloats(program->getUniformLocation("u_mvp")).size(), 16u);

    program->reset();
    EXPECT_FALSE(program->isLinked());
    EXPECT_EQ(program->getProgram(), 0u);
    EXPECT_TRUE(program->getVertexShaderSource().empty());
    EXPECT_EQ(program->getUniformLocation("u_tint"), -1);
    // The location was valid before the reset, so code that keeps locations has to look them up
    // again after relinking.
    EXPECT_TRUE(program->getUniformFloats(tint).empty());
    // Reset has dropped the sources as well, leaving nothing to link.
    EXPECT_FALSE(program->link());
}

TEST_F(GLProgramTest, EmptyOrMissingSourcesDoNotInitialise) {
    EXPECT_EQ(GLProgram::createWithByteArrays(nullptr, kFragment), nullptr);
    EXPECT_EQ(GLProgram::createWithByteArrays(kVertex, ""), nullptr);
    GLProgram program;
    ASSERT_TRUE(program.initWithByteArrays(kVertex, kFragment));
    // The check on the sources comes before any change, so a refused call keeps the earlier
    // program and its init count of 1.
    EXPECT_FALSE(program.initWithByteArrays("", kFragment));
    EXPECT_EQ(program.getVertexShaderSource(), kVertex);  // left as it was
    EXPECT_EQ(program.getInitCount(), 1u);
}

TEST_F(GLProgramTest, CacheRetainsProgramsByKey) {
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* first = GLProgram::createWithByteArrays(kVertex, kFragment);
    GLProgram* second = GLProgram::createWithByteArrays(kVertex, kFragment);
    cache->addGLProgram(first, "tint");
    EXPECT_EQ(cache->getGLProgram("tint"), first);
    // One reference is the autorelease pool's, the other the cache's. Replacing the entry below
    // releases the cache's share and brings the count back to 1.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    cache->addGLProgram(second, "tint");
    EXPECT_EQ(cache->getGLProgram("tint"), second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(cache->getGLProgram("none"), nullptr);
    // Adding null under a key removes its entry.
    cache->addGLProgram(nullptr, "tint");
    EXPECT_EQ(cache->size(), 0u);
}

// A program is built once per key: make() runs only while the key is empty, and a failed build (null)
// leaves the key empty for the next try.
TEST_F(GLProgramTest, GetOrAddBuildsOnlyWhileTheKeyIsEmpty) {
    GLProgramCache* cache = GLProgramCache::getInstance();
    int builds = 0;
    auto failing = [&] {
        ++builds;
        return static_cast<GLProgram*>(nullptr);
    };
    auto building = [&] {
        ++builds;
        return GLProgram::createWithByteArrays(kVertex, kFragment);
    };
    EXPECT_EQ(cache->getOrAddGLProgram("tint", failing), nullptr);
    EXPECT_EQ(cache->size(), 0u);
    GLProgram* built = cache->getOrAddGLProgram("tint", building);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(cache->getGLProgram("tint"), built);
    EXPECT_EQ(built->getReferenceCount(), 2u);  // the pool's and the cache's
    // The key is taken, so the callback does not run. Of the three calls, only the failed build
    // and the first successful one count, which makes two.
    EXPECT_EQ(cache->getOrAddGLProgram("tint", building), built);
    EXPECT_EQ(builds, 2);
}
