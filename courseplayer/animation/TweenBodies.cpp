// The compiled bodies of the tween side: the value-expression reader, the motion path of a move
// action and the tween-based animations. The course's records are read once, when they are handed
// in, into the plain C++ engine (MotionPath.h, Tween.h, TweenBasedAnimation.h), which is kept on
// the native side under a number in the script object and released by Destroy; every step asks it
// for the state at a time and applies that state to the object through its public names.

#include "courseplayer/animation/ActionClock.h"
#include "courseplayer/animation/NativeAnimationStates.h"
#include "courseplayer/animation/tweens/TweenBasedAnimation.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdPoint.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdSegmentTransform.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdTweenMatrix.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdVarPoint.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxColorTransform.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxCubicBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxLineSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskBlinds.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskBox.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskCheckerboard.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskCircle.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskClock.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskComb.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskDiamond.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskDissolve.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskFull.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskPlus.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskRandomBars.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskSplit.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskStrips.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskWedge.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskWheel.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskWipe.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMotionPath.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxQuadraticBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxRotationPoint.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxSlideTweenAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxStageObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxStageObjectReader.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVectorShape.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Scripts.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxCubicBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxLineSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxMotionPath.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxObjectAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxRotationPoint.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxSlideTweenAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/Slots/qxTweenBasedAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxCubicBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxLineSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxMotionPath.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxObjectAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxQuadraticBezierSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxRotationPoint.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxSegment.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxSlideTweenAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxStageObjectReader.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxTweenBasedAnimation.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
namespace anim = tapestry::animation;
using tapestry::EventDispatcherObject;
using tapestry::model::instanceSlots;
using tapestry::model::storeAtom;
using tapestry::model::storeObject;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

ClassClosure* geometryClassOf(MethodEnv* env, uint32_t number)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number);
}

Atom makePoint(MethodEnv* env, double x, double y)
{
    return rt::constructClass(
        env, geometryClassOf(env, mvmplus::api::ClassNumber::Point), { rt::num(env, x), rt::num(env, y) });
}

double numberOf(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}

// Runs engine code, turning the engine's faults into the script errors they stand for.
template <typename Body> auto runEngine(MethodEnv* env, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const anim::AnimationFault& fault) {
        env->toplevel()->throwTypeError(fault.id == 1010 ? kErrorUndefinedTermAccess : kErrorNullObjectAccess);
        throw; // not reached: the script error unwinds past this frame
    }
}

// ---- the course's records read into the engine's ----

anim::Expression readExpression(MethodEnv* env, Atom object, const char* name)
{
    Atom value = rt::getProperty(env, object, name);
    if (rt::isNothing(value))
        return std::nullopt;
    return rt::textOf(env, value);
}

int32_t readInteger(MethodEnv* env, Atom object, const char* name)
{
    return anim::numberToInt32(numberOf(env, object, name));
}

template <typename Item, typename Read>
std::optional<std::vector<Item>> listOf(MethodEnv* env, Atom object, const char* name, Read read)
{
    Atom list = rt::getProperty(env, object, name);
    if (rt::isNothing(list))
        return std::nullopt;
    std::vector<Item> out;
    uint32_t count = rt::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = rt::itemOf(env, list, i);
        if (rt::isNothing(item))
            throw anim::AnimationFault { 1009 };
        out.push_back(read(item));
    }
    return out;
}

anim::PointData pointData(MethodEnv* env, Atom data)
{
    if (rt::isNothing(data))
        return {};
    if (rt::isInstanceOf(env, data, ClassNumber::qdVarPoint)
        || rt::isInstanceOf(env, data, ClassNumber::qdSegmentTransform))
        return anim::PointData::variable(readExpression(env, data, "x"), readExpression(env, data, "y"),
            readExpression(env, data, "dx"), readExpression(env, data, "dy"), readExpression(env, data, "mdx"),
            readExpression(env, data, "mdy"));
    if (rt::isInstanceOf(env, data, ClassNumber::qdPoint))
        return anim::PointData::plain(readInteger(env, data, "x"), readInteger(env, data, "y"));
    return {};
}

void readTiming(MethodEnv* env, Atom data, anim::TweenTiming& out)
{
    out.duration = readInteger(env, data, "duration");
    out.easing = rt::textField(env, data, "easing");
    out.easingdir = rt::textField(env, data, "easingdir");
}

anim::SegmentData segmentData(MethodEnv* env, Atom record)
{
    return { rt::textField(env, record, "type"), pointData(env, rt::getProperty(env, record, "anchora")),
        pointData(env, rt::getProperty(env, record, "controla")),
        pointData(env, rt::getProperty(env, record, "controlb")),
        pointData(env, rt::getProperty(env, record, "anchorb")) };
}

std::optional<anim::ScalarTweenData> scalarData(MethodEnv* env, Atom data)
{
    if (rt::isNothing(data))
        return std::nullopt;
    anim::ScalarTweenData out;
    readTiming(env, data, out);
    out.path = listOf<anim::ScalarSegmentData>(env, data, "path", [env](Atom e) {
        return anim::ScalarSegmentData { readExpression(env, e, "start"), readExpression(env, e, "dstart"),
            readExpression(env, e, "end"), readExpression(env, e, "dend") };
    });
    return out;
}

// One tween entry, with the mask tween's record beside it (the mask object is made from it).
anim::TweenEntryData entryData(MethodEnv* env, Atom entry, Atom* maskRecord)
{
    anim::TweenEntryData out;
    out.time = readInteger(env, entry, "time");
    out.duration = readInteger(env, entry, "duration");
    Atom position = rt::getProperty(env, entry, "position");
    if (!rt::isNothing(position)) {
        anim::PositionTweenData p;
        readTiming(env, position, p);
        p.relativerotation = rt::flag(env, position, "relativerotation");
        p.relativestartpoint = rt::flag(env, position, "relativestartpoint");
        p.absolutetextstart = rt::flag(env, position, "absolutetextstart");
        p.absolutetextend = rt::flag(env, position, "absolutetextend");
        p.path = listOf<anim::SegmentData>(env, position, "path", [env](Atom e) { return segmentData(env, e); });
        out.position = std::move(p);
    }
    Atom scale = rt::getProperty(env, entry, "scale");
    if (!rt::isNothing(scale)) {
        anim::ScaleTweenData s;
        readTiming(env, scale, s);
        s.textonly = rt::flag(env, scale, "textonly");
        s.useglobalaxes = rt::flag(env, scale, "useglobalaxes");
        s.path = listOf<anim::ScaleSegmentData>(env, scale, "path", [env](Atom e) {
            return anim::ScaleSegmentData { readExpression(env, e, "startx"), readExpression(env, e, "starty"),
                readExpression(env, e, "dsx"), readExpression(env, e, "dsy"), readExpression(env, e, "endx"),
                readExpression(env, e, "endy"), readExpression(env, e, "dex"), readExpression(env, e, "dey"),
                rt::flag(env, e, "startrelative"), rt::flag(env, e, "endrelative") };
        });
        out.scale = std::move(s);
    }
    Atom matrix = rt::getProperty(env, entry, "matrix");
    if (!rt::isNothing(matrix)) {
        anim::MatrixTweenData m;
        readTiming(env, matrix, m);
        auto transforms = [env](Atom list) {
            std::vector<anim::SegmentTransform> out;
            uint32_t count = rt::isNothing(list) ? 0 : rt::lengthOf(env, list);
            for (uint32_t i = 0; i < count; ++i) {
                Atom t = rt::itemOf(env, list, i);
                if (rt::isNothing(t))
                    throw anim::AnimationFault { 1009 };
                out.push_back({ rt::textField(env, t, "nodeName"), pointData(env, t) });
            }
            return out;
        };
        m.path = listOf<anim::MatrixSegmentData>(env, matrix, "path", [env, transforms](Atom e) {
            return anim::MatrixSegmentData { transforms(rt::getProperty(env, e, "start")),
                transforms(rt::getProperty(env, e, "end")) };
        });
        out.matrix = std::move(m);
    }
    Atom skew = rt::getProperty(env, entry, "skew");
    if (!rt::isNothing(skew)) {
        anim::SkewTweenData k;
        readTiming(env, skew, k);
        k.useglobalaxes = rt::flag(env, skew, "useglobalaxes");
        k.corner = rt::textField(env, skew, "corner");
        Atom reg = rt::getProperty(env, skew, "regpoint");
        if (!rt::isNothing(reg))
            k.regpoint = anim::PointData::variable(readExpression(env, reg, "x"), readExpression(env, reg, "y"));
        k.path = listOf<anim::SkewSegmentData>(env, skew, "path", [env](Atom e) {
            anim::SkewSegmentData s;
            s.startx = readExpression(env, e, "startx");
            s.starty = readExpression(env, e, "starty");
            s.dstartx = readExpression(env, e, "dstartx");
            s.dstarty = readExpression(env, e, "dstarty");
            s.endx = readExpression(env, e, "endx");
            s.endy = readExpression(env, e, "endy");
            s.dendx = readExpression(env, e, "dendx");
            s.dendy = readExpression(env, e, "dendy");
            s.startstretchx = readExpression(env, e, "startstretchx");
            s.startstretchy = readExpression(env, e, "startstretchy");
            s.endstretchx = readExpression(env, e, "endstretchx");
            s.endstretchy = readExpression(env, e, "endstretchy");
            return s;
        });
        out.skew = std::move(k);
    }
    out.rotation = scalarData(env, rt::getProperty(env, entry, "rotation"));
    out.alpha = scalarData(env, rt::getProperty(env, entry, "alpha"));
    out.colors = listOf<anim::ColorTweenData>(env, entry, "colors", [env](Atom c) {
        anim::ColorTweenData color;
        readTiming(env, c, color);
        color.border = rt::flag(env, c, "border");
        color.fill = rt::flag(env, c, "fill");
        color.text = rt::flag(env, c, "text");
        color.resetbefore = rt::flag(env, c, "resetbefore");
        color.resetafter = rt::flag(env, c, "resetafter");
        color.path = listOf<anim::ColorSegmentData>(env, c, "path", [env](Atom e) {
            return anim::ColorSegmentData { readExpression(env, e, "tintcolor"),
                readExpression(env, e, "starttintpercent"), readExpression(env, e, "endtintpercent"),
                readExpression(env, e, "startbrightness"), readExpression(env, e, "endbrightness"),
                readExpression(env, e, "startsaturation"), readExpression(env, e, "endsaturation") };
        });
        return color;
    });
    Atom mask = rt::getProperty(env, entry, "mask");
    *maskRecord = mask;
    if (!rt::isNothing(mask)) {
        anim::MaskTweenData m;
        readTiming(env, mask, m);
        m.type = rt::textField(env, mask, "type");
        m.effecttype = rt::textField(env, mask, "effecttype");
        out.mask = std::move(m);
    }
    return out;
}

