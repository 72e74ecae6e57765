#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/sprite.h"  // BlendFunc
#include "engine/value.h"

namespace engine {

class Texture2D;

// A particle emitter: its timing is real (emission, particle life, duration, activity, removal when
// finished), its drawing is not (quads are kept as state; nothing reaches a GPU).
//
// Each scheduled update(dt), while active and with an emission rate above 0, the emission counter grows by
// dt and one particle is emitted per 1 / rate seconds it holds, up to the total; then the elapsed time
// grows by dt and a finite duration that it passes stops the system. Every live particle, the new ones
// included, ages by dt; those whose life runs out die. A system that is no longer active, has no live
// particles left and removes itself when finished leaves its parent (from inside its update: the
// scheduler keeps it alive until the update returns).
//
// Variances are symmetric: a value v with variance w is v + w * r, r uniform in [-1, 1] from the particle
// random source (seedRandom makes runs repeatable).
class ParticleSystem : public Node {
  public:
    enum class Mode { GRAVITY, RADIUS };
    // Where new particles start and what moving the emitter does to living ones: FREE particles live in
    // world space, RELATIVE ones follow the emitter's parent, GROUPED ones follow the emitter itself.
    enum class PositionType { FREE, RELATIVE, GROUPED };

    static constexpr float DURATION_INFINITY = -1;
    static constexpr float START_SIZE_EQUAL_TO_END_SIZE = -1;
    static constexpr float START_RADIUS_EQUAL_TO_END_RADIUS = -1;
    // The most particles one emitter holds. Counts come from design files; beyond this they are refused
    // or held here, since each particle also costs a quad and six indices.
    static constexpr int MAX_PARTICLES = 10000;

    struct Particle {
        Vec2 pos;
        Vec2 startPos;
        Color4F color;
        Color4F deltaColor;
        float size = 0;
        float deltaSize = 0;
        float rotation = 0;
        float deltaRotation = 0;
        float timeToLive = 0;
        // Gravity mode.
        Vec2 dir;
        float radialAccel = 0;
        float tangentialAccel = 0;
        // Radius mode.
        float angle = 0;
        float degreesPerSecond = 0;
        float radius = 0;
        float deltaRadius = 0;
    };

    // Seeds the random source of every emitter.
    static void seedRandom(uint32_t seed);

    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);
    ~ParticleSystem() override;

    // 150 particles.
    bool init() override;
    virtual bool initWithTotalParticles(int numberOfParticles);
    // A particle property list (file, or its dictionary; dirname prefixes a relative texture file name).
    virtual bool initWithFile(const std::string& plistFile);
    virtual bool initWithDictionary(const ValueMap& dictionary, const std::string& dirname = "");

    void onEnter() override;
    void onExit() override;
    void update(float dt) override;

    // Emission starts again from zero: the living particles are dropped, elapsed and counter cleared.
    void resetSystem();
    // No new particles; the living ones live out their lives.
    void stopSystem();
    bool isActive() const { return _active; }
    bool isFull() const { return _particleCount >= _totalParticles; }
    int getParticleCount() const { return _particleCount; }
    // The live particles are the first getParticleCount() entries.
    const std::vector<Particle>& getParticles() const { return _particles; }
    float getElapsed() const { return _elapsed; }

    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    bool isAutoRemoveOnFinish() const { return _autoRemoveOnFinish; }
    void setAutoRemoveOnFinish(bool remove) { _autoRemoveOnFinish = remove; }

    Mode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    PositionType getPositionType() const { return _positionType; }
    void setPositionType(PositionType type) { _positionType = type; }

    int getTotalParticles() const { return _totalParticles; }
    // Up to the number allocated; more is refused here (subclasses may re-allocate).
    virtual void setTotalParticles(int total);
    int getAllocatedParticles() const { return _allocatedParticles; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float rate) { _emissionRate = rate; }

