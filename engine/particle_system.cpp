/*
 * Simulates particle emitters on the CPU and turns each live particle into four coloured, textured
 * vertices. Setup runs from a count or a property list through the virtual initWithTotalParticles
 * and allocateParticles, so the quad subclass sizes its own arrays in the same pass. Each update
 * then emits, ages, moves and retires particles, handing every survivor to updateQuadWithParticle
 * under its slot number. Live particles always fill the front of the array, and a slot number is
 * valid only within one update, since a death moves the last particle. All emitters draw from one
 * random generator.
 */
#include "engine/particle_system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <random>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/log.h"
#include "engine/texture2d.h"
#include "engine/texture_cache.h"

namespace engine {

namespace {

const char* const kLogTag = "ParticleSystem";

// Built on first use from a fixed seed, so runs repeat even when seedRandom is not called. Because
// the generator is shared, adding an emitter or a draw shifts the values that every later draw
// receives.
std::mt19937& generator() {
    static std::mt19937 source{0x51a7u};
    return source;
}

// Uniform in [-1, 1].
float minusOneToOne() {
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(generator());
}

float vary(float value, float variance) {
    // A zero variance takes no draw from the generator, so turning a variance on or off changes
    // the random sequence for everything that follows.
    return variance == 0 ? value : value + variance * minusOneToOne();
}

// NaN becomes 0: it must never reach a byte conversion.
float clamp01(float value) {
    // The test is negated because comparisons with NaN are false: a plain value <= 0 would let NaN
    // through to the next line, which would return 1.
    if (!(value > 0.0f)) return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

float degreesToRadians(float degrees) {
    return degrees * 0.01745329252f;
}

// A property-list number; one that is not finite gives the fallback.
float number(const ValueMap& dictionary, const char* key, float fallback = 0) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || it->second.isNull()) return fallback;
    const double value = it->second.asDouble();
    // The range is tested while the value is still a double, because converting a double such as
    // 1e39, beyond the float range, is undefined.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        log(kLogTag, "%s is not a finite number; %g is used", key, fallback);
        return fallback;
    }
    return static_cast<float>(value);
}

// A GL blend factor; anything else gives the fallback.
unsigned int blendFactor(const ValueMap& dictionary, const char* key, unsigned int fallback) {
    const float value = number(dictionary, key, static_cast<float>(fallback));
    // A fraction is cut off, so 770.9 gives 770; negative values and those above 65535 take the
    // fallback.
    if (value >= 0 && value <= 0xFFFF) return static_cast<unsigned int>(value);
    log(kLogTag, "%s %g is no blend factor; %u is used", key, value, fallback);
    return fallback;
}

// Truncates rather than rounds: 0.5 becomes 127, and only 1 or more reaches 255.
uint8_t toByte(float unit) {
    return static_cast<uint8_t>(clamp01(unit) * 255.0f);
}

}  // namespace

void ParticleSystem::seedRandom(uint32_t seed) {
    generator().seed(seed);
}

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    return initAutoreleased(new (std::nothrow) ParticleSystem(),
                            [&](ParticleSystem* system) { return system->initWithFile(plistFile); });
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles) {
    return initAutoreleased(new (std::nothrow) ParticleSystem(), [&](ParticleSystem* system) {
        return system->initWithTotalParticles(numberOfParticles);
    });
}

ParticleSystem::~ParticleSystem() = default;

bool ParticleSystem::init() {
    return initWithTotalParticles(150);
}

bool ParticleSystem::allocateParticles(int numberOfParticles) {
    if (numberOfParticles <= 0) return false;
    if (numberOfParticles > MAX_PARTICLES) {
        log(kLogTag, "%d particles refused: at most %d", numberOfParticles, MAX_PARTICLES);
        return false;
    }
    // Replaces every slot, so references into the old array become invalid. _totalParticles is
    // left alone here; the caller has to set it to match.
    _particles.assign(static_cast<size_t>(numberOfParticles), Particle());
    _allocatedParticles = numberOfParticles;
    _particleCount = 0;
    return true;
}

