// The bodies of what the tween side's script bodies share (TweenScripting.h): the course records read
// into the engine's records, the animated object through its public names and the native states.

#include "courseplayer/animation/TweenScripting.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/Matrix.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxMaskBase.h"
#include "generated/courseplayer/animation/Ids/qxTweenMask.h"
#include "generated/courseplayer/model/Ids/qdAlphaSegment.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdColorSegment.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdMatrixSegment.h"
#include "generated/courseplayer/model/Ids/qdPositionSegment.h"
#include "generated/courseplayer/model/Ids/qdRotationSegment.h"
#include "generated/courseplayer/model/Ids/qdScaleSegment.h"
#include "generated/courseplayer/model/Ids/qdSegment.h"
#include "generated/courseplayer/model/Ids/qdSkewSegment.h"
#include "generated/courseplayer/model/Ids/qdTweenAlpha.h"
#include "generated/courseplayer/model/Ids/qdTweenBase.h"
#include "generated/courseplayer/model/Ids/qdTweenColor.h"
#include "generated/courseplayer/model/Ids/qdTweenMask.h"
#include "generated/courseplayer/model/Ids/qdTweenPosition.h"
#include "generated/courseplayer/model/Ids/qdTweenRotation.h"
#include "generated/courseplayer/model/Ids/qdTweenScale.h"
#include "generated/courseplayer/model/Ids/qdTweenSkew.h"
#include "generated/courseplayer/model/Slots/qdAlphaSegment.h"
#include "generated/courseplayer/model/Slots/qdAnimation.h"
#include "generated/courseplayer/model/Slots/qdAnimationTween.h"
#include "generated/courseplayer/model/Slots/qdColorSegment.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdMatrixSegment.h"
#include "generated/courseplayer/model/Slots/qdPoint.h"
#include "generated/courseplayer/model/Slots/qdPositionSegment.h"
#include "generated/courseplayer/model/Slots/qdRotationSegment.h"
#include "generated/courseplayer/model/Slots/qdScaleSegment.h"
#include "generated/courseplayer/model/Slots/qdSegment.h"
#include "generated/courseplayer/model/Slots/qdSegmentTransform.h"
#include "generated/courseplayer/model/Slots/qdSkewSegment.h"
#include "generated/courseplayer/model/Slots/qdTweenAlpha.h"
#include "generated/courseplayer/model/Slots/qdTweenBase.h"
#include "generated/courseplayer/model/Slots/qdTweenColor.h"
#include "generated/courseplayer/model/Slots/qdTweenMask.h"
#include "generated/courseplayer/model/Slots/qdTweenMatrix.h"
#include "generated/courseplayer/model/Slots/qdTweenPosition.h"
#include "generated/courseplayer/model/Slots/qdTweenRotation.h"
#include "generated/courseplayer/model/Slots/qdTweenScale.h"
#include "generated/courseplayer/model/Slots/qdTweenSkew.h"
#include "generated/courseplayer/model/Slots/qdVarPoint.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"

namespace mvmplus::courseplayer::compiled::tweenscript {

// Builds a new script Point on each call, so a caller may keep or change the result without
// touching another one.
Atom makePoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, mvmplus::api::Type::Point, kit::num(env, x), kit::num(env, y));
}

// The property is looked up by its public name at run time, so it works on objects whose class is
// not known here. The value then goes through the number conversion.
double aboveNumber(MethodEnv* env, Atom object, const char* name)
{
    return kit::toNumber(kit::getAbove(env, object, name));
}

// A missing value stays apart from an empty text: nothing gives no expression, while a number such
// as 5 becomes the expression "5", to be evaluated later by the engine.
anim::Expression expressionOf(MethodEnv* env, Atom value)
{
    if (kit::isNothing(value))
        return std::nullopt;
    return kit::textOf(env, value);
}

namespace {

// For slots already typed as strings. Just a null string counts as missing; an empty one is still
// passed on as an expression.
anim::Expression expressionOf(String* text)
{
    if (!text)
        return std::nullopt;
    return kit::units(text);
}

// A point of expressions: a qdVarPoint or a qdSegmentTransform (the same fields).
template <class S> anim::PointData variablePoint(MethodEnv* env, Atom data)
{
    // The slots are read directly through S, so the caller must have checked the class of data
    // first, as pointData does. The six expressions are passed by position: the values, then the d
    // pair, then the md pair.
    const S* f = kit::slotsOf<S>(env, data);
    return anim::PointData::variable(expressionOf(f->x), expressionOf(f->y), expressionOf(f->dx), expressionOf(f->dy),
        expressionOf(f->mdx), expressionOf(f->mdy));
}

// The segment of a motion path: a qdSegment or a qdPositionSegment (the same fields), or a plain
// object made alike.
template <class S> anim::SegmentData segmentOf(MethodEnv* env, Atom record)
{
    // TAPESTRY_SLOT supplies both the slot and its name, which is what lets a plain object stand
    // in for a record. The five values fill SegmentData by position, so their order must match its
    // declaration. A missing anchor or control becomes an empty point through pointData.
    return { recordText(env, record, TAPESTRY_SLOT(S, type)),
        pointData(env, kit::fieldOf(env, record, TAPESTRY_SLOT(S, anchora))),
        pointData(env, kit::fieldOf(env, record, TAPESTRY_SLOT(S, controla))),
        pointData(env, kit::fieldOf(env, record, TAPESTRY_SLOT(S, controlb))),
        pointData(env, kit::fieldOf(env, record, TAPESTRY_SLOT(S, anchorb))) };
}

// A segment of an alpha or a rotation tween (the same fields).
template <class S> anim::ScalarSegmentData scalarSegmentOf(MethodEnv* env, Atom e)
{
    // Filled by position as start, dstart, end, dend. Swapping two of them would still compile,
    // since they have the same type.
    return anim::ScalarSegmentData { recordExpression(env, e, TAPESTRY_SLOT(S, start)),
        recordExpression(env, e, TAPESTRY_SLOT(S, dstart)), recordExpression(env, e, TAPESTRY_SLOT(S, end)),
        recordExpression(env, e, TAPESTRY_SLOT(S, dend)) };
}

} // namespace

// The class must be settled before the fields are read, because each record class has its own slot
// layout. Nothing, or a value of none of the three classes, gives an empty point and no fault.
anim::PointData pointData(MethodEnv* env, Atom data)
{
    if (kit::isNothing(data))
        return {};
    if (kit::isInstanceOf(env, data, ClassNumber::qdVarPoint))
        return variablePoint<qdVarPointInstanceSlots>(env, data);
    if (kit::isInstanceOf(env, data, ClassNumber::qdSegmentTransform))
        return variablePoint<qdSegmentTransformInstanceSlots>(env, data);
    if (kit::isInstanceOf(env, data, ClassNumber::qdPoint)) {
        const qdPointInstanceSlots* f = kit::slotsOf<qdPointInstanceSlots>(env, data);
        // A qdPoint holds finished numbers, so it becomes a plain point with nothing left to
        // evaluate, unlike the two expression records above.
        return anim::PointData::plain(f->x, f->y);
    }
    return {};
}

