#pragma once

#include "courseplayer/animation/tweens/Tween.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Tween-based animations without the VM: the state of the animated object collected from its
// tween entries at a time (forward, or in reverse from the last entry), that state applied to the
// object (rotation, scale, position, a wrapper matrix with skew about its registration point,
// mask, colour, alpha), and the three kinds built on it: the slide tween of a tweened transition
// (with the push of the previous slide), the text animation of one letter or word of a shape,
// and the object animation with its schedule of letters and words.
namespace tapestry::animation {

struct TweenAnimationProperties {
    static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
    std::optional<Point> position, scale, skew, skewReg, textStartOffset;
    bool scaleTextOnly = false, absoluteTextStart = false, absoluteTextEnd = false;
    double rotation = kUnset, alpha = kUnset, maskPercent = kUnset;
    MaskTween* maskTween = nullptr;
    std::optional<std::vector<ColorEffect>> colorTransforms;
    std::optional<std::vector<SaturationEffect>> colorMatrixes;
    std::optional<PlaneMatrix> matrixTransform;
};

// Two 32-bit ARGB colours blended channel by channel, without clamping.
uint32_t interpolateColor(uint32_t from, uint32_t to, double p);

// What an animation does to its object.
class AnimationStage : public AnimatedObject {
public:
    virtual Point rawPosition() { return {}; }
    virtual void setRotation(double) { }
    virtual void setScale(double, double) { }
    virtual void wrapForTransform() { }
    // The drag-rotation control's matrix, when the object has one.
    virtual std::optional<PlaneMatrix> dragRotationMatrix() { return std::nullopt; }
    virtual Rect ownBounds() { return {}; }
    virtual void setSkew(int32_t, int32_t) { }
    virtual bool hasTransformWrapper() { return false; }
    virtual void setWrapperMatrix(const PlaneMatrix&) { }
    virtual void offsetCenter(double, double) { }
    // A mask tween the object draws through the tween's own operation, at the tween's own time
    // (false: the animation draws it at the tween's progress).
    virtual bool drawMaskAtTime(MaskTween&, int32_t, bool) { return false; }
    virtual void drawMask(MaskTween&, double) { }
    virtual void removeAnimationMask() { }
    virtual void applyColorTransform(const ColorEffect&) { }
    virtual void removeColorTransforms() { }
    virtual void applyColorMatrix(const SaturationEffect&) { }
    virtual void removeColorMatrixes() { }
    virtual void setAlpha(double) { }
    virtual bool isSlide() { return false; }
    // The transform matrix of the object, for text pieces inside a group.
    virtual PlaneMatrix transformMatrix() { return {}; }
    virtual void setTransformMatrix(const PlaneMatrix&) { }
};

// The skew part of a wrapper matrix: x skew then y skew in degrees, each keeping the length of
// its matrix column.
void setMatrixSkew(PlaneMatrix& m, double skewXDegrees, double skewYDegrees);

// The steps of a tween-based animation its owner may take over (a script subclass's overrides of
// them): each answers false to leave the step to the animation's own version.
struct TweenSteps {
    virtual ~TweenSteps() = default;
    virtual bool updateTarget(int32_t, int32_t, bool) { return false; }
    virtual bool targetPropertiesAtTime(int32_t, int32_t, bool, TweenAnimationProperties&) { return false; }
    virtual bool updateTargetFromProperties(TweenAnimationProperties&, int32_t, bool) { return false; }
    virtual bool offsetCurPosition(Point&) { return false; }
    virtual bool updateAlpha(double) { return false; }
    virtual bool updateColorTransforms(const std::optional<std::vector<ColorEffect>>&) { return false; }
    virtual bool updateColorTransform(const ColorEffect&) { return false; }
    virtual bool removeColorTransforms() { return false; }
    virtual bool updateColorMatrixes(const std::optional<std::vector<SaturationEffect>>&) { return false; }
    virtual bool updateColorMatrix(const SaturationEffect&) { return false; }
    virtual bool removeColorMatrixes() { return false; }
    // An object animation's letters and words.
    virtual bool createTextAnimations() { return false; }
    virtual bool syncTextAnimations(double, bool&) { return false; }
    // A text piece's offset inside its shape.
    virtual bool updateOffset() { return false; }
    virtual bool offsetPoint(Point&) { return false; }
};

class TweenBasedAnimation {
public:
    explicit TweenBasedAnimation(AnimationStage* target);
    virtual ~TweenBasedAnimation() = default;
    virtual void updateTarget(int32_t time, int32_t duration, bool reverse = false);
    virtual void updateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse = false);
    virtual TweenAnimationProperties targetPropertiesAtTime(int32_t time, int32_t duration, bool reverse);
    Point startPos() const { return m_startPos; }
    void setStartPos(Point p) { m_startPos = p; }
    std::vector<std::shared_ptr<TweenEvent>>& tweens() { return m_tweens; }
    void setStartRotation(double r) { m_startRotation = r; }
    bool keepTextWithShape() const { return m_keepTextWithShape; }
    void setKeepTextWithShape(bool keep) { m_keepTextWithShape = keep; }
    double startRotation() const { return m_startRotation; }
    // Where alpha above 101 percent is reported (the caller ends the text with the target's text form).
    std::function<void(const std::string&)> trace;
    // Who may take the steps over (null: the animation's own versions run).
    TweenSteps* steps = nullptr;