// ---- the animated object through its public names ----

class ScriptObjectStage final : public anim::StageObjectHost {
public:
    ScriptObjectStage(MethodEnv* env, Atom target)
        : env(env)
        , target(target)
    {
    }

    double propertyNumber(std::u16string_view name) override
    {
        return rt::toNumber(rt::callMethod(env, target, "GetProperty", { rt::textAtom(env, name) }));
    }
    std::optional<double> variableValue(std::u16string_view name) override
    {
        Atom variable = rt::callMethod(env, target, "GetVariable", { rt::textAtom(env, name), trueAtom });
        if (rt::isNothing(variable))
            return std::nullopt;
        return numberOf(env, variable, "Value");
    }
    double rotateXPos() override { return numberOf(env, target, "RotateXPos"); }
    double rotateYPos() override { return numberOf(env, target, "RotateYPos"); }
    double scaleX() override { return numberOf(env, target, "scaleX"); }
    double scaleY() override { return numberOf(env, target, "scaleY"); }
    double width() override { return numberOf(env, target, "width"); }
    double height() override { return numberOf(env, target, "height"); }
    std::optional<anim::Rect> boundingRect() override
    {
        Atom r = rt::callMethod(env, target, "GetBoundingRect");
        if (rt::isNothing(r))
            return std::nullopt;
        return rectOf(r);
    }
    double parentGlobalRotation() override { return numberOf(env, target, "ParentGlobalRotation"); }

    anim::Point rawPosition() override
    {
        return { numberOf(env, target, "RawXPos"), numberOf(env, target, "RawYPos") };
    }
    void setRotation(double r) override { rt::setProperty(env, target, "rotation", rt::num(env, r)); }
    void setScale(double sx, double sy) override
    {
        rt::setProperty(env, target, "scaleX", rt::num(env, sx));
        rt::setProperty(env, target, "scaleY", rt::num(env, sy));
    }
    void wrapForTransform() override { rt::callMethod(env, target, "WrapForTransform", { trueAtom }); }
    std::optional<anim::PlaneMatrix> dragRotationMatrix() override
    {
        if (!rt::isInstanceOf(env, target, ClassNumber::qxStageObject))
            return std::nullopt;
        Atom control = rt::getProperty(env, target, "DragRotation");
        if (rt::isNothing(control))
            return std::nullopt;
        Atom m = rt::getProperty(env, control, "TransformMatrix");
        if (rt::isNothing(m))
            return std::nullopt;
        return matrixOf(m);
    }
    anim::Rect ownBounds() override { return rectOf(rt::callMethod(env, target, "getBounds", { target })); }
    void setSkew(int32_t x, int32_t y) override
    {
        rt::setProperty(env, target, "SkewX", rt::Ai(env, x));
        rt::setProperty(env, target, "SkewY", rt::Ai(env, y));
    }
    bool hasTransformWrapper() override { return !rt::isNothing(rt::getProperty(env, target, "TransformWrapper")); }
    void setWrapperMatrix(const anim::PlaneMatrix& m) override
    {
        Atom wrapper = rt::getProperty(env, target, "TransformWrapper");
        rt::setProperty(env, rt::getProperty(env, wrapper, "transform"), "matrix", matrixAtom(m));
    }
    void offsetCenter(double x, double y) override
    {
        rt::callMethod(env, target, "OffsetCenter",
            { rt::num(env, x), rt::num(env, y), rt::num(env, kNoValue), rt::num(env, kNoValue), rt::num(env, kNoValue),
                trueAtom });
    }
    void drawMask(anim::MaskTween& tween, double progress) override
    {
        Atom mask = maskFor(tween);
        rt::callMethod(env, target, "ApplyAnimationMask");
        if (!rt::isNothing(mask))
            rt::callMethod(env, mask, "Draw", { rt::num(env, progress) });
        if (rt::isInstanceOf(env, target, ClassNumber::qxVectorShape))
            rt::callMethod(env, target, "CopyAnimateMaskToTextSprites");
    }
    void removeAnimationMask() override { rt::callMethod(env, target, "RemoveAnimationMask"); }
    void applyColorTransform(const anim::ColorEffect& e) override
    {
        Atom ct = rt::construct(env, ClassNumber::qxColorTransform,
            { rt::A(e.text), rt::A(e.border), rt::A(e.fill), rt::A(e.resetBefore), rt::A(e.resetAfter) });
        if (!e.neutral) {
            if (e.tintPercent > 0)
                rt::setProperty(env, ct, "TintColor", rt::num(env, e.tintColor));
            rt::setProperty(env, ct, "TintPercent", rt::num(env, e.tintPercent));
            // The brightness acts on the colour before the tint: in the multipliers and offsets only.
            double m = 1 - std::abs(e.brightness), o = e.brightness > 0 ? 255 * e.brightness : 0;
            Atom bright = rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::ColorTransform),
                { rt::num(env, m), rt::num(env, m), rt::num(env, m), rt::num(env, 1), rt::num(env, o), rt::num(env, o),
                    rt::num(env, o), rt::num(env, 0) });
            rt::callMethod(env, ct, "concat", { bright });
        }
        if (shapeColours && has("ApplyColorTransform"))
            rt::callMethod(env, target, "ApplyColorTransform", { ct });
        else
            rt::callMethod(env, ct, "Apply", { target });
    }
    void removeColorTransforms() override
    {
        if (shapeColours && has("RemoveColorTransforms")) {
            rt::callMethod(env, target, "RemoveColorTransforms");
            return;
        }
        Atom neutral = rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::ColorTransform), {});
        rt::setProperty(env, rt::getProperty(env, target, "transform"), "colorTransform", neutral);
    }
    void applyColorMatrix(const anim::SaturationEffect& e) override
    {
        Atom cm
            = rt::construct(env, ClassNumber::qxColorMatrixFilter, { rt::A(e.text), rt::A(e.border), rt::A(e.fill) });
        if (!e.neutral)
            rt::setProperty(env, cm, "Saturation", rt::num(env, e.saturation));
        if (shapeColours && has("ApplyColorMatrix"))
            rt::callMethod(env, target, "ApplyColorMatrix", { cm });
        else
            rt::callMethod(env, cm, "Apply", { target });
    }
    void removeColorMatrixes() override
    {
        if (shapeColours && has("RemoveColorMatrixes")) {
            rt::callMethod(env, target, "RemoveColorMatrixes");
            return;
        }
        Atom filters = rt::getProperty(env, target, "filters");
        uint32_t count = rt::isNothing(filters) ? 0 : rt::lengthOf(env, filters);
        if (count == 0)
            return;
        ClassClosure* filterClass = geometryClassOf(env, mvmplus::api::ClassNumber::ColorMatrixFilter);
        Atom kept = rt::newArray(env);
        for (uint32_t i = 0; i < count; ++i) {
            Atom filter = rt::itemOf(env, filters, i);
            if (!filterClass->isInstance(filter))
                rt::push(env, kept, filter);
        }
        rt::setProperty(env, target, "filters", kept);
    }
    void setAlpha(double a) override { rt::setProperty(env, target, "alpha", rt::num(env, a)); }

    // What an object animation asks of its stage object. Operations the object's class does not
    // have yet (the vector shape's text pieces come with its text) are left out.
    double initRotation() override { return numberOf(env, target, "InitRotation"); }
    double currentRotation() override { return numberOf(env, target, "Rotation"); }
    bool isVectorShape() override { return rt::isInstanceOf(env, target, ClassNumber::qxVectorShape); }
    double parentGlobalInitRotation() override
    {
        return has("ParentGlobalInitRotation") ? numberOf(env, target, "ParentGlobalInitRotation") : 0;
    }
    bool drawn() override { return !has("Drawn") || rt::flag(env, target, "Drawn"); }
    void redraw() override { callIfAny("Redraw", {}); }
    void returnTextsToTextSprite(bool letters) override
    {
        const char* sprites = letters ? "CharSprites" : "WordSprites";
        if (has("ReturnTextsToTextSprite") && has(sprites))
            rt::callMethod(env, target, "ReturnTextsToTextSprite", { rt::getProperty(env, target, sprites) });
    }
    void hideNonTextGraphics() override { callIfAny("HideNonTextGraphics", {}); }
    void repositionTextLayer() override { callIfAny("RepositionTextLayer", {}); }
    void checkForOnOffScreen() override { callIfAny("CheckForOnOffScreen", {}); }
    void addActionAnimation() override { rt::callMethod(env, target, "AddActionAnimation", { animation }); }
    void removeActionAnimation() override { rt::callMethod(env, target, "RemoveActionAnimation", { animation }); }
    void setShapeAlpha(double percent) override
    {
        if (has("UpdateAlpha"))
            rt::callMethod(env, target, "UpdateAlpha", { rt::num(env, percent) });
        else
            setAlpha(percent / 100);
    }
    void trace(const std::string& text) override { rt::trace(env, rt::u(text.c_str())); }

    bool has(const char* name) { return rt::hasPublicMember(env, target, rt::newText(env, name)); }
    void callIfAny(const char* name, std::initializer_list<Atom> arguments)
    {
        if (has(name))
            rt::callMethod(env, target, name, arguments);
    }
    bool isSlide() override { return rt::isInstanceOf(env, target, ClassNumber::qxSlide); }

    anim::Rect rectOf(Atom r)
    {
        return { numberOf(env, r, "x"), numberOf(env, r, "y"), numberOf(env, r, "width"), numberOf(env, r, "height") };
    }
    anim::PlaneMatrix matrixOf(Atom m)
    {
        return { numberOf(env, m, "a"), numberOf(env, m, "b"), numberOf(env, m, "c"), numberOf(env, m, "d"),
            numberOf(env, m, "tx"), numberOf(env, m, "ty") };
    }
    Atom matrixAtom(const anim::PlaneMatrix& m)
    {
        return rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::Matrix),
            { rt::num(env, m.a), rt::num(env, m.b), rt::num(env, m.c), rt::num(env, m.d), rt::num(env, m.tx),
                rt::num(env, m.ty) });
    }

    // The mask object of a mask tween, made from its record on the first draw and kept in the
    // animation's mask list (so the collector sees it); nothing for a kind without a mask.
    Atom maskFor(const anim::MaskTween& tween)
    {
        for (size_t i = 0; i < masks.size(); ++i) {
            if (masks[i].tween != &tween)
                continue;
            if (rt::isNothing(maskList))
                return nullObjectAtom;
            Atom made
                = i < rt::lengthOf(env, maskList) ? rt::itemOf(env, maskList, static_cast<uint32_t>(i)) : undefinedAtom;
            if (rt::isNothing(made)) {
                made = makeMask(tween.type(), masks[i].record);
                rt::setProperty(env, maskList, std::to_string(i).c_str(), made);
            }
            return made;
        }
        return nullObjectAtom;
    }
    Atom makeMask(const std::u16string& kind, Atom record)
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
        for (const auto& [name, number] : classes)
            if (kind == name)
                return rt::construct(env, number, { target, record });
        return nullObjectAtom;
    }

    struct MaskRecord {
        const anim::MaskTween* tween;
        Atom record;
    };
    MethodEnv* env;
    Atom target;
    Atom animation = nullObjectAtom;
    // A vector shape takes an object animation's colour effects itself, for its parts.
    bool shapeColours = false;
    Atom maskList = nullObjectAtom;
    std::vector<MaskRecord> masks;
};