// Fills the timing part that the tween records share. It writes just these three members of out,
// so callers may set the others before or after it.
void readTiming(MethodEnv* env, Atom data, anim::TweenTiming& out)
{
    using S = qdTweenBaseInstanceSlots;
    out.duration = recordInteger(env, data, TAPESTRY_SLOT(S, duration));
    out.easing = recordText(env, data, TAPESTRY_SLOT(S, easing));
    out.easingdir = recordText(env, data, TAPESTRY_SLOT(S, easingdir));
}

// Tells the two segment records apart. Whatever is not a qdSegment, a plain object included, is
// read with the fields of qdPositionSegment.
anim::SegmentData segmentData(MethodEnv* env, Atom record)
{
    if (kit::isA(env, record, Type::qdSegment))
        return segmentOf<qdSegmentInstanceSlots>(env, record);
    return segmentOf<qdPositionSegmentInstanceSlots>(env, record);
}

// Reads the type alone, without converting the four points as segmentData would. The class choice
// must stay the same as there.
std::u16string segmentType(MethodEnv* env, Atom record)
{
    if (kit::isA(env, record, Type::qdSegment))
        return recordText(env, record, TAPESTRY_SLOT(qdSegmentInstanceSlots, type));
    return recordText(env, record, TAPESTRY_SLOT(qdPositionSegmentInstanceSlots, type));
}

// Gives back the script value of the last anchor as the record holds it, not converted to
// PointData, so a caller can pass it on to other script code.
Atom segmentEndAnchor(MethodEnv* env, Atom record)
{
    if (kit::isA(env, record, Type::qdSegment))
        return kit::fieldOf(env, record, TAPESTRY_SLOT(qdSegmentInstanceSlots, anchorb));
    return kit::fieldOf(env, record, TAPESTRY_SLOT(qdPositionSegmentInstanceSlots, anchorb));
}

// Serves both rotation and alpha tweens, which hold the same data under different classes. It
// makes its own test for nothing, so entryData can pass the field straight in.
std::optional<anim::ScalarTweenData> scalarData(MethodEnv* env, Atom data)
{
    if (kit::isNothing(data))
        return std::nullopt;
    anim::ScalarTweenData out;
    readTiming(env, data, out);
    // Just qdTweenRotation is tested; any other record is read as an alpha tween. A further scalar
    // tween class would need its own branch here.
    Atom path = kit::isA(env, data, Type::qdTweenRotation)
        ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdTweenRotationInstanceSlots, path))
        : kit::fieldOf(env, data, TAPESTRY_SLOT(qdTweenAlphaInstanceSlots, path));
    // The class is tested per segment and not taken from the tween, so each segment is read with
    // the layout of its own record.
    out.path = listOf<anim::ScalarSegmentData>(env, path, [env](Atom e) {
        return kit::isA(env, e, Type::qdRotationSegment) ? scalarSegmentOf<qdRotationSegmentInstanceSlots>(env, e)
                                                         : scalarSegmentOf<qdAlphaSegmentInstanceSlots>(env, e);
    });
    return out;
}

// Expects a record that is not nothing; entryData checks this before the call. The same holds for
// the scale, matrix, skew, colour and mask readers below.
anim::PositionTweenData positionData(MethodEnv* env, Atom position)
{
    using S = qdTweenPositionInstanceSlots;
    anim::PositionTweenData p;
    readTiming(env, position, p);
    p.relativerotation = recordFlag(env, position, TAPESTRY_SLOT(S, relativerotation));
    p.relativestartpoint = recordFlag(env, position, TAPESTRY_SLOT(S, relativestartpoint));
    p.absolutetextstart = recordFlag(env, position, TAPESTRY_SLOT(S, absolutetextstart));
    p.absolutetextend = recordFlag(env, position, TAPESTRY_SLOT(S, absolutetextend));
    p.path = listOf<anim::SegmentData>(
        env, kit::fieldOf(env, position, TAPESTRY_SLOT(S, path)), [env](Atom e) { return segmentData(env, e); });
    return p;
}

anim::ScaleTweenData scaleData(MethodEnv* env, Atom scale)
{
    using S = qdTweenScaleInstanceSlots;
    using E = qdScaleSegmentInstanceSlots;
    anim::ScaleTweenData s;
    readTiming(env, scale, s);
    s.textonly = recordFlag(env, scale, TAPESTRY_SLOT(S, textonly));
    s.useglobalaxes = recordFlag(env, scale, TAPESTRY_SLOT(S, useglobalaxes));
    s.path = listOf<anim::ScaleSegmentData>(env, kit::fieldOf(env, scale, TAPESTRY_SLOT(S, path)), [env](Atom e) {
        // The ten values are positional: start, its deltas, end, its deltas, then the two relative
        // flags. A new member in ScaleSegmentData must be added at the same place here.
        return anim::ScaleSegmentData { recordExpression(env, e, TAPESTRY_SLOT(E, startx)),
            recordExpression(env, e, TAPESTRY_SLOT(E, starty)), recordExpression(env, e, TAPESTRY_SLOT(E, dsx)),
            recordExpression(env, e, TAPESTRY_SLOT(E, dsy)), recordExpression(env, e, TAPESTRY_SLOT(E, endx)),
            recordExpression(env, e, TAPESTRY_SLOT(E, endy)), recordExpression(env, e, TAPESTRY_SLOT(E, dex)),
            recordExpression(env, e, TAPESTRY_SLOT(E, dey)), recordFlag(env, e, TAPESTRY_SLOT(E, startrelative)),
            recordFlag(env, e, TAPESTRY_SLOT(E, endrelative)) };
    });
    return s;
}

anim::MatrixTweenData matrixData(MethodEnv* env, Atom matrix)
{
    using E = qdMatrixSegmentInstanceSlots;
    anim::MatrixTweenData m;
    readTiming(env, matrix, m);
    // Turns one list of transform records into engine transforms in the same order. It is used for
    // both the start and the end list of a segment, and a missing list gives an empty vector.
    auto transforms = [env](Atom list) {
        std::vector<anim::SegmentTransform> out;
        uint32_t count = kit::isNothing(list) ? 0 : kit::lengthOf(env, list);
        for (uint32_t i = 0; i < count; ++i) {
            Atom t = kit::itemOf(env, list, i);
            // A hole in the list is a fault, in contrast to a missing list. Skipping it would
            // shift the later transforms against their partners in the other list.
            if (kit::isNothing(t))
                throw anim::AnimationFault { 1009 };
            // The record's nodeName says which transform it is, and pointData reads the figures
            // from the same record.
            out.push_back({ recordText(env, t, TAPESTRY_SLOT(qdDataBaseInstanceSlots, nodeName)), pointData(env, t) });
        }
        return out;
    };
    Atom path = kit::fieldOf(env, matrix, TAPESTRY_SLOT(qdTweenMatrixInstanceSlots, path));
    m.path = listOf<anim::MatrixSegmentData>(env, path, [env, transforms](Atom e) {
        return anim::MatrixSegmentData { transforms(kit::fieldOf(env, e, TAPESTRY_SLOT(E, start))),
            transforms(kit::fieldOf(env, e, TAPESTRY_SLOT(E, end))) };
    });
    return m;
}

