// Tween-based animations: collecting the object's state from the entries, applying it, and the
// slide tween, the text piece and the object animation's schedule built on that.

#include "courseplayer/animation/tweens/TweenBasedAnimation.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tapestry::animation {

namespace {

constexpr double kDegreesPi = 3.14159265358979323846;

// The subtraction runs on unsigned values, where overflow wraps instead of being undefined. A
// clock that runs past the largest int32 therefore still gives the true distance: later
// -2147483648 and earlier 2147483647 give 1.
int32_t wrappedTime(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// Compares only the parts an effect is for; the reset flags and strengths play no role in whether
// two effects may be blended.
bool sameTargets(const ColorEffect& a, const ColorEffect& b)
{
    return a.text == b.text && a.border == b.border && a.fill == b.fill;
}

} // namespace

// Blends each of the four bytes on its own, so no channel carries into its neighbour. p must lie
// in 0 to 1: 0 gives from and 1 gives to. A byte going from 0 to 200 at p = 0.25 becomes 200 *
// 0.25 + 0 * 0.75 = 50.
uint32_t interpolateColor(uint32_t from, uint32_t to, double p)
{
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        double f = (from >> shift) & 0xFF, t = (to >> shift) & 0xFF;
        out |= static_cast<uint32_t>(numberToInt32(t * p + f * (1 - p))) << shift;
    }
    return out;
}

// Turns the two axes of the matrix to the given angles but keeps their lengths, so the scale
// survives. The previous direction of the axes is replaced, not added to, and tx and ty stay as
// they are. A y axis of length 2 with a skew of 90 degrees becomes c = -2, d = 0.
void setMatrixSkew(PlaneMatrix& m, double skewXDegrees, double skewYDegrees)
{
    double r = skewXDegrees * kDegreesPi / 180;
    double sy = std::sqrt(m.c * m.c + m.d * m.d);
    m.c = -sy * std::sin(r);
    m.d = sy * std::cos(r);
    r = skewYDegrees * kDegreesPi / 180;
    double sx = std::sqrt(m.a * m.a + m.b * m.b);
    m.a = sx * std::cos(r);
    m.b = sx * std::sin(r);
}

// ---- the base ----

TweenBasedAnimation::TweenBasedAnimation(AnimationStage* target)
    : m_target(target)
{
    // The check has to come before the first use of the target, which is the next statement.
    if (!target)
        throw AnimationFault { 1009 };
    m_startPos = target->rawPosition();
}

// Folds the entries into one set of properties by letting later writes win. Forward, each entry
// that has started writes in list order, so the last started one decides. In reverse the list is
// walked backwards and entries whose end is not yet passed write, so the earliest of those
// decides. With entries over 0 to 500 and 500 to 1000, time 700 takes the second entry in both
// directions, and time 300 takes the first.
TweenAnimationProperties TweenBasedAnimation::targetPropertiesAtTime(int32_t time, int32_t duration, bool reverse)
{
    TweenAnimationProperties props;
    size_t count = m_tweens.size();
    for (size_t n = 0; n < count; ++n) {
        TweenEvent& ev = *m_tweens[reverse ? count - 1 - n : n];
        // The local time can be negative or lie beyond the entry's duration; the tweens clamp it,
        // so a finished entry keeps answering with its end value.
        int32_t lt = time - ev.startTime();
        bool active = reverse ? ev.endTime() >= time : ev.startTime() <= time;
        // In reverse an inactive entry still fills what no entry has set.
        auto contributes = [&](bool unset) { return active || (reverse && unset); };

        if (contributes(!props.position)) {
            if (std::optional<RotationPoint> p = ev.pointAtTime(lt, reverse)) {
                props.position = Point { p->x, p->y };
                props.absoluteTextStart = ev.absoluteTextStart();
                props.absoluteTextEnd = ev.absoluteTextEnd();
                // The heading of the path is relative to the start rotation, which
                // initStartRotation computes so that an object animation begins at its own angle.
                if (ev.orientToPath())
                    props.rotation = p->rotation + m_startRotation;
            }
        }
        if (contributes(!props.scale)) {
            if (std::optional<Point> s = ev.scaleAtTime(lt, reverse)) {
                props.scale = s;
                props.scaleTextOnly = ev.scaleTextOnly();
            }
        }
        // The pivot is taken separately from the skew value, so an entry can supply one without
        // the other.
        if (contributes(!props.skew)) {
            if (std::optional<Point> k = ev.skewAtTime(lt, reverse))
                props.skew = k;
            if (std::optional<Point> r = ev.skewRegPoint())
                props.skewReg = r;
        }
        // An entry that orients to its path gets its rotation from the heading above, so its own
        // rotation tween is not read.
        if (!ev.orientToPath() && contributes(std::isnan(props.rotation))) {
            double r = ev.rotationAtTime(lt, reverse);
            if (!std::isnan(r))
                props.rotation = r;
        }
        if (contributes(!props.matrixTransform)) {
            if (std::optional<PlaneMatrix> m = ev.matrixAtTime(lt, reverse))
                props.matrixTransform = m;
        }
        if (contributes(std::isnan(props.alpha))) {
            double a = ev.alphaAtTime(lt, reverse);
            // This only reports the value; the alpha is applied all the same. The slack of one
            // percent keeps values just over 100 from being traced.
            if (a > 101 && trace) {
                std::ostringstream text;
                text << "ERROR: Alpha is being set to a value greater than 100% which can cause display issues. "
                        "\n\tAlpha: "
                     << a << "%\n\tTarget: ";
                trace(text.str());
            }
            if (!std::isnan(a))
                props.alpha = a;
        }
        if (contributes(!props.colorTransforms)) {
            if (std::optional<std::vector<ColorEffect>> list = ev.colorTransformsAtTime(lt, reverse)) {
                // A later entry is blended over the earlier entries' result for the same parts,
                // with the later tint's strength as the share. The blended effect then carries the
                // earlier strength. An effect that resets before its entry, or after it once the
                // whole duration is reached, skips the blend and stands alone.
                if (props.colorTransforms) {
                    for (ColorEffect& e : *list) {
                        for (const ColorEffect& g : *props.colorTransforms) {
                            if (e.resetBefore || (time >= duration && e.resetAfter) || !sameTargets(e, g))
                                continue;
                            // The blend takes the strength as the fraction it is: percent would throw the
                            // channels far outside 0 to 255 and into each other.
                            e.tintColor = interpolateColor(g.tintColor, e.tintColor, e.tintPercent / 100);
                            e.tintPercent = g.tintPercent;
                        }
                    }
                }
                // The new list replaces the previous one as a whole, so an earlier effect lives on
                // only through the blend above.
                props.colorTransforms = std::move(list);
            }
        }
        // Saturation lists are not blended: the entry that writes last supplies the complete list.
        if (contributes(!props.colorMatrixes)) {
            if (std::optional<std::vector<SaturationEffect>> list = ev.colorMatrixesAtTime(lt, reverse))
                props.colorMatrixes = std::move(list);
        }
        if (contributes(props.maskTween == nullptr)) {
            if (MaskTween* mask = ev.maskTween()) {
                // The pointer is borrowed from the entry, so m_tweens must not be rebuilt while
                // these properties are in use. The start time is stored on the mask because the
                // properties carry only the entry-independent time, and updateTargetFromProperties
                // needs the local one.
                props.maskTween = mask;
                mask->startTime = ev.startTime();
            }
        }
    }
    // Without a position tween the object stays at the last position applied, or at the one read
    // at construction if none was applied yet.
    if (!props.position)
        props.position = m_startPos;
    return props;
}