// Resets the running state, duration, blending and modes, but not the emission rate, life, sizes
// or colours. A new emitter made from a count alone therefore has rate 0 and emits nothing until
// setEmissionRate is called.
bool ParticleSystem::initWithTotalParticles(int numberOfParticles) {
    if (!Node::init()) return false;
    if (!allocateParticles(numberOfParticles)) return false;
    _totalParticles = numberOfParticles;
    _active = true;
    _elapsed = 0;
    _emitCounter = 0;
    _duration = DURATION_INFINITY;
    _blendFunc = BlendFunc();
    _blendFunc.src = BlendFunc::SRC_ALPHA;
    _blendFunc.dst = BlendFunc::ONE_MINUS_SRC_ALPHA;
    _emitterMode = Mode::GRAVITY;
    _positionType = PositionType::FREE;
    _autoRemoveOnFinish = false;
    return true;
}

bool ParticleSystem::initWithFile(const std::string& plistFile) {
    const ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(plistFile);
    if (dictionary.empty()) return false;
    const size_t slash = plistFile.find_last_of('/');
    // The slash stays in the prefix: "fx/fire.plist" gives "fx/", ready to be joined to a texture
    // name.
    return initWithDictionary(dictionary, slash == std::string::npos ? "" : plistFile.substr(0, slash + 1));
}