anim::SkewTweenData skewData(MethodEnv* env, Atom skew)
{
    using S = qdTweenSkewInstanceSlots;
    using E = qdSkewSegmentInstanceSlots;
    anim::SkewTweenData k;
    readTiming(env, skew, k);
    k.useglobalaxes = recordFlag(env, skew, TAPESTRY_SLOT(S, useglobalaxes));
    k.corner = recordText(env, skew, TAPESTRY_SLOT(S, corner));
    Atom reg = kit::fieldOf(env, skew, TAPESTRY_SLOT(S, regpoint));
    // Without a registration point the engine's default stays in place. When there is one, just
    // its x and y are passed, without the delta expressions that pointData would also read.
    if (!kit::isNothing(reg))
        k.regpoint = anim::PointData::variable(recordExpression(env, reg, TAPESTRY_SLOT(qdVarPointInstanceSlots, x)),
            recordExpression(env, reg, TAPESTRY_SLOT(qdVarPointInstanceSlots, y)));
    k.path = listOf<anim::SkewSegmentData>(env, kit::fieldOf(env, skew, TAPESTRY_SLOT(S, path)), [env](Atom e) {
        // The members are assigned by name here, so the order of these lines does not matter,
        // unlike the positional lists of the other segment readers.
        anim::SkewSegmentData s;
        s.startx = recordExpression(env, e, TAPESTRY_SLOT(E, startx));
        s.starty = recordExpression(env, e, TAPESTRY_SLOT(E, starty));
        s.dstartx = recordExpression(env, e, TAPESTRY_SLOT(E, dstartx));
        s.dstarty = recordExpression(env, e, TAPESTRY_SLOT(E, dstarty));
        s.endx = recordExpression(env, e, TAPESTRY_SLOT(E, endx));
        s.endy = recordExpression(env, e, TAPESTRY_SLOT(E, endy));
        s.dendx = recordExpression(env, e, TAPESTRY_SLOT(E, dendx));
        s.dendy = recordExpression(env, e, TAPESTRY_SLOT(E, dendy));
        s.startstretchx = recordExpression(env, e, TAPESTRY_SLOT(E, startstretchx));
        s.startstretchy = recordExpression(env, e, TAPESTRY_SLOT(E, startstretchy));
        s.endstretchx = recordExpression(env, e, TAPESTRY_SLOT(E, endstretchx));
        s.endstretchy = recordExpression(env, e, TAPESTRY_SLOT(E, endstretchy));
        return s;
    });
    return k;
}

// One entry can hold several of these tweens, so this is called per element of the entry's colour
// list. The flags pick the parts affected and the resets; the path holds tint, brightness and
// saturation as start and end expressions.
anim::ColorTweenData colorData(MethodEnv* env, Atom c)
{
    using S = qdTweenColorInstanceSlots;
    using E = qdColorSegmentInstanceSlots;
    anim::ColorTweenData color;
    readTiming(env, c, color);
    color.border = recordFlag(env, c, TAPESTRY_SLOT(S, border));
    color.fill = recordFlag(env, c, TAPESTRY_SLOT(S, fill));
    color.text = recordFlag(env, c, TAPESTRY_SLOT(S, text));
    color.resetbefore = recordFlag(env, c, TAPESTRY_SLOT(S, resetbefore));
    color.resetafter = recordFlag(env, c, TAPESTRY_SLOT(S, resetafter));
    color.path = listOf<anim::ColorSegmentData>(env, kit::fieldOf(env, c, TAPESTRY_SLOT(S, path)), [env](Atom e) {
        return anim::ColorSegmentData { recordExpression(env, e, TAPESTRY_SLOT(E, tintcolor)),
            recordExpression(env, e, TAPESTRY_SLOT(E, starttintpercent)),
            recordExpression(env, e, TAPESTRY_SLOT(E, endtintpercent)),
            recordExpression(env, e, TAPESTRY_SLOT(E, startbrightness)),
            recordExpression(env, e, TAPESTRY_SLOT(E, endbrightness)),
            recordExpression(env, e, TAPESTRY_SLOT(E, startsaturation)),
            recordExpression(env, e, TAPESTRY_SLOT(E, endsaturation)) };
    });
    return color;
}

// Takes just the timing and the two texts. The script mask object needs the record itself, which
// entryData hands out separately.
anim::MaskTweenData maskData(MethodEnv* env, Atom mask)
{
    anim::MaskTweenData m;
    readTiming(env, mask, m);
    m.type = recordText(env, mask, TAPESTRY_SLOT(qdTweenMaskInstanceSlots, type));
    m.effecttype = recordText(env, mask, TAPESTRY_SLOT(qdTweenMaskInstanceSlots, effecttype));
    return m;
}

// Reads one timeline entry with its tweens. maskRecord must point to a valid Atom: it receives the
// raw mask record, or nothing when the entry has no mask. If a fault is thrown earlier, it is left
// untouched.
anim::TweenEntryData entryData(MethodEnv* env, Atom entry, Atom* maskRecord)
{
    using S = qdAnimationTweenInstanceSlots;
    if (kit::isNothing(entry))
        throw anim::AnimationFault { 1009 };
    anim::TweenEntryData out;
    out.time = recordInteger(env, entry, TAPESTRY_SLOT(S, time));
    // This is the duration of the whole entry; each tween read below also carries its own from
    // readTiming.
    out.duration = recordInteger(env, entry, TAPESTRY_SLOT(S, duration));
    // A tween that the entry lacks leaves its member at the default, so later code can tell "no
    // position tween" from a position tween with an empty path. The blocks for scale, matrix and
    // skew work the same way.
    if (Atom position = kit::fieldOf(env, entry, TAPESTRY_SLOT(S, position)); !kit::isNothing(position))
        out.position = positionData(env, position);
    if (Atom scale = kit::fieldOf(env, entry, TAPESTRY_SLOT(S, scale)); !kit::isNothing(scale))
        out.scale = scaleData(env, scale);
    if (Atom matrix = kit::fieldOf(env, entry, TAPESTRY_SLOT(S, matrix)); !kit::isNothing(matrix))
        out.matrix = matrixData(env, matrix);
    if (Atom skew = kit::fieldOf(env, entry, TAPESTRY_SLOT(S, skew)); !kit::isNothing(skew))
        out.skew = skewData(env, skew);
    out.rotation = scalarData(env, kit::fieldOf(env, entry, TAPESTRY_SLOT(S, rotation)));
    out.alpha = scalarData(env, kit::fieldOf(env, entry, TAPESTRY_SLOT(S, alpha)));
    out.colors = listOf<anim::ColorTweenData>(
        env, kit::fieldOf(env, entry, TAPESTRY_SLOT(S, colors)), [env](Atom c) { return colorData(env, c); });
    // The record is stored before the test, so the caller's variable is overwritten even when
    // there is no mask and can't keep the record of an earlier entry.
    Atom mask = kit::fieldOf(env, entry, TAPESTRY_SLOT(S, mask));
    *maskRecord = mask;
    if (!kit::isNothing(mask))
        out.mask = maskData(env, mask);
    return out;
}