namespace {

// An absent point counts as not finite, which is why callers that want to tell the two apart test
// for presence first.
bool finitePoint(const std::optional<Point>& p) { return p && std::isfinite(p->x) && std::isfinite(p->y); }

bool finiteMatrix(const PlaneMatrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.tx)
        && std::isfinite(m.ty);
}

// Values the data makes infinite or undefined never reach the display: such a rotation, scale,
// matrix or alpha is not applied, and such a position falls back to the last one applied.
void dropNonFinite(TweenAnimationProperties& props, Point fallback)
{
    // An unset rotation is not finite either and simply stays unset, as does an unset alpha below.
    if (!std::isfinite(props.rotation))
        props.rotation = TweenAnimationProperties::kUnset;
    if (props.scale && !finitePoint(props.scale))
        props.scale.reset();
    if (props.matrixTransform && !finiteMatrix(*props.matrixTransform))
        props.matrixTransform.reset();
    if (props.skew && !finitePoint(props.skew))
        props.skew.reset();
    if (props.skewReg && !finitePoint(props.skewReg))
        props.skewReg.reset();
    if (!std::isfinite(props.alpha))
        props.alpha = TweenAnimationProperties::kUnset;
    // The fallback is checked as well, because the start position comes from the display and need
    // not be finite.
    if (props.position && !finitePoint(props.position))
        props.position = finitePoint(fallback) ? fallback : Point {};
}

} // namespace