class ScriptPushTarget final : public anim::SlideTweenAnimation::PushTarget {
public:
    ScriptPushTarget(MethodEnv** env, Atom object)
        : env(env)
        , object(object)
    {
    }
    double x() override { return numberOf(*env, object, "x"); }
    double y() override { return numberOf(*env, object, "y"); }
    double width() override { return numberOf(*env, object, "width"); }
    double height() override { return numberOf(*env, object, "height"); }
    void setX(double v) override { rt::setProperty(*env, object, "x", rt::num(*env, v)); }
    void setY(double v) override { rt::setProperty(*env, object, "y", rt::num(*env, v)); }

private:
    MethodEnv** env;
    Atom object;
};

// The course's animation record, with the mask record of each entry beside it.
anim::AnimationData animationData(MethodEnv* env, Atom value, std::vector<Atom>& maskRecords)
{
    anim::AnimationData data;
    if (rt::isNothing(value))
        return data;
    data.id = rt::textField(env, value, "id");
    data.duration = readInteger(env, value, "duration");
    data.animateby = rt::textField(env, value, "animateby");
    data.percentdelay = readInteger(env, value, "percentdelay");
    data.hidetextatstart = rt::flag(env, value, "hidetextatstart");
    data.hidetextatend = rt::flag(env, value, "hidetextatend");
    data.returntextatend = rt::flag(env, value, "returntextatend");
    data.keeptextwithshape = rt::flag(env, value, "keeptextwithshape");
    data.animateshapewithtext = rt::flag(env, value, "animateshapewithtext");
    data.pushdirection = rt::textField(env, value, "pushdirection");
    data.tweens = listOf<anim::TweenEntryData>(env, value, "tweens", [&](Atom entry) {
        Atom mask = nullObjectAtom;
        anim::TweenEntryData read = runEngine(env, [&] { return entryData(env, entry, &mask); });
        maskRecords.push_back(mask);
        return read;
    });
    return data;
}

void noteMasks(ScriptObjectStage& stage, anim::TweenBasedAnimation& animation, const std::vector<Atom>& maskRecords)
{
    auto& tweens = animation.tweens();
    for (size_t i = 0; i < tweens.size() && i < maskRecords.size(); ++i)
        if (anim::MaskTween* mask = tweens[i]->maskTween())
            stage.masks.push_back({ mask, maskRecords[i] });
}

// ---- what the script objects keep on the native side ----

// Native state kept for a script object: made by its constructor, dropped by its Destroy or, when
// it is collected without one, with the token object its slot refers to.
struct NativeState {
    virtual ~NativeState() = default;
};

// What a tween-based animation keeps: the object it moves and the engine's animation.
struct TweenState : NativeState {
    TweenState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    virtual anim::TweenBasedAnimation* tweens() = 0;
    ScriptObjectStage stage;
};

struct SlideTweenState final : TweenState {
    SlideTweenState(MethodEnv* env, Atom target, std::optional<anim::Point> offset, Atom push)
        : TweenState(env, target)
        , self(&stage.env, target)
        , pushed(&stage.env, push)
        , animation(&stage, offset, rt::isNothing(push) ? nullptr : &pushed, &self)
    {
    }
    anim::TweenBasedAnimation* tweens() override { return &animation; }
    ScriptPushTarget self, pushed;
    anim::SlideTweenAnimation animation;
    anim::AnimationData data;
};

struct ObjectAnimationState final : TweenState {
    using TweenState::TweenState;
    anim::TweenBasedAnimation* tweens() override { return animation.get(); }
    std::unique_ptr<anim::ObjectAnimation> animation;
};

// What a segment keeps: the object its data is read against and the engine's segment, which a
// motion path it is added to shares.
struct SegmentState final : NativeState {
    SegmentState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    ScriptObjectStage stage;
    std::shared_ptr<anim::Segment> segment;
};

// The segment of a plain qxSegment: no length and no point anywhere.
class BaseSegment final : public anim::Segment {
public:
    BaseSegment()
        : Segment(nullptr, { u"", anim::PointData::plain(0, 0), {}, {}, anim::PointData::plain(0, 0) })
    {
    }
    std::optional<anim::Point> pointAtPosition(double) override { return std::nullopt; }
    double length() const override { return 0; }
};

struct MotionPathState final : NativeState {
    MotionPathState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    ScriptObjectStage stage;
    std::unique_ptr<anim::MotionPath> path;
};

// The states by the token that stands for each in its script object's slot. Never destroyed: a
// collector tearing down late may still finalize tokens.
std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>& nativeStates()
{
    static auto* states = new std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>();
    return *states;
}

