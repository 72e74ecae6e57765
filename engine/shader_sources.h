#pragma once

namespace engine {

// The engine's built-in shader texts, for programs that pair one of them with a fragment shader of
// their own.

// Position, texture coordinates and vertex colour through the model-view-projection matrix; passes
// v_fragmentColor and v_texCoord on.
extern const char* const kShaderPositionTextureColorVert;
// Texel times vertex colour.
extern const char* const kShaderPositionTextureColorFrag;

}  // namespace engine