// Applies one set of properties to the display: rotation and scale, then the wrapper matrix,
// position, mask, colours and alpha. The properties are changed on the way: non-finite values are
// dropped, and the position and skew pivot hold what was really used when the call returns.
void TweenBasedAnimation::updateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse)
{
    dropNonFinite(props, m_startPos);
    if (!std::isnan(props.rotation))
        m_target->setRotation(props.rotation);
    // Scale arrives in percent and the display takes a factor, so 150 becomes 1.5.
    if (props.scale)
        m_target->setScale(props.scale->x / 100, props.scale->y / 100);
    if (!props.position)
        throw AnimationFault { 1009 };
    // The position is remembered before the offset is added. If the offset one were kept, an
    // animation without a position tween would read it back as its start and drift by the offset
    // on every update.
    m_startPos = *props.position;
    Point position = stepOffsetCurPosition(*props.position);

    if (props.matrixTransform || props.skew) {
        m_target->wrapForTransform();
        // The matrix starts from the drag rotation when there is one, so the tween's matrix is
        // added after it instead of replacing it.
        PlaneMatrix mtx = m_target->dragRotationMatrix().value_or(PlaneMatrix {});
        if (props.matrixTransform)
            mtx.concat(*props.matrixTransform);
        if (props.skew) {
            Rect bounds = m_target->ownBounds();
            // Skew angles are reduced to whole degrees, and the same whole numbers go to the
            // target and into the matrix so that both agree.
            int32_t skewX = numberToInt32(props.skew->x), skewY = numberToInt32(props.skew->y);
            m_target->setSkew(skewX, skewY);
            setMatrixSkew(mtx, skewX, skewY);
            Point reg;
            // A given pivot is held inside the object's bounds; without one the lower right corner
            // is used.
            if (props.skewReg) {
                reg = { std::max(0.0, std::min(bounds.right(), props.skewReg->x)),
                    std::max(0.0, std::min(bounds.bottom(), props.skewReg->y)) };
            } else {
                reg = { bounds.width, bounds.height };
            }
            props.skewReg = reg;
            // Moves the object so that the pivot stays in place under the matrix. If the matrix
            // sends a pivot of (100, 50) to (65, 35), the position shifts by (35, 15).
            Point q = mtx.transformPoint(reg);
            position.x += reg.x - q.x;
            position.y += reg.y - q.y;
        }
        if (finiteMatrix(mtx) && m_target->hasTransformWrapper())
            m_target->setWrapperMatrix(mtx);
    }
    // The offset or the matrix can still make the result infinite. The properties hold the
    // position without either until the next statement, so that one is used instead.
    if (!std::isfinite(position.x) || !std::isfinite(position.y))
        position = *props.position;
    props.position = position;
    m_target->offsetCenter(position.x, position.y);

    // The mask runs on the time inside its own entry. When no entry supplies a mask, one drawn by
    // an earlier update has to be taken away here.
    if (props.maskTween)
        drawMaskAtTime(*props.maskTween, time - props.maskTween->startTime, reverse);
    else
        m_target->removeAnimationMask();

    // At time 0 the effects are removed, not applied with their start values, so the object shows
    // its own colours there in both directions.
    if (time < 1) {
        stepRemoveColorTransforms();
        stepRemoveColorMatrixes();
    } else {
        stepUpdateColorTransforms(props.colorTransforms);
        stepUpdateColorMatrixes(props.colorMatrixes);
    }
    // An unset alpha leaves the display's current alpha untouched.
    if (!std::isnan(props.alpha))
        stepUpdateAlpha(props.alpha);
}

// The target is asked first and may draw the mask itself. Only when it declines is the progress
// worked out here, and no progress means the object is shown whole.
void TweenBasedAnimation::drawMaskAtTime(MaskTween& mask, int32_t time, bool reverse)
{
    if (m_target->drawMaskAtTime(mask, time, reverse))
        return;
    if (std::optional<double> p = mask.drawProgressAtTime(time, reverse))
        m_target->drawMask(mask, *p);
    else
        m_target->removeAnimationMask();
}

// Collecting and applying both go through their step methods, so either half can be taken over
// without the other.
void TweenBasedAnimation::updateTarget(int32_t time, int32_t duration, bool reverse)
{
    TweenAnimationProperties props = stepTargetPropertiesAtTime(time, duration, reverse);
    stepUpdateTargetFromProperties(props, time, reverse);
}

void TweenBasedAnimation::updateColorTransforms(const std::optional<std::vector<ColorEffect>>& list)
{
    // An absent list leaves the effects already on the display in place; taking them away is the
    // job of the remove methods.
    if (list)
        for (const ColorEffect& e : *list)
            stepUpdateColorTransform(e);
}

void TweenBasedAnimation::updateColorMatrixes(const std::optional<std::vector<SaturationEffect>>& list)
{
    if (list)
        for (const SaturationEffect& e : *list)
            stepUpdateColorMatrix(e);
}

// The pattern of all step methods: a hook in steps is asked first, and true from it means the work
// is done. Otherwise the built-in method runs. Internal calls should go through the step method,
// because calling the built-in one directly bypasses the hook.
void TweenBasedAnimation::stepUpdateTarget(int32_t time, int32_t duration, bool reverse)
{
    if (steps && steps->updateTarget(time, duration, reverse)) [[unlikely]]
        return;
    updateTarget(time, duration, reverse);
}

TweenAnimationProperties TweenBasedAnimation::stepTargetPropertiesAtTime(int32_t time, int32_t duration, bool reverse)
{
    if (steps) [[unlikely]] {
        // The hook fills a set of its own. If it declines, whatever it wrote is discarded and the
        // built-in method starts fresh.
        TweenAnimationProperties props;
        if (steps->targetPropertiesAtTime(time, duration, reverse, props))
            return props;
    }
    return targetPropertiesAtTime(time, duration, reverse);
}

void TweenBasedAnimation::stepUpdateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse)
{
    if (steps && steps->updateTargetFromProperties(props, time, reverse)) [[unlikely]]
        return;
    updateTargetFromProperties(props, time, reverse);
}

Point TweenBasedAnimation::stepOffsetCurPosition(Point p)
{
    if (steps && steps->offsetCurPosition(p)) [[unlikely]]
        return p;
    return offsetCurPosition(p);
}