    // The animation's own versions of its steps.
    virtual Point offsetCurPosition(Point p) { return p; }
    virtual void updateAlpha(double alpha);
    virtual void updateColorTransforms(const std::optional<std::vector<ColorEffect>>& list);
    virtual void updateColorTransform(const ColorEffect& effect) { m_target->applyColorTransform(effect); }
    virtual void removeColorTransforms() { m_target->removeColorTransforms(); }
    virtual void updateColorMatrixes(const std::optional<std::vector<SaturationEffect>>& list);
    virtual void updateColorMatrix(const SaturationEffect& effect) { m_target->applyColorMatrix(effect); }
    virtual void removeColorMatrixes() { m_target->removeColorMatrixes(); }

protected:
    // Each step as the owner takes it, or else as the animation's own.
    void stepUpdateTarget(int32_t time, int32_t duration, bool reverse);
    TweenAnimationProperties stepTargetPropertiesAtTime(int32_t time, int32_t duration, bool reverse);
    void stepUpdateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse);
    Point stepOffsetCurPosition(Point p);
    void stepUpdateAlpha(double alpha);
    void stepUpdateColorTransforms(const std::optional<std::vector<ColorEffect>>& list);
    void stepUpdateColorTransform(const ColorEffect& effect);
    void stepRemoveColorTransforms();
    void stepUpdateColorMatrixes(const std::optional<std::vector<SaturationEffect>>& list);
    void stepUpdateColorMatrix(const SaturationEffect& effect);
    void stepRemoveColorMatrixes();
    // The mask tween drawn at the animation's time (`time` less the tween's start), or removed
    // once the tween shows nothing.
    void drawMaskAtTime(MaskTween& mask, int32_t time, bool reverse);

    AnimationStage* m_target;
    std::vector<std::shared_ptr<TweenEvent>> m_tweens;
    bool m_hasTweens = false;
    double m_startRotation = 0;
    Point m_startPos;
    bool m_keepTextWithShape = false;
};

// The tweened entrance or exit of a slide or an object: positions offset by the slide's offset,
// the fallback position the slide's origin, colour only where it applies to the fill, and the
// previous slide pushed along one edge.
struct AnimationData {
    std::u16string id, animateby, pushdirection;
    int32_t duration = 0, percentdelay = 0;
    bool hidetextatstart = false, hidetextatend = false, returntextatend = true, keeptextwithshape = false,
         animateshapewithtext = false;
    std::optional<std::vector<TweenEntryData>> tweens;
};

