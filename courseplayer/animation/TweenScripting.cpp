// The bodies of what the tween side's script bodies share (TweenScripting.h): the course records read
// into the engine's records, the animated object through its public names and the native states.

#include "courseplayer/animation/TweenScripting.h"

namespace mvmplus::courseplayer::compiled::tweenscript {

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

anim::PositionTweenData positionData(MethodEnv* env, Atom position)
{
    anim::PositionTweenData p;
    readTiming(env, position, p);
    p.relativerotation = rt::flag(env, position, "relativerotation");
    p.relativestartpoint = rt::flag(env, position, "relativestartpoint");
    p.absolutetextstart = rt::flag(env, position, "absolutetextstart");
    p.absolutetextend = rt::flag(env, position, "absolutetextend");
    p.path = listOf<anim::SegmentData>(env, position, "path", [env](Atom e) { return segmentData(env, e); });
    return p;
}

anim::ScaleTweenData scaleData(MethodEnv* env, Atom scale)
{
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
    return s;
}

anim::MatrixTweenData matrixData(MethodEnv* env, Atom matrix)
{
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
    return m;
}

anim::SkewTweenData skewData(MethodEnv* env, Atom skew)
{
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
    return k;
}

anim::ColorTweenData colorData(MethodEnv* env, Atom c)
{
    anim::ColorTweenData color;
    readTiming(env, c, color);
    color.border = rt::flag(env, c, "border");
    color.fill = rt::flag(env, c, "fill");
    color.text = rt::flag(env, c, "text");
    color.resetbefore = rt::flag(env, c, "resetbefore");
    color.resetafter = rt::flag(env, c, "resetafter");
    color.path = listOf<anim::ColorSegmentData>(env, c, "path", [env](Atom e) {
        return anim::ColorSegmentData { readExpression(env, e, "tintcolor"), readExpression(env, e, "starttintpercent"),
            readExpression(env, e, "endtintpercent"), readExpression(env, e, "startbrightness"),
            readExpression(env, e, "endbrightness"), readExpression(env, e, "startsaturation"),
            readExpression(env, e, "endsaturation") };
    });
    return color;
}

anim::MaskTweenData maskData(MethodEnv* env, Atom mask)
{
    anim::MaskTweenData m;
    readTiming(env, mask, m);
    m.type = rt::textField(env, mask, "type");
    m.effecttype = rt::textField(env, mask, "effecttype");
    return m;
}

anim::TweenEntryData entryData(MethodEnv* env, Atom entry, Atom* maskRecord)
{
    if (rt::isNothing(entry))
        throw anim::AnimationFault { 1009 };
    anim::TweenEntryData out;
    out.time = readInteger(env, entry, "time");
    out.duration = readInteger(env, entry, "duration");
    auto element = [env, entry](const char* name) { return rt::getProperty(env, entry, name); };
    if (Atom position = element("position"); !rt::isNothing(position))
        out.position = positionData(env, position);
    if (Atom scale = element("scale"); !rt::isNothing(scale))
        out.scale = scaleData(env, scale);
    if (Atom matrix = element("matrix"); !rt::isNothing(matrix))
        out.matrix = matrixData(env, matrix);
    if (Atom skew = element("skew"); !rt::isNothing(skew))
        out.skew = skewData(env, skew);
    out.rotation = scalarData(env, element("rotation"));
    out.alpha = scalarData(env, element("alpha"));
    out.colors = listOf<anim::ColorTweenData>(env, entry, "colors", [env](Atom c) { return colorData(env, c); });
    Atom mask = element("mask");
    *maskRecord = mask;
    if (!rt::isNothing(mask))
        out.mask = maskData(env, mask);
    return out;
}

Atom colorTransformOf(MethodEnv* env, const anim::ColorEffect& e)
{
    Atom ct = rt::construct(env, ClassNumber::qxColorTransform,
        { rt::A(e.text), rt::A(e.border), rt::A(e.fill), rt::A(e.resetBefore), rt::A(e.resetAfter) });
    if (e.neutral)
        return ct;
    if (e.tintPercent > 0)
        rt::setProperty(env, ct, "TintColor", rt::num(env, e.tintColor));
    rt::setProperty(env, ct, "TintPercent", rt::num(env, e.tintPercent));
    // The brightness acts on the colour before the tint: in the multipliers and offsets only.
    double m = 1 - std::abs(e.brightness), o = e.brightness > 0 ? 255 * e.brightness : 0;
    Atom bright = rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::ColorTransform),
        { rt::num(env, m), rt::num(env, m), rt::num(env, m), rt::num(env, 1), rt::num(env, o), rt::num(env, o),
            rt::num(env, o), rt::num(env, 0) });
    rt::callMethod(env, ct, "concat", { bright });
    return ct;
}