void TweenBasedAnimation::stepUpdateAlpha(double alpha)
{
    if (steps && steps->updateAlpha(alpha)) [[unlikely]]
        return;
    updateAlpha(alpha);
}

void TweenBasedAnimation::stepUpdateColorTransforms(const std::optional<std::vector<ColorEffect>>& list)
{
    if (steps && steps->updateColorTransforms(list)) [[unlikely]]
        return;
    updateColorTransforms(list);
}

void TweenBasedAnimation::stepUpdateColorTransform(const ColorEffect& effect)
{
    if (steps && steps->updateColorTransform(effect)) [[unlikely]]
        return;
    updateColorTransform(effect);
}

void TweenBasedAnimation::stepRemoveColorTransforms()
{
    if (steps && steps->removeColorTransforms()) [[unlikely]]
        return;
    removeColorTransforms();
}

void TweenBasedAnimation::stepUpdateColorMatrixes(const std::optional<std::vector<SaturationEffect>>& list)
{
    if (steps && steps->updateColorMatrixes(list)) [[unlikely]]
        return;
    updateColorMatrixes(list);
}

void TweenBasedAnimation::stepUpdateColorMatrix(const SaturationEffect& effect)
{
    if (steps && steps->updateColorMatrix(effect)) [[unlikely]]
        return;
    updateColorMatrix(effect);
}

void TweenBasedAnimation::stepRemoveColorMatrixes()
{
    if (steps && steps->removeColorMatrixes()) [[unlikely]]
        return;
    removeColorMatrixes();
}

// Converts percent to a fraction. Only an alpha of exactly 0 on a slide is replaced, by 0.00004.
void TweenBasedAnimation::updateAlpha(double alpha)
{
    // A slide is never fully transparent.
    m_target->setAlpha(alpha == 0 && m_target->isSlide() ? 0.004 / 100 : alpha / 100);
}

// ---- slide tween ----

SlideTweenAnimation::SlideTweenAnimation(
    AnimationStage* target, std::optional<Point> offset, PushTarget* push, PushTarget* self)
    : TweenBasedAnimation(target)
    , m_offset(offset)
    , m_push(push)
    , m_self(self)
{
    // A slide moves relative to the origin, so the raw position read by the base is overwritten;
    // the optional offset is added later by offsetCurPosition.
    m_startPos = { 0, 0 };
}

// Keeps the pointer, because the push direction is read from the data on later updates, so the
// data must outlive its use here. Null is allowed: it leaves no entries and a push direction of
// "none".
void SlideTweenAnimation::setAnimationData(const AnimationData* data)
{
    m_data = data;
    m_tweens.clear();
    if (data && data->tweens)
        for (const TweenEntryData& entry : *data->tweens)
            m_tweens.push_back(std::make_unique<TweenEvent>(m_target, entry, 0));
}

std::u16string SlideTweenAnimation::pushTransitionDirection() const { return m_data ? m_data->pushdirection : u"none"; }

Point SlideTweenAnimation::offsetCurPosition(Point p)
{
    return m_offset ? Point { p.x + m_offset->x, p.y + m_offset->y } : p;
}

void SlideTweenAnimation::updateColorTransform(const ColorEffect& effect)
{
    // Slides take only the effects meant for the fill; those for text or border alone are ignored.
    if (effect.fill)
        m_target->applyColorTransform(effect);
}

void SlideTweenAnimation::updateColorMatrix(const SaturationEffect& effect)
{
    if (effect.fill)
        m_target->applyColorMatrix(effect);
}

// Gives the one coordinate that puts the pushed slide edge to edge with the target. With a target
// at x = 0 and 800 wide, "right" gives 800, and "left" with a pushed width of 800 gives -800. Any
// other direction gives nothing.
std::optional<double> SlideTweenAnimation::pushedCoordinate(std::u16string_view direction, double targetX,
    double targetY, double targetW, double targetH, double pushedW, double pushedH)
{
    if (direction == u"left")
        return targetX - pushedW;
    if (direction == u"right")
        return targetX + targetW;
    if (direction == u"up")
        return targetY - pushedH;
    if (direction == u"down")
        return targetY + targetH;
    return std::nullopt;
}

void SlideTweenAnimation::updateTarget(int32_t time, int32_t duration, bool reverse)
{
    // The tween step comes first so that a move it makes is already in the coordinates read from
    // m_self below.
    TweenBasedAnimation::updateTarget(time, duration, reverse);
    if (!m_push || !m_self)
        return;
    std::u16string direction = pushTransitionDirection();
    std::optional<double> v = pushedCoordinate(
        direction, m_self->x(), m_self->y(), m_self->width(), m_self->height(), m_push->width(), m_push->height());
    if (!v)
        return;
    // The coordinate belongs to one axis only; the other coordinate of the pushed slide is left
    // alone.
    if (direction == u"left" || direction == u"right")
        m_push->setX(*v);
    else
        m_push->setY(*v);
}

// ---- text pieces ----

