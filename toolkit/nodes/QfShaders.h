#pragma once

// Built-in shader sources for effects: blurs and a four-point shock wave. Nothing here compiles them;
// an effect makes its program from them (engine::GLProgram, QfGLProgram).
//
// They follow the renderer's conventions (engine::ShaderNames): attributes a_position, a_color and
// a_texCoord, the model-view-projection matrix u_MVPMatrix, the texture unit u_texture. Fragment shaders read
// the varyings v_fragmentColor and v_texCoord of the renderer's textured vertex shader.
class QfShaders {
  public:
    QfShaders() = delete;

    class Blur {
      public:
        Blur() = delete;
        // Vertex: eight sample coordinates (v_blurCoords) from u_blurOffsetX and u_blurOffsetY: first
        // +-x and +-y scaled by 1.384615, then +-x and +-y scaled by 3.230769.
        static const char* getVSSourceWithCrossReference();
        // Vertex: the eight neighbours, first +-(x, 0) and +-(0, y), then +-(x, y) and +-(-x, y).
        static const char* getVSSourceWithNeighboursReference();
        // Fragment for either vertex source: the centre (0.166720), the first four coordinates (0.120794
        // each) and the last four (0.087526 each), colours weighted by their alpha and the vertex colour;
        // alpha is the mean of the nine samples.
        static const char* getPSSourceWithEightCoord();
        // Fragment for the textured vertex shader: a 5 x 5 patch around the centre, one offset-uniform step
        // apart; alpha is the mean of the 25 samples.
        static const char* getPSSourceWithTwentyFourPatch();
    };

    class Shockwave {
      public:
        Shockwave() = delete;
        // Fragment for the textured vertex shader: up to four ring waves around pt1 .. pt4 (texture space)
        // with the radii in the components of u_time, applied one after another.
        static const char* getPSSourceWithFourPoints();
    };
};