// A plain collected object with no fields of its own (the Object class lays out its dynamic table
// after the native part); its death drops the state kept under it.
class NativeStateToken final : public BaseObject {
public:
    using BaseObject::BaseObject;
    ~NativeStateToken() override { nativeStates().erase(this); }
};

// The token atom the state is now kept under.
Atom keepState(MethodEnv* env, std::unique_ptr<NativeState> state)
{
    VTable* vtable = env->toplevel()->objectClass()->ivtable();
    const size_t size = std::max<size_t>(sizeof(NativeStateToken), vtable->traits()->totalSize());
    auto* token = ::new (BaseObject::allocate(env->core()->gc(), size)) NativeStateToken(vtable, nullptr);
    nativeStates()[token] = std::move(state);
    return token->toAtom();
}

template <typename State> State* stateOf(Atom token)
{
    if (!atomIsObject(token))
        return nullptr;
    auto found = nativeStates().find(atomObject(token));
    return found == nativeStates().end() ? nullptr : dynamic_cast<State*>(found->second.get());
}

void dropState(Atom token)
{
    if (atomIsObject(token))
        nativeStates().erase(atomObject(token));
}

SlideTweenState* slideTweenState(Atom token) { return stateOf<SlideTweenState>(token); }
ObjectAnimationState* objectAnimationState(Atom token) { return stateOf<ObjectAnimationState>(token); }

// The base's own slots, from its methods and from the subclass's alike.
qxTweenBasedAnimationInstanceSlots* baseFields(EventDispatcherObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return tapestry::model::baseSlots<qxTweenBasedAnimationInstanceSlots>(
        &frame, self, ClassNumber::qxTweenBasedAnimation);
}

qxSlideTweenAnimationInstanceSlots* slideFields(EventDispatcherObject* self, MethodEnv* env)
{
    return instanceSlots<qxSlideTweenAnimationInstanceSlots>(self, env);
}

qxMotionPathInstanceSlots* pathFields(EventDispatcherObject* self, MethodEnv* env)
{
    return instanceSlots<qxMotionPathInstanceSlots>(self, env);
}

// The own slots of class `number` (the receiver's class or a base of it).
template <typename Slots> Slots* slotsOf(BaseObject* self, MethodEnv* env, uint32_t number)
{
    MethodFrame frame(env->core(), env);
    return tapestry::model::baseSlots<Slots>(&frame, self, number);
}

qxSegmentInstanceSlots* segmentFields(BaseObject* self, MethodEnv* env)
{
    return slotsOf<qxSegmentInstanceSlots>(self, env, ClassNumber::qxSegment);
}

// The engine's segment of a script segment, ready for a call at this env.
anim::Segment* segmentEngine(BaseObject* self, MethodEnv* env)
{
    SegmentState* state = stateOf<SegmentState>(segmentFields(self, env)->m_oSegmentState);
    if (!state)
        return nullptr;
    state->stage.env = env;
    return state->segment.get();
}

Atom pointAtom(MethodEnv* env, const std::optional<anim::Point>& p)
{
    return p ? makePoint(env, p->x, p->y) : nullObjectAtom;
}

tapestry::PointObject* pointObject(MethodEnv* env, const std::optional<anim::Point>& p)
{
    Atom made = pointAtom(env, p);
    return rt::isNothing(made) ? nullptr : static_cast<tapestry::PointObject*>(atomObject(made));
}

int32_t clockNow(MethodEnv* env)
{
    return atomToInt32(rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
}

std::optional<anim::Point> pointOf(MethodEnv* env, tapestry::PointObject* p)
{
    if (!p)
        return std::nullopt;
    return anim::Point { numberOf(env, p->toAtom(), "x"), numberOf(env, p->toAtom(), "y") };
}

} // namespace

void script_qxTweens_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxStageObjectReader, ClassNumber::qxRotationPoint, ClassNumber::qxSegment,
            ClassNumber::qxLineSegment, ClassNumber::qxBezierSegment, ClassNumber::qxQuadraticBezierSegment,
            ClassNumber::qxCubicBezierSegment, ClassNumber::qxMotionPath, ClassNumber::qxTweenBasedAnimation,
            ClassNumber::qxSlideTweenAnimation, ClassNumber::qxObjectAnimation });
}

// ---- qxStageObjectReader ----

void qxStageObjectReader_constructor(BaseObject* self, MethodEnv* env) { rt::constructBase(env, self, {}); }
void qxStageObjectReader_classInit(ClassClosure*, MethodEnv*) { }

double qxStageObjectReader_static_GetValue(
    ClassClosure*, Atom target, String* expression, double fallback, MethodEnv* env)
{
    anim::Expression text;
    if (expression)
        text = rt::units(expression);
    if (rt::isNothing(target))
        return runEngine(env, [&] { return anim::readValue(nullptr, text, fallback); });
    ScriptObjectStage stage(env, target);
    return runEngine(env, [&] { return anim::readValue(&stage, text, fallback); });
}

tapestry::PointObject* qxStageObjectReader_static_GetPoint(ClassClosure*, Atom target, Atom data, MethodEnv* env)
{
    ScriptObjectStage stage(env, target);
    std::optional<anim::Point> p = runEngine(env, [&] {
        anim::PointData point = pointData(env, data);
        return anim::readPoint(rt::isNothing(target) ? nullptr : &stage, point);
    });
    if (!p)
        return nullptr;
    return static_cast<tapestry::PointObject*>(atomObject(makePoint(env, p->x, p->y)));
}

// ---- qxRotationPoint ----

void qxRotationPoint_constructor(tapestry::PointObject* self, double x, double y, MethodEnv* env)
{
    instanceSlots<qxRotationPointInstanceSlots>(self, env)->m_nRotation = 0;
    rt::constructBase(env, self, { rt::num(env, x), rt::num(env, y) });
}

void qxRotationPoint_classInit(ClassClosure*, MethodEnv*) { }

double qxRotationPoint_rotation_get(tapestry::PointObject* self, MethodEnv* env)
{
    return instanceSlots<qxRotationPointInstanceSlots>(self, env)->m_nRotation;
}

void qxRotationPoint_rotation_set(tapestry::PointObject* self, double value, MethodEnv* env)
{
    instanceSlots<qxRotationPointInstanceSlots>(self, env)->m_nRotation = value;
}

tapestry::PointObject* qxRotationPoint_static_Convert(ClassClosure*, tapestry::PointObject* p, MethodEnv* env)
{
    if (!p)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom made
        = rt::construct(env, ClassNumber::qxRotationPoint, { rt::num(env, p->m_slots.x), rt::num(env, p->m_slots.y) });
    return static_cast<tapestry::PointObject*>(atomObject(made));
}

// ---- qxSegment and its kinds ----

void qxSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxSegment_constructor(BaseObject* self, Atom target, Atom data, Atom debug, MethodEnv* env)
{
    auto* f = segmentFields(self, env);
    storeObject(self, &f->m_ptAnchorA, nullptr);
    storeObject(self, &f->m_ptAnchorB, nullptr);
    storeAtom(self, &f->m_dataPositionSegment, nullObjectAtom);
    storeAtom(self, &f->m_oSegmentState, nullObjectAtom);
    rt::constructBase(env, self, {});
    f = segmentFields(self, env);
    storeAtom(self, &f->m_oTarget, rt::isNothing(target) ? nullObjectAtom : target);
    storeAtom(self, &segmentFields(self, env)->m_grDebug, rt::isNothing(debug) ? nullObjectAtom : debug);
    auto state = std::make_unique<SegmentState>(env, segmentFields(self, env)->m_oTarget);
    state->segment = std::make_shared<BaseSegment>();
    storeAtom(self, &segmentFields(self, env)->m_oSegmentState, keepState(env, std::move(state)));
    if (mvmplus::atomToBoolean(data)) {
        storeAtom(self, &segmentFields(self, env)->m_dataPositionSegment, data);
        qxSegment_InitData(self, env);
    }
}

namespace {

// The red debug line of a line segment on the graphics it was given.
void drawDebugLine(MethodEnv* env, Atom graphics, anim::Point a, anim::Point b)
{
    rt::callMethod(env, graphics, "lineStyle",
        { rt::num(env, 1), rt::num(env, 0xFF0000), rt::num(env, 1), falseAtom, rt::textAtom(env, "normal"),
            nullObjectAtom, nullObjectAtom, rt::num(env, 3) });
    rt::callMethod(env, graphics, "moveTo", { rt::num(env, a.x), rt::num(env, a.y) });
    rt::callMethod(env, graphics, "lineTo", { rt::num(env, b.x), rt::num(env, b.y) });
}

// The script face of a curve's distance table: a record of CurvePoint, Distance and Time per step.
Atom distanceTable(MethodEnv* env, const anim::BezierSegment& curve)
{
    Atom table = rt::newArray(env);
    for (const anim::BezierSegment::DistanceRecord& record : curve.distances()) {
        Atom entry = rt::newPlainObject(env);
        rt::setProperty(env, entry, "CurvePoint", makePoint(env, record.curvePoint.x, record.curvePoint.y));
        rt::setProperty(env, entry, "Distance", rt::num(env, record.distance));
        rt::setProperty(env, entry, "Time", rt::num(env, record.time));
        rt::push(env, table, entry);
    }
    return table;
}

} // namespace