Atom colorMatrixOf(MethodEnv* env, const anim::SaturationEffect& e)
{
    Atom cm = rt::construct(env, ClassNumber::qxColorMatrixFilter, { rt::A(e.text), rt::A(e.border), rt::A(e.fill) });
    if (!e.neutral)
        rt::setProperty(env, cm, "Saturation", rt::num(env, e.saturation));
    return cm;
}

Atom matrixAtomOf(MethodEnv* env, const anim::PlaneMatrix& m)
{
    return rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::Matrix),
        { rt::num(env, m.a), rt::num(env, m.b), rt::num(env, m.c), rt::num(env, m.d), rt::num(env, m.tx),
            rt::num(env, m.ty) });
}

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
    for (const auto& [name, number] : classes)
        if (kind == name)
            return number;
    return 0;
}

Atom makeMaskObject(MethodEnv* env, Atom target, std::u16string_view kind, Atom record)
{
    uint32_t number = maskClassNumber(kind);
    return number ? rt::construct(env, number, { target, record }) : nullObjectAtom;
}

void drawMaskOn(MethodEnv* env, Atom target, Atom mask, double progress)
{
    rt::callMethod(env, target, "ApplyAnimationMask");
    if (!rt::isNothing(mask))
        rt::callMethod(env, mask, "Draw", { rt::num(env, progress) });
    if (rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::VectorShape)))
        rt::callMethod(env, target, "CopyAnimateMaskToTextSprites");
}

void ScriptTextPiece::pieceStartPos(anim::Point p)
{
    rt::setProperty(*m_env, m_animation, "StartPos", makePoint(*m_env, p.x, p.y));
}

void ScriptTextPiece::pieceUpdate(int32_t time, int32_t duration, bool reverse)
{
    rt::callMethod(
        *m_env, m_animation, "UpdateTarget", { rt::Ai(*m_env, time), rt::Ai(*m_env, duration), rt::A(reverse) });
}

void ScriptTextPiece::piecePosition(int32_t time, int32_t duration, bool reverse)
{
    rt::callMethod(
        *m_env, m_animation, "PositionTarget", { rt::Ai(*m_env, time), rt::Ai(*m_env, duration), rt::A(reverse) });
}

void ScriptTextPiece::pieceVisible(bool visible)
{
    rt::callMethod(*m_env, m_animation, visible ? "ShowTarget" : "HideTarget");
}

double ScriptObjectStage::propertyNumber(std::u16string_view name)
{
    return rt::toNumber(rt::callMethod(env, target, "GetProperty", { rt::textAtom(env, name) }));
}

std::optional<double> ScriptObjectStage::variableValue(std::u16string_view name)
{
    Atom variable = rt::callMethod(env, target, "GetVariable", { rt::textAtom(env, name), trueAtom });
    if (rt::isNothing(variable))
        return std::nullopt;
    return numberOf(env, variable, "Value");
}

std::optional<anim::Rect> ScriptObjectStage::boundingRect()
{
    Atom r = rt::callMethod(env, target, "GetBoundingRect");
    if (rt::isNothing(r))
        return std::nullopt;
    return rectOf(r);
}

anim::Point ScriptObjectStage::rawPosition()
{
    return { numberOf(env, target, "RawXPos"), numberOf(env, target, "RawYPos") };
}

void ScriptObjectStage::setRotation(double r) { rt::setProperty(env, target, "rotation", rt::num(env, r)); }