class SlideTweenAnimation final : public TweenBasedAnimation {
public:
    // What the push needs of the slide being replaced.
    struct PushTarget {
        virtual ~PushTarget() = default;
        virtual double x() = 0;
        virtual double y() = 0;
        virtual double width() = 0;
        virtual double height() = 0;
        virtual void setX(double) = 0;
        virtual void setY(double) = 0;
    };
    SlideTweenAnimation(AnimationStage* target, std::optional<Point> offset = std::nullopt, PushTarget* push = nullptr,
        PushTarget* self = nullptr);
    void setAnimationData(const AnimationData* data);
    std::u16string pushTransitionDirection() const;
    void updateTarget(int32_t time, int32_t duration, bool reverse = false) override;
    // The pushed slide's new coordinate for a direction: x for left and right, y for up and down.
    static std::optional<double> pushedCoordinate(std::u16string_view direction, double targetX, double targetY,
        double targetW, double targetH, double pushedW, double pushedH);
    Point offsetCurPosition(Point p) override;
    void updateColorTransform(const ColorEffect& effect) override;
    void updateColorMatrix(const SaturationEffect& effect) override;

private:
    const AnimationData* m_data = nullptr;
    std::optional<Point> m_offset;
    PushTarget* m_push;
    PushTarget* m_self;
};

// One letter or word's animation as an object animation drives it: the engine's own text piece, or
// one its host makes (a script text animation).
class TextPieceAnimation {
public:
    virtual ~TextPieceAnimation() = default;
    virtual void pieceStartPos(Point p) = 0;
    virtual void pieceUpdate(int32_t time, int32_t duration, bool reverse) = 0;
    virtual void piecePosition(int32_t time, int32_t duration, bool reverse) = 0;
    virtual bool pieceFullMask() = 0;
    // Shown (ShowTarget) or hidden (HideTarget).
    virtual void pieceVisible(bool visible) = 0;
};

// The offsets a text piece needs inside its shape.
struct TextOwner {
    double rotateXPos = 0, rotateYPos = 0, initXScale = 1, initYScale = 1, initRotation = 0, initAlpha = 1;
    double skewX = 0, skewY = 0, width = 0, height = 0;
    double textRotation = 0; // the rotation of the shape text holding the piece
    std::optional<PlaneMatrix> groupMatrix; // the enclosing group's transform matrix, when in a group
};

// One letter or word of a shape's text, replaying the shape's tweens on that piece as if it were
// still part of the rotated, scaled, skewed shape.
class TextAnimation final : public TweenBasedAnimation, public TextPieceAnimation {
public:
    // The piece: its own offset inside the shape text and its rotation centre.
    struct Piece {
        Point offsetPoint;
        double rotateXPos = 0, rotateYPos = 0;
        bool visible = true;
    };
    // `offsetNow` false leaves the first offset to the caller (a script subclass's own UpdateOffset).
    TextAnimation(AnimationStage* piece, Piece* pieceData, const TextOwner* owner,
        std::vector<std::shared_ptr<TweenEvent>> tweens, bool keepTextWithShape, bool offsetNow = true);
    void updateTarget(int32_t time, int32_t duration, bool reverse = false) override;
    void updateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse = false) override;
    TweenAnimationProperties targetPropertiesAtTime(int32_t time, int32_t duration, bool reverse) override;
    void positionTarget(int32_t time, int32_t duration, bool reverse = false);
    bool fullMask() const { return m_fullMask; }
    Point offsetPoint() const;
    Point offset() const { return m_offset; }
    bool absoluteTextStart() const { return m_absoluteTextStart; }
    bool absoluteTextEnd() const { return m_absoluteTextEnd; }
    const PlaneMatrix& ownerMatrix() const { return m_ownerMatrix; }
    Point rotateOffset() const { return m_rotateOffset; }
    double timeRatio() const { return m_timeRatio; }
    bool positioned() const { return m_positioned; }
    // How many times the offset inside the shape was computed.
    uint32_t offsetUpdates() const { return m_offsetUpdates; }
    // The state as its owner puts it (a script subclass writing the fields that mirror it).
    void setAbsoluteText(bool start, bool end)
    {
        m_absoluteTextStart = start;
        m_absoluteTextEnd = end;
    }
    void setOffset(Point p) { m_offset = p; }
    void setOwnerMatrix(const PlaneMatrix& m) { m_ownerMatrix = m; }
    void setRotateOffset(Point p) { m_rotateOffset = p; }
    void setTimeRatio(double r) { m_timeRatio = r; }
    void setFullMask(bool full) { m_fullMask = full; }
    void setPositioned(bool positioned) { m_positioned = positioned; }
    // The animation's own versions: the piece's offset point (moving between the shape's rotation
    // centre and the piece's own offset while an absolute flag is set) and the offset inside the
    // transformed shape computed from it.
    void updateOffset();
    bool animateTextOnly = false;
    void pieceStartPos(Point p) override { setStartPos(p); }
    void pieceUpdate(int32_t time, int32_t duration, bool reverse) override
    {
        stepUpdateTarget(time, duration, reverse);
    }
    void piecePosition(int32_t time, int32_t duration, bool reverse) override
    {
        positionTarget(time, duration, reverse);
    }
    bool pieceFullMask() override { return m_fullMask; }
    void pieceVisible(bool visible) override { m_piece->visible = visible; }
    Point offsetCurPosition(Point p) override;
    void updateColorTransform(const ColorEffect& effect) override;
    void updateColorMatrix(const SaturationEffect& effect) override;