TextAnimation::TextAnimation(AnimationStage* piece, Piece* pieceData, const TextOwner* owner,
    std::vector<std::shared_ptr<TweenEvent>> tweens, bool keepTextWithShape, bool offsetNow)
    : TweenBasedAnimation(piece)
    , m_piece(pieceData)
    , m_owner(owner)
{
    if (!pieceData || !owner)
        throw AnimationFault { 1009 };
    m_keepTextWithShape = keepTextWithShape;
    m_tweens = std::move(tweens);
    if (offsetNow)
        updateOffset();
    // The vector from the piece's rotation centre to the owner's, which offsetCurPosition needs to
    // swing the piece about the owner.
    m_rotateOffset = { owner->rotateXPos - pieceData->rotateXPos, owner->rotateYPos - pieceData->rotateYPos };
}

// Moves between the piece's usual offset p and the distance c between the two rotation centres as
// time passes. With c.x = 100, p.x = 20 and a quarter of the time gone, an absolute start gives
// 0.75 * 100 + 0.25 * 20 = 80, and an absolute end gives 0.25 * 100 + 0.75 * 20 = 40. If both are
// set, the start wins.
Point TextAnimation::offsetPoint() const
{
    Point p = m_piece->offsetPoint;
    if (!m_absoluteTextStart && !m_absoluteTextEnd)
        return p;
    Point c { m_owner->rotateXPos - m_piece->rotateXPos, m_owner->rotateYPos - m_piece->rotateYPos };
    double r = m_timeRatio;
    if (m_absoluteTextStart)
        return { (1 - r) * c.x + r * p.x, (1 - r) * c.y + r * p.y };
    return { r * c.x + (1 - r) * p.x, r * c.y + (1 - r) * p.y };
}

void TextAnimation::stepUpdateOffset()
{
    if (steps && steps->updateOffset()) [[unlikely]]
        return;
    updateOffset();
}

Point TextAnimation::stepOffsetPoint()
{
    Point p;
    if (steps && steps->offsetPoint(p)) [[unlikely]]
        return p;
    return offsetPoint();
}

// Carries the piece's offset through the owner's initial scale and rotation and then through its
// skew. It reads the time ratio and the absolute flags through offsetPoint, so those must be up to
// date first; offsetCurPosition uses the results.
void TextAnimation::updateOffset()
{
    ++m_offsetUpdates;
    PlaneMatrix m;
    // Scale goes before rotation: with unequal scales the other order would distort the rotated
    // offset.
    m.scale(m_owner->initXScale, m_owner->initYScale);
    m.rotate(m_owner->initRotation * DEGREE_MULTIPLIER);
    m_ownerMatrix = m;
    Point o = m.transformPoint(stepOffsetPoint());
    PlaneMatrix k;
    // The same axes setMatrixSkew produces for axes of length 1. With no skew this leaves points
    // as they are.
    k.c = -std::sin(m_owner->skewX * kDegreesPi / 180);
    k.d = std::cos(m_owner->skewX * kDegreesPi / 180);
    k.a = std::cos(m_owner->skewY * kDegreesPi / 180);
    k.b = std::sin(m_owner->skewY * kDegreesPi / 180);
    o = k.transformPoint(o);
    // Adds the shift that keeps the owner's lower right corner in place under the skew, matching
    // the default pivot in the base class.
    Point s { m_owner->width, m_owner->height };
    Point s2 = k.transformPoint(s);
    m_offset = { o.x + (s.x - s2.x), o.y + (s.y - s2.y) };
}

// Adds the swing about the owner and the offset from updateOffset, which must have run before. A
// centre distance of (10, 0) that the owner's matrix turns into (0, 10) moves the piece by (10,
// -10).
Point TextAnimation::offsetCurPosition(Point p)
{
    Point q = m_ownerMatrix.transformPoint(m_rotateOffset);
    p.x += m_rotateOffset.x - q.x + m_offset.x;
    p.y += m_rotateOffset.y - q.y + m_offset.y;
    return p;
}

TweenAnimationProperties TextAnimation::targetPropertiesAtTime(int32_t time, int32_t duration, bool reverse)
{
    TweenAnimationProperties props = TweenBasedAnimation::targetPropertiesAtTime(time, duration, reverse);
    // These flags are kept because updateTarget decides from them whether the offset must be
    // computed again.
    m_absoluteTextStart = props.absoluteTextStart;
    m_absoluteTextEnd = props.absoluteTextEnd;
    // An unset rotation must stay unset, so the owner's angles are added only to a real one.
    if (!std::isnan(props.rotation))
        props.rotation += m_owner->initRotation + m_owner->textRotation;
    m_fullMask = props.maskTween && props.maskTween->type() == u"full";
    return props;
}

void TextAnimation::updateTarget(int32_t time, int32_t duration, bool reverse)
{
    // A duration of 0 would divide by zero, so the ratio is then 0.
    m_timeRatio = duration != 0 ? static_cast<double>(time) / duration : 0;
    // The order matters: collecting sets the absolute flags, the offset depends on them, and
    // applying adds the offset to the position. The offset is computed on the first update and
    // afterwards only when it can change.
    TweenAnimationProperties props = stepTargetPropertiesAtTime(time, duration, reverse);
    if (m_keepTextWithShape || m_absoluteTextStart || m_absoluteTextEnd || !m_positioned) {
        stepUpdateOffset();
        m_positioned = true;
    }
    stepUpdateTargetFromProperties(props, time, reverse);
    m_piece->visible = true;
}