void qxSegment_InitData(BaseObject* self, MethodEnv* env)
{
    auto* f = segmentFields(self, env);
    SegmentState* state = stateOf<SegmentState>(f->m_oSegmentState);
    if (!state)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    Atom atom = self->toAtom();
    anim::SegmentData record = runEngine(env, [&] { return segmentData(env, f->m_dataPositionSegment); });
    // The kind is the object's class, whatever the record's type says.
    record.type = rt::isInstanceOf(env, atom, ClassNumber::qxCubicBezierSegment) ? u"cubic"
        : rt::isInstanceOf(env, atom, ClassNumber::qxQuadraticBezierSegment)     ? u"quadratic"
        : rt::isInstanceOf(env, atom, ClassNumber::qxLineSegment)                ? u"line"
                                                                                 : u"";
    anim::AnimatedObject* target = rt::isNothing(f->m_oTarget) ? nullptr : &state->stage;
    if (record.type.empty()) {
        auto read = [&](const anim::PointData& p) {
            std::optional<anim::Point> point = runEngine(env, [&] { return anim::readPoint(target, p); });
            if (!point)
                env->toplevel()->throwTypeError(kErrorNullObjectAccess);
            return *point;
        };
        anim::Point a = read(record.anchora), b = read(record.anchorb);
        storeObject(self, &segmentFields(self, env)->m_ptAnchorA, pointObject(env, a));
        storeObject(self, &segmentFields(self, env)->m_ptAnchorB, pointObject(env, b));
        return;
    }
    std::shared_ptr<anim::Segment> segment = runEngine(env, [&] { return anim::makeSegment(target, record); });
    state->segment = segment;
    storeObject(self, &segmentFields(self, env)->m_ptAnchorA, pointObject(env, segment->anchorA()));
    storeObject(self, &segmentFields(self, env)->m_ptAnchorB, pointObject(env, segment->anchorB()));
    if (auto* line = dynamic_cast<anim::LineSegment*>(segment.get())) {
        auto* l = slotsOf<qxLineSegmentInstanceSlots>(self, env, ClassNumber::qxLineSegment);
        l->m_nLength = line->length();
        l->m_nAngle = line->angle();
        anim::Rect r = line->bounds();
        Atom rect = rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::Rectangle),
            { rt::num(env, r.x), rt::num(env, r.y), rt::num(env, r.width), rt::num(env, r.height) });
        l = slotsOf<qxLineSegmentInstanceSlots>(self, env, ClassNumber::qxLineSegment);
        storeObject(self, &l->m_rectBounds, atomObject(rect));
        Atom slope = makePoint(env, line->slope().x, line->slope().y);
        storeObject(self, &slotsOf<qxLineSegmentInstanceSlots>(self, env, ClassNumber::qxLineSegment)->m_ptSlope,
            atomObject(slope));
        Atom debug = segmentFields(self, env)->m_grDebug;
        if (!rt::isNothing(debug))
            drawDebugLine(env, debug, line->anchorA(), line->anchorB());
        return;
    }
    auto* curve = static_cast<anim::BezierSegment*>(segment.get());
    Atom control = makePoint(env, curve->controlA().x, curve->controlA().y);
    storeObject(self, &slotsOf<qxBezierSegmentInstanceSlots>(self, env, ClassNumber::qxBezierSegment)->m_ptControlA,
        atomObject(control));
    if (auto* cubic = dynamic_cast<anim::CubicBezierSegment*>(curve)) {
        Atom second = makePoint(env, cubic->controlB().x, cubic->controlB().y);
        storeObject(self,
            &slotsOf<qxCubicBezierSegmentInstanceSlots>(self, env, ClassNumber::qxCubicBezierSegment)->m_ptControlB,
            atomObject(second));
    }
    qxBezierSegment_BuildDistances(self, env);
}

tapestry::PointObject* qxSegment_GetDragPoint(
    BaseObject* self, tapestry::PointObject* point, double snap, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    if (!segment)
        return nullptr;
    std::optional<anim::Point> at = pointOf(env, point);
    std::optional<anim::Point> p = runEngine(env, [&] { return segment->dragPoint(at, snap); });
    // A line without length answers its first anchor itself.
    if (p && segment->length() == 0 && *p == segment->anchorA())
        return segmentFields(self, env)->m_ptAnchorA;
    return pointObject(env, p);
}

tapestry::PointObject* qxSegment_GetPointAtPosition(BaseObject* self, double distance, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    if (!segment)
        return nullptr;
    std::optional<anim::Point> p = runEngine(env, [&] { return segment->pointAtPosition(distance); });
    // A distance on a table record answers that record's own point.
    if (auto* curve = dynamic_cast<anim::BezierSegment*>(segment); curve && p) {
        const auto& records = curve->distances();
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].distance != distance)
                continue;
            Atom table = slotsOf<qxBezierSegmentInstanceSlots>(self, env, ClassNumber::qxBezierSegment)->m_arrDistances
                ? slotsOf<qxBezierSegmentInstanceSlots>(self, env, ClassNumber::qxBezierSegment)
                      ->m_arrDistances->toAtom()
                : nullObjectAtom;
            if (rt::isNothing(table) || i >= rt::lengthOf(env, table))
                break;
            Atom stored = rt::getProperty(env, rt::itemOf(env, table, static_cast<uint32_t>(i)), "CurvePoint");
            if (atomIsObject(stored))
                return static_cast<tapestry::PointObject*>(atomObject(stored));
            break;
        }
    }
    return pointObject(env, p);
}

double qxSegment_GetDistanceForPoint(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    if (!segment || !dynamic_cast<anim::LineSegment*>(segment))
        return 0;
    if (!point)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return segment->distanceForPoint(*pointOf(env, point));
}

double qxSegment_GetAngleAtPosition(BaseObject* self, double distance, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    return segment ? segment->angleAtPosition(distance) : 0;
}

double qxSegment_GetLength(BaseObject* self, MethodEnv* env)
{
    anim::Segment* segment = segmentEngine(self, env);
    return segment ? segment->length() : 0;
}

void qxLineSegment_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, double> numbers[]
        = { { "DEGREE_MULTIPLIER", anim::DEGREE_MULTIPLIER }, { "PI", anim::LineSegment::PI },
              { "HALF_PI", anim::LineSegment::HALF_PI }, { "PI_AND_A_HALF", anim::LineSegment::PI_AND_A_HALF },
              { "TWO_PI", anim::LineSegment::TWO_PI }, { "ANGLE_LEEWAY", anim::LineSegment::ANGLE_LEEWAY } };
    for (const auto& entry : numbers)
        rt::initConstant(env, self, entry.first, rt::num(env, entry.second));
}

void qxLineSegment_constructor(BaseObject* self, Atom target, Atom data, Atom debug, MethodEnv* env)
{
    auto* l = slotsOf<qxLineSegmentInstanceSlots>(self, env, ClassNumber::qxLineSegment);
    l->m_nLength = l->m_nAngle = 0;
    storeObject(self, &l->m_rectBounds, nullptr);
    storeObject(self, &l->m_ptSlope, nullptr);
    rt::constructBase(env, self, { target, data, debug });
}

double qxLineSegment_GetDistance(BaseObject*, tapestry::PointObject* p, tapestry::PointObject* q, MethodEnv* env)
{
    if (!p || !q)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    double dy = p->m_slots.y - q->m_slots.y, dx = p->m_slots.x - q->m_slots.x;
    return std::sqrt(dy * dy + dx * dx);
}

void qxBezierSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxBezierSegment_constructor(
    BaseObject* self, Atom target, Atom data, int32_t precision, Atom debug, MethodEnv* env)
{
    auto* b = slotsOf<qxBezierSegmentInstanceSlots>(self, env, ClassNumber::qxBezierSegment);
    storeObject(self, &b->m_ptControlA, nullptr);
    storeObject(self, &b->m_arrDistances, nullptr);
    b->m_nAccuracy = anim::BezierSegment::kAccuracy;
    // Every caller samples with 10 steps, the table the engine builds; the value is kept as given.
    b->m_nPrecision = precision;
    rt::constructBase(env, self, { target, data, debug });
}

void qxBezierSegment_BuildDistances(BaseObject* self, MethodEnv* env)
{
    auto* curve = dynamic_cast<anim::BezierSegment*>(segmentEngine(self, env));
    if (!curve)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom table = distanceTable(env, *curve);
    storeObject(self, &slotsOf<qxBezierSegmentInstanceSlots>(self, env, ClassNumber::qxBezierSegment)->m_arrDistances,
        atomObject(table));
}

tapestry::PointObject* qxBezierSegment_FindPointByDistance(BaseObject* self, double target, double tLow, double tHigh,
    double base, tapestry::PointObject* start, MethodEnv* env)
{
    auto* curve = dynamic_cast<anim::BezierSegment*>(segmentEngine(self, env));
    if (!curve || !start)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return pointObject(env, curve->findPointByDistance(target, tLow, tHigh, base, *pointOf(env, start)));
}