// Builds the script colour transform for one moment of a colour tween. The result still has to be
// applied, which applyColorTransform does.
Atom colorTransformOf(MethodEnv* env, const anim::ColorEffect& e)
{
    Atom ct = kit::construct(env, Type::qxColorTransform, kit::A(e.text), kit::A(e.border), kit::A(e.fill),
        kit::A(e.resetBefore), kit::A(e.resetAfter));
    // A neutral effect still yields an object, because its part and reset flags matter even when
    // no colour changes.
    if (e.neutral)
        return ct;
    // With a tint of zero percent the colour has no effect, so the object keeps the tint colour it
    // was constructed with.
    if (e.tintPercent > 0)
        kit::set(env, Member::qxColorTransform_TintColor, ct, kit::num(env, e.tintColor));
    kit::set(env, Member::qxColorTransform_TintPercent, ct, kit::num(env, e.tintPercent));
    // The brightness acts on the colour before the tint: in the multipliers and offsets only.
    double m = 1 - std::abs(e.brightness), o = e.brightness > 0 ? 255 * e.brightness : 0;
    // Brightness runs from -1 to 1. At 0.5, m is 0.5 and o is 127.5, so a channel of 100 becomes
    // 177.5; at -0.5, o is 0 and it becomes 50. At 1 each channel is 255, which is white. The
    // alpha multiplier 1 and offset 0 leave transparency alone.
    Atom bright = kit::construct(env, mvmplus::api::Type::ColorTransform, kit::num(env, m), kit::num(env, m),
        kit::num(env, m), kit::num(env, 1), kit::num(env, o), kit::num(env, o), kit::num(env, o), kit::num(env, 0));
    // concat changes ct itself and returns nothing, so ct is the combined transform from here on.
    kit::call(env, P::ColorTransform_concat, ct, bright);
    return ct;
}

// The counterpart of colorTransformOf for saturation. A neutral effect gives a filter that carries
// the part flags but keeps its initial saturation.
Atom colorMatrixOf(MethodEnv* env, const anim::SaturationEffect& e)
{
    Atom cm = kit::construct(env, Type::qxColorMatrixFilter, kit::A(e.text), kit::A(e.border), kit::A(e.fill));
    if (!e.neutral)
        kit::set(env, Member::qxColorMatrixFilter_Saturation, cm, kit::num(env, e.saturation));
    return cm;
}

// The script Matrix takes its figures in the order a, b, c, d, tx, ty, where x' = a*x + c*y + tx
// and y' = b*x + d*y + ty. Swapping b and c would turn a rotation the other way.
Atom matrixAtomOf(MethodEnv* env, const anim::PlaneMatrix& m)
{
    return kit::construct(env, mvmplus::api::Type::Matrix, kit::num(env, m.a), kit::num(env, m.b), kit::num(env, m.c),
        kit::num(env, m.d), kit::num(env, m.tx), kit::num(env, m.ty));
}

// Maps the mask kind of a course record to its script class. The match is exact and
// case-sensitive, so "Box" finds nothing. The result 0 means no such class, and makeMaskObject
// relies on that.
uint32_t maskClassNumber(std::u16string_view kind)
{
    static const std::pair<const char16_t*, uint32_t> classes[]
        = { { u"blinds", ClassNumber::qxMaskBlinds }, { u"box", ClassNumber::qxMaskBox },
              { u"checkerboard", ClassNumber::qxMaskCheckerboard }, { u"circle", ClassNumber::qxMaskCircle },
              { u"clock", ClassNumber::qxMaskClock }, { u"comb", ClassNumber::qxMaskComb },
              { u"diamond", ClassNumber::qxMaskDiamond }, { u"dissolve", ClassNumber::qxMaskDissolve },
              { u"full", ClassNumber::qxMaskFull }, { u"plus", ClassNumber::qxMaskPlus },
              { u"randombars", ClassNumber::qxMaskRandomBars }, { u"split", ClassNumber::qxMaskSplit },
              { u"strips", ClassNumber::qxMaskStrips }, { u"wedge", ClassNumber::qxMaskWedge },
              { u"wheel", ClassNumber::qxMaskWheel }, { u"wipe", ClassNumber::qxMaskWipe } };
    // kind is a string view, so the comparison is by content and not by pointer. The table is
    // short enough for a plain scan.
    for (const auto& [name, number] : classes)
        if (kind == name)
            return number;
    return 0;
}

// An unknown kind gives null instead of a fault. drawMaskOn accepts that null and just leaves out
// the drawing.
Atom makeMaskObject(MethodEnv* env, Atom target, std::u16string_view kind, Atom record)
{
    uint32_t number = maskClassNumber(kind);
    return number ? kit::construct(env, number, { target, record }) : nullObjectAtom;
}

// The order matters: the target first puts its mask in place, then the mask draws its shape for
// this progress, and last a vector shape copies the result to its text sprites. Copying earlier
// would give the texts the shape of the previous step. A null mask skips just the drawing.
void drawMaskOn(MethodEnv* env, Atom target, Atom mask, double progress)
{
    kit::callAbove(env, target, "ApplyAnimationMask");
    if (!kit::isNothing(mask))
        kit::call(env, Member::qxMaskBase_Draw, mask, kit::num(env, progress));
    if (kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::VectorShape)))
        kit::callAbove(env, target, "CopyAnimateMaskToTextSprites");
}

// The piece holds a pointer to the stage's env member and not the env itself, so a call made later
// uses the env the stage has at that moment. The stage must therefore outlive its pieces and stay
// at the same address.
void ScriptTextPiece::pieceStartPos(anim::Point p)
{
    kit::set(*m_env, Member::qxTweenBasedAnimation_StartPos, m_animation, makePoint(*m_env, p.x, p.y));
}

// Forwards one step to the script animation of this letter or word. piecePosition takes the same
// arguments but calls PositionTarget instead.
void ScriptTextPiece::pieceUpdate(int32_t time, int32_t duration, bool reverse)
{
    kit::call(*m_env, Member::qxTextAnimation_UpdateTarget, m_animation, kit::Ai(*m_env, time),
        kit::Ai(*m_env, duration), kit::A(reverse));
}

void ScriptTextPiece::piecePosition(int32_t time, int32_t duration, bool reverse)
{
    kit::call(*m_env, Member::qxTextAnimation_PositionTarget, m_animation, kit::Ai(*m_env, time),
        kit::Ai(*m_env, duration), kit::A(reverse));
}

// The script class has two methods where the engine has one flag, so the flag picks the method.
void ScriptTextPiece::pieceVisible(bool visible)
{
    kit::call(*m_env, visible ? Member::qxTextAnimation_ShowTarget : Member::qxTextAnimation_HideTarget, m_animation);
}

// The property is asked for by name through the object interface, then converted to a number.
double ScriptObjectStage::propertyNumber(std::u16string_view name)
{
    return kit::toNumber(kit::call(env, Member::qxIObject_GetProperty, target, kit::textAtom(env, name)));
}