void TextAnimation::updateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse)
{
    MaskTween* mask = nullptr;
    // With a group matrix the mask is held back from the base, which then removes the old one. It
    // is drawn again below, once the group matrix is part of the transform.
    if (m_owner->groupMatrix) {
        mask = props.maskTween;
        props.maskTween = nullptr;
    }
    TweenBasedAnimation::updateTargetFromProperties(props, time, reverse);
    if (m_owner->groupMatrix) {
        PlaneMatrix m = m_target->transformMatrix();
        m.concat(*m_owner->groupMatrix);
        m_target->setTransformMatrix(m);
        if (mask)
            drawMaskAtTime(*mask, time - mask->startTime, reverse);
    }
}

// Puts a waiting piece in its state at time 0, without colour effects and with the owner's initial
// alpha. This happens once; later calls only keep the piece visible.
void TextAnimation::positionTarget(int32_t time, int32_t duration, bool reverse)
{
    m_timeRatio = duration != 0 ? static_cast<double>(time) / duration : 0;
    if (!m_positioned) {
        stepUpdateOffset();
        TweenAnimationProperties props = stepTargetPropertiesAtTime(0, duration, reverse);
        props.colorTransforms.reset();
        props.colorMatrixes.reset();
        // The alpha step expects percent, so the owner's fraction is scaled up.
        props.alpha = m_owner->initAlpha * 100;
        stepUpdateTargetFromProperties(props, time, reverse);
        m_positioned = true;
    }
    m_piece->visible = true;
}

void TextAnimation::updateColorTransform(const ColorEffect& effect)
{
    if (effect.text)
        m_target->applyColorTransform(effect);
}

void TextAnimation::updateColorMatrix(const SaturationEffect& effect)
{
    if (effect.text)
        m_target->applyColorMatrix(effect);
}

// ---- object animation ----

ObjectAnimation::ObjectAnimation(StageObjectHost* host, const AnimationData& data, bool reverse, bool initialise)
    : TweenBasedAnimation(host)
    , m_host(host)
    , m_data(data)
    , m_reverse(reverse)
{
    readData();
    m_startPos = host->rawPosition();
    if (!initialise)
        return;
    // The start rotation is read from the first entry, so the entries must exist before it is
    // computed.
    initEntries();
    initStartRotation();
}

void ObjectAnimation::readData()
{
    m_id = m_data.id;
    m_animateBy = m_data.animateby;
    // Turns percent into the fraction of the duration between two pieces: 10 becomes 0.1.
    m_percentDelay = m_data.percentdelay / 100.0;
    m_duration = m_data.duration;
    m_hideTextAtStart = m_data.hidetextatstart;
    m_hideTextAtEnd = m_data.hidetextatend;
    m_returnTextAtEnd = m_data.returntextatend;
    m_animateShapeWithText = m_data.animateshapewithtext;
    m_keepTextWithShape = m_data.keeptextwithshape;
}

void ObjectAnimation::initEntries()
{
    m_tweens.clear();
    double r = m_host->initRotation() + (m_host->isVectorShape() ? m_host->parentGlobalInitRotation() : 0);
    if (m_data.tweens)
        for (const TweenEntryData& entry : *m_data.tweens)
            m_tweens.push_back(std::make_unique<TweenEvent>(m_host, entry, r));
}

void ObjectAnimation::initStartRotation()
{
    // The first entry decides the start rotation: data without one has no term to read it from.
    if (m_tweens.empty())
        throw AnimationFault { 1010 };
    TweenEvent& first = *m_tweens.front();
    m_startRotation = first.isRelative() ? m_host->currentRotation() : m_host->initRotation();
    // Subtracting the heading at time 0 makes the object start at its own angle. With a rotation
    // of 30 and a heading of 90 the start rotation is -60, and the first position gives 90 - 60 =
    // 30 again.
    if (std::optional<RotationPoint> p = first.pointAtTime(0, false))
        m_startRotation -= p->rotation;
}

bool ObjectAnimation::animateTextOnly() const { return !m_animateShapeWithText && byPieces(); }

void ObjectAnimation::playAnimation(int32_t now)
{
    m_startTime = now;
    m_animating = true;
    m_host->addActionAnimation();
}

bool ObjectAnimation::stepAnimation(int32_t now)
{
    m_currentTime = wrappedTime(now, m_startTime);
    bool done = syncAnimation(now);
    m_animating = !done;
    return done;
}