tapestry::PointObject* qxBezierSegment_GetPointAtTime(BaseObject* self, double t, MethodEnv* env)
{
    auto* curve = dynamic_cast<anim::BezierSegment*>(segmentEngine(self, env));
    if (!curve)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return pointObject(env, curve->pointAtTime(t));
}

void qxQuadraticBezierSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxQuadraticBezierSegment_constructor(
    BaseObject* self, Atom target, Atom data, int32_t precision, Atom debug, MethodEnv* env)
{
    rt::constructBase(env, self, { target, data, rt::Ai(env, precision), debug });
}

void qxCubicBezierSegment_classInit(ClassClosure*, MethodEnv*) { }

void qxCubicBezierSegment_constructor(
    BaseObject* self, Atom target, Atom data, int32_t precision, Atom debug, MethodEnv* env)
{
    storeObject(self,
        &slotsOf<qxCubicBezierSegmentInstanceSlots>(self, env, ClassNumber::qxCubicBezierSegment)->m_ptControlB,
        nullptr);
    rt::constructBase(env, self, { target, data, rt::Ai(env, precision), debug });
}

// ---- qxMotionPath ----

void qxMotionPath_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> texts[]
        = { { "SEGMENT_QUADRATIC", "quadratic" }, { "SEGMENT_CUBIC", "cubic" }, { "SEGMENT_LINE", "line" },
              { "EASE_BOUNCE", "bounce" }, { "EASE_CIRCULAR", "circular" }, { "EASE_CUBIC", "cubic" },
              { "EASE_EXPONENTIAL", "exponetial" }, { "EASE_LINEAR", "linear" }, { "EASE_QUADRATIC", "quadradic" },
              { "EASE_QUARTIC", "quartic" }, { "EASE_QUINTIC", "quintic" }, { "EASE_SINE", "sine" },
              { "EASE_IN", "easein" }, { "EASE_OUT", "easeout" }, { "EASE_INOUT", "easeinout" } };
    for (const auto& entry : texts)
        rt::initConstant(env, self, entry.first, rt::textAtom(env, entry.second));
}

void qxMotionPath_constructor(EventDispatcherObject* self, Atom target, Atom segments, Atom, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    storeAtom(self, &f->m_vectSegments, nullObjectAtom);
    f->m_nLength = f->m_nCurrentTime = f->m_nTriggerTime = f->m_nStartTime = f->m_nDuration = f->m_nPauseTime = 0;
    f->m_bPaused = false;
    f->m_nEndXPos = f->m_nEndYPos = 0;
    f->m_nPrecision = 10;
    tapestry::model::storeString(self, &f->m_strEasing, rt::newText(env, "quadradic"));
    f->m_clsEasing = static_cast<int32_t>(anim::EasingFamily::Quadratic);
    tapestry::model::storeString(self, &f->m_strEasingDir, rt::newText(env, "easein"));
    f->m_bTimelineAnimating = f->m_bTimelineAnimation = false;
    storeAtom(self, &f->m_oPathState, nullObjectAtom);
    rt::constructBase(env, self, {});
    f = pathFields(self, env);
    storeAtom(self, &f->m_oTarget, rt::isNothing(target) ? nullObjectAtom : target);
    storeObject(self, &f->m_arrSegments, atomObject(rt::newArray(env)));
    auto state = std::make_unique<MotionPathState>(env, pathFields(self, env)->m_oTarget);
    state->path = std::make_unique<anim::MotionPath>(nullptr, std::vector<anim::SegmentData> {});
    storeAtom(self, &pathFields(self, env)->m_oPathState, keepState(env, std::move(state)));
    if (!rt::isNothing(segments)) {
        storeAtom(self, &pathFields(self, env)->m_vectSegments, segments);
        qxMotionPath_InitData(self, env);
    }
}

void qxMotionPath_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom segments = pathFields(self, env)->m_vectSegments;
    uint32_t count = rt::lengthOf(env, segments);
    Atom last = nullObjectAtom;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = rt::itemOf(env, segments, i);
        if (rt::isNothing(record))
            env->toplevel()->throwTypeError(kErrorNullObjectAccess);
        last = record;
        auto* f = pathFields(self, env);
        std::u16string type = rt::textField(env, record, "type");
        Atom precision = rt::Ai(env, f->m_nPrecision);
        Atom segment = nullObjectAtom;
        if (type == u"cubic")
            segment = rt::construct(
                env, ClassNumber::qxCubicBezierSegment, { f->m_oTarget, record, precision, nullObjectAtom });
        else if (type == u"quadratic")
            segment = rt::construct(
                env, ClassNumber::qxQuadraticBezierSegment, { f->m_oTarget, record, precision, nullObjectAtom });
        else if (type == u"line")
            segment = rt::construct(env, ClassNumber::qxLineSegment, { f->m_oTarget, record, nullObjectAtom });
        // A record of another kind makes no segment: the move goes on along the others.
        if (!rt::isNothing(segment))
            qxMotionPath_AddSegment(self, atomObject(segment), env);
    }
    if (rt::isNothing(last))
        return;
    anim::Point end = runEngine(
        env, [&] { return anim::MotionPath::storedPoint(pointData(env, rt::getProperty(env, last, "anchorb"))); });
    auto* f = pathFields(self, env);
    f->m_nEndXPos = end.x;
    f->m_nEndYPos = end.y;
    if (MotionPathState* state = stateOf<MotionPathState>(f->m_oPathState))
        state->path->setEndPoint(end);
}

void qxMotionPath_AddSegment(EventDispatcherObject* self, BaseObject* segment, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    if (f->m_arrSegments)
        rt::push(env, f->m_arrSegments->toAtom(), segment ? segment->toAtom() : nullObjectAtom);
    MotionPathState* state = stateOf<MotionPathState>(pathFields(self, env)->m_oPathState);
    if (!segment || !state || !state->path)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    SegmentState* added = stateOf<SegmentState>(segmentFields(segment, env)->m_oSegmentState);
    if (!added)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    added->stage.env = env;
    runEngine(env, [&] { state->path->addSegment(added->segment); });
    pathFields(self, env)->m_nLength = state->path->length();
}

Atom qxMotionPath_Target_get(EventDispatcherObject* self, MethodEnv* env) { return pathFields(self, env)->m_oTarget; }

tapestry::PointObject* qxMotionPath_GetPointAtPosition(EventDispatcherObject* self, double distance, MethodEnv* env)
{
    MotionPathState* state = stateOf<MotionPathState>(pathFields(self, env)->m_oPathState);
    if (!state || !state->path)
        env->toplevel()->throwTypeError(kErrorUndefinedTermAccess);
    state->stage.env = env;
    anim::Point p = runEngine(env, [&] { return state->path->pointAtPosition(distance); });
    return static_cast<tapestry::PointObject*>(atomObject(makePoint(env, p.x, p.y)));
}

double qxMotionPath_GetLength(EventDispatcherObject* self, MethodEnv* env) { return pathFields(self, env)->m_nLength; }
bool qxMotionPath_Paused_get(EventDispatcherObject* self, MethodEnv* env) { return pathFields(self, env)->m_bPaused; }

void qxMotionPath_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::pauseActionClock([self, env] { return pathFields(self, env); }, [env] { return clockNow(env); });
}

void qxMotionPath_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::resumeActionClock([self, env] { return pathFields(self, env); }, [env] { return clockNow(env); });
}

void qxMotionPath_UpdateTarget(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    MotionPathState* state = stateOf<MotionPathState>(f->m_oPathState);
    if (!state || rt::isNothing(f->m_oTarget))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    std::u16string easing = rt::units(f->m_strEasing), direction = rt::units(f->m_strEasingDir);
    std::optional<anim::Point> place;
    if (state->path) {
        place = runEngine(
            env, [&] { return state->path->placeAt(f->m_nCurrentTime, f->m_nDuration, easing, direction); });
    } else if (f->m_nCurrentTime >= f->m_nDuration) {
        place = anim::Point { f->m_nEndXPos, f->m_nEndYPos };
    }
    if (place)
        state->stage.offsetCenter(place->x, place->y);
}

bool qxMotionPath_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    f->m_nCurrentTime = anim::wrappedDifference(clockNow(env), pathFields(self, env)->m_nStartTime);
    f = pathFields(self, env);
    auto announce = [self, env](const char* type) {
        rt::callMethod(env, self->toAtom(), "dispatchEvent",
            { rt::construct(env, ClassNumber::qxAnimationEvent, { rt::textAtom(env, type) }) });
    };
    return anim::endActionStep(
        f->m_nCurrentTime >= f->m_nDuration,
        [self, env] {
            auto* g = pathFields(self, env);
            g->m_nCurrentTime = g->m_nDuration;
            rt::callMethod(env, g->m_oTarget, "RemoveActionAnimation", { self->toAtom() });
        },
        [self, env] { qxMotionPath_UpdateTarget(self, env); }, [announce] { announce("qx_animate_step"); },
        [announce] { announce("qx_animate_complete"); });
}