void ScriptObjectStage::setScale(double sx, double sy)
{
    rt::setProperty(env, target, "scaleX", rt::num(env, sx));
    rt::setProperty(env, target, "scaleY", rt::num(env, sy));
}

void ScriptObjectStage::wrapForTransform() { rt::callMethod(env, target, "WrapForTransform", { trueAtom }); }

std::optional<anim::PlaneMatrix> ScriptObjectStage::dragRotationMatrix()
{
    if (!rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject)))
        return std::nullopt;
    Atom control = rt::getProperty(env, target, "DragRotation");
    if (rt::isNothing(control))
        return std::nullopt;
    Atom m = rt::getProperty(env, control, "TransformMatrix");
    if (rt::isNothing(m))
        return std::nullopt;
    return matrixOf(m);
}

anim::Rect ScriptObjectStage::ownBounds() { return rectOf(rt::callMethod(env, target, "getBounds", { target })); }

void ScriptObjectStage::setSkew(int32_t x, int32_t y)
{
    rt::setProperty(env, target, "SkewX", rt::Ai(env, x));
    rt::setProperty(env, target, "SkewY", rt::Ai(env, y));
}

bool ScriptObjectStage::hasTransformWrapper()
{
    return !rt::isNothing(rt::getProperty(env, target, "TransformWrapper"));
}

void ScriptObjectStage::setWrapperMatrix(const anim::PlaneMatrix& m)
{
    Atom wrapper = rt::getProperty(env, target, "TransformWrapper");
    rt::setProperty(env, rt::getProperty(env, wrapper, "transform"), "matrix", matrixAtom(m));
}

anim::PlaneMatrix ScriptObjectStage::transformMatrix()
{
    return matrixOf(rt::getProperty(env, rt::getProperty(env, target, "transform"), "matrix"));
}

void ScriptObjectStage::setTransformMatrix(const anim::PlaneMatrix& m)
{
    rt::setProperty(env, rt::getProperty(env, target, "transform"), "matrix", matrixAtom(m));
}

void ScriptObjectStage::offsetCenter(double x, double y)
{
    rt::callMethod(env, target, "OffsetCenter",
        { rt::num(env, x), rt::num(env, y), rt::num(env, kNoValue), rt::num(env, kNoValue), rt::num(env, kNoValue),
            trueAtom });
}

bool ScriptObjectStage::drawMaskAtTime(anim::MaskTween& tween, int32_t time, bool reverse)
{
    if (&tween != handedMask.tween || !atomIsObject(handedMask.maskTween))
        return false;
    rt::callMethod(env, handedMask.maskTween, "DrawMaskAtTime", { rt::Ai(env, time), rt::A(reverse) });
    return true;
}

void ScriptObjectStage::drawMask(anim::MaskTween& tween, double progress)
{
    drawMaskOn(env, target, maskFor(tween), progress);
}

void ScriptObjectStage::applyColorTransform(const anim::ColorEffect& e)
{
    Atom ct = colorTransformOf(env, e);
    if (Atom own = colourTaker("ApplyColorTransform"); !rt::isNothing(own))
        rt::callMethod(env, own, "ApplyColorTransform", { ct });
    else
        rt::callMethod(env, ct, "Apply", { target });
}

void ScriptObjectStage::removeColorTransforms()
{
    if (Atom own = colourTaker("RemoveColorTransforms"); !rt::isNothing(own)) {
        rt::callMethod(env, own, "RemoveColorTransforms");
        return;
    }
    Atom neutral = rt::constructClass(env, geometryClassOf(env, mvmplus::api::ClassNumber::ColorTransform), {});
    rt::setProperty(env, rt::getProperty(env, target, "transform"), "colorTransform", neutral);
}

void ScriptObjectStage::applyColorMatrix(const anim::SaturationEffect& e)
{
    Atom cm = colorMatrixOf(env, e);
    if (Atom own = colourTaker("ApplyColorMatrix"); !rt::isNothing(own))
        rt::callMethod(env, own, "ApplyColorMatrix", { cm });
    else
        rt::callMethod(env, cm, "Apply", { target });
}