// An unknown variable gives no value, which the engine can tell apart from a variable whose value
// is zero.
std::optional<double> ScriptObjectStage::variableValue(std::u16string_view name)
{
    Atom variable = kit::call(env, Member::qxIObject_GetVariable, target, kit::textAtom(env, name), trueAtom);
    if (kit::isNothing(variable))
        return std::nullopt;
    return numberOf(env, Member::qxVariable_Value, variable);
}

// The bounds come from the object's own GetBoundingRect and may be absent; ownBounds asks the
// display object instead and always returns a rectangle.
std::optional<anim::Rect> ScriptObjectStage::boundingRect()
{
    Atom r = kit::callAbove(env, target, "GetBoundingRect");
    if (kit::isNothing(r))
        return std::nullopt;
    return rectOf(r);
}

anim::Point ScriptObjectStage::rawPosition()
{
    return { aboveNumber(env, target, "RawXPos"), aboveNumber(env, target, "RawYPos") };
}

void ScriptObjectStage::setRotation(double r) { kit::set(env, P::DisplayObject_rotation, target, kit::num(env, r)); }

void ScriptObjectStage::setScale(double sx, double sy)
{
    kit::set(env, P::DisplayObject_scaleX, target, kit::num(env, sx));
    kit::set(env, P::DisplayObject_scaleY, target, kit::num(env, sy));
}

void ScriptObjectStage::wrapForTransform() { kit::callAbove(env, target, "WrapForTransform", { trueAtom }); }

// Gives the matrix of the object's drag rotation control, if it has one. The class is tested first
// because DragRotation is looked up by name, and each later step may also come up empty. No value
// means there is no such rotation to account for.
std::optional<anim::PlaneMatrix> ScriptObjectStage::dragRotationMatrix()
{
    if (!kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject)))
        return std::nullopt;
    Atom control = kit::getAbove(env, target, "DragRotation");
    if (kit::isNothing(control))
        return std::nullopt;
    Atom m = kit::getAbove(env, control, "TransformMatrix");
    if (kit::isNothing(m))
        return std::nullopt;
    return matrixOf(m);
}

// The target is passed as its own coordinate space, so its own scale and rotation do not count: an
// object 100 wide with scaleX 2 still reports 100.
anim::Rect ScriptObjectStage::ownBounds() { return rectOf(kit::call(env, P::DisplayObject_getBounds, target, target)); }

// The skew arrives as whole numbers and goes to the object's own properties. The object turns it
// into a matrix, if at all; nothing is drawn here.
void ScriptObjectStage::setSkew(int32_t x, int32_t y)
{
    kit::setAbove(env, target, "SkewX", kit::Ai(env, x));
    kit::setAbove(env, target, "SkewY", kit::Ai(env, y));
}

bool ScriptObjectStage::hasTransformWrapper()
{
    return !kit::isNothing(kit::getAbove(env, target, "TransformWrapper"));
}

// Needs an existing wrapper, so ask hasTransformWrapper first. The matrix goes to the wrapper and
// leaves the target's own matrix as it is.
void ScriptObjectStage::setWrapperMatrix(const anim::PlaneMatrix& m)
{
    Atom wrapper = kit::getAbove(env, target, "TransformWrapper");
    kit::set(env, P::Transform_matrix, kit::get(env, P::DisplayObject_transform, wrapper), matrixAtom(m));
}

anim::PlaneMatrix ScriptObjectStage::transformMatrix()
{
    return matrixOf(kit::get(env, P::Transform_matrix, kit::get(env, P::DisplayObject_transform, target)));
}

void ScriptObjectStage::setTransformMatrix(const anim::PlaneMatrix& m)
{
    // A matrix read from a display object's transform is a copy, so changing its fields would have
    // no effect on screen. The whole matrix has to be assigned, here and for the wrapper.
    kit::set(env, P::Transform_matrix, kit::get(env, P::DisplayObject_transform, target), matrixAtom(m));
}

// Just the first two arguments carry figures. The three kNoValue arguments fill places that must
// be present so that the final true lands in the sixth.
void ScriptObjectStage::offsetCenter(double x, double y)
{
    kit::callAbove(env, target, "OffsetCenter",
        { kit::num(env, x), kit::num(env, y), kit::num(env, kNoValue), kit::num(env, kNoValue), kit::num(env, kNoValue),
            trueAtom });
}

// Lets the script's tween mask draw itself when the engine asks for the very tween that was handed
// over. The tween is compared by address, so an equal copy does not match. False means nothing was
// drawn, and the caller has to draw the mask in another way.
bool ScriptObjectStage::drawMaskAtTime(anim::MaskTween& tween, int32_t time, bool reverse)
{
    if (&tween != handedMask.tween || !atomIsObject(handedMask.maskTween))
        return false;
    kit::call(env, Member::qxTweenMask_DrawMaskAtTime, handedMask.maskTween, kit::Ai(env, time), kit::A(reverse));
    return true;
}

// A tween that has no record in masks gives a null mask. The target's mask is then still applied,
// but no shape is drawn into it.
void ScriptObjectStage::drawMask(anim::MaskTween& tween, double progress)
{
    drawMaskOn(env, target, maskFor(tween), progress);
}

// The shape gets the effect if it has a method of this name and shapeColours is set; otherwise the
// transform is applied to the target directly. The same choice is made in the three methods that
// follow.
void ScriptObjectStage::applyColorTransform(const anim::ColorEffect& e)
{
    Atom ct = colorTransformOf(env, e);
    if (Atom own = colourTaker("ApplyColorTransform"); !kit::isNothing(own))
        kit::callAbove(env, own, "ApplyColorTransform", { ct });
    else
        kit::call(env, Member::qxColorTransform_Apply, ct, target);
}

void ScriptObjectStage::removeColorTransforms()
{
    if (Atom own = colourTaker("RemoveColorTransforms"); !kit::isNothing(own)) {
        kit::callAbove(env, own, "RemoveColorTransforms");
        return;
    }
    // A ColorTransform built without arguments has multipliers of 1 and offsets of 0. Assigning it
    // clears the target's whole colour transform, including one that no animation had set.
    Atom neutral = kit::construct(env, mvmplus::api::Type::ColorTransform);
    kit::set(env, P::Transform_colorTransform, kit::get(env, P::DisplayObject_transform, target), neutral);
}

void ScriptObjectStage::applyColorMatrix(const anim::SaturationEffect& e)
{
    Atom cm = colorMatrixOf(env, e);
    if (Atom own = colourTaker("ApplyColorMatrix"); !kit::isNothing(own))
        kit::callAbove(env, own, "ApplyColorMatrix", { cm });
    else
        kit::call(env, Member::qxColorMatrixFilter_Apply, cm, target);
}