void qxMotionPath_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    f->m_nStartTime = clockNow(env);
    rt::callMethod(env, f->m_oTarget, "AddActionAnimation", { self->toAtom() });
}

#define TAPESTRY_MOTION_PATH_FIELD(Name, Type, Field)                                                                  \
    Type qxMotionPath_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                                        \
    {                                                                                                                  \
        return pathFields(self, env)->Field;                                                                           \
    }                                                                                                                  \
    void qxMotionPath_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                            \
    {                                                                                                                  \
        pathFields(self, env)->Field = value;                                                                          \
    }
TAPESTRY_MOTION_PATH_FIELD(TriggerTime, int32_t, m_nTriggerTime)
TAPESTRY_MOTION_PATH_FIELD(StartTime, int32_t, m_nStartTime)
TAPESTRY_MOTION_PATH_FIELD(Duration, int32_t, m_nDuration)
TAPESTRY_MOTION_PATH_FIELD(TimelineAnimating, bool, m_bTimelineAnimating)
TAPESTRY_MOTION_PATH_FIELD(TimelineAnimation, bool, m_bTimelineAnimation)
#undef TAPESTRY_MOTION_PATH_FIELD

String* qxMotionPath_Easing_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pathFields(self, env)->m_strEasing;
}
void qxMotionPath_Easing_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    tapestry::model::storeString(self, &pathFields(self, env)->m_strEasing, value);
    // A name outside the table keeps the family in use.
    if (std::optional<anim::EasingFamily> family = anim::easingFamilyNamed(value ? rt::units(value) : u""))
        pathFields(self, env)->m_clsEasing = static_cast<int32_t>(*family);
}

String* qxMotionPath_EasingDir_get(EventDispatcherObject* self, MethodEnv* env)
{
    return pathFields(self, env)->m_strEasingDir;
}
void qxMotionPath_EasingDir_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    tapestry::model::storeString(self, &pathFields(self, env)->m_strEasingDir, value);
}

void qxMotionPath_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = pathFields(self, env);
    if (!rt::isNothing(f->m_oTarget))
        rt::callMethod(env, f->m_oTarget, "RemoveActionAnimation", { self->toAtom() });
    f = pathFields(self, env);
    dropState(f->m_oPathState);
    storeAtom(self, &f->m_oPathState, nullObjectAtom);
    storeAtom(self, &f->m_vectSegments, nullObjectAtom);
    storeObject(self, &f->m_arrSegments, nullptr);
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
}

// ---- qxTweenBasedAnimation ----

void qxTweenBasedAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "DEGREE_MULTIPLIER", rt::num(env, anim::DEGREE_MULTIPLIER));
}

void qxTweenBasedAnimation_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    auto* f = baseFields(self, env);
    f->m_bAnimating = f->m_bKeepTextWithShape = f->m_bDestroyed = false;
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
    storeAtom(self, &f->m_arrTweens, nullObjectAtom);
    f->m_nStartRotation = 0;
    storeAtom(self, &f->m_oTweensState, nullObjectAtom);
    rt::constructBase(env, self, {});
    if (rt::isNothing(target))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    f = baseFields(self, env);
    storeAtom(self, &f->m_oTarget, target);
    Atom start = makePoint(env, numberOf(env, target, "RawXPos"), numberOf(env, target, "RawYPos"));
    storeObject(self, &baseFields(self, env)->m_ptStartPos, atomObject(start));
}

tapestry::PointObject* qxTweenBasedAnimation_StartPos_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = baseFields(self, env);
    TweenState* state = stateOf<TweenState>(f->m_oTweensState);
    if (state && state->tweens()) {
        anim::Point p = state->tweens()->startPos();
        return static_cast<tapestry::PointObject*>(atomObject(makePoint(env, p.x, p.y)));
    }
    return f->m_ptStartPos;
}

void qxTweenBasedAnimation_StartPos_set(EventDispatcherObject* self, tapestry::PointObject* value, MethodEnv* env)
{
    auto* f = baseFields(self, env);
    TweenState* state = stateOf<TweenState>(f->m_oTweensState);
    if (state && state->tweens())
        if (std::optional<anim::Point> p = pointOf(env, value))
            state->tweens()->setStartPos(*p);
    storeObject(self, &baseFields(self, env)->m_ptStartPos, value);
}

bool qxTweenBasedAnimation_Animating_get(EventDispatcherObject* self, MethodEnv* env)
{
    return baseFields(self, env)->m_bAnimating;
}

void qxTweenBasedAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = baseFields(self, env);
    dropState(f->m_oTweensState);
    storeAtom(self, &f->m_oTweensState, nullObjectAtom);
    f->m_bDestroyed = true;
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
}

void qxTweenBasedAnimation_UpdateTarget(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    TweenState* state = stateOf<TweenState>(baseFields(self, env)->m_oTweensState);
    if (!state || !state->tweens())
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // no entry list
    state->stage.env = env;
    state->stage.maskList
        = baseFields(self, env)->m_arrMasks ? baseFields(self, env)->m_arrMasks->toAtom() : nullObjectAtom;
    runEngine(env, [&] { state->tweens()->updateTarget(time, duration, reverse); });
}

// ---- qxSlideTweenAnimation ----

void qxSlideTweenAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> texts[] = { { "PUSH_DIR_NONE", "none" }, { "PUSH_DIR_LEFT", "left" },
        { "PUSH_DIR_RIGHT", "right" }, { "PUSH_DIR_UP", "up" }, { "PUSH_DIR_DOWN", "down" } };
    for (const auto& entry : texts)
        rt::initConstant(env, self, entry.first, rt::textAtom(env, entry.second));
}

void qxSlideTweenAnimation_constructor(
    EventDispatcherObject* self, Atom target, tapestry::PointObject* offset, Atom pushTarget, MethodEnv* env)
{
    auto* f = slideFields(self, env);
    storeAtom(self, &f->m_dataAnimation, nullObjectAtom);
    storeAtom(self, &f->m_oPushTarget, nullObjectAtom);
    rt::constructBase(env, self, { target });
    storeObject(self, &baseFields(self, env)->m_ptStartPos, atomObject(makePoint(env, 0, 0)));
    f = slideFields(self, env);
    storeObject(self, &f->m_ptOffset, offset);
    storeAtom(self, &slideFields(self, env)->m_oPushTarget, rt::isNothing(pushTarget) ? nullObjectAtom : pushTarget);
    auto state = std::make_unique<SlideTweenState>(
        env, target, pointOf(env, offset), rt::isNothing(pushTarget) ? nullObjectAtom : pushTarget);
    ScriptObjectStage* stage = &state->stage;
    state->animation.trace = [stage](const std::string& text) {
        rt::trace(stage->env, rt::u(text.c_str()) + rt::textOf(stage->env, stage->target));
    };
    storeObject(self, &baseFields(self, env)->m_arrMasks, atomObject(rt::newArray(env)));
    storeAtom(self, &baseFields(self, env)->m_oTweensState, keepState(env, std::move(state)));
}

Atom qxSlideTweenAnimation_AnimationData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slideFields(self, env)->m_dataAnimation;
}

void qxSlideTweenAnimation_AnimationData_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &slideFields(self, env)->m_dataAnimation, rt::isNothing(value) ? nullObjectAtom : value);
    SlideTweenState* state = slideTweenState(baseFields(self, env)->m_oTweensState);
    if (!state)
        return;
    state->stage.env = env;
    state->stage.masks.clear();
    storeObject(self, &baseFields(self, env)->m_arrMasks, atomObject(rt::newArray(env)));
    std::vector<Atom> maskRecords;
    anim::AnimationData data = animationData(env, value, maskRecords);
    state->data = std::move(data);
    runEngine(env, [&] { state->animation.setAnimationData(rt::isNothing(value) ? nullptr : &state->data); });
    noteMasks(state->stage, state->animation, maskRecords);
}

String* qxSlideTweenAnimation_PushTransitionDirection_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = slideFields(self, env)->m_dataAnimation;
    if (rt::isNothing(data))
        return rt::newText(env, "none");
    return rt::newText(env, rt::textField(env, data, "pushdirection"));
}

void qxSlideTweenAnimation_UpdateTarget(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    SlideTweenState* state = slideTweenState(baseFields(self, env)->m_oTweensState);
    if (!state)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    state->stage.maskList
        = baseFields(self, env)->m_arrMasks ? baseFields(self, env)->m_arrMasks->toAtom() : nullObjectAtom;
    runEngine(env, [&] { state->animation.updateTarget(time, duration, reverse); });
}

void qxSlideTweenAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    if (baseFields(self, env)->m_bDestroyed)
        return;
    storeAtom(self, &slideFields(self, env)->m_dataAnimation, nullObjectAtom);
    storeAtom(self, &slideFields(self, env)->m_oPushTarget, nullObjectAtom);
    qxTweenBasedAnimation_Destroy(self, env);
}

