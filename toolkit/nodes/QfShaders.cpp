/*
 * Holds the GLSL sources of two blurs and a shockwave effect and hands them out as C strings. The
 * eight-coordinate blur is split over two stages: a vertex shader works out the sample positions
 * and the fragment shader weighs what it reads there. The 25-sample blur and the shockwave work
 * out their positions in the fragment shader and need just the colour and texture coordinate from
 * the vertex stage. The names of varyings and uniforms are the contract between the stages and the
 * code that sets them, so a rename has to be made on every side.
 */
#include "toolkit/nodes/QfShaders.h"

#include <string>

namespace {

// The two blur vertex shaders differ only in the eight coordinates they pass on: each is this head, then
// its coordinates and the end of main.
const char* const kBlurVSHead = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

uniform mat4 u_MVPMatrix;
uniform float u_blurOffsetX;
uniform float u_blurOffsetY;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_blurCoords[8];
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
varying vec2 v_blurCoords[8];
#endif

void main()
{
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;

    vec2 x = vec2(u_blurOffsetX, 0.0);
    vec2 y = vec2(0.0, u_blurOffsetY);
)";

// Indices 0 to 3 are the near samples and 4 to 7 the far ones, the grouping the fragment shader's
// weights rely on. With an offset of one texel and linear filtering, a step of 1.384615 falls
// between the first and second texel away, so one read blends about 62% of the first with 38% of
// the second.
const char* const kBlurCrossCoords = R"(    v_blurCoords[0] = a_texCoord + x * 1.384615;
    v_blurCoords[1] = a_texCoord - x * 1.384615;
    v_blurCoords[2] = a_texCoord + y * 1.384615;
    v_blurCoords[3] = a_texCoord - y * 1.384615;
    v_blurCoords[4] = a_texCoord + x * 3.230769;
    v_blurCoords[5] = a_texCoord - x * 3.230769;
    v_blurCoords[6] = a_texCoord + y * 3.230769;
    v_blurCoords[7] = a_texCoord - y * 3.230769;
}
)";

// The eight surrounding positions, one offset away: 0 to 3 are straight neighbours and 4 to 7
// diagonal ones, so the diagonals get the smaller weight in the fragment shader. With both offsets
// at 0.01, index 6 is at (-0.01, +0.01) from the centre and index 7 opposite it.
const char* const kBlurNeighboursCoords = R"(    vec2 xy = vec2(u_blurOffsetX, u_blurOffsetY);
    vec2 mxy = vec2(-u_blurOffsetX, u_blurOffsetY);
    v_blurCoords[0] = a_texCoord + x;
    v_blurCoords[1] = a_texCoord - x;
    v_blurCoords[2] = a_texCoord + y;
    v_blurCoords[3] = a_texCoord - y;
    v_blurCoords[4] = a_texCoord + xy;
    v_blurCoords[5] = a_texCoord - xy;
    v_blurCoords[6] = a_texCoord + mxy;
    v_blurCoords[7] = a_texCoord - mxy;
}
)";

// Needs a vertex shader that writes v_blurCoords. The weights add up to one (0.166720 + 4 x
// 0.120794 + 4 x 0.087526), so an even opaque area keeps its brightness; change them together.
// Each colour is multiplied by its alpha, so fully transparent texels add no colour, and the
// result comes out already multiplied by alpha. Alpha itself is the plain mean of the nine
// samples, and of the vertex colour only the rgb is used.
const char* const kBlurEightCoordPS = R"(
#ifdef GL_ES
precision mediump float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
varying vec2 v_blurCoords[8];

uniform sampler2D u_texture;

void main()
{
    vec4 s0 = texture2D(u_texture, v_texCoord);
    vec4 s1 = texture2D(u_texture, v_blurCoords[0]);
    vec4 s2 = texture2D(u_texture, v_blurCoords[1]);
    vec4 s3 = texture2D(u_texture, v_blurCoords[2]);
    vec4 s4 = texture2D(u_texture, v_blurCoords[3]);
    vec4 s5 = texture2D(u_texture, v_blurCoords[4]);
    vec4 s6 = texture2D(u_texture, v_blurCoords[5]);
    vec4 s7 = texture2D(u_texture, v_blurCoords[6]);
    vec4 s8 = texture2D(u_texture, v_blurCoords[7]);

    vec3 colour = s0.rgb * s0.a * 0.166720;
    colour += (s1.rgb * s1.a + s2.rgb * s2.a + s3.rgb * s3.a + s4.rgb * s4.a) * 0.120794;
    colour += (s5.rgb * s5.a + s6.rgb * s6.a + s7.rgb * s7.a + s8.rgb * s8.a) * 0.087526;
    float alpha = (s0.a + s1.a + s2.a + s3.a + s4.a + s5.a + s6.a + s7.a + s8.a) / 9.0;
    gl_FragColor = vec4(colour * v_fragmentColor.rgb, alpha);
}
)";