// Runs in two phases: the shape moves until the duration is over, then it holds its final state
// while the pieces play. Animations of the text alone go straight to the second phase. Returns
// true once everything is finished.
bool ObjectAnimation::syncAnimation(int32_t now)
{
    if (m_host->isVectorShape() && !m_host->drawn())
        m_host->redraw();
    if (m_currentTime < m_duration && !animateTextOnly()) {
        int32_t position = objectAnimationPosition(m_currentTime, m_duration, m_reverse);
        if (m_host->isVectorShape()) {
            if (byPieces())
                stepSyncTextAnimations(0); // every piece waits while the shape moves
            else
                m_host->returnTextsToTextSprite(false);
        }
        stepUpdateTarget(position, m_duration, m_reverse);
        return false;
    }
    stepUpdateTarget(m_reverse ? 0 : m_duration, m_duration, m_reverse);
    // The time is rebuilt as a double from the start and the elapsed time, so it does not wrap
    // when the clock does and stays comparable with the pieces' start times.
    if (byPieces() && !stepSyncTextAnimations(static_cast<double>(m_startTime) + m_currentTime)) {
        if (animateTextOnly())
            m_host->removeAnimationMask();
        return false;
    }
    // The animation is stopped and its final state applied before the callback, so the listener
    // meets a finished object.
    completeAnimation(true);
    if (completed)
        completed({ m_id, m_reverse, timelineAnimation, triggerTime + m_duration,
            numberToInt32(static_cast<double>(triggerTime) + wrappedTime(now, m_startTime)) });
    return true;
}

void ObjectAnimation::stepCreateTextAnimations()
{
    if (steps && steps->createTextAnimations()) [[unlikely]]
        return;
    createTextAnimations();
}

bool ObjectAnimation::stepSyncTextAnimations(double now)
{
    // The hook's return value says only whether it handled the call; whether the text is finished
    // comes back through done.
    bool done = false;
    if (steps && steps->syncTextAnimations(now, done)) [[unlikely]]
        return done;
    return syncTextAnimations(now);
}

bool ObjectAnimation::syncTextAnimations(double now)
{
    if (!m_host->isVectorShape()) {
        m_host->trace("No target or target is not qxVectorShape. Can't sync letter animations.");
        // Reporting the text as finished lets the animation complete instead of waiting for pieces
        // that cannot exist.
        return true;
    }
    m_host->currentTextAnimations(m_textAnimations);
    // The pieces are made on first need and fetched from the host again. If there are still none,
    // the text counts as finished below.
    if (m_textAnimations.empty()) {
        stepCreateTextAnimations();
        m_host->currentTextAnimations(m_textAnimations);
    }
    // Pieces start after the shape's own run, or at once when only the text moves. With a duration
    // of 1000 and a delay of 0.1, the fourth piece starts 300 after the base, which is 1300 after
    // the start when the shape moves first.
    double base = static_cast<double>(m_startTime) + (animateTextOnly() ? 0 : m_duration);
    auto startOf = [&](size_t i) { return base + m_percentDelay * (static_cast<double>(i) * m_duration); };
    for (size_t i = 0; i < m_textAnimations.size(); ++i) {
        TextPieceAnimation& e = *m_textAnimations[i];
        double start = startOf(i);
        double local = std::max(0.0, std::min(static_cast<double>(m_duration), now - start));
        int32_t position = numberToInt32(m_reverse ? m_duration - local : local);
        if (local >= m_duration) {
            if (m_returnTextAtEnd) {
                m_host->returnTextToTextSprite(i);
            } else {
                e.pieceStartPos(m_startPos);
                m_host->takeTextFromTextSprite(i);
                e.pieceUpdate(m_duration, m_duration, m_reverse);
            }
            // The visibility is set after the update because TextAnimation::updateTarget makes the
            // piece visible.
            e.pieceVisible(!m_hideTextAtEnd);
            continue;
        }
        e.pieceStartPos(m_startPos);
        // A piece with a full mask is updated even before its start; its clamped local time then
        // keeps it at the first position of its run.
        bool started = now >= start || e.pieceFullMask();
        if (started) {
            m_host->takeTextFromTextSprite(i);
            e.pieceUpdate(position, m_duration, m_reverse);
        } else if (m_hideTextAtStart) {
            e.pieceVisible(false);
        } else if (!m_keepTextWithShape) {
            m_host->takeTextFromTextSprite(i);
            e.piecePosition(position, m_duration, m_reverse);
            m_host->repositionAnimationMask(i);
        }
    }
    if (m_textAnimations.empty())
        return true;
    // The last piece decides. Eleven pieces with a duration of 1000 and a delay of 0.1 end 2000
    // after the base: the last starts at 1000 and runs for 1000.
    return now - startOf(m_textAnimations.size() - 1) >= m_duration;
}