void ScriptObjectStage::removeColorMatrixes()
{
    if (Atom own = colourTaker("RemoveColorMatrixes"); !kit::isNothing(own)) {
        kit::callAbove(env, own, "RemoveColorMatrixes");
        return;
    }
    // Reading filters gives a copy of the list, so taking entries out of it would change nothing
    // on the object. A new list is built and assigned at the end.
    Atom filters = kit::get(env, P::DisplayObject_filters, target);
    uint32_t count = kit::isNothing(filters) ? 0 : kit::lengthOf(env, filters);
    // With no filters there is nothing to take out, and the assignment is spared.
    if (count == 0)
        return;
    ClassClosure* filterClass = kit::classOf(env, mvmplus::api::Type::ColorMatrixFilter);
    Atom kept = kit::newArray(env);
    for (uint32_t i = 0; i < count; ++i) {
        Atom filter = kit::itemOf(env, filters, i);
        // Tests against the platform's own filter class, so colour matrix filters from any source
        // go. Others keep their order: blur, colour matrix, glow becomes blur, glow.
        if (!filterClass->isInstance(filter))
            kit::push(env, kept, filter);
    }
    kit::set(env, P::DisplayObject_filters, target, kept);
}

// vectorShape has three states. Undefined means nobody has set it, so the target's class decides;
// null means it is known that there is no shape; any other value is the shape.
bool ScriptObjectStage::isVectorShape()
{
    if (vectorShape != undefinedAtom)
        return !kit::isNothing(vectorShape);
    return kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::VectorShape));
}

// A shape without this property counts as lying in an unrotated parent.
double ScriptObjectStage::parentGlobalInitRotation()
{
    Atom s = shape();
    return hasOn(s, "ParentGlobalInitRotation") ? aboveNumber(env, s, "ParentGlobalInitRotation") : 0;
}

// An object that has no Drawn property counts as drawn, so only one that says otherwise holds an
// animation back.
bool ScriptObjectStage::drawn()
{
    return !hasOn(shape(), "Drawn") || atomToBoolean(kit::getAbove(env, shape(), "Drawn"));
}

// Both the method and the matching sprite list must exist, else nothing happens. The list has to
// fit the way the text was split: letters or words.
void ScriptObjectStage::returnTextsToTextSprite(bool letters)
{
    const char* sprites = letters ? "CharSprites" : "WordSprites";
    Atom s = shape();
    if (hasOn(s, "ReturnTextsToTextSprite") && hasOn(s, sprites))
        kit::callAbove(env, s, "ReturnTextsToTextSprite", { kit::getAbove(env, s, sprites) });
}

void ScriptObjectStage::addActionAnimation() { kit::callAbove(env, target, "AddActionAnimation", { animation }); }

void ScriptObjectStage::removeActionAnimation() { kit::callAbove(env, target, "RemoveActionAnimation", { animation }); }

// UpdateAlpha takes the percent as it is, while setAlpha wants a fraction: 50 becomes 0.5.
void ScriptObjectStage::setShapeAlpha(double percent)
{
    if (hasOn(shape(), "UpdateAlpha"))
        kit::callAbove(env, shape(), "UpdateAlpha", { kit::num(env, percent) });
    else
        setAlpha(percent / 100);
}

// Builds the engine's view of each letter or word sprite. The returned entries hold raw pointers
// into pieceStages and pieceData, so they are valid just until the next call here or to
// makeTextAnimations, which clears those lists.
std::vector<ScriptObjectStage::TextPiece> ScriptObjectStage::textPieces(bool letters)
{
    pieceSprites.clear();
    pieceStages.clear();
    pieceData.clear();
    Atom list = kit::getAbove(env, shape(), letters ? "CharSprites" : "WordSprites");
    // The owner gets the sprite list, which may be null, before any sprite is read, so it has the
    // list even if a fault follows.
    if (keepSprites)
        keepSprites(list);
    std::vector<TextPiece> out;
    uint32_t count = kit::isNothing(list) ? 0 : kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom sprite = kit::itemOf(env, list, i);
        Atom offset = kit::isNothing(sprite) ? nullObjectAtom : kit::getAbove(env, sprite, "OffsetPoint");
        Atom text = kit::isNothing(sprite) ? nullObjectAtom : kit::getAbove(env, sprite, "TextSprite");
        if (kit::isNothing(offset) || kit::isNothing(text))
            throw anim::AnimationFault { 1009 }; // a piece without its place in the shape text
        // Each sprite gets a stage of its own with the sprite as target, so the engine can animate
        // a piece in the same way as a whole object.
        auto stage = std::make_unique<ScriptObjectStage>(env, sprite);
        stage->shapeColours = true; // a text piece removes its colour effects itself
        auto piece = std::make_unique<anim::TextAnimation::Piece>();
        piece->offsetPoint = pointFigures(env, offset);
        piece->rotateXPos = aboveNumber(env, sprite, "RotateXPos");
        piece->rotateYPos = aboveNumber(env, sprite, "RotateYPos");
        piece->visible = mvmplus::atomToBoolean(kit::get(env, P::DisplayObject_visible, sprite));
        // The pointers stay good as the vectors grow because the objects are held by unique_ptr.
        // The three pushes below keep sprite, stage and data at the same index, which showPieces
        // depends on.
        out.push_back({ stage.get(), piece.get(), numberOf(env, P::DisplayObject_rotation, text) });
        pieceSprites.push_back(sprite);
        pieceStages.push_back(std::move(stage));
        pieceData.push_back(std::move(piece));
    }
    return out;
}

// The script-side counterpart of textPieces: each sprite gets a real qxTextAnimation object. New
// pieces are appended to out, which is not cleared here.
bool ScriptObjectStage::makeTextAnimations(
    bool letters, bool textOnly, bool keepTextWithShape, std::vector<anim::TextPieceAnimation*>& out)
{
    // Without an owner to keep the animations nothing is made. The test comes before the clearing,
    // so pieces from an earlier call survive a false result.
    if (!keepTextAnimations)
        return false;
    pieceSprites.clear();
    pieceStages.clear();
    pieceData.clear();
    scriptPieces.clear();
    Atom list = kit::getAbove(env, shape(), letters ? "CharSprites" : "WordSprites");
    if (keepSprites)
        keepSprites(list);
    uint32_t count = kit::isNothing(list) ? 0 : kit::lengthOf(env, list);
    // The tween records come from the course data of the whole object; each piece later gets its
    // own events made from them.
    Atom records = kit::isNothing(animationData)
        ? nullObjectAtom
        : kit::fieldOf(env, animationData, TAPESTRY_SLOT(qdAnimationInstanceSlots, tweens));
    uint32_t entries = kit::isNothing(records) ? 0 : kit::lengthOf(env, records);
    MethodFrame frame(env->core(), env);
    TypedVectorObject* made
        = tapestry::model::newVector(&frame, kit::courseClass(env, ClassNumber::qxTextAnimation)->toAtom(), count);
    // The vector is handed over at full length but still empty, and is then filled in place. If a
    // sprite turns out to be incomplete, the owner is left with a partly filled vector.
    keepTextAnimations(made->toAtom());
    double parentRotation = parentGlobalInitRotation();
    for (uint32_t i = 0; i < count; ++i) {
        Atom sprite = kit::itemOf(env, list, i);
        Atom text = kit::isNothing(sprite) ? nullObjectAtom : kit::getAbove(env, sprite, "TextSprite");
        if (kit::isNothing(text))
            throw anim::AnimationFault { 1009 }; // a piece without its shape text
        Atom tweens = kit::newArray(env);
        // The object's initial rotation, the text's own rotation and the parent's initial rotation
        // add up: 30, 15 and 90 give 135. The sum is not brought back below 360.
        double r = initRotation() + numberOf(env, P::DisplayObject_rotation, text) + parentRotation;
        for (uint32_t n = 0; n < entries; ++n)
            kit::push(env, tweens,
                kit::construct(env, Type::qxTweenEvent, sprite, kit::itemOf(env, records, n), kit::num(env, r)));
        Atom animation = kit::construct(env, Type::qxTextAnimation, sprite, shape(), tweens, kit::A(keepTextWithShape));
        kit::set(env, Member::qxTextAnimation_AnimateTextOnly, animation, kit::A(textOnly));
        made->setAt(i, animation);
        pieceSprites.push_back(sprite);
        // The piece gets the address of this stage's env, so it follows later changes of env.
        scriptPieces.push_back(std::make_unique<ScriptTextPiece>(&env, animation));
        out.push_back(scriptPieces.back().get());
    }
    return true;
}