// Samples a 5 x 5 grid, the centre and 24 around it, with weights that fall with distance and add
// up to one but for rounding. The helper also adds each sample's alpha to the running total, which
// is why that starts at zero and is divided by 25 at the end. A sample added or removed means
// changing that divisor and rebalancing the weights.
const char* const kBlurTwentyFourPatchPS = R"(
#ifdef GL_ES
precision mediump float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform sampler2D u_texture;
uniform float u_blurOffsetX;
uniform float u_blurOffsetY;

vec3 weighted(vec2 step, float weight, inout float alpha)
{
    vec4 s = texture2D(u_texture, v_texCoord + step * vec2(u_blurOffsetX, u_blurOffsetY));
    alpha += s.a;
    return s.rgb * s.a * weight;
}

void main()
{
    float alpha = 0.0;
    vec3 colour = weighted(vec2(0.0, 0.0), 0.054765, alpha);

    colour += weighted(vec2(1.0, 0.0), 0.050386, alpha);
    colour += weighted(vec2(-1.0, 0.0), 0.050386, alpha);
    colour += weighted(vec2(0.0, 1.0), 0.050386, alpha);
    colour += weighted(vec2(0.0, -1.0), 0.050386, alpha);

    colour += weighted(vec2(1.0, 1.0), 0.046358, alpha);
    colour += weighted(vec2(-1.0, 1.0), 0.046358, alpha);
    colour += weighted(vec2(1.0, -1.0), 0.046358, alpha);
    colour += weighted(vec2(-1.0, -1.0), 0.046358, alpha);

    colour += weighted(vec2(2.0, 0.0), 0.039241, alpha);
    colour += weighted(vec2(-2.0, 0.0), 0.039241, alpha);
    colour += weighted(vec2(0.0, 2.0), 0.039241, alpha);
    colour += weighted(vec2(0.0, -2.0), 0.039241, alpha);

    colour += weighted(vec2(2.0, 1.0), 0.036103, alpha);
    colour += weighted(vec2(2.0, -1.0), 0.036103, alpha);
    colour += weighted(vec2(-2.0, 1.0), 0.036103, alpha);
    colour += weighted(vec2(-2.0, -1.0), 0.036103, alpha);
    colour += weighted(vec2(1.0, 2.0), 0.036103, alpha);
    colour += weighted(vec2(-1.0, 2.0), 0.036103, alpha);
    colour += weighted(vec2(1.0, -2.0), 0.036103, alpha);
    colour += weighted(vec2(-1.0, -2.0), 0.036103, alpha);

    colour += weighted(vec2(2.0, 2.0), 0.028117, alpha);
    colour += weighted(vec2(-2.0, 2.0), 0.028117, alpha);
    colour += weighted(vec2(2.0, -2.0), 0.028117, alpha);
    colour += weighted(vec2(-2.0, -2.0), 0.028117, alpha);

    gl_FragColor = vec4(colour * v_fragmentColor.rgb, alpha / 25.0);
}
)";

const char* const kShockwaveFourPointsPS = R"(
#ifdef GL_ES
precision mediump float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform sampler2D u_texture;
uniform vec2 pt1;
uniform vec2 pt2;
uniform vec2 pt3;
uniform vec2 pt4;
uniform vec4 u_time;

// Inside the ring of half-width 0.1 around the radius, the coordinate is pushed along the ray from the
// centre, most near the ring's middle.
vec2 wave(vec2 coord, vec2 centre, float radius)
{
    float distanceToCentre = distance(coord, centre);
    float d = distanceToCentre - radius;
    if (distanceToCentre > 0.0 && d >= -0.1 && d <= 0.1) {
        float push = d * (1.0 - pow(abs(d * 10.0), 0.8));
        coord += normalize(coord - centre) * push;
    }
    return coord;
}

void main()
{
    vec2 coord = v_texCoord;
    coord = wave(coord, pt1, u_time.x);
    coord = wave(coord, pt2, u_time.y);
    coord = wave(coord, pt3, u_time.z);
    coord = wave(coord, pt4, u_time.w);
    gl_FragColor = v_fragmentColor * texture2D(u_texture, coord);
}
)";

}  // namespace

// Joined on the first call and kept in a static string, so the returned pointer stays valid after
// the call and the caller must not free it.
const char* QfShaders::Blur::getVSSourceWithCrossReference() {
    static const std::string source = std::string(kBlurVSHead) + kBlurCrossCoords;
    return source.c_str();
}

const char* QfShaders::Blur::getVSSourceWithNeighboursReference() {
    static const std::string source = std::string(kBlurVSHead) + kBlurNeighboursCoords;
    return source.c_str();
}

// Pairs with either blur vertex shader, as both fill the same eight coordinates.
const char* QfShaders::Blur::getPSSourceWithEightCoord() {
    return kBlurEightCoordPS;
}

const char* QfShaders::Blur::getPSSourceWithTwentyFourPatch() {
    return kBlurTwentyFourPatchPS;
}

const char* QfShaders::Shockwave::getPSSourceWithFourPoints() {
    return kShockwaveFourPointsPS;
}