private:
    void stepUpdateOffset();
    Point stepOffsetPoint();
    Piece* m_piece;
    const TextOwner* m_owner;
    bool m_absoluteTextStart = false, m_absoluteTextEnd = false;
    Point m_offset;
    PlaneMatrix m_ownerMatrix;
    Point m_rotateOffset;
    double m_timeRatio = 0;
    bool m_fullMask = false, m_positioned = false;
    uint32_t m_offsetUpdates = 0;
};

// The stage object an object animation plays on, with what a vector shape's text pieces need.
class StageObjectHost : public AnimationStage {
public:
    struct TextPiece {
        AnimationStage* stage;
        TextAnimation::Piece* piece;
        double textRotation; // the rotation of the shape text holding the piece
    };
    virtual double initRotation() { return 0; }
    virtual double currentRotation() { return 0; }
    virtual bool isVectorShape() { return false; }
    virtual double parentGlobalInitRotation() { return 0; }
    virtual bool drawn() { return true; }
    virtual void redraw() { }
    // The letters or the words of the shape's text, and the owner figures their offsets use.
    virtual std::vector<TextPiece> textPieces(bool) { return {}; }
    virtual const TextOwner* textOwner() { return nullptr; }
    // The letters' or words' animations made by the host itself, each over the animation's entries
    // (false: the host makes none, and the engine makes its own from textPieces).
    virtual bool makeTextAnimations(
        bool /*letters*/, bool /*textOnly*/, bool /*keepTextWithShape*/, std::vector<TextPieceAnimation*>& /*out*/)
    {
        return false;
    }
    virtual void takeTextFromTextSprite(size_t) { }
    virtual void returnTextToTextSprite(size_t) { }
    virtual void returnTextsToTextSprite(bool) { }
    virtual void repositionAnimationMask(size_t) { }
    // The letters' and words' animations as the host holds them now (a list its owner may have
    // changed since they were made); false: the host holds none, and the engine keeps its list.
    virtual bool currentTextAnimations(std::vector<TextPieceAnimation*>& /*out*/) { return false; }
    virtual void hideNonTextGraphics() { }
    virtual void repositionTextLayer() { }
    virtual void checkForOnOffScreen() { }
    virtual void addActionAnimation() { }
    virtual void removeActionAnimation() { }
    // The shape's own alpha in percent, which it hands on to its parts.
    virtual void setShapeAlpha(double percent) { setAlpha(percent / 100); }
    virtual void trace(const std::string&) { }
};

