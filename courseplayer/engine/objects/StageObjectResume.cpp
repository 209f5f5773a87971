// The stage object's resume string: written from a snapshot of the object, read back field by field.

#include "courseplayer/engine/objects/StageObjectResume.h"
#include "courseplayer/triggers/EngineSupport.h"

#include "courseplayer/triggers/ResumeText.h"

#include <algorithm>
#include <cmath>

namespace tapestry::objects {

namespace {

// Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The value is clamped before the cast,
// because casting a double outside the int32 range is undefined, and an infinite or NaN value
// becomes 0.
int32_t nearest(double v)
{
    double r = std::floor(v + 0.5);
    if (!std::isfinite(r))
        return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// Compares with the shuffled position and not the initial one, so shuffling alone is no move;
// writeResume stores it in fields of its own.
bool moved(const ResumeSnapshot& s) { return s.containerMoved || s.rawX != s.shuffleX || s.rawY != s.shuffleY; }

bool scaled(const ResumeSnapshot& s) { return s.xScale != s.initXScale || s.yScale != s.initYScale; }

// Must cover the same cases as writeAnimationBlock: a change missing here would get no block at
// all.
bool useAnimation(const ResumeSnapshot& s)
{
    return moved(s) || scaled(s) || s.rotation != s.initRotation || s.alpha != s.initAlpha || s.colorMatrixes
        || s.colorTransforms;
}

// The count takes a single digit, which is what readList expects.
void appendList(std::u16string& out, const std::vector<std::u16string>& chunks)
{
    out += triggers::unsignedDigits(int32_t(chunks.size()), 1);
    for (const std::u16string& chunk : chunks)
        out += chunk;
}

// A reading position over the text; past the end the fields read as zeros.
struct Cursor {
    // Only a view: the text must outlive the cursor.
    std::u16string_view text;
    size_t at = 0;

    std::u16string_view take(size_t width)
    {
        // The test avoids substr's exception for a start past the end. A field cut short is
        // returned short.
        std::u16string_view field = at < text.size() ? text.substr(at, width) : std::u16string_view {};
        at = std::min(text.size(), at + width);
        return field;
    }
    int32_t unsignedField(size_t width) { return triggers::unsignedValue(take(width)); }
    // A signed field of its full width even when the text is cut short (missing digits are 0).
    int32_t signedField(size_t width)
    {
        // The padding goes on the right: with width 2, "5" is read as "50" and not "05".
        std::u16string digits(take(width));
        digits.resize(width, u'0');
        return triggers::signedValue(digits);
    }
    std::u16string rest() const { return std::u16string(text.substr(std::min(at, text.size()))); }
};

// The chunks of a colour effect list: a count digit, then that many chunks.
std::vector<std::u16string> readList(std::u16string& text)
{
    // Consumes the list from the caller's text, so a second list can be read from where the first
    // ended. A count larger than the chunks present stops at the end of the text.
    std::vector<std::u16string> list;
    int32_t count = text.empty() ? 0 : triggers::valueOfDigit(text[0]);
    text.erase(0, std::min<size_t>(1, text.size()));
    for (int32_t i = 0; i < count && !text.empty(); ++i) {
        triggers::Chunk chunk = triggers::readChunk(text);
        list.push_back(chunk.data);
        text = chunk.remainder;
    }
    return list;
}

} // namespace

// The fields have no names or separators, so their order here and in readAnimationBlock must stay
// the same, the colour transforms before the matrixes.
std::u16string writeAnimationBlock(const ResumeSnapshot& s)
{
    int32_t tween = 0;
    std::u16string fields;
    // The position is also written when only the scale or rotation changed.
    if (moved(s) || scaled(s) || s.rotation != s.initRotation) {
        tween |= FLAG_TWEEN_POSITION;
        fields += triggers::signedDigits(nearest(s.rawX), 2);
        fields += triggers::signedDigits(nearest(s.rawY), 2);
        fields += triggers::unsignedDigits(s.containerCode, 2);
    }
    if (scaled(s)) {
        tween |= FLAG_TWEEN_SCALE;
        // Stored as whole percent: a scale of 1.25 becomes 125, and finer steps are lost.
        fields += triggers::signedDigits(nearest(s.xScale * 100), 2);
        fields += triggers::signedDigits(nearest(s.yScale * 100), 2);
    }
    if (s.rotation != s.initRotation) {
        tween |= FLAG_TWEEN_ROTATION;
        fields += triggers::signedDigits(nearest(s.rotation), 2);
    }
    if (s.alpha != s.initAlpha) {
        tween |= FLAG_TWEEN_ALPHA;
        fields += triggers::unsignedDigits(nearest(s.alpha * 100), 2);
    }
    if (s.colorTransforms) {
        tween |= FLAG_TWEEN_COLOR_TRANSFORMS;
        appendList(fields, *s.colorTransforms);
    }
    if (s.colorMatrixes) {
        tween |= FLAG_TWEEN_COLOR_MATRIXES;
        appendList(fields, *s.colorMatrixes);
    }
    // The flag digit is left out when nothing changed, giving an empty chunk, which the reader
    // takes as no tweens.
    std::u16string data = tween > 0 ? triggers::unsignedDigits(tween, 1) + fields : fields;
    return triggers::createChunk(data);
}

ResumeWrite writeResume(const ResumeSnapshot& s, double xmlVersion)
{
    ResumeWrite out;
    // Flags are collected while the fields are appended, because the flags stand first in the text
    // but are known only at the end. The fields must be appended in the order in which readFields
    // takes them.
    int32_t flags = 0;
    std::u16string fields;
    bool animation = false;
    if (s.resume) {
        animation = useAnimation(s);
        if (s.state != u"_default") {
            // A negative index other than -2 is reported as invalid. The state is then left out,
            // but the rest is still written.
            if (s.stateIndex < 0 && s.stateIndex != -2) {
                out.invalidState = true;
            } else {
                flags |= FLAG_STATE;
                fields += triggers::signedDigits(s.stateIndex, 2);
            }
        }
        if (s.variables)
            flags |= FLAG_VARIABLE;
        // A hidden object counts as on stage, and one playing its exit animation does not.
        if ((s.onStage || s.state == u"_hidden") && !s.exitAnimating)
            flags |= FLAG_ON_STAGE;
        if (s.dragEnabled && s.connectedTarget) {
            flags |= FLAG_DRAG_DROP;
            fields += triggers::unsignedDigits(*s.connectedTarget, 2);
            fields += triggers::unsignedDigits(s.dropIndex, 1);
        }
        // Clamped to the resume limit on both sides, so a large depth is stored as the limit.
        if (s.depth != s.initDepth) {
            flags |= FLAG_DEPTH;
            fields += triggers::signedDigits(std::clamp(s.depth, -kResumeDepthLimit, kResumeDepthLimit), 2);
        }
        if (s.shuffleX != s.initX || s.shuffleY != s.initY) {
            flags |= FLAG_SHUFFLED;
            fields += triggers::signedDigits(s.shuffleX, 2);
            fields += triggers::signedDigits(s.shuffleY, 2);
            // The tab index exists only from version 3.5. The reader must be given the same
            // version, or everything after it shifts by two digits.
            if (xmlVersion >= 3.5)
                fields += triggers::unsignedDigits(s.tabIndex, 2);
        }
        if (s.actionMoved)
            flags |= FLAG_ACTION_MOVED;
        if (s.actionControlled)
            flags |= FLAG_ACTION_CONTROLLED;
        if (!s.enabled)
            flags |= FLAG_DISABLED;
        if (s.review)
            flags |= FLAG_REVIEW;
        if (s.mouseOver && s.onStage)
            flags |= FLAG_MOUSE_OVER;
        if (s.hiddenByLayer)
            flags |= FLAG_HIDDEN_BY_LAYER;
        if (animation)
            flags |= FLAG_USE_ANIMATION_FLAG;
    }
    // Set even when the object itself does not resume, so the text can be the flags followed by
    // the drag path.
    if (s.dragPath)
        flags |= FLAG_DRAG_PATH;
    out.text = triggers::unsignedDigits(flags, 3) + fields;
    // The flag is set only when there are variables, so the dereference holds.
    if (flags & FLAG_VARIABLE)
        out.text += *s.variables;
    if (animation)
        out.text += writeAnimationBlock(s);
    if (s.dragPath)
        out.text += *s.dragPath;
    // Comes last and has no flag of its own here.
    if (s.dragRotation)
        out.text += *s.dragRotation;
    return out;
}

namespace {

// With keepValues false the fields are still taken from the text and only their values are
// dropped, so the rest begins at the same place in both modes.
ResumeFields readFields(std::u16string_view text, double xmlVersion, bool keepValues)
{
    ResumeFields out;
    Cursor c { text };
    out.flags = c.unsignedField(3);
    if (out.flags & FLAG_STATE)
        out.stateIndex = c.signedField(2);
    if (out.flags & FLAG_DRAG_DROP) {
        int32_t target = c.signedField(2);
        int32_t drop = c.signedField(1);
        if (keepValues) {
            out.connectedTarget = target;
            out.dropIndex = drop;
        }
    }
    if (out.flags & FLAG_DEPTH) {
        int32_t depth = c.signedField(2);
        if (keepValues)
            out.depth = depth;
    }
    if (out.flags & FLAG_SHUFFLED) {
        int32_t x = c.signedField(2);
        int32_t y = c.signedField(2);
        // Stays empty below version 3.5, which tells "not stored" apart from 0.
        std::optional<int32_t> tab;
        if (xmlVersion >= 3.5)
            tab = c.unsignedField(2);
        if (keepValues) {
            out.shuffleX = x;
            out.shuffleY = y;
            out.tabIndex = tab;
        }
    }
    out.rest = c.rest();
    return out;
}

} // namespace

ResumeFields readResumeFields(std::u16string_view text, double xmlVersion)
{
    return readFields(text, xmlVersion, true);
}

// Keeps the flags, the state index and the rest; drop, depth and shuffle values stay unset.
ResumeFields readResumeFieldsLimited(std::u16string_view text, double xmlVersion)
{
    return readFields(text, xmlVersion, false);
}

AnimationBlock readAnimationBlock(std::u16string_view text)
{
    AnimationBlock out;
    triggers::Chunk chunk = triggers::readChunk(text);
    // Set before the early return, so the caller can read on after an empty block.
    out.rest = chunk.remainder;
    if (chunk.data.empty())
        return out;
    Cursor c { chunk.data };
    out.tweenFlags = c.unsignedField(1);
    if (out.tweenFlags & FLAG_TWEEN_POSITION) {
        out.rawX = c.signedField(2);
        out.rawY = c.signedField(2);
        out.containerCode = c.unsignedField(2);
    }
    if (out.tweenFlags & FLAG_TWEEN_SCALE) {
        // Scale and alpha are handed on as whole percent, 125 for 1.25, without dividing.
        out.scaleX = c.signedField(2);
        out.scaleY = c.signedField(2);
    }
    if (out.tweenFlags & FLAG_TWEEN_ROTATION)
        out.rotation = c.signedField(2);
    if (out.tweenFlags & FLAG_TWEEN_ALPHA)
        out.alpha = c.unsignedField(2);
    // The lists vary in length, so the fixed-width cursor ends here and readList consumes the
    // remaining text, transforms first.
    std::u16string rest = c.rest();
    if (out.tweenFlags & FLAG_TWEEN_COLOR_TRANSFORMS)
        out.colorTransforms = readList(rest);
    if (out.tweenFlags & FLAG_TWEEN_COLOR_MATRIXES)
        out.colorMatrixes = readList(rest);
    return out;
}

} // namespace tapestry::objects