    float getLife() const { return _life; }
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float var) { _lifeVar = var; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float var) { _angleVar = var; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& position) { _sourcePosition = position; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& var) { _posVar = var; }

    float getStartSize() const { return _startSize; }
    void setStartSize(float size) { _startSize = size; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float var) { _startSizeVar = var; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float size) { _endSize = size; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float var) { _endSizeVar = var; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float var) { _startSpinVar = var; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float spin) { _endSpin = spin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float var) { _endSpinVar = var; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& var) { _startColorVar = var; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& var) { _endColorVar = var; }

    // Gravity mode.
    const Vec2& getGravity() const { return _gravity; }
    void setGravity(const Vec2& gravity) { _gravity = gravity; }
    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    float getSpeedVar() const { return _speedVar; }
    void setSpeedVar(float var) { _speedVar = var; }
    float getTangentialAccel() const { return _tangentialAccel; }
    void setTangentialAccel(float accel) { _tangentialAccel = accel; }
    float getTangentialAccelVar() const { return _tangentialAccelVar; }
    void setTangentialAccelVar(float var) { _tangentialAccelVar = var; }
    float getRadialAccel() const { return _radialAccel; }
    void setRadialAccel(float accel) { _radialAccel = accel; }
    float getRadialAccelVar() const { return _radialAccelVar; }
    void setRadialAccelVar(float var) { _radialAccelVar = var; }
    // Radius mode.
    float getStartRadius() const { return _startRadius; }
    void setStartRadius(float radius) { _startRadius = radius; }
    float getStartRadiusVar() const { return _startRadiusVar; }
    void setStartRadiusVar(float var) { _startRadiusVar = var; }
    float getEndRadius() const { return _endRadius; }
    void setEndRadius(float radius) { _endRadius = radius; }
    float getEndRadiusVar() const { return _endRadiusVar; }
    void setEndRadiusVar(float var) { _endRadiusVar = var; }
    float getRotatePerSecond() const { return _rotatePerSecond; }
    void setRotatePerSecond(float degrees) { _rotatePerSecond = degrees; }
    float getRotatePerSecondVar() const { return _rotatePerSecondVar; }
    void setRotatePerSecondVar(float var) { _rotatePerSecondVar = var; }

    Texture2D* getTexture() const { return _texture.get(); }
    // Retained.
    virtual void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    bool isOpacityModifyRGB() const { return _opacityModifyRGB; }
    void setOpacityModifyRGB(bool modify) { _opacityModifyRGB = modify; }

  protected:
    ParticleSystem() = default;

    // Sizes the particle storage; the live particles are dropped. False, changing nothing, when n is not
    // in 1..MAX_PARTICLES.
    virtual bool allocateParticles(int numberOfParticles);
    bool addParticle();
    void initParticle(Particle& particle);
    // Hook for drawing state: the particle at index moved to position (in the emitter's space).
    virtual void updateQuadWithParticle(int index, const Particle& particle, const Vec2& position);

    std::vector<Particle> _particles;
    int _particleCount = 0;
    int _allocatedParticles = 0;
    int _totalParticles = 0;
    bool _active = true;
    float _elapsed = 0;
    float _emitCounter = 0;
    float _duration = DURATION_INFINITY;
    bool _autoRemoveOnFinish = false;
    Mode _emitterMode = Mode::GRAVITY;
    PositionType _positionType = PositionType::FREE;
    float _emissionRate = 0;

    float _life = 0, _lifeVar = 0;
    float _angle = 0, _angleVar = 0;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _startSize = 0, _startSizeVar = 0, _endSize = 0, _endSizeVar = 0;
    float _startSpin = 0, _startSpinVar = 0, _endSpin = 0, _endSpinVar = 0;
    Color4F _startColor, _startColorVar, _endColor, _endColorVar;

    Vec2 _gravity;
    float _speed = 0, _speedVar = 0;
    float _tangentialAccel = 0, _tangentialAccelVar = 0;
    float _radialAccel = 0, _radialAccelVar = 0;
    float _startRadius = 0, _startRadiusVar = 0, _endRadius = 0, _endRadiusVar = 0;
    float _rotatePerSecond = 0, _rotatePerSecondVar = 0;

    RefPtr<Texture2D> _texture;
    BlendFunc _blendFunc;
    bool _opacityModifyRGB = false;
};

// The emitter drawn as one textured quad per particle (two triangles, six indices). The quads, indices and
// texture coordinates are kept as state; the GL buffers are a counter of rebuilds.
class ParticleSystemQuad : public ParticleSystem {
  public:
    struct Vertex {
        Vec2 position;
        Color4B color;
        Vec2 texCoords;
    };
    struct Quad {
        Vertex bl, br, tl, tr;
    };

    static ParticleSystemQuad* create();
    static ParticleSystemQuad* create(const std::string& plistFile);
    static ParticleSystemQuad* create(const ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    bool initWithTotalParticles(int numberOfParticles) override;
    void setTexture(Texture2D* texture) override;
    // Texture coordinates of every quad from a rectangle of the texture (in points); the whole texture when
    // there is none.
    void initTexCoordsWithRect(const Rect& rect);
    void setTextureWithRect(Texture2D* texture, const Rect& rect);

    const std::vector<Quad>& getQuads() const { return _quads; }
    const std::vector<uint32_t>& getIndices() const { return _indices; }
    // How often the (stand-in) vertex and index buffers were made.
    int getBufferGeneration() const { return _bufferGeneration; }

  protected:
    ParticleSystemQuad() = default;

    bool allocateParticles(int numberOfParticles) override;
    void setupIndices();
    void setupBuffers() { ++_bufferGeneration; }
    void updateQuadWithParticle(int index, const Particle& particle, const Vec2& position) override;

    std::vector<Quad> _quads;
    std::vector<uint32_t> _indices;
    int _bufferGeneration = 0;
};

}  // namespace engine