// An entrance, exit or emphasis of one stage object from its animation data: the object through
// the tween entries, and, by letter or by word, each piece of a vector shape's text after it (or at
// once for text only), each a fixed share of the duration after the one before.
class ObjectAnimation final : public TweenBasedAnimation {
public:
    struct Completion {
        std::u16string id;
        bool reverse, timelineAnimation;
        int32_t endTime, actualTime;
    };
    // `initialise` false leaves the entries and the start rotation to the caller (a script
    // subclass's InitData builds the entries before the first is checked).
    ObjectAnimation(StageObjectHost* host, const AnimationData& data, bool reverse = false, bool initialise = true);
    // The entries built anew from the data, and the start rotation from the first entry (1010
    // without one); the constructor runs both unless told not to.
    void initEntries();
    void initStartRotation();
    void playAnimation(int32_t now);
    // One step at `now`; true when the animation completed (the completion was reported).
    bool stepAnimation(int32_t now);
    bool syncAnimation(int32_t now);
    void completeAnimation(bool update = true);
    void stopAnimation(bool returnText = false);
    void reverseAnimation(int32_t now);
    void pauseAnimation(int32_t now);
    void resumeAnimation(int32_t now);
    void updateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse = false) override;
    bool animateTextOnly() const;
    bool animating() const { return m_animating; }
    bool paused() const { return m_paused; }
    int32_t startTime() const { return m_startTime; }
    void setStartTime(int32_t time) { m_startTime = time; }
    int32_t currentTime() const { return m_currentTime; }
    bool reverse() const { return m_reverse; }
    // What the animation read of its data, and its pause time.
    const std::u16string& id() const { return m_id; }
    const std::u16string& animateBy() const { return m_animateBy; }
    double percentDelay() const { return m_percentDelay; }
    int32_t duration() const { return m_duration; }
    int32_t pauseTime() const { return m_pauseTime; }
    bool hideTextAtStart() const { return m_hideTextAtStart; }
    bool hideTextAtEnd() const { return m_hideTextAtEnd; }
    bool returnTextAtEnd() const { return m_returnTextAtEnd; }
    bool animateShapeWithText() const { return m_animateShapeWithText; }
    // What the animation reads of its data, read again from the data it was made with (the
    // constructor reads it too), and each value as its owner puts it.
    void readData();
    void setId(std::u16string id) { m_id = std::move(id); }
    void setAnimateBy(std::u16string by) { m_animateBy = std::move(by); }
    void setPercentDelay(double delay) { m_percentDelay = delay; }
    void setDuration(int32_t duration) { m_duration = duration; }
    void setCurrentTime(int32_t time) { m_currentTime = time; }
    void setPauseTime(int32_t time) { m_pauseTime = time; }
    void setPaused(bool paused) { m_paused = paused; }
    void setReverse(bool reverse) { m_reverse = reverse; }
    void setAnimating(bool animating) { m_animating = animating; }
    void setHideTextAtStart(bool hide) { m_hideTextAtStart = hide; }
    void setHideTextAtEnd(bool hide) { m_hideTextAtEnd = hide; }
    void setReturnTextAtEnd(bool back) { m_returnTextAtEnd = back; }
    void setAnimateShapeWithText(bool with) { m_animateShapeWithText = with; }
    const std::vector<std::unique_ptr<TextAnimation>>& textAnimations() const { return m_texts; }
    int32_t triggerTime = 0;
    bool timelineAnimating = false, timelineAnimation = false;
    std::function<void(const Completion&)> completed;
    void updateAlpha(double alpha) override;
    // The animation's own versions of the letters' and words' steps: the animations made for the
    // pieces, and each piece brought to `now` (true when the last one has finished).
    void createTextAnimations();
    bool syncTextAnimations(double now);

private:
    bool byPieces() const { return m_animateBy == u"letter" || m_animateBy == u"word"; }
    void stepCreateTextAnimations();
    bool stepSyncTextAnimations(double now);
    StageObjectHost* m_host;
    AnimationData m_data;
    std::u16string m_id, m_animateBy;
    double m_percentDelay = 0;
    int32_t m_duration = 0, m_startTime = 0, m_currentTime = 0, m_pauseTime = 0;
    bool m_reverse, m_paused = false, m_animating = false;
    bool m_hideTextAtStart = false, m_hideTextAtEnd = false, m_returnTextAtEnd = true, m_animateShapeWithText = true;
    std::vector<StageObjectHost::TextPiece> m_pieces;
    std::vector<std::unique_ptr<TextAnimation>> m_texts;
    // The animations synchronised, in order: the host's, or the engine's own m_texts.
    std::vector<TextPieceAnimation*> m_textAnimations;
};

// When each letter or word of an object animation starts and when the whole animation completes,
// in ms after its start.
struct TextSchedule {
    std::vector<int64_t> starts;
    int64_t completion = 0;
};
TextSchedule textSchedule(int32_t pieces, int32_t duration, double percentDelay, bool shapeAnimated);

// The object animation's clock arithmetic: the position the entries are asked for at an elapsed
// time, and the start time that mirrors the elapsed share when the direction flips at `now`.
int32_t objectAnimationPosition(int32_t elapsed, int32_t duration, bool reverse);
int32_t reversedStartTime(int32_t now, int32_t startTime, int32_t duration);

} // namespace tapestry::animation
