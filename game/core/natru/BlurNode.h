#pragma once

#include <string>

#include "engine/action_tween.h"
#include "engine/gl_program_state.h"
#include "engine/ref_ptr.h"
#include "toolkit/nodes/QfPostProcessNode.h"

namespace natru {

// A full-screen post-processing blur ("BlurNode" in scene files): its children are drawn through the
// program "NatruBlurNode", a tent-weighted box blur of radius "blurRadius" (0: no blur) with "sampleNum"
// steps per axis. blur() and clear() tween the radius.
//
// Rendering thread only.
class BlurNode : public QfPostProcessNode, public engine::ActionTweenDelegate {
  public:
    static const char* const kProgramName;    // "NatruBlurNode", its key in the program cache
    static const char* const kBlurRadiusKey;  // "blurRadius"
    static const char* const kSampleNumKey;   // "sampleNum"
    static const char* const kResolutionKey;  // "resolution"
    static constexpr float kDefaultSampleNum = 8.0f;
    static constexpr float kTweenDuration = 0.5f;
    static constexpr float kBlurredRadius = 5.0f;     // blur() tweens 0 -> 5
    static constexpr float kClearFromRadius = 20.0f;  // clear() tweens 20 -> 0

    // The two shader texts of the program.
    static const char* const kVertexShader;
    static const char* const kFragmentShader;

    // Autoreleased, or null when init fails.
    static BlurNode* create();

    // Covers the visible screen (targets included); fails when the targets or their textures cannot be
    // made. A program that cannot be built leaves the node without a shader, drawing its children plainly.
    bool init() override;
    // "blurRadius" sets that uniform; other keys are ignored.
    void updateTweenAction(float value, const std::string& key) override;

    // Stops the node's actions and tweens the radius 0 -> 5 over 0.5 s.
    virtual void blur();
    // Stops the node's actions and tweens the radius 20 -> 0 over 0.5 s.
    virtual void clear();

    // Null when no program could be built.
    engine::GLProgramState* getProgramState() const { return _programState.get(); }

  protected:
    BlurNode() = default;

  private:
    void tweenRadius(float from, float to);

    engine::RefPtr<engine::GLProgramState> _programState;
};

}  // namespace natru