void ObjectAnimation::createTextAnimations()
{
    const TextOwner* owner = m_host->textOwner();
    if (!m_host->isVectorShape() || !owner) {
        m_host->trace("No target or target is not qxVectorSprite. Can't create letter animations.");
        return;
    }
    // The animation list holds plain pointers to the objects m_texts owns, so the two are cleared
    // together.
    m_texts.clear();
    m_textAnimations.clear();
    // The host may build the animations itself; the ones below are made only when it declines.
    if (m_host->makeTextAnimations(m_animateBy == u"letter", animateTextOnly(), m_keepTextWithShape, m_textAnimations))
        return;
    m_pieces = m_host->textPieces(m_animateBy == u"letter");
    for (const StageObjectHost::TextPiece& piece : m_pieces) {
        std::vector<std::shared_ptr<TweenEvent>> tweens;
        double r = m_host->initRotation() + piece.textRotation + m_host->parentGlobalInitRotation();
        // Each piece gets tween entries of its own, since they are bound to its stage and rotation
        // and hold a mask whose start time is written during updates.
        if (m_data.tweens)
            for (const TweenEntryData& entry : *m_data.tweens)
                tweens.push_back(std::make_unique<TweenEvent>(piece.stage, entry, r));
        auto text
            = std::make_unique<TextAnimation>(piece.stage, piece.piece, owner, std::move(tweens), m_keepTextWithShape);
        text->animateTextOnly = animateTextOnly();
        // Moving the unique_ptr afterwards does not move the object, so this pointer stays valid.
        m_textAnimations.push_back(text.get());
        m_texts.push_back(std::move(text));
    }
}

void ObjectAnimation::completeAnimation(bool update)
{
    m_currentTime = m_duration;
    // Stopping comes before the last update and may hand the text back to its sprite, if the data
    // asks for that.
    stopAnimation(false);
    if (update)
        stepUpdateTarget(m_reverse ? 0 : m_duration, m_duration, m_reverse);
}

void ObjectAnimation::stopAnimation(bool returnText)
{
    m_animating = false;
    m_host->removeActionAnimation();
    if (m_host->isVectorShape() && (returnText || m_returnTextAtEnd)) {
        m_host->returnTextsToTextSprite(m_animateBy == u"letter");
        if (m_hideTextAtEnd)
            m_host->hideNonTextGraphics();
    }
}

// Only flips the direction when idle. While running, the start time is moved so that the object
// turns round where it is: with a duration of 1000, a start of 5000 and now 5300, the new start is
// 4600. The elapsed time becomes 700 and the reversed position 1000 - 700 = 300, as before.
void ObjectAnimation::reverseAnimation(int32_t now)
{
    m_reverse = !m_reverse;
    if (!m_animating)
        return;
    m_startTime = reversedStartTime(now, m_startTime, m_duration);
    m_currentTime = wrappedTime(now, m_startTime);
    syncAnimation(now);
}

void ObjectAnimation::pauseAnimation(int32_t now)
{
    if (m_paused || timelineAnimating)
        return;
    // Keeps the elapsed time, not the clock, so that resuming can set the start back by that much.
    // Paused 400 in and resumed at 9000, the animation gets a start of 8600.
    m_pauseTime = wrappedTime(now, m_startTime);
    m_paused = true;
}

void ObjectAnimation::resumeAnimation(int32_t now)
{
    if (!m_paused)
        return;
    m_startTime = wrappedTime(now, m_pauseTime);
    m_paused = false;
}

void ObjectAnimation::updateTargetFromProperties(TweenAnimationProperties& props, int32_t time, bool reverse)
{
    if (animateTextOnly())
        time = m_duration; // the shape stays in its final state
    if (props.scaleTextOnly)
        props.scale.reset(); // the scale belongs to the text animations
    TweenBasedAnimation::updateTargetFromProperties(props, time, reverse);
    if (m_host->isVectorShape())
        m_host->repositionTextLayer();
    // With text-only animation the mask belongs to the pieces, so one the base has just drawn on
    // the shape is removed.
    if (animateTextOnly())
        m_host->removeAnimationMask();
    m_host->checkForOnOffScreen();
}

void ObjectAnimation::updateAlpha(double alpha)
{
    if (m_host->isVectorShape())
        m_host->setShapeAlpha(alpha);
    else
        TweenBasedAnimation::updateAlpha(alpha);
}

// Works out the pieces' start times relative to the animation's start, in 64 bits so that long
// texts do not overflow. Three pieces with a duration of 1000 and a delay of 0.25 after a moving
// shape start at 1000, 1250 and 1500 and complete at 2500. With no pieces, one duration after the
// base is still counted.
TextSchedule textSchedule(int32_t pieces, int32_t duration, double percentDelay, bool shapeAnimated)
{
    TextSchedule schedule;
    int64_t base = shapeAnimated ? duration : 0;
    for (int32_t i = 0; i < pieces; ++i)
        schedule.starts.push_back(base + static_cast<int64_t>(std::llround(percentDelay * i * duration)));
    schedule.completion = (schedule.starts.empty() ? base : schedule.starts.back()) + duration;
    return schedule;
}

int32_t objectAnimationPosition(int32_t elapsed, int32_t duration, bool reverse)
{
    // In reverse the position counts down: 300 into a duration of 1000 is position 700.
    return reverse ? duration - elapsed : elapsed;
}

int32_t reversedStartTime(int32_t now, int32_t startTime, int32_t duration)
{
    // The sums are done in double because the differences could overflow int32 before the result
    // is turned back.
    return numberToInt32(
        static_cast<double>(now) - (static_cast<double>(duration) - (static_cast<double>(now) - startTime)));
}

} // namespace tapestry::animation