void ScriptObjectStage::removeColorMatrixes()
{
    if (Atom own = colourTaker("RemoveColorMatrixes"); !rt::isNothing(own)) {
        rt::callMethod(env, own, "RemoveColorMatrixes");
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

bool ScriptObjectStage::isVectorShape()
{
    if (vectorShape != undefinedAtom)
        return !rt::isNothing(vectorShape);
    return rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::VectorShape));
}

double ScriptObjectStage::parentGlobalInitRotation()
{
    Atom s = shape();
    return hasOn(s, "ParentGlobalInitRotation") ? numberOf(env, s, "ParentGlobalInitRotation") : 0;
}

bool ScriptObjectStage::drawn() { return !hasOn(shape(), "Drawn") || rt::flag(env, shape(), "Drawn"); }

void ScriptObjectStage::returnTextsToTextSprite(bool letters)
{
    const char* sprites = letters ? "CharSprites" : "WordSprites";
    Atom s = shape();
    if (hasOn(s, "ReturnTextsToTextSprite") && hasOn(s, sprites))
        rt::callMethod(env, s, "ReturnTextsToTextSprite", { rt::getProperty(env, s, sprites) });
}

void ScriptObjectStage::addActionAnimation() { rt::callMethod(env, target, "AddActionAnimation", { animation }); }

void ScriptObjectStage::removeActionAnimation() { rt::callMethod(env, target, "RemoveActionAnimation", { animation }); }

void ScriptObjectStage::setShapeAlpha(double percent)
{
    if (hasOn(shape(), "UpdateAlpha"))
        rt::callMethod(env, shape(), "UpdateAlpha", { rt::num(env, percent) });
    else
        setAlpha(percent / 100);
}

std::vector<ScriptObjectStage::TextPiece> ScriptObjectStage::textPieces(bool letters)
{
    pieceSprites.clear();
    pieceStages.clear();
    pieceData.clear();
    Atom list = rt::getProperty(env, shape(), letters ? "CharSprites" : "WordSprites");
    if (keepSprites)
        keepSprites(list);
    std::vector<TextPiece> out;
    uint32_t count = rt::isNothing(list) ? 0 : rt::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom sprite = rt::itemOf(env, list, i);
        Atom offset = rt::isNothing(sprite) ? nullObjectAtom : rt::getProperty(env, sprite, "OffsetPoint");
        Atom text = rt::isNothing(sprite) ? nullObjectAtom : rt::getProperty(env, sprite, "TextSprite");
        if (rt::isNothing(offset) || rt::isNothing(text))
            throw anim::AnimationFault { 1009 }; // a piece without its place in the shape text
        auto stage = std::make_unique<ScriptObjectStage>(env, sprite);
        stage->shapeColours = true; // a text piece removes its colour effects itself
        auto piece = std::make_unique<anim::TextAnimation::Piece>();
        piece->offsetPoint = { numberOf(env, offset, "x"), numberOf(env, offset, "y") };
        piece->rotateXPos = numberOf(env, sprite, "RotateXPos");
        piece->rotateYPos = numberOf(env, sprite, "RotateYPos");
        piece->visible = mvmplus::atomToBoolean(rt::getProperty(env, sprite, "visible"));
        out.push_back({ stage.get(), piece.get(), numberOf(env, text, "rotation") });
        pieceSprites.push_back(sprite);
        pieceStages.push_back(std::move(stage));
        pieceData.push_back(std::move(piece));
    }
    return out;
}