// Rebuilds the engine's view from the script's present list, which may have been replaced since
// makeTextAnimations ran. False means there is no such list to ask for, and out is then left
// alone.
bool ScriptObjectStage::currentTextAnimations(std::vector<anim::TextPieceAnimation*>& out)
{
    if (!textAnimationList)
        return false;
    Atom list = textAnimationList();
    uint32_t count = kit::isNothing(list) ? 0 : kit::lengthOf(env, list);
    // Existing pieces are reused, so pointers to them stay valid. Going from three to five
    // animations adds two; going to two drops the last.
    while (scriptPieces.size() < count)
        scriptPieces.push_back(std::make_unique<ScriptTextPiece>(&env, nullObjectAtom));
    // After the loop there are at least count pieces, so this can only shorten the vector and
    // never adds null entries.
    scriptPieces.resize(count);
    pieceSprites.assign(count, nullObjectAtom);
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Atom animation = kit::itemOf(env, list, i);
        if (kit::isNothing(animation))
            throw anim::AnimationFault { 1009 };
        // Each piece is pointed at the animation now at its index, which also fills in the pieces
        // just created with null.
        scriptPieces[i]->setAnimation(animation);
        pieceSprites[i] = kit::get(env, Member::qxTextAnimation_TextObject, animation);
        out.push_back(scriptPieces[i].get());
    }
    return true;
}

// Reads the figures afresh from the shape on each call. The result points at a member of this
// stage, so the next call overwrites it; copy the figures if they must last.
const anim::TextOwner* ScriptObjectStage::textOwner()
{
    anim::TextOwner& f = ownerFigures;
    Atom s = shape();
    f.rotateXPos = aboveNumber(env, s, "RotateXPos");
    f.rotateYPos = aboveNumber(env, s, "RotateYPos");
    f.initXScale = aboveNumber(env, s, "InitXScale");
    f.initYScale = aboveNumber(env, s, "InitYScale");
    f.initRotation = aboveNumber(env, s, "InitRotation");
    f.initAlpha = aboveNumber(env, s, "InitAlpha");
    f.skewX = aboveNumber(env, s, "SkewX");
    f.skewY = aboveNumber(env, s, "SkewY");
    f.width = numberOf(env, P::DisplayObject_width, s);
    f.height = numberOf(env, P::DisplayObject_height, s);
    f.groupMatrix.reset(); // groups of stage objects are not built yet
    return &f;
}

// An index past the known sprites is ignored, so the engine may ask before any pieces exist.
void ScriptObjectStage::repositionAnimationMask(size_t i)
{
    if (i < pieceSprites.size())
        kit::callAbove(env, pieceSprites[i], "RepositionAnimationMask");
}

void ScriptObjectStage::showPieces()
{
    // Writes the visibility held in the piece data back to the sprites. Both lengths are tested
    // because makeTextAnimations and currentTextAnimations fill just the sprites; after
    // makeTextAnimations, which clears the data, this does nothing.
    for (size_t i = 0; i < pieceSprites.size() && i < pieceData.size(); ++i)
        kit::set(env, P::DisplayObject_visible, pieceSprites[i], kit::A(pieceData[i]->visible));
}

void ScriptObjectStage::pieceCall(const char* name, size_t i)
{
    // The method is called on the shape, with the sprite as its argument, not on the sprite
    // itself.
    if (i < pieceSprites.size())
        kit::callAbove(env, shape(), name, { pieceSprites[i] });
}

// The test for nothing has to come first, so that the name is never looked up on a null value.
bool ScriptObjectStage::hasOn(Atom object, const char* name)
{
    return !kit::isNothing(object) && kit::hasAbove(env, object, name);
}

void ScriptObjectStage::callOnIfAny(Atom object, const char* name)
{
    if (hasOn(object, name))
        kit::callAbove(env, object, name);
}

// Undefined means not set, so the target stands for its own shape. A null shape is returned as
// null, which is why callers go through hasOn or a test of their own where a shape may be lacking.
Atom ScriptObjectStage::shape() const { return vectorShape == undefinedAtom ? target : vectorShape; }

Atom ScriptObjectStage::stageObjectNow() const { return stageObject == undefinedAtom ? target : stageObject; }

// Finds who handles a colour call: the shape, when shapeColours is set and it has a method of that
// name, otherwise null. Null sends the caller to the display object route.
Atom ScriptObjectStage::colourTaker(const char* name)
{
    if (!shapeColours)
        return nullObjectAtom;
    Atom own = shape();
    return hasOn(own, name) ? own : nullObjectAtom;
}

bool ScriptObjectStage::isSlide()
{
    return kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::Slide));
}

anim::Rect rectFigures(MethodEnv* env, Atom r)
{
    using S = mvmplus::api::RectangleInstanceSlots;
    // TAPESTRY_SLOT expands to two arguments, the slot and its name, which is why the lambda takes
    // both. matrixFigures uses the same form.
    auto n = [env, r](auto field, const char* name) { return kit::toNumber(kit::fieldOf(env, r, field, name)); };
    return { n(TAPESTRY_SLOT(S, x)), n(TAPESTRY_SLOT(S, y)), n(TAPESTRY_SLOT(S, width)), n(TAPESTRY_SLOT(S, height)) };
}

anim::PlaneMatrix matrixFigures(MethodEnv* env, Atom m)
{
    using S = mvmplus::api::MatrixInstanceSlots;
    auto n = [env, m](auto field, const char* name) { return kit::toNumber(kit::fieldOf(env, m, field, name)); };
    return { n(TAPESTRY_SLOT(S, a)), n(TAPESTRY_SLOT(S, b)), n(TAPESTRY_SLOT(S, c)), n(TAPESTRY_SLOT(S, d)),
        n(TAPESTRY_SLOT(S, tx)), n(TAPESTRY_SLOT(S, ty)) };
}

anim::Point pointFigures(MethodEnv* env, Atom p)
{
    using S = mvmplus::api::PointInstanceSlots;
    return { kit::toNumber(kit::fieldOf(env, p, TAPESTRY_SLOT(S, x))),
        kit::toNumber(kit::fieldOf(env, p, TAPESTRY_SLOT(S, y))) };
}