bool ParticleSystem::initWithDictionary(const ValueMap& d, const std::string& dirname) {
    const float count = number(d, "maxParticles");
    // A missing key reads as 0 and is refused here, as is 0.5, which would otherwise truncate to
    // no particles.
    if (!(count >= 1)) {
        log(kLogTag, "maxParticles %g: no emitter", count);
        return false;
    }
    if (count > MAX_PARTICLES) log(kLogTag, "maxParticles %g held at %d", count, MAX_PARTICLES);
    // Has to run before the fields below are read, because it resets duration, blending and
    // emitter mode. It also sets _totalParticles, which the default emission rate needs.
    if (!initWithTotalParticles(count > MAX_PARTICLES ? MAX_PARTICLES : static_cast<int>(count)))
        return false;

    _angle = number(d, "angle");
    _angleVar = number(d, "angleVariance");
    _duration = number(d, "duration", DURATION_INFINITY);
    BlendFunc blend;
    blend.src = blendFactor(d, "blendFuncSource", BlendFunc::SRC_ALPHA);
    blend.dst = blendFactor(d, "blendFuncDestination", BlendFunc::ONE_MINUS_SRC_ALPHA);
    _blendFunc = blend;
    // Colours are stored as read, even outside 0 to 1; initParticle clamps them after adding the
    // variance.
    _startColor = Color4F(number(d, "startColorRed"), number(d, "startColorGreen"),
                          number(d, "startColorBlue"), number(d, "startColorAlpha"));
    _startColorVar = Color4F(number(d, "startColorVarianceRed"), number(d, "startColorVarianceGreen"),
                             number(d, "startColorVarianceBlue"), number(d, "startColorVarianceAlpha"));
    _endColor = Color4F(number(d, "finishColorRed"), number(d, "finishColorGreen"),
                        number(d, "finishColorBlue"), number(d, "finishColorAlpha"));
    _endColorVar = Color4F(number(d, "finishColorVarianceRed"), number(d, "finishColorVarianceGreen"),
                           number(d, "finishColorVarianceBlue"), number(d, "finishColorVarianceAlpha"));
    _startSize = number(d, "startParticleSize");
    _startSizeVar = number(d, "startParticleSizeVariance");
    _endSize = number(d, "finishParticleSize");
    _endSizeVar = number(d, "finishParticleSizeVariance");
    _startSpin = number(d, "rotationStart");
    _startSpinVar = number(d, "rotationStartVariance");
    _endSpin = number(d, "rotationEnd");
    _endSpinVar = number(d, "rotationEndVariance");
    _sourcePosition = Vec2(number(d, "sourcePositionx"), number(d, "sourcePositiony"));
    _posVar = Vec2(number(d, "sourcePositionVariancex"), number(d, "sourcePositionVariancey"));
    const float emitterType = number(d, "emitterType");
    // Any value from 1 up to but not including 2 selects radius mode; everything else, a missing
    // key included, means gravity.
    _emitterMode = emitterType >= 1 && emitterType < 2 ? Mode::RADIUS : Mode::GRAVITY;
    _gravity = Vec2(number(d, "gravityx"), number(d, "gravityy"));
    _speed = number(d, "speed");
    _speedVar = number(d, "speedVariance");
    _radialAccel = number(d, "radialAcceleration");
    _radialAccelVar = number(d, "radialAccelVariance");
    _tangentialAccel = number(d, "tangentialAcceleration");
    _tangentialAccelVar = number(d, "tangentialAccelVariance");
    // Particles travel from the maximum radius to the minimum one, so the maximum is the start
    // value and the minimum the end value.
    _startRadius = number(d, "maxRadius");
    _startRadiusVar = number(d, "maxRadiusVariance");
    _endRadius = number(d, "minRadius");
    _endRadiusVar = number(d, "minRadiusVariance");
    _rotatePerSecond = number(d, "rotatePerSecond");
    _rotatePerSecondVar = number(d, "rotatePerSecondVariance");
    // Read before the emission rate, whose default depends on it: 100 particles with a life of 2
    // give 50 per second. A life of 0 gives rate 0, and update then emits nothing.
    _life = number(d, "particleLifespan");
    _lifeVar = number(d, "particleLifespanVariance");
    // Without an explicit rate the capacity is spread over one life.
    _emissionRate = number(d, "emissionRate", _life > 0 ? static_cast<float>(_totalParticles) / _life : 0);

    const auto texture = d.find("textureFileName");
    if (texture != d.end() && !texture->second.asString().empty()) {
        std::string path = texture->second.asString();
        // front() needs a non-empty string, which the enclosing test ensures. A name starting with
        // a slash is used without the prefix.
        if (path.front() != '/') path = dirname + path;
        if (TextureCache* cache = Director::getInstance()->getTextureCache())
            setTexture(cache->addImage(path));
    }
    return true;
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    // Updates are scheduled on entering and unscheduled in onExit, so the emitter's time stands
    // still while it is out of the scene.
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit() {
    unscheduleUpdate();
    Node::onExit();
}

void ParticleSystem::setTotalParticles(int total) {
    // A total outside the allocated range is ignored silently. Lowering it below the live count
    // kills nothing: emission just waits until enough particles have died.
    if (total >= 0 && total <= _allocatedParticles) _totalParticles = total;
}

void ParticleSystem::setTexture(Texture2D* texture) {
    _texture.reset(texture);
}

void ParticleSystem::resetSystem() {
    _active = true;
    _elapsed = 0;
    _emitCounter = 0;
    // Only the count is cleared; the old particle data stays in its slots until new particles
    // overwrite it.
    _particleCount = 0;
}

void ParticleSystem::stopSystem() {
    _active = false;
    _elapsed = _duration;
    _emitCounter = 0;
}

bool ParticleSystem::addParticle() {
    // The total is an adjustable limit, while the allocated number is the real array size; the
    // second test keeps the index inside the array even if a subclass lets the two drift apart.
    if (isFull() || _particleCount >= _allocatedParticles) return false;
    initParticle(_particles[static_cast<size_t>(_particleCount)]);
    ++_particleCount;
    return true;
}

// Fills a reused slot. Only the fields of the current emitter mode are written, and those of the
// other mode keep what the slot last held, so particles alive during a mode change carry on with
// such leftovers. Changing the order of the random draws changes what a given seed produces.
void ParticleSystem::initParticle(Particle& p) {
    p.timeToLive = std::max(0.0f, vary(_life, _lifeVar));
    p.pos = Vec2(_sourcePosition.x + _posVar.x * minusOneToOne(),
                 _sourcePosition.y + _posVar.y * minusOneToOne());

    const Color4F start(
        clamp01(vary(_startColor.r, _startColorVar.r)), clamp01(vary(_startColor.g, _startColorVar.g)),
        clamp01(vary(_startColor.b, _startColorVar.b)), clamp01(vary(_startColor.a, _startColorVar.a)));
    const Color4F end(clamp01(vary(_endColor.r, _endColorVar.r)), clamp01(vary(_endColor.g, _endColorVar.g)),
                      clamp01(vary(_endColor.b, _endColorVar.b)), clamp01(vary(_endColor.a, _endColorVar.a)));
    p.color = start;
    // A zero life would divide by zero in the rates below, so 1 stands in; the particle itself
    // still has no time left and dies at its first update. With a life of 4, red going from 1 to 0
    // changes by -0.25 per second.
    const float life = p.timeToLive > 0 ? p.timeToLive : 1;
    p.deltaColor = Color4F((end.r - start.r) / life, (end.g - start.g) / life, (end.b - start.b) / life,
                           (end.a - start.a) / life);

    p.size = std::max(0.0f, vary(_startSize, _startSizeVar));
    // The marker is compared with the configured end size before any variance. The size then stays
    // constant, though the start variance still applies.
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE) {
        p.deltaSize = 0;
    } else {
        p.deltaSize = (std::max(0.0f, vary(_endSize, _endSizeVar)) - p.size) / life;
    }
    p.rotation = vary(_startSpin, _startSpinVar);
    p.deltaRotation = (vary(_endSpin, _endSpinVar) - p.rotation) / life;

    // Records where the emitter was at birth, in the same space update uses for its current
    // position, so that the difference gives the emitter's movement since then. The two choices
    // must stay in step.
    switch (_positionType) {
        case PositionType::FREE:
            p.startPos = convertToWorldSpace(Vec2());
            break;
        case PositionType::RELATIVE:
            p.startPos = getPosition();
            break;
        case PositionType::GROUPED:
            p.startPos = Vec2();
            break;
    }

    const float direction = degreesToRadians(vary(_angle, _angleVar));
    if (_emitterMode == Mode::GRAVITY) {
        const float speed = vary(_speed, _speedVar);
        p.dir = Vec2(std::cos(direction) * speed, std::sin(direction) * speed);
        p.radialAccel = vary(_radialAccel, _radialAccelVar);
        p.tangentialAccel = vary(_tangentialAccel, _tangentialAccelVar);
    } else {
        p.radius = vary(_startRadius, _startRadiusVar);
        p.deltaRadius = _endRadius == START_RADIUS_EQUAL_TO_END_RADIUS
                            ? 0
                            : (vary(_endRadius, _endRadiusVar) - p.radius) / life;
        p.angle = direction;
        // Held in radians per second, to match angle, which is already in radians.
        p.degreesPerSecond = degreesToRadians(vary(_rotatePerSecond, _rotatePerSecondVar));
    }
}