bool ScriptObjectStage::makeTextAnimations(
    bool letters, bool textOnly, bool keepTextWithShape, std::vector<anim::TextPieceAnimation*>& out)
{
    if (!keepTextAnimations)
        return false;
    pieceSprites.clear();
    pieceStages.clear();
    pieceData.clear();
    scriptPieces.clear();
    Atom list = rt::getProperty(env, shape(), letters ? "CharSprites" : "WordSprites");
    if (keepSprites)
        keepSprites(list);
    uint32_t count = rt::isNothing(list) ? 0 : rt::lengthOf(env, list);
    Atom records = rt::isNothing(animationData) ? nullObjectAtom : rt::getProperty(env, animationData, "tweens");
    uint32_t entries = rt::isNothing(records) ? 0 : rt::lengthOf(env, records);
    MethodFrame frame(env->core(), env);
    TypedVectorObject* made
        = tapestry::model::newVector(&frame, rt::courseClass(env, ClassNumber::qxTextAnimation)->toAtom(), count);
    keepTextAnimations(made->toAtom());
    double parentRotation = parentGlobalInitRotation();
    for (uint32_t i = 0; i < count; ++i) {
        Atom sprite = rt::itemOf(env, list, i);
        Atom text = rt::isNothing(sprite) ? nullObjectAtom : rt::getProperty(env, sprite, "TextSprite");
        if (rt::isNothing(text))
            throw anim::AnimationFault { 1009 }; // a piece without its shape text
        Atom tweens = rt::newArray(env);
        double r = initRotation() + numberOf(env, text, "rotation") + parentRotation;
        for (uint32_t n = 0; n < entries; ++n)
            rt::push(env, tweens,
                rt::construct(
                    env, ClassNumber::qxTweenEvent, { sprite, rt::itemOf(env, records, n), rt::num(env, r) }));
        Atom animation
            = rt::construct(env, ClassNumber::qxTextAnimation, { sprite, shape(), tweens, rt::A(keepTextWithShape) });
        rt::setProperty(env, animation, "AnimateTextOnly", rt::A(textOnly));
        made->setAt(i, animation);
        pieceSprites.push_back(sprite);
        scriptPieces.push_back(std::make_unique<ScriptTextPiece>(&env, animation));
        out.push_back(scriptPieces.back().get());
    }
    return true;
}

bool ScriptObjectStage::currentTextAnimations(std::vector<anim::TextPieceAnimation*>& out)
{
    if (!textAnimationList)
        return false;
    Atom list = textAnimationList();
    uint32_t count = rt::isNothing(list) ? 0 : rt::lengthOf(env, list);
    while (scriptPieces.size() < count)
        scriptPieces.push_back(std::make_unique<ScriptTextPiece>(&env, nullObjectAtom));
    scriptPieces.resize(count);
    pieceSprites.assign(count, nullObjectAtom);
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Atom animation = rt::itemOf(env, list, i);
        if (rt::isNothing(animation))
            throw anim::AnimationFault { 1009 };
        scriptPieces[i]->setAnimation(animation);
        pieceSprites[i] = rt::getProperty(env, animation, "TextObject");
        out.push_back(scriptPieces[i].get());
    }
    return true;
}

const anim::TextOwner* ScriptObjectStage::textOwner()
{
    anim::TextOwner& f = ownerFigures;
    Atom s = shape();
    f.rotateXPos = numberOf(env, s, "RotateXPos");
    f.rotateYPos = numberOf(env, s, "RotateYPos");
    f.initXScale = numberOf(env, s, "InitXScale");
    f.initYScale = numberOf(env, s, "InitYScale");
    f.initRotation = numberOf(env, s, "InitRotation");
    f.initAlpha = numberOf(env, s, "InitAlpha");
    f.skewX = numberOf(env, s, "SkewX");
    f.skewY = numberOf(env, s, "SkewY");
    f.width = numberOf(env, s, "width");
    f.height = numberOf(env, s, "height");
    f.groupMatrix.reset(); // groups of stage objects are not built yet
    return &f;
}

void ScriptObjectStage::repositionAnimationMask(size_t i)
{
    if (i < pieceSprites.size())
        rt::callMethod(env, pieceSprites[i], "RepositionAnimationMask");
}

void ScriptObjectStage::showPieces()
{
    for (size_t i = 0; i < pieceSprites.size() && i < pieceData.size(); ++i)
        rt::setProperty(env, pieceSprites[i], "visible", rt::A(pieceData[i]->visible));
}

void ScriptObjectStage::pieceCall(const char* name, size_t i)
{
    if (i < pieceSprites.size())
        rt::callMethod(env, shape(), name, { pieceSprites[i] });
}

bool ScriptObjectStage::hasOn(Atom object, const char* name)
{
    return !rt::isNothing(object) && rt::hasPublicMember(env, object, rt::newText(env, name));
}

