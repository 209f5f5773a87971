#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A stage object's resume string without the VM: the flag word, the fixed fields that its bits
// announce, the animation block (one chunk) and the parts written by others (the variables, the drag
// path and the drag rotation), which are opaque here. Reading never fails: cut or damaged text reads
// as zeros and shorter data.
namespace tapestry::objects {

enum ResumeFlag : int32_t {
    FLAG_STATE = 1,
    FLAG_VARIABLE = 2,
    FLAG_ON_STAGE = 4,
    FLAG_DRAG_DROP = 8,
    FLAG_USE_ANIMATION_FLAG = 16,
    FLAG_DEPTH = 32,
    FLAG_SHUFFLED = 64,
    FLAG_ACTION_MOVED = 128,
    FLAG_ACTION_CONTROLLED = 256,
    FLAG_DISABLED = 512,
    FLAG_REVIEW = 1024,
    FLAG_MOUSE_OVER = 2048,
    FLAG_HIDDEN_BY_LAYER = 4096,
    FLAG_DRAG_PATH = 8192,
};

enum TweenFlag : int32_t {
    FLAG_TWEEN_POSITION = 1,
    FLAG_TWEEN_SCALE = 2,
    FLAG_TWEEN_ROTATION = 4,
    FLAG_TWEEN_ALPHA = 8,
    FLAG_TWEEN_COLOR_TRANSFORMS = 16,
    FLAG_TWEEN_COLOR_MATRIXES = 32,
};

// The container codes of the animation block.
inline constexpr int32_t kInitialContainer = 4094;
inline constexpr int32_t kSlideContainer = 4095;
// The range of a depth written in its two signed digits: a depth beyond it is clamped, since a third
// digit would shift every later field.
inline constexpr int32_t kResumeDepthLimit = 2047;

// What an object's resume string is written from.
struct ResumeSnapshot {
    bool resume = false; // the record's resume switch (or a forced write)
    std::u16string state = u"_default";
    int32_t stateIndex = -1; // of `state`: -2 "_hidden", -1 "_default" or a name the object lacks
    std::optional<std::u16string> variables; // the variable manager's text when it has something to save
    bool onStage = false;
    bool exitAnimating = false; // a custom exit animation runs
    bool dragEnabled = false;
    std::optional<int32_t> connectedTarget; // ObjectIndex of the drop target connected to
    int32_t dropIndex = -1;
    int32_t depth = 0;
    double initDepth = 0;
    int32_t shuffleX = 0, shuffleY = 0, initX = 0, initY = 0;
    int32_t tabIndex = -1;
    bool actionMoved = false, actionControlled = false, enabled = true, review = false;
    bool mouseOver = false, hiddenByLayer = false;
    // The animated look.
    bool containerMoved = false; // the container is not the first one
    int32_t containerCode = kInitialContainer;
    double rawX = 0, rawY = 0;
    double xScale = 1, yScale = 1; // 1 is the authored size
    double rotation = 0; // degrees
    double alpha = 1; // the display alpha, 0 to 1
    double initXScale = 1, initYScale = 1, initRotation = 0, initAlpha = 1;
    std::optional<std::vector<std::u16string>> colorTransforms; // each transform's own chunk
    std::optional<std::vector<std::u16string>> colorMatrixes;
    std::optional<std::u16string> dragPath;
    std::optional<std::u16string> dragRotation;
};

struct ResumeWrite {
    std::u16string text;
    bool invalidState = false; // the state was not saved: its index named no state
};

ResumeWrite writeResume(const ResumeSnapshot& snapshot, double xmlVersion);
// The animation block: one chunk, empty data when nothing differs.
std::u16string writeAnimationBlock(const ResumeSnapshot& snapshot);

// The flag word and the fixed fields after it; `rest` starts at the variables.
struct ResumeFields {
    int32_t flags = 0;
    std::optional<int32_t> stateIndex;
    std::optional<int32_t> connectedTarget;
    std::optional<int32_t> dropIndex;
    std::optional<int32_t> depth;
    std::optional<int32_t> shuffleX, shuffleY;
    std::optional<int32_t> tabIndex;
    std::u16string rest;
};
ResumeFields readResumeFields(std::u16string_view text, double xmlVersion);
// As the limited restore reads it: the state, and the drag, depth and shuffle fields stepped over.
ResumeFields readResumeFieldsLimited(std::u16string_view text, double xmlVersion);

struct AnimationBlock {
    int32_t tweenFlags = 0;
    std::optional<int32_t> rawX, rawY, containerCode;
    std::optional<int32_t> scaleX, scaleY; // percent
    std::optional<int32_t> rotation;
    std::optional<int32_t> alpha; // percent
    std::optional<std::vector<std::u16string>> colorTransforms; // each chunk's data
    std::optional<std::vector<std::u16string>> colorMatrixes;
    std::u16string rest; // what follows the block
};
AnimationBlock readAnimationBlock(std::u16string_view text);

} // namespace tapestry::objects