void ParticleSystem::update(float dt) {
    if (_active && _emissionRate > 0) {
        const float interval = 1.0f / _emissionRate;
        // The counter stands still while the emitter is full, so no burst builds up to be released
        // when particles die.
        if (_particleCount < _totalParticles) _emitCounter += dt;
        while (_particleCount < _totalParticles && _emitCounter > interval) {
            if (!addParticle()) break;
            // The remainder carries over to the next update: at rate 10 and dt 0.25, two particles
            // are emitted and 0.05 is kept, so the average rate does not depend on the frame rate.
            _emitCounter -= interval;
        }
        _elapsed += dt;
        // A negative duration never ends. The comparison is strict, so reaching the duration
        // exactly does not stop the system yet.
        if (_duration >= 0 && _duration < _elapsed) stopSystem();
    }

    Vec2 current;
    if (_positionType == PositionType::FREE) {
        current = convertToWorldSpace(Vec2());
    } else if (_positionType == PositionType::RELATIVE) {
        current = getPosition();
    }

    int index = 0;
    while (index < _particleCount) {
        Particle& p = _particles[static_cast<size_t>(index)];
        p.timeToLive -= dt;
        if (p.timeToLive > 0) {
            if (_emitterMode == Mode::GRAVITY) {
                Vec2 radial;
                const float length = std::sqrt(p.pos.x * p.pos.x + p.pos.y * p.pos.y);
                // At the exact origin there is no outward direction; radial stays zero, which
                // avoids dividing by zero and leaves gravity as the only pull.
                if (length > 0) radial = Vec2(p.pos.x / length, p.pos.y / length);
                // The outward direction turned a quarter turn anticlockwise, so (1, 0) gives (0,
                // 1). It must be computed before the next line scales radial.
                const Vec2 tangential(-radial.y * p.tangentialAccel, radial.x * p.tangentialAccel);
                radial = Vec2(radial.x * p.radialAccel, radial.y * p.radialAccel);
                p.dir.x += (radial.x + tangential.x + _gravity.x) * dt;
                p.dir.y += (radial.y + tangential.y + _gravity.y) * dt;
                // Uses the velocity just updated above; swapping the two steps would change the
                // paths.
                p.pos.x += p.dir.x * dt;
                p.pos.y += p.dir.y * dt;
            } else {
                p.angle += p.degreesPerSecond * dt;
                p.radius += p.deltaRadius * dt;
                // The position is rebuilt from angle and radius, replacing the source position
                // drawn at birth. The minus signs put angle 0 with radius 10 at x = -10.
                p.pos = Vec2(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
            }
            // Colours may drift slightly outside 0 to 1 here; they are clamped when the quad is
            // written.
            p.color.r += p.deltaColor.r * dt;
            p.color.g += p.deltaColor.g * dt;
            p.color.b += p.deltaColor.b * dt;
            p.color.a += p.deltaColor.a * dt;
            p.size = std::max(0.0f, p.size + p.deltaSize * dt);
            p.rotation += p.deltaRotation * dt;

            Vec2 position = p.pos;
            if (_positionType != PositionType::GROUPED) {
                // Cancels the emitter's own movement since birth. If it was at x = 100 then and is
                // at 130 now, a particle with pos.x 5 is placed at -25 in emitter space, which
                // without rotation or scale is still 105 outside.
                position.x += p.startPos.x - current.x;
                position.y += p.startPos.y - current.y;
            }
            updateQuadWithParticle(index, p, position);
            ++index;
        } else {
            // The last live particle takes the dead one's place.
            if (index != _particleCount - 1) p = _particles[static_cast<size_t>(_particleCount - 1)];
            // The index does not advance, because the particle moved into this slot has not been
            // aged yet. With three live particles, a death in slot 0 brings in the one from slot
            // 2, which is handled next.
            --_particleCount;
        }
    }

    // Checked after the ageing loop, so the update in which the last particle dies is also the one
    // that removes the emitter.
    if (!_active && _particleCount == 0 && _autoRemoveOnFinish && _parent) {
        unscheduleUpdate();
        _parent->removeChild(this, true);
    }
}

// The base class has no drawing state, so it only simulates.
void ParticleSystem::updateQuadWithParticle(int, const Particle&, const Vec2&) {}

// ParticleSystemQuad

ParticleSystemQuad* ParticleSystemQuad::create() {
    // The inherited init() calls the virtual initWithTotalParticles, which lands in this class, so
    // quads and indices are prepared too.
    return initAutoreleased(new (std::nothrow) ParticleSystemQuad(),
                            [](ParticleSystemQuad* system) { return system->init(); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile) {
    return initAutoreleased(new (std::nothrow) ParticleSystemQuad(),
                            [&](ParticleSystemQuad* system) { return system->initWithFile(plistFile); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const ValueMap& dictionary) {
    return initAutoreleased(new (std::nothrow) ParticleSystemQuad(), [&](ParticleSystemQuad* system) {
        return system->initWithDictionary(dictionary);
    });
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles) {
    return initAutoreleased(new (std::nothrow) ParticleSystemQuad(), [&](ParticleSystemQuad* system) {
        return system->initWithTotalParticles(numberOfParticles);
    });
}

bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles) {
    // The base call comes first because it sizes the quads and indices through the overridden
    // allocateParticles; the steps below only fill arrays that already exist.
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
    initTexCoordsWithRect(Rect());
    setupIndices();
    setupBuffers();
    return true;
}

bool ParticleSystemQuad::allocateParticles(int numberOfParticles) {
    if (!ParticleSystem::allocateParticles(numberOfParticles)) return false;
    _quads.assign(static_cast<size_t>(numberOfParticles), Quad());
    // Indices are all zero until setupIndices runs, and the new quads have no texture coordinates
    // yet, so whoever reallocates must run both setup steps again.
    _indices.assign(static_cast<size_t>(numberOfParticles) * 6, 0);
    return true;
}

void ParticleSystemQuad::setupIndices() {
    for (size_t i = 0; i < _quads.size() && i * 6 + 5 < _indices.size(); ++i) {
        // Relies on Quad storing its corners as bl, br, tl, tr. Quad 2 starts at vertex 8 and gets
        // 8, 9, 10 and 11, 10, 9: two triangles with the same winding that share the br-tl
        // diagonal.
        const uint32_t first = static_cast<uint32_t>(i * 4);
        uint32_t* six = &_indices[i * 6];
        six[0] = first;
        six[1] = first + 1;
        six[2] = first + 2;
        six[3] = first + 3;
        six[4] = first + 2;
        six[5] = first + 1;
    }
}

void ParticleSystemQuad::setTexture(Texture2D* texture) {
    // The texture is stored first because initTexCoordsWithRect divides by the size of _texture.
    ParticleSystem::setTexture(texture);
    const Size size = texture ? texture->getContentSize() : Size();
    initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect) {
    ParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& rect) {
    float left = 0, bottom = 0, right = 1, top = 1;
    if (_texture) {
        const Size size = _texture->getContentSize();
        // An empty rectangle or a texture without size keeps the 0 to 1 defaults and avoids
        // dividing by zero. For a 128 by 64 texture, a 32 by 32 rectangle at (32, 16) gives left
        // 0.25, right 0.5, top 0.25 and bottom 0.75.
        if (size.width > 0 && size.height > 0 && rect.size.width > 0 && rect.size.height > 0) {
            left = rect.origin.x / size.width;
            right = (rect.origin.x + rect.size.width) / size.width;
            // Texture rows run top-down.
            top = rect.origin.y / size.height;
            bottom = (rect.origin.y + rect.size.height) / size.height;
        }
    }
    // Covers unused quads as well, since updateQuadWithParticle never writes texture coordinates
    // and a later particle may take any slot.
    for (Quad& quad : _quads) {
        quad.bl.texCoords = Vec2(left, bottom);
        quad.br.texCoords = Vec2(right, bottom);
        quad.tl.texCoords = Vec2(left, top);
        quad.tr.texCoords = Vec2(right, top);
    }
}

void ParticleSystemQuad::updateQuadWithParticle(int index, const Particle& particle, const Vec2& position) {
    if (index < 0 || static_cast<size_t>(index) >= _quads.size()) return;
    Quad& quad = _quads[static_cast<size_t>(index)];
    const float alpha = clamp01(particle.color.a);
    // With _opacityModifyRGB set, the colour is multiplied by alpha: red 1 at alpha 0.5 is stored
    // as 127 instead of 255.
    const float scale = _opacityModifyRGB ? alpha : 1.0f;
    const Color4B color(toByte(particle.color.r * scale), toByte(particle.color.g * scale),
                        toByte(particle.color.b * scale), toByte(alpha));
    quad.bl.color = quad.br.color = quad.tl.color = quad.tr.color = color;

    const float half = particle.size / 2;
    // The sign is flipped so that a positive rotation turns clockwise with y pointing up: at 90
    // degrees and size 10, the top right corner moves from (5, 5) to (5, -5) around the centre.
    const float radians = -degreesToRadians(particle.rotation);
    const float c = std::cos(radians), s = std::sin(radians);
    auto corner = [&](float x, float y) {
        return Vec2(position.x + x * c - y * s, position.y + x * s + y * c);
    };
    quad.bl.position = corner(-half, -half);
    quad.br.position = corner(half, -half);
    quad.tl.position = corner(-half, half);
    quad.tr.position = corner(half, half);
}

}  // namespace engine