void ScriptObjectStage::callOnIfAny(Atom object, const char* name)
{
    if (hasOn(object, name))
        rt::callMethod(env, object, name);
}

Atom ScriptObjectStage::shape() const { return vectorShape == undefinedAtom ? target : vectorShape; }

Atom ScriptObjectStage::stageObjectNow() const { return stageObject == undefinedAtom ? target : stageObject; }

Atom ScriptObjectStage::colourTaker(const char* name)
{
    if (!shapeColours)
        return nullObjectAtom;
    Atom own = shape();
    return hasOn(own, name) ? own : nullObjectAtom;
}

bool ScriptObjectStage::isSlide()
{
    return rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::Slide));
}

anim::Rect ScriptObjectStage::rectOf(Atom r)
{
    return { numberOf(env, r, "x"), numberOf(env, r, "y"), numberOf(env, r, "width"), numberOf(env, r, "height") };
}

anim::PlaneMatrix ScriptObjectStage::matrixOf(Atom m)
{
    return { numberOf(env, m, "a"), numberOf(env, m, "b"), numberOf(env, m, "c"), numberOf(env, m, "d"),
        numberOf(env, m, "tx"), numberOf(env, m, "ty") };
}

Atom ScriptObjectStage::maskFor(const anim::MaskTween& tween)
{
    for (const MaskRecord& known : masks)
        if (known.tween == &tween)
            return maskObjectOf(env, known.maskTween);
    return nullObjectAtom;
}

anim::AnimationData animationData(MethodEnv* env, Atom value)
{
    anim::AnimationData data;
    if (rt::isNothing(value))
        return data;
    // A value the data does not have at all keeps the object animation's starting value (an empty
    // `animateby` is how a course record leaves it out).
    auto has = [&](const char* name) { return rt::hasPublicMember(env, value, rt::newText(env, name)); };
    data.id = rt::textField(env, value, "id");
    data.duration = readInteger(env, value, "duration");
    data.animateby = has("animateby") ? rt::textField(env, value, "animateby") : u"";
    if (data.animateby.empty())
        data.animateby = u"none";
    data.percentdelay = readInteger(env, value, "percentdelay");
    data.hidetextatstart = rt::flag(env, value, "hidetextatstart");
    data.hidetextatend = rt::flag(env, value, "hidetextatend");
    data.returntextatend = !has("returntextatend") || rt::flag(env, value, "returntextatend");
    data.keeptextwithshape = rt::flag(env, value, "keeptextwithshape");
    data.animateshapewithtext = !has("animateshapewithtext") || rt::flag(env, value, "animateshapewithtext");
    data.pushdirection = rt::textField(env, value, "pushdirection");
    data.tweens = listOf<anim::TweenEntryData>(env, value, "tweens", [&](Atom entry) {
        Atom mask = nullObjectAtom;
        anim::TweenEntryData read = runEngine(env, [&] { return entryData(env, entry, &mask); });
        return read;
    });
    return data;
}

bool sameFieldNumber(double field, double copied)
{
    return field == copied || (std::isnan(field) && std::isnan(copied));
}

std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>& nativeStates()
{
    static auto* states = new std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>();
    return *states;
}

Atom keepState(MethodEnv* env, std::unique_ptr<NativeState> state)
{
    VTable* vtable = env->toplevel()->objectClass()->ivtable();
    const size_t size = std::max<size_t>(sizeof(NativeStateToken), vtable->traits()->totalSize());
    auto* token = ::new (BaseObject::allocate(env->core()->gc(), size)) NativeStateToken(vtable, nullptr);
    nativeStates()[token] = std::move(state);
    return token->toAtom();
}

void dropState(Atom token)
{
    if (!atomIsObject(token))
        return;
    auto found = nativeStates().find(atomObject(token));
    if (found == nativeStates().end())
        return;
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

qxSegmentInstanceSlots* segmentFields(BaseObject* self, MethodEnv* env)
{
    return slotsOf<qxSegmentInstanceSlots>(self, env, ClassNumber::qxSegment);
}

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

} // namespace mvmplus::courseplayer::compiled::tweenscript