// ---- qxObjectAnimation ----

namespace {

qxObjectAnimationInstanceSlots* objectFields(EventDispatcherObject* self, MethodEnv* env)
{
    return instanceSlots<qxObjectAnimationInstanceSlots>(self, env);
}

// The engine's object animation, ready for a call from script at this env (null without data).
anim::ObjectAnimation* objectEngine(EventDispatcherObject* self, MethodEnv* env)
{
    ObjectAnimationState* state = objectAnimationState(baseFields(self, env)->m_oTweensState);
    if (!state)
        return nullptr;
    state->stage.env = env;
    state->stage.maskList
        = baseFields(self, env)->m_arrMasks ? baseFields(self, env)->m_arrMasks->toAtom() : nullObjectAtom;
    anim::ObjectAnimation* animation = state->animation.get();
    if (animation) {
        auto* f = objectFields(self, env);
        animation->triggerTime = f->m_nTriggerTime;
        animation->timelineAnimating = f->m_bTimelineAnimating;
        animation->timelineAnimation = f->m_bTimelineAnimation;
    }
    return animation;
}

anim::ObjectAnimation& requiredObjectEngine(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* animation = objectEngine(self, env);
    if (!animation)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return *animation;
}

void keepAnimating(EventDispatcherObject* self, MethodEnv* env, const anim::ObjectAnimation& animation)
{
    baseFields(self, env)->m_bAnimating = animation.animating();
}

} // namespace

void qxObjectAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> texts[]
        = { { "NONE", "none" }, { "LETTER", "letter" }, { "WORD", "word" }, { "SHOW", "show" }, { "HIDE", "hide" } };
    for (const auto& entry : texts)
        rt::initConstant(env, self, entry.first, rt::textAtom(env, entry.second));
}

void qxObjectAnimation_constructor(
    EventDispatcherObject* self, Atom stageObject, Atom data, bool reverse, String* transitionType, MethodEnv* env)
{
    auto* f = objectFields(self, env);
    storeAtom(self, &f->m_dataAnimation, rt::isNothing(data) ? nullObjectAtom : data);
    storeAtom(self, &f->m_oStageObject, nullObjectAtom);
    tapestry::model::storeString(self, &f->m_strTransitionType, rt::newText(env, "none"));
    f->m_nTriggerTime = 0;
    f->m_bTimelineAnimating = f->m_bTimelineAnimation = false;
    storeAtom(self, &f->m_oInitState, nullObjectAtom);
    rt::constructBase(env, self, { stageObject });
    f = objectFields(self, env);
    storeAtom(self, &f->m_oStageObject, stageObject);
    tapestry::model::storeString(self, &objectFields(self, env)->m_strTransitionType, transitionType);
    storeObject(self, &baseFields(self, env)->m_arrMasks, atomObject(rt::newArray(env)));
    auto state = std::make_unique<ObjectAnimationState>(env, stageObject);
    state->stage.animation = self->toAtom();
    state->stage.shapeColours = true;
    if (!rt::isNothing(data)) {
        std::vector<Atom> maskRecords;
        anim::AnimationData read = animationData(env, data, maskRecords);
        if (rt::hasPublicMember(env, stageObject, rt::newText(env, "GetCurrentAnimationState")))
            storeAtom(self, &objectFields(self, env)->m_oInitState,
                rt::callMethod(env, stageObject, "GetCurrentAnimationState"));
        ScriptObjectStage* stage = &state->stage;
        state->animation
            = runEngine(env, [&] { return std::make_unique<anim::ObjectAnimation>(stage, read, reverse); });
        noteMasks(state->stage, *state->animation, maskRecords);
        baseFields(self, env)->m_bKeepTextWithShape = read.keeptextwithshape;
        baseFields(self, env)->m_nStartRotation = state->animation->startRotation();
        state->animation->completed = [stage](const anim::ObjectAnimation::Completion& c) {
            MethodEnv* e = stage->env;
            rt::callMethod(e, stage->animation, "dispatchEvent",
                { rt::construct(e, ClassNumber::qxAnimationEvent,
                    { rt::textAtom(e, "qx_animate_complete"), rt::textAtom(e, c.id), rt::A(c.reverse),
                        rt::A(c.timelineAnimation), rt::Ai(e, c.endTime), rt::Ai(e, c.actualTime) }) });
        };
    }
    storeAtom(self, &baseFields(self, env)->m_oTweensState, keepState(env, std::move(state)));
}

Atom qxObjectAnimation_Target_get(EventDispatcherObject* self, MethodEnv* env)
{
    return baseFields(self, env)->m_oTarget;
}

String* qxObjectAnimation_Id_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = objectFields(self, env)->m_dataAnimation;
    return rt::newText(env, rt::isNothing(data) ? u"" : rt::textField(env, data, "id"));
}

String* qxObjectAnimation_AnimateBy_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = objectFields(self, env)->m_dataAnimation;
    return rt::newText(env, rt::isNothing(data) ? u"none" : rt::textField(env, data, "animateby"));
}

String* qxObjectAnimation_TransitionType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectFields(self, env)->m_strTransitionType;
}
void qxObjectAnimation_TransitionType_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    tapestry::model::storeString(self, &objectFields(self, env)->m_strTransitionType, value);
}

#define TAPESTRY_OBJECT_ANIMATION_FIELD(Name, Type, Field)                                                             \
    Type qxObjectAnimation_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                                   \
    {                                                                                                                  \
        return objectFields(self, env)->Field;                                                                         \
    }                                                                                                                  \
    void qxObjectAnimation_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                       \
    {                                                                                                                  \
        objectFields(self, env)->Field = value;                                                                        \
    }
TAPESTRY_OBJECT_ANIMATION_FIELD(TimelineAnimating, bool, m_bTimelineAnimating)
TAPESTRY_OBJECT_ANIMATION_FIELD(TimelineAnimation, bool, m_bTimelineAnimation)
TAPESTRY_OBJECT_ANIMATION_FIELD(TriggerTime, int32_t, m_nTriggerTime)
#undef TAPESTRY_OBJECT_ANIMATION_FIELD

bool qxObjectAnimation_Reverse_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a && a->reverse();
}

int32_t qxObjectAnimation_StartTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? a->startTime() : 0;
}

void qxObjectAnimation_StartTime_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        a->setStartTime(value);
}

int32_t qxObjectAnimation_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = objectFields(self, env)->m_dataAnimation;
    return rt::isNothing(data) ? 0 : readInteger(env, data, "duration");
}

bool qxObjectAnimation_Paused_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a && a->paused();
}

bool qxObjectAnimation_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    bool done = runEngine(env, [&] { return a.stepAnimation(clockNow(env)); });
    keepAnimating(self, env, a);
    return done;
}

bool qxObjectAnimation_SyncAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    bool done = runEngine(env, [&] { return a.syncAnimation(clockNow(env)); });
    keepAnimating(self, env, a);
    return done;
}

void qxObjectAnimation_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (rt::isNothing(baseFields(self, env)->m_oTarget))
        return;
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    baseFields(self, env)->m_bAnimating = true;
    runEngine(env, [&] { a.playAnimation(clockNow(env)); });
}

void qxObjectAnimation_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        a->pauseAnimation(clockNow(env));
}

void qxObjectAnimation_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        a->resumeAnimation(clockNow(env));
}

void qxObjectAnimation_StopAnimation(EventDispatcherObject* self, bool returnText, MethodEnv* env)
{
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    runEngine(env, [&] { a.stopAnimation(returnText); });
    keepAnimating(self, env, a);
}

void qxObjectAnimation_CompleteAnimation(EventDispatcherObject* self, bool update, MethodEnv* env)
{
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    runEngine(env, [&] { a.completeAnimation(update); });
    keepAnimating(self, env, a);
}

void qxObjectAnimation_RevertAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = objectFields(self, env);
    if (rt::units(f->m_strTransitionType) != u"hide")
        return;
    rt::callMethod(env, f->m_oStageObject, "SetAnimationState", { f->m_oInitState });
}

void qxObjectAnimation_ReverseAnimation(EventDispatcherObject* self, int32_t time, MethodEnv* env)
{
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    runEngine(env, [&] { a.reverseAnimation(time); });
    keepAnimating(self, env, a);
}

void qxObjectAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    if (baseFields(self, env)->m_bDestroyed)
        return;
    auto* f = objectFields(self, env);
    if (f->m_bTimelineAnimating && !rt::isNothing(f->m_oStageObject)) {
        Atom owner = rt::getProperty(env, f->m_oStageObject, "SlideOwner");
        if (!rt::isNothing(owner))
            rt::callMethod(env, owner, "RemoveTimelineAnimation", { self->toAtom() });
    }
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        runEngine(env, [&] { a->stopAnimation(false); });
    qxTweenBasedAnimation_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled

namespace tapestry::animation {

size_t liveNativeAnimationStates() { return mvmplus::courseplayer::compiled::nativeStates().size(); }

} // namespace tapestry::animation