// Records are matched by the address of the engine tween, so the tweens must not be moved or
// copied while masks refers to them.
Atom ScriptObjectStage::maskFor(const anim::MaskTween& tween)
{
    for (const MaskRecord& known : masks)
        if (known.tween == &tween)
            return maskObjectOf(env, known.maskTween);
    return nullObjectAtom;
}

// Reads the whole record of an object animation. Nothing gives the default data, not a fault.
anim::AnimationData animationData(MethodEnv* env, Atom value)
{
    anim::AnimationData data;
    if (kit::isNothing(value))
        return data;
    // A value the data does not have at all keeps the object animation's starting value (an empty
    // `animateby` is how a course record leaves it out).
    using S = qdAnimationInstanceSlots;
    data.id = recordText(env, value, TAPESTRY_SLOT(S, id));
    data.duration = recordInteger(env, value, TAPESTRY_SLOT(S, duration));
    data.animateby = recordHas(env, value, TAPESTRY_SLOT(S, animateby))
        ? recordText(env, value, TAPESTRY_SLOT(S, animateby))
        : u"";
    // A missing and an empty animateby end up the same, as "none", so later code has one value to
    // test for.
    if (data.animateby.empty())
        data.animateby = u"none";
    data.percentdelay = recordInteger(env, value, TAPESTRY_SLOT(S, percentdelay));
    data.hidetextatstart = recordFlag(env, value, TAPESTRY_SLOT(S, hidetextatstart));
    data.hidetextatend = recordFlag(env, value, TAPESTRY_SLOT(S, hidetextatend));
    // This flag is on unless the record says otherwise: a missing value gives true, a present
    // false gives false. Reading it with recordFlag alone would lose that difference.
    // animateshapewithtext works the same way.
    data.returntextatend = !recordHas(env, value, TAPESTRY_SLOT(S, returntextatend))
        || recordFlag(env, value, TAPESTRY_SLOT(S, returntextatend));
    data.keeptextwithshape = recordFlag(env, value, TAPESTRY_SLOT(S, keeptextwithshape));
    data.animateshapewithtext = !recordHas(env, value, TAPESTRY_SLOT(S, animateshapewithtext))
        || recordFlag(env, value, TAPESTRY_SLOT(S, animateshapewithtext));
    data.pushdirection = recordText(env, value, TAPESTRY_SLOT(S, pushdirection));
    data.tweens
        = listOf<anim::TweenEntryData>(env, kit::fieldOf(env, value, TAPESTRY_SLOT(S, tweens)), [&](Atom entry) {
              // entryData needs a place for the mask record, but here it is dropped, since just
              // the engine data is wanted.
              Atom mask = nullObjectAtom;
              // entryData throws an AnimationFault for an empty entry, so it is run inside
              // runEngine and not called directly.
              anim::TweenEntryData read = runEngine(env, [&] { return entryData(env, entry, &mask); });
              return read;
          });
    return data;
}

// NaN never equals itself, so a plain comparison would report an unset number as changed each
// time. Two NaN values count as the same here.
bool sameFieldNumber(double field, double copied)
{
    return field == copied || (std::isnan(field) && std::isnan(copied));
}

std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>& nativeStates()
{
    // The map is created once and never destroyed, so a state can still be looked up or dropped
    // while the program's static objects are being torn down.
    static auto* states = new std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>();
    return *states;
}

// Gives script code a handle to a native state. The script holds just the token; the state belongs
// to the map, under the token's address, until dropState removes it.
Atom keepState(MethodEnv* env, std::unique_ptr<NativeState> state)
{
    VTable* vtable = env->toplevel()->objectClass()->ivtable();
    // The token uses the vtable of the plain object class, so its memory must hold whichever is
    // larger, the native token or what that class's traits call for. A smaller block could let
    // slot accesses run past its end.
    const size_t size = std::max<size_t>(sizeof(NativeStateToken), vtable->traits()->totalSize());
    auto* token = ::new (BaseObject::allocate(env->core()->gc(), size)) NativeStateToken(vtable, nullptr);
    nativeStates()[token] = std::move(state);
    return token->toAtom();
}

// Values that are no object and tokens without a state are ignored, so dropping the same token
// twice does no harm.
void dropState(Atom token)
{
    if (!atomIsObject(token))
        return;
    auto found = nativeStates().find(atomObject(token));
    if (found == nativeStates().end())
        return;
    // A state in use is marked and kept. Erasing it now would destroy it under the code that is
    // still running in it, for example when a script callback drops its own animation.
    if (found->second->inUse > 0) {
        found->second->dropPending = true;
        return;
    }
    nativeStates().erase(found);
}

SlideTweenState* slideTweenState(Atom token) { return stateOf<SlideTweenState>(token); }

ObjectAnimationState* objectAnimationState(Atom token) { return stateOf<ObjectAnimationState>(token); }

qxTweenBasedAnimationInstanceSlots* baseFields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxTweenBasedAnimationInstanceSlots>(env, self);
}

qxSlideTweenAnimationInstanceSlots* slideFields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideTweenAnimationInstanceSlots>(env, self);
}

qxMotionPathInstanceSlots* pathFields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxMotionPathInstanceSlots>(env, self);
}

qxSegmentInstanceSlots* segmentFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxSegmentInstanceSlots>(env, self);
}

// Returns the native segment behind a script segment, or null when it has no state. The pointer is
// owned by the state, so it must not outlive the token's entry.
anim::Segment* segmentEngine(BaseObject* self, MethodEnv* env)
{
    SegmentState* state = stateOf<SegmentState>(segmentFields(self, env)->m_oSegmentState);
    if (!state)
        return nullptr;
    // The stage keeps the env of an earlier call, so it is replaced before the engine can call
    // back into script.
    state->stage.env = env;
    return state->segment.get();
}

// No point becomes a script null, not a point at 0, 0.
Atom pointAtom(MethodEnv* env, const std::optional<anim::Point>& p)
{
    return p ? makePoint(env, p->x, p->y) : nullObjectAtom;
}

tapestry::PointObject* pointObject(MethodEnv* env, const std::optional<anim::Point>& p)
{
    Atom made = pointAtom(env, p);
    // The cast holds because pointAtom returns either null, which is caught first, or a Point it
    // has just constructed.
    return kit::isNothing(made) ? nullptr : static_cast<tapestry::PointObject*>(atomObject(made));
}

int32_t clockNow(MethodEnv* env) { return atomToInt32(kit::callStatic(env, Member::qxUtils_static_GetTime)); }

// The way back from pointObject: null becomes no value, and the coordinates are copied, so later
// changes to the script point do not reach the result.
std::optional<anim::Point> pointOf(MethodEnv* env, tapestry::PointObject* p)
{
    if (!p)
        return std::nullopt;
    const mvmplus::api::PointInstanceSlots* f = kit::slots<mvmplus::api::PointInstanceSlots>(env, p);
    return anim::Point { f->x, f->y };
}

} // namespace mvmplus::courseplayer::compiled::tweenscript
