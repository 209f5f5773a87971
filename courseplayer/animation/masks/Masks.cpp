// The transition masks as script classes: the animation mask shape (placed by the inverse of its
// target's transforms up to the slide, refusing to be moved directly), the base every kind shares
// (settings, exit flag, the mask rectangle in the slide's space, the common start of a drawing) and
// the kinds that draw their figures through the mask geometry onto the shape's Graphics.

#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/masks/MaskGeometry.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimationMask.h"
#include "generated/courseplayer/animation/Ids/qxMaskBase.h"
#include "generated/courseplayer/animation/Ids/qxMaskBlinds.h"
#include "generated/courseplayer/animation/Ids/qxMaskBox.h"
#include "generated/courseplayer/animation/Ids/qxMaskCheckerboard.h"
#include "generated/courseplayer/animation/Ids/qxMaskCircle.h"
#include "generated/courseplayer/animation/Ids/qxMaskClock.h"
#include "generated/courseplayer/animation/Ids/qxMaskComb.h"
#include "generated/courseplayer/animation/Ids/qxMaskDiamond.h"
#include "generated/courseplayer/animation/Ids/qxMaskDissolve.h"
#include "generated/courseplayer/animation/Ids/qxMaskFull.h"
#include "generated/courseplayer/animation/Ids/qxMaskPlus.h"
#include "generated/courseplayer/animation/Ids/qxMaskRandomBars.h"
#include "generated/courseplayer/animation/Ids/qxMaskSplit.h"
#include "generated/courseplayer/animation/Ids/qxMaskStrips.h"
#include "generated/courseplayer/animation/Ids/qxMaskWedge.h"
#include "generated/courseplayer/animation/Ids/qxMaskWheel.h"
#include "generated/courseplayer/animation/Ids/qxMaskWipe.h"
#include "generated/courseplayer/animation/Scripts.h"
#include "generated/courseplayer/animation/Slots/qxAnimationMask.h"
#include "generated/courseplayer/animation/Slots/qxMaskBase.h"
#include "generated/courseplayer/animation/Slots/qxMaskBlinds.h"
#include "generated/courseplayer/animation/Slots/qxMaskCheckerboard.h"
#include "generated/courseplayer/animation/Slots/qxMaskComb.h"
#include "generated/courseplayer/animation/Slots/qxMaskDissolve.h"
#include "generated/courseplayer/animation/Slots/qxMaskRandomBars.h"
#include "generated/courseplayer/animation/Slots/qxMaskStrips.h"
#include "generated/courseplayer/animation/qxAnimationMask.h"
#include "generated/courseplayer/animation/qxMaskBase.h"
#include "generated/courseplayer/animation/qxMaskBlinds.h"
#include "generated/courseplayer/animation/qxMaskBox.h"
#include "generated/courseplayer/animation/qxMaskCheckerboard.h"
#include "generated/courseplayer/animation/qxMaskCircle.h"
#include "generated/courseplayer/animation/qxMaskClock.h"
#include "generated/courseplayer/animation/qxMaskComb.h"
#include "generated/courseplayer/animation/qxMaskDiamond.h"
#include "generated/courseplayer/animation/qxMaskDissolve.h"
#include "generated/courseplayer/animation/qxMaskFull.h"
#include "generated/courseplayer/animation/qxMaskPlus.h"
#include "generated/courseplayer/animation/qxMaskRandomBars.h"
#include "generated/courseplayer/animation/qxMaskSplit.h"
#include "generated/courseplayer/animation/qxMaskStrips.h"
#include "generated/courseplayer/animation/qxMaskWedge.h"
#include "generated/courseplayer/animation/qxMaskWheel.h"
#include "generated/courseplayer/animation/qxMaskWipe.h"
#include "generated/courseplayer/model/Ids/qdMaskSetting.h"
#include "generated/courseplayer/model/Ids/qdTweenMask.h"
#include "generated/courseplayer/model/Slots/qdMaskSetting.h"
#include "generated/courseplayer/model/Slots/qdTweenMask.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace mk = tapestry::animation::masks;
namespace P = mvmplus::api::Member;
using PointSlots = mvmplus::api::PointInstanceSlots;

// Degrees to radians, cut to eight decimals: 90 degrees gives 1.5707961, not 1.5707963. The matrix
// rotations below and the class constant DEGREE_MULTIPLIER share this value, so a more exact
// figure would move mask rectangles slightly and change what scripts read.
constexpr double kMaskDegrees = 0.01745329;

// The mask shape's Graphics as the geometry's drawing surface.
class ScriptCanvas final : public mk::MaskCanvas {
public:
    // Keeps the environment and the Graphics atom without owning either. Each canvas in this code
    // is a local that lasts for one drawing call, and it should stay that way.
    ScriptCanvas(MethodEnv* env, Atom graphics)
        : m_env(env)
        , m_graphics(graphics)
    {
    }
    void moveTo(double x, double y) override { call(P::Graphics_moveTo, n(x), n(y)); }
    void lineTo(double x, double y) override { call(P::Graphics_lineTo, n(x), n(y)); }
    void curveTo(double cx, double cy, double x, double y) override
    {
        call(P::Graphics_curveTo, n(cx), n(cy), n(x), n(y));
    }
    void drawRect(double x, double y, double w, double h) override
    {
        call(P::Graphics_drawRect, n(x), n(y), n(w), n(h));
    }
    void drawEllipse(double x, double y, double w, double h) override
    {
        call(P::Graphics_drawEllipse, n(x), n(y), n(w), n(h));
    }
    void endFill() override { call(P::Graphics_endFill); }
    void clear() override { call(P::Graphics_clear); }
    // The colour passes through a double on its way to the script call. A double holds every
    // 32-bit integer exactly, so no colour bit is lost.
    void beginFill(uint32_t color, double alpha) override { call(P::Graphics_beginFill, n(color), n(alpha)); }

private:
    Atom n(double v) { return kit::num(m_env, v); }
    // Each drawing step becomes one script method call on the held Graphics, with the numbers
    // already boxed by n(). Results are dropped, because the drawing methods of Graphics return
    // nothing.
    template <class Method, class... Arguments> void call(const Method& method, Arguments... arguments)
    {
        kit::call(m_env, method, m_graphics, arguments...);
    }
    MethodEnv* m_env;
    Atom m_graphics;
};

// Typed view of the fields that the base declares, usable for any kind. Fields that a kind adds
// itself, such as the shuffled bars or the dissolve's previous progress, need kit::slots with that
// kind's own slot struct.
qxMaskBaseInstanceSlots* maskFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxMaskBaseInstanceSlots>(env, self);
}

// A mask object has no Graphics of its own: it draws on the AnimationMask shape that its target
// holds. The shape is looked up again on each call, so a drawing follows the target if it changes
// its shape.
Atom maskGraphics(MethodEnv* env, BaseObject* self)
{
    Atom target = maskFields(env, self)->m_oTarget;
    return kit::get(env, P::Shape_graphics, kit::getAbove(env, target, "AnimationMask"));
}

// The mask rectangle of the kind (its own `MaskRect` where it has one).
Atom maskRectOf(MethodEnv* env, BaseObject* self)
{
    // The read goes through the property rather than straight to qxMaskBase_MaskRect_get, so that
    // a full mask answers with its own getter. Each read measures the target again and builds a
    // new rectangle, so read it once per drawing and keep the result.
    return kit::getWithFrame(env, Member::qxMaskBase_MaskRect, self->toAtom());
}

// The figures of a Rectangle, or of a plain object made alike.
mk::MaskRect rectOf(MethodEnv* env, Atom rect)
{
    using S = mvmplus::api::RectangleInstanceSlots;
    auto n = [env, rect](auto field, const char* name) { return kit::toNumber(kit::fieldOf(env, rect, field, name)); };
    return { n(TAPESTRY_SLOT(S, x)), n(TAPESTRY_SLOT(S, y)), n(TAPESTRY_SLOT(S, width)), n(TAPESTRY_SLOT(S, height)) };
}

// A setting of the mask's data (the settings hold what the data names).
Atom settingOf(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom settings = maskFields(env, self)->m_oSettings;
    return kit::isNothing(settings) ? nullObjectAtom : kit::dynamicProperty(env, settings, name);
}

// Without settings, or without a value for the direction, the result is empty text rather than
// null. The direction tests below then all answer false, and the geometry receives an empty
// direction.
std::u16string directionOf(MethodEnv* env, BaseObject* self)
{
    if (kit::isNothing(maskFields(env, self)->m_oSettings))
        return u"";
    Atom value = settingOf(env, self, "direction");
    return kit::isNothing(value) ? u"" : kit::textOf(env, value);
}

// Asks the ExitAnimation property instead of reading m_bExitAnimation, so the drawings see the
// same answer as a script that reads the property.
bool exitAnimation(MethodEnv* env, BaseObject* self)
{
    return atomToBoolean(kit::get(env, Member::qxMaskBase_ExitAnimation, self->toAtom()));
}

// A point's figure, as the Point (or a plain object made alike) holds it.
Atom pointFigure(MethodEnv* env, Atom point, double mvmplus::api::PointInstanceSlots::*field, const char* name)
{
    return kit::fieldOf(env, point, field, name);
}

// The comparison is exact, including letter case: "Vertical" does not match u"vertical". The
// course data has to use the lower-case spellings that qxMaskBase_classInit lists.
bool directionIs(MethodEnv* env, BaseObject* self, const char16_t* name) { return directionOf(env, self) == name; }

// The common start, the mask rectangle, then the kind's figures (which end the fill).
template <class Figure> void drawKind(BaseObject* self, double progress, MethodEnv* env, Figure figure)
{
    // This has to come first: it puts the shape in place, clears the last drawing and opens the
    // fill that the figure draws into. The figure then gets canvas, rectangle, progress, exit flag
    // and direction in that order; a kind that needs more wraps its figure in a lambda.
    qxMaskBase_Draw(self, progress, env);
    Atom rect = maskRectOf(env, self);
    ScriptCanvas canvas(env, maskGraphics(env, self));
    figure(canvas, rectOf(env, rect), progress, exitAnimation(env, self), directionOf(env, self));
}

// Integer class constants: each slot of the class's static slots with its value.
template <class S> void initIntegers(ClassClosure* self, std::initializer_list<std::pair<int32_t S::*, int>> constants)
{
    // The member pointers tie each value to a named slot, so the order of a list does not matter.
    // A slot left out of the list is not touched.
    S* statics = kit::classSlots<S>(self);
    for (const auto& [slot, value] : constants)
        statics->*slot = value;
}

Atom newPoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, mvmplus::api::Type::Point, kit::num(env, x), kit::num(env, y));
}

// Takes a fresh number from the script side's own random function on each call. The geometry gets
// this as a callback, so it can draw as many numbers as it needs without knowing the script
// environment.
double randomOf(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetRandom, self->toAtom()));
}

// The dissolve's level table, made on the first dissolve's construction and kept for the process.
const std::vector<uint8_t>& dissolveLevels(MethodEnv* env, BaseObject* self)
{
    // The initialiser of a local static runs once, with the env and self of whichever mask comes
    // first; later calls ignore both arguments and return the same table. All dissolves in the
    // process therefore share one random pattern. The lambda may capture by reference because the
    // numbers are drawn while the table is being built.
    static const std::vector<uint8_t> levels = mk::makeDissolveLevels([&] { return randomOf(env, self); });
    return levels;
}

// Red for an ordinary target, blue for a letter or word. qxMaskBase_Draw spells out the same
// choice, and the class constants MASK_COLOR and LETTER_MASK_COLOR repeat the values, so a change
// of colour has to be made in all three places.
uint32_t fillColor(MethodEnv* env, BaseObject* self)
{
    return kit::isNothing(maskFields(env, self)->m_oTextSprite) ? 0xFF0000 : 0x0000FF;
}

// Reports a refused setter through the debug trace and changes nothing else. For "x" the text
// reads "qxAnimationMask: Can't set x directly. Call Reposition() to update to proper value." No
// error is thrown, so a script that sets the property simply carries on.
void traceRefusal(MethodEnv* env, const char* what)
{
    kit::callStatic(env, Member::qxUtils_static_debug_trace,
        kit::textAtom(env,
            (std::string("qxAnimationMask: Can't set ") + what
                + " directly. Call Reposition() to update to proper value.")
                .c_str()));
}

} // namespace

void script_qxMasks_init(Atom self, MethodEnv* env)
{
    // qxMaskBase stands ahead of the kinds because a script class needs its base class to exist
    // when it is defined. A new kind belongs after it in this list.
    builtin::defineClasses(self, env,
        { ClassNumber::qxAnimationMask, ClassNumber::qxMaskBase, ClassNumber::qxMaskPlus, ClassNumber::qxMaskBox,
            ClassNumber::qxMaskCircle, ClassNumber::qxMaskDiamond, ClassNumber::qxMaskSplit, ClassNumber::qxMaskWipe,
            ClassNumber::qxMaskBlinds, ClassNumber::qxMaskComb, ClassNumber::qxMaskFull, ClassNumber::qxMaskWheel,
            ClassNumber::qxMaskClock, ClassNumber::qxMaskWedge, ClassNumber::qxMaskStrips,
            ClassNumber::qxMaskCheckerboard, ClassNumber::qxMaskRandomBars, ClassNumber::qxMaskDissolve });
}

// ---- qxAnimationMask ----

void qxAnimationMask_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationMask_constructor(tapestry::ShapeObject* self, Atom target, MethodEnv* env)
{
    // The Shape part is built first, and then the target is stored on the finished object.
    mvmplus::api::compiled::Shape_constructor(self, env);
    kit::storeAtom(self, &kit::slots<qxAnimationMaskInstanceSlots>(env, self)->m_oTarget, target);
}

String* qxAnimationMask_toString(tapestry::ShapeObject*, MethodEnv* env)
{
    return kit::newText(env, "qxAnimationMask");
}
// These three setters drop the value they are given. The shape's place comes from the matrix that
// Reposition computes, and a single coordinate set by hand would break the match between the
// shape's space and the slide's.
void qxAnimationMask_rotation_set(tapestry::ShapeObject*, double, MethodEnv* env) { traceRefusal(env, "rotation"); }
void qxAnimationMask_x_set(tapestry::ShapeObject*, double, MethodEnv* env) { traceRefusal(env, "x"); }
void qxAnimationMask_y_set(tapestry::ShapeObject*, double, MethodEnv* env) { traceRefusal(env, "y"); }

// Gives the shape the inverse of everything its parent chain applies, so that figures can be drawn
// in slide coordinates. If the parents shift by (100, 50), the shape is shifted by (-100, -50): a
// point drawn at (100, 50) lands on the parent's (0, 0), which is slide point (100, 50).
void qxAnimationMask_Reposition(tapestry::ShapeObject* self, MethodEnv* env)
{
    Atom parent = kit::get(env, P::DisplayObject_parent, self->toAtom());
    // A shape that is not on the display list has no chain to undo, so it keeps the transform it
    // has.
    if (kit::isNothing(parent))
        return;
    // The walk starts at the parent, not at the shape. Starting at the shape would count the
    // inverse set by an earlier call and make the result depend on how often this runs.
    tapestry::MatrixObject* m
        = qxAnimationMask_GetConcatenatedMatrix(self, static_cast<tapestry::DisplayObject*>(atomObject(parent)), env);
    // Inverts the matrix in place, so m itself is the matrix assigned below.
    kit::call(env, P::Matrix_invert, m->toAtom());
    Atom transform = kit::get(env, P::DisplayObject_transform, self->toAtom());
    // The placement goes in as a whole matrix through the transform, which does not pass through
    // the x, y and rotation setters that refuse values.
    kit::set(env, P::Transform_matrix, transform, m->toAtom());
}

tapestry::MatrixObject* qxAnimationMask_GetConcatenatedMatrix(
    tapestry::ShapeObject*, tapestry::DisplayObject* object, MethodEnv* env)
{
    // A null object is handed on as a null atom instead of being dereferenced here. The shape
    // itself plays no part in the result.
    Atom m = tapestry::triggers::matrixUpToSlide(env, object ? object->toAtom() : nullObjectAtom);
    return static_cast<tapestry::MatrixObject*>(atomObject(m));
}

// ---- qxMaskBase ----

void qxMaskBase_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxMaskBaseClassSlots;
    // The names that scripts can read as constants. The direction and exit tests in this code
    // compare with their own literals, so a changed text here would leave those tests on the old
    // spelling.
    const std::pair<String * S::*, const char*> texts[] = { { &S::IN, "in" }, { &S::OUT, "out" },
        { &S::VERTICAL, "vertical" }, { &S::HORIZONTAL, "horizontal" }, { &S::ACROSS, "across" }, { &S::DOWN, "down" },
        { &S::VERTICAL_IN, "verticalin" }, { &S::VERTICAL_OUT, "verticalout" }, { &S::HORIZONTAL_IN, "horizontalin" },
        { &S::HORIZONTAL_OUT, "horizontalout" }, { &S::FROM_BOTTOM, "frombottom" }, { &S::FROM_TOP, "fromtop" },
        { &S::FROM_LEFT, "fromleft" }, { &S::FROM_RIGHT, "fromright" }, { &S::LEFT_DOWN, "leftdown" },
        { &S::LEFT_UP, "leftup" }, { &S::RIGHT_DOWN, "rightdown" }, { &S::RIGHT_UP, "rightup" },
        { &S::CLOCKWISE, "clockwise" }, { &S::COUNTER_CLOCKWISE, "counterclockwise" }, { &S::ENTRANCE, "entrance" },
        { &S::EXIT, "exit" } };
    S* statics = kit::classSlots<S>(self);
    // Each text becomes a script string and is stored with the class object as its holder, as the
    // other script references in this code are stored through the kit's store calls.
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(statics->*slot), kit::newText(env, text));
    // The same two colours that fillColor and qxMaskBase_Draw write as literals; neither of them
    // reads these slots.
    statics->MASK_COLOR = 0xFF0000;
    statics->LETTER_MASK_COLOR = 0x0000FF;
    statics->DEGREE_MULTIPLIER = kMaskDegrees;
}

// Sets the defaults, finds out what the target is and who owns it, and then reads the data. The
// steps depend on each other: InitData fills m_oSettings and may change m_bExitAnimation, so both
// must be set before it runs.
void qxMaskBase_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    auto* f = maskFields(env, self);
    // The margin widens the mask rectangle on each side, so 5 makes it 10 wider and 10 higher. A
    // kind that wants another margin must set it after this constructor has run, as the full mask
    // does.
    f->m_nMargin = 5;
    f->m_bExitAnimation = false;
    kit::storeAtom(self, &f->m_dataTweenMask, kit::isNothing(data) ? nullObjectAtom : data);
    kit::storeAtom(self, &f->m_oTarget, kit::isNothing(target) ? nullObjectAtom : target);
    // Each mask gets its own empty object, with setting names as keys. InitData writes into it
    // without checking that it exists.
    kit::storeAtom(self, &maskFields(env, self)->m_oSettings, kit::newPlainObject(env));
    // A letter or word of a shape text is masked for the stage object of the shape that holds it.
    bool textSprite
        = kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::TextChildSprite));
    // This field also serves as the flag for "the target is a letter or word": the fill colour and
    // the checkerboard's grid just test whether it is set.
    kit::storeAtom(self, &maskFields(env, self)->m_oTextSprite, textSprite ? target : nullObjectAtom);
    // Three outcomes: a stage object owns itself, a letter or word takes the stage object behind
    // its TextSprite, and any other target has no owner. The base rectangle copes with a missing
    // owner by skipping the shift, while the full mask's rectangle throws.
    Atom owner
        = kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject))
        ? target
        : nullObjectAtom;
    if (textSprite) {
        Atom text = kit::getAbove(env, target, "TextSprite");
        owner = kit::isNothing(text) ? nullObjectAtom : kit::getAbove(env, text, "StageObject");
    }
    kit::storeAtom(self, &maskFields(env, self)->m_oOwner, kit::isNothing(owner) ? nullObjectAtom : owner);
    // No kind overrides InitData.
    qxMaskBase_InitData(self, env);
}

// Turns the list of name and value pairs into properties of one object. A list holding direction =
// "in" and spokes = 4 gives an object with those two properties, which settingOf then finds by
// name. Without data the mask stays an entrance with no settings.
void qxMaskBase_InitData(BaseObject* self, MethodEnv* env)
{
    using Mask = qdTweenMaskInstanceSlots;
    using Setting = qdMaskSettingInstanceSlots;
    Atom data = maskFields(env, self)->m_dataTweenMask;
    if (kit::isNothing(data))
        return;
    Atom type = kit::fieldOf(env, data, TAPESTRY_SLOT(Mask, effecttype));
    // Exactly "exit" makes an exit animation. A missing type or any other text leaves an entrance.
    maskFields(env, self)->m_bExitAnimation = !kit::isNothing(type) && kit::textOf(env, type) == u"exit";
    Atom settings = kit::fieldOf(env, data, TAPESTRY_SLOT(Mask, settings));
    Atom map = maskFields(env, self)->m_oSettings;
    uint32_t count = kit::isNothing(settings) ? 0 : kit::lengthOf(env, settings);
    for (uint32_t i = 0; i < count; ++i) {
        Atom setting = kit::itemOf(env, settings, i);
        String* name = kit::textOrNull(env, kit::fieldOf(env, setting, TAPESTRY_SLOT(Setting, name)));
        // A later setting with the same name replaces the earlier one. A setting without a name
        // goes under the key "null", as a script would turn a null key into text. Values are
        // stored as they come; readers such as directionOf and the wheel's spokes convert them.
        kit::setDynamicProperty(env, map, name ? name : kit::newText(env, "null"),
            kit::fieldOf(env, setting, TAPESTRY_SLOT(Setting, value)));
    }
}

// Prepares the shape for a figure: place it, clear it, open a half-transparent fill. The fill is
// left open on purpose, so whoever calls this must draw and then end the fill. Progress plays no
// part here.
void qxMaskBase_Draw(BaseObject* self, double, MethodEnv* env)
{
    Atom target = maskFields(env, self)->m_oTarget;
    // Placing comes before drawing, because the target or its parents may have moved since the
    // last step and the figures are given in the slide's space.
    kit::callAbove(env, target, "RepositionAnimationMask");
    Atom graphics = maskGraphics(env, self);
    kit::call(env, P::Graphics_clear, graphics);
    bool letter = !kit::isNothing(maskFields(env, self)->m_oTextSprite);
    kit::call(env, P::Graphics_beginFill, graphics, kit::num(env, letter ? 0x0000FF : 0xFF0000), kit::num(env, 0.5));
}

// The answer for kinds without an inward direction. Plus, box, circle, diamond and split have
// their own getters, which look at the direction.
bool qxMaskBase_Inverse_get(BaseObject*, MethodEnv*) { return false; }
bool qxMaskBase_ExitAnimation_get(BaseObject* self, MethodEnv* env)
{
    return maskFields(env, self)->m_bExitAnimation != 0;
}

// Measures the target's bounds, shifts them to where the owner stands on the slide and adds the
// margin. For an ungrouped owner at (30, 40) and bounds (0, 0, 100, 50), the origin maps to (30,
// 40), the rectangle becomes (30, 40, 100, 50), and a margin of 5 turns it into (25, 35, 110, 60).
tapestry::RectangleObject* qxMaskBase_MaskRect_get(BaseObject* self, MethodEnv* env)
{
    Atom target = maskFields(env, self)->m_oTarget;
    Atom offset = newPoint(env, 0, 0);
    Atom r = kit::callAbove(env, target, "GetGlobalRotatedBounds", { offset });
    Atom m = kit::construct(env, mvmplus::api::Type::Matrix);
    Atom owner = maskFields(env, self)->m_oOwner;
    if (!kit::isNothing(owner)) {
        kit::call(env, P::Matrix_translate, m, kit::get(env, P::DisplayObject_x, owner),
            kit::get(env, P::DisplayObject_y, owner));
        // The owner's position is relative to its group, so the groups around it are applied after
        // the shift by x and y. The call changes m itself, which is why nothing is returned.
        qxMaskBase_RotateParentGroups(self, kit::get(env, Member::qxIObject_ObjectParent, owner),
            static_cast<tapestry::MatrixObject*>(atomObject(m)), env);
    }
    // The matrix is used just to find where (0, 0) ends up. The rectangle is shifted by that point
    // and not turned, so a rotated group moves the mask but leaves its width and height as
    // measured.
    Atom origin = kit::call(env, P::Matrix_transformPoint, m, newPoint(env, 0, 0));
    kit::call(env, P::Rectangle_offset, r, pointFigure(env, origin, TAPESTRY_SLOT(PointSlots, x)),
        pointFigure(env, origin, TAPESTRY_SLOT(PointSlots, y)));
    Atom margin = kit::Ai(env, maskFields(env, self)->m_nMargin);
    // Inflate moves all four edges outwards, so the position drops by the margin and each size
    // grows by twice the margin.
    kit::call(env, P::Rectangle_inflate, r, margin, margin);
    return static_cast<tapestry::RectangleObject*>(atomObject(r));
}

// Walks outwards from the container and appends each group's turn and shift to the matrix. With
// Rotation 90, a pivot at (50, 50) and a raw position of (200, 100), the point (50, 0) goes to (0,
// -50), turns to (50, 0), returns to (100, 50) and ends at (300, 150). The limit on depth also
// ends the walk if the parents form a loop.
void qxMaskBase_RotateParentGroups(BaseObject*, Atom container, tapestry::MatrixObject* matrix, MethodEnv* env)
{
    Atom m = matrix ? matrix->toAtom() : nullObjectAtom;
    // A chain deeper than any course's groups ends the walk.
    for (int depth = 0; depth < 4096
         && kit::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject));
         ++depth) {
        double rx = kit::toNumber(kit::getAbove(env, container, "RotateXPos"));
        double ry = kit::toNumber(kit::getAbove(env, container, "RotateYPos"));
        // Matrix calls append to what is already there, so the order counts: pivot to the origin,
        // turn, pivot back, and last the group's own position. With the position applied before
        // the turn, the group would swing around the wrong point.
        kit::call(env, P::Matrix_translate, m, kit::num(env, -rx), kit::num(env, -ry));
        kit::call(env, P::Matrix_rotate, m,
            kit::num(env, kit::toNumber(kit::getAbove(env, container, "Rotation")) * kMaskDegrees));
        kit::call(env, P::Matrix_translate, m, kit::num(env, rx), kit::num(env, ry));
        kit::call(env, P::Matrix_translate, m, kit::getAbove(env, container, "RawXPos"),
            kit::getAbove(env, container, "RawYPos"));
        // The walk ends at the first parent that is not a stage object. A container that is none
        // from the start leaves the matrix as it was.
        container = kit::get(env, Member::qxIObject_ObjectParent, container);
    }
}

tapestry::RectangleObject* qxMaskBase_GetScaledMaskRect(
    BaseObject*, tapestry::RectangleObject* rect, double scaleX, double scaleY, MethodEnv* env)
{
    // Checked before the first use of rect, so a null argument raises the script's usual null
    // access error.
    if (!rect)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    mk::MaskRect s = mk::scaledMaskRect(rectOf(env, rect->toAtom()), scaleX, scaleY);
    // Works on a clone, so the caller's rectangle keeps its figures. The scaled values are worked
    // out beforehand and then written straight into the clone's fields.
    Atom copy = kit::call(env, P::Rectangle_clone, rect->toAtom());
    auto* c = kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, copy);
    c->x = s.x;
    c->y = s.y;
    c->width = s.width;
    c->height = s.height;
    return static_cast<tapestry::RectangleObject*>(atomObject(copy));
}

// ---- the kinds ----

#define TAPESTRY_MASK_KIND(Kind, Figure)                                                                               \
    void Kind##_classInit(ClassClosure*, MethodEnv*) { }                                                               \
    void Kind##_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)                                  \
    {                                                                                                                  \
        qxMaskBase_constructor(self, target, data, env);                                                               \
    }                                                                                                                  \
    void Kind##_Draw(BaseObject* self, double progress, MethodEnv* env) { drawKind(self, progress, env, Figure); }
// Each use makes an empty class initialiser, a constructor that passes everything to the base, and
// a Draw that hands the figure to drawKind. It suits a kind whose figure takes just the five
// common arguments and which has no class constants or fields to set up.
TAPESTRY_MASK_KIND(qxMaskPlus, mk::drawPlus)
TAPESTRY_MASK_KIND(qxMaskBox, mk::drawBox)
TAPESTRY_MASK_KIND(qxMaskCircle, mk::drawCircle)
TAPESTRY_MASK_KIND(qxMaskDiamond, mk::drawDiamond)
TAPESTRY_MASK_KIND(qxMaskSplit, mk::drawSplit)
TAPESTRY_MASK_KIND(qxMaskWipe, mk::drawWipe)
#undef TAPESTRY_MASK_KIND

void qxMaskBlinds_classInit(ClassClosure* self, MethodEnv*)
{
    // The count comes from the geometry's own constant, so the number that scripts read here
    // follows a change made there.
    kit::classSlots<qxMaskBlindsClassSlots>(self)->NUM_OF_BLINDS = mk::NUM_OF_BLINDS;
}
void qxMaskBlinds_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskBlinds_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawBlinds);
}
// Any direction other than "vertical", a missing one included, counts as not vertical. The drawing
// does not read this getter; it gets the direction text itself.
bool qxMaskBlinds_Vertical_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"vertical"); }

void qxMaskComb_classInit(ClassClosure* self, MethodEnv*)
{
    kit::classSlots<qxMaskCombClassSlots>(self)->NUM_OF_TEETH = mk::NUM_OF_TEETH;
}
void qxMaskComb_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskComb_Draw(BaseObject* self, double progress, MethodEnv* env) { drawKind(self, progress, env, mk::drawComb); }
bool qxMaskComb_Vertical_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"vertical"); }

bool qxMaskPlus_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskBox_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskCircle_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskDiamond_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
// The split packs axis and sense into one word. "verticalin" makes both this and Vertical true,
// "horizontalin" just this one, "verticalout" just Vertical, and "horizontalout" or a missing
// direction neither.
bool qxMaskSplit_Inverse_get(BaseObject* self, MethodEnv* env)
{
    return directionIs(env, self, u"verticalin") || directionIs(env, self, u"horizontalin");
}
bool qxMaskSplit_Vertical_get(BaseObject* self, MethodEnv* env)
{
    return directionIs(env, self, u"verticalin") || directionIs(env, self, u"verticalout");
}
// Gives null when no direction is set, where directionOf gives empty text, so a script can tell a
// missing setting from an empty one.
String* qxMaskSplit_Direction_get(BaseObject* self, MethodEnv* env)
{
    Atom value = settingOf(env, self, "direction");
    return kit::isNothing(value) ? nullptr : kit::textOrNull(env, value);
}

// Lets a script draw the circle's figure with a centre and radii of its own. Unlike Draw, it does
// not go through qxMaskBase_Draw, so the shape is neither placed again nor cleared by this call.
void qxMaskCircle_DrawEllipse(BaseObject* self, double cx, double cy, double rx, double ry, MethodEnv* env)
{
    Atom rect = maskRectOf(env, self);
    ScriptCanvas canvas(env, maskGraphics(env, self));
    mk::drawEllipseHole(canvas, rectOf(env, rect), cx, cy, rx, ry);
}

// ---- the full mask ----

void qxMaskFull_classInit(ClassClosure*, MethodEnv*) { }

void qxMaskFull_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
    // Must follow the base constructor, which writes 5 into the same field.
    maskFields(env, self)->m_nMargin = 10;
}

// Covers the whole rectangle whatever the progress is, so the first and the last step draw alike.
// It repeats the base's opening steps instead of calling drawKind, because the owner's text layer
// has to be put in place between the clear and the measuring.
void qxMaskFull_Draw(BaseObject* self, double, MethodEnv* env)
{
    Atom target = maskFields(env, self)->m_oTarget;
    kit::callAbove(env, target, "RepositionAnimationMask");
    Atom graphics = maskGraphics(env, self);
    kit::call(env, P::Graphics_clear, graphics);
    Atom owner = maskFields(env, self)->m_oOwner;
    // For a vector shape the text layer is moved before the rectangle is read below, so that the
    // bounds are taken with the text in its place.
    if (kit::isInstanceOf(env, owner, tapestry::course::classFor(tapestry::course::AnimationRole::VectorShape)))
        kit::callAbove(env, owner, "RepositionTextLayer");
    kit::call(env, P::Graphics_beginFill, graphics, kit::num(env, fillColor(env, self)), kit::num(env, 0.5));
    mk::MaskRect r = rectOf(env, maskRectOf(env, self));
    kit::call(env, P::Graphics_drawRect, graphics, kit::num(env, r.x), kit::num(env, r.y), kit::num(env, r.width),
        kit::num(env, r.height));
    kit::call(env, P::Graphics_endFill, graphics);
}

// Differs from the base rectangle in that the owner's own turn about its pivot counts as well.
// With a turn of 180 degrees, a pivot at (50, 20) and an initial position of (10, 10), the origin
// goes to (-50, -20), then (50, 20), (100, 40) and about (110, 50), which is the shift given to
// the bounds.
tapestry::RectangleObject* qxMaskFull_MaskRect_get(BaseObject* self, MethodEnv* env)
{
    Atom owner = maskFields(env, self)->m_oOwner;
    // The turn and the pivot are read from the owner, so a target without one raises the null
    // access error here, where the base getter would skip the shift.
    if (kit::isNothing(owner))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom target = maskFields(env, self)->m_oTarget;
    Atom r = kit::callAbove(env, target, "GetGlobalRotatedBounds", { newPoint(env, 0, 0) });
    Atom m = kit::construct(env, mvmplus::api::Type::Matrix);
    Atom parent = kit::get(env, Member::qxIObject_ObjectParent, owner);
    // Both tests must hold: the parent has to be a stage object and also a container of objects. A
    // parent that meets just one of them leaves the owner treated as ungrouped.
    bool grouped
        = kit::isInstanceOf(env, parent, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject))
        && kit::isInstanceOf(env, parent, ClassNumber::qxIObjectContainer);
    // A grouped owner contributes its display rotation, and the walk over the parents below adds
    // the turns of the groups. An owner without a group takes GlobalRotation instead.
    double angle = kit::toNumber(
        grouped ? kit::get(env, P::DisplayObject_rotation, owner) : kit::getAbove(env, owner, "GlobalRotation"));
    double rx = kit::toNumber(kit::getAbove(env, owner, "RotateXPos"));
    double ry = kit::toNumber(kit::getAbove(env, owner, "RotateYPos"));
    kit::call(env, P::Matrix_translate, m, kit::num(env, -rx), kit::num(env, -ry));
    kit::call(env, P::Matrix_rotate, m, kit::num(env, angle * kMaskDegrees));
    kit::call(env, P::Matrix_translate, m, kit::num(env, rx), kit::num(env, ry));
    kit::call(
        env, P::Matrix_translate, m, kit::getAbove(env, owner, "InitXPos"), kit::getAbove(env, owner, "InitYPos"));
    // Passing the parent, not the owner, keeps the owner's turn from being applied twice, since it
    // is already in the matrix. A parent that is no stage object adds nothing.
    qxMaskBase_RotateParentGroups(self, parent, static_cast<tapestry::MatrixObject*>(atomObject(m)), env);
    Atom origin = kit::call(env, P::Matrix_transformPoint, m, newPoint(env, 0, 0));
    kit::call(env, P::Rectangle_offset, r, pointFigure(env, origin, TAPESTRY_SLOT(PointSlots, x)),
        pointFigure(env, origin, TAPESTRY_SLOT(PointSlots, y)));
    Atom margin = kit::Ai(env, maskFields(env, self)->m_nMargin);
    // With the full mask's margin of 10, a rectangle of 100 by 50 becomes 120 by 70.
    kit::call(env, P::Rectangle_inflate, r, margin, margin);
    return static_cast<tapestry::RectangleObject*>(atomObject(r));
}

// ---- the sweeps ----

namespace {

// Behind the DrawWedge methods of the wheel and the clock. It draws on the Graphics that the
// script passes, not on the mask's shape, and a null one raises the script error before any
// drawing starts. Opening and ending a fill is not done at this level.
void scriptWedge(MethodEnv* env, Atom graphics, double x, double y, double radius, double start, double arc)
{
    if (kit::isNothing(graphics))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    ScriptCanvas canvas(env, graphics);
    mk::drawWedge(canvas, x, y, radius, start, arc);
}

} // namespace

void qxMaskWheel_classInit(ClassClosure*, MethodEnv*) { }
void qxMaskWheel_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskWheel_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    // Without a settings object the count is NaN, not zero, and it goes to the geometry like that.
    // The value is read before the drawing starts and copied into the lambda.
    double spokes = kit::isNothing(maskFields(env, self)->m_oSettings) ? std::nan("")
                                                                       : kit::toNumber(settingOf(env, self, "spokes"));
    // The lambda fits the wheel's extra argument to the five that drawKind passes.
    drawKind(self, progress, env,
        [spokes](mk::MaskCanvas& canvas, const mk::MaskRect& r, double p, bool exit, const std::u16string& direction) {
            mk::drawWheel(canvas, r, p, exit, direction, spokes);
        });
}
void qxMaskWheel_DrawWedge(
    BaseObject*, Atom graphics, double x, double y, double radius, double start, double arc, MethodEnv* env)
{
    scriptWedge(env, graphics, x, y, radius, start, arc);
}
// The sense of the turn depends on the exit flag as well as on the direction, so the geometry's
// own rule is asked instead of comparing text here.
bool qxMaskWheel_CounterClockwise_get(BaseObject* self, MethodEnv* env)
{
    return mk::wheelCounterClockwise(exitAnimation(env, self), directionOf(env, self));
}

void qxMaskClock_classInit(ClassClosure*, MethodEnv*) { }
void qxMaskClock_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskClock_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawClock);
}
void qxMaskClock_DrawWedge(
    BaseObject*, Atom graphics, double x, double y, double radius, double start, double arc, MethodEnv* env)
{
    scriptWedge(env, graphics, x, y, radius, start, arc);
}

void qxMaskWedge_classInit(ClassClosure*, MethodEnv*) { }
void qxMaskWedge_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskWedge_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawWedgeSweep);
}

// ---- strips and checkerboard ----

void qxMaskStrips_classInit(ClassClosure* self, MethodEnv*)
{
    using S = qxMaskStripsClassSlots;
    // Strips and checkerboard both have a MAX_ROW_HEIGHT slot, but the geometry keeps a separate
    // constant for each. Take care to pair this slot with the STRIPS value and the checkerboard's
    // with the CHECKER value.
    initIntegers<S>(self,
        { { &S::NUM_OF_ROWS, mk::NUM_OF_ROWS }, { &S::MIN_ROW_HEIGHT, mk::STRIPS_MIN_ROW_HEIGHT },
            { &S::MAX_ROW_HEIGHT, mk::STRIPS_MAX_ROW_HEIGHT } });
}
void qxMaskStrips_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskStrips_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawStrips);
}

void qxMaskCheckerboard_classInit(ClassClosure* self, MethodEnv*)
{
    using S = qxMaskCheckerboardClassSlots;
    initIntegers<S>(self,
        { { &S::DEFAULT_COLS, mk::DEFAULT_COLS }, { &S::DEFAULT_ROWS, mk::DEFAULT_ROWS },
            { &S::MIN_COLS, mk::MIN_COLS }, { &S::MIN_ROWS, mk::MIN_ROWS }, { &S::MAX_COL_WIDTH, mk::MAX_COL_WIDTH },
            { &S::MAX_ROW_HEIGHT, mk::CHECKER_MAX_ROW_HEIGHT } });
}
void qxMaskCheckerboard_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskCheckerboard_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    // A letter or word of a shape text sizes the grid by its rectangle; any other target takes the
    // default grid.
    const bool letter = !kit::isNothing(maskFields(env, self)->m_oTextSprite);
    drawKind(self, progress, env,
        [letter](mk::MaskCanvas& canvas, const mk::MaskRect& r, double p, bool exit, const std::u16string& direction) {
            mk::drawCheckerboard(canvas, r, p, exit, direction, letter);
        });
}
// Any direction other than "across" gives false, a missing one included.
bool qxMaskCheckerboard_Across_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"across"); }

// ---- random bars and dissolve ----

void qxMaskRandomBars_classInit(ClassClosure* self, MethodEnv*)
{
    auto* statics = kit::classSlots<qxMaskRandomBarsClassSlots>(self);
    statics->MAX_BARS = mk::MAX_BARS;
    statics->BAR_MIN = mk::BAR_MIN;
}
void qxMaskRandomBars_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    // The two fields start as an empty plan, so they hold valid values while the base constructor
    // runs.
    kit::slots<qxMaskRandomBarsInstanceSlots>(env, self)->m_nBars = 0;
    kit::store(self, &kit::slots<qxMaskRandomBarsInstanceSlots>(env, self)->m_arrShuffledIndices, kit::newArray(env));
    qxMaskBase_constructor(self, target, data, env);
    // Has to come after the base constructor: the plan needs the mask rectangle and the direction,
    // which depend on the target, owner, margin and settings stored there.
    qxMaskRandomBars_Init(self, env);
}
// Draws the random order of the bars once and keeps it in the object. Draw reuses it at every
// step; a new shuffle per step would make bars jump about while the animation runs. Calling this
// again gives a new order, based on the rectangle and direction of that moment.
void qxMaskRandomBars_Init(BaseObject* self, MethodEnv* env)
{
    mk::MaskRect r = rectOf(env, maskRectOf(env, self));
    mk::RandomBars bars = mk::makeRandomBars(r, directionOf(env, self), [&] { return randomOf(env, self); });
    kit::slots<qxMaskRandomBarsInstanceSlots>(env, self)->m_nBars = bars.bars;
    Atom order = kit::newArray(env);
    for (int32_t k : bars.order)
        kit::push(env, order, kit::Ai(env, k));
    // The new array is filled before it replaces the old one, so the field does not show a
    // half-built order.
    kit::store(self, &kit::slots<qxMaskRandomBarsInstanceSlots>(env, self)->m_arrShuffledIndices, order);
}
void qxMaskRandomBars_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    // Rebuilds the geometry's plan from the script fields on each step. The copy stops at the
    // shorter of the array and the bar count, so surplus entries are ignored.
    mk::RandomBars bars;
    auto* f = kit::slots<qxMaskRandomBarsInstanceSlots>(env, self);
    bars.bars = f->m_nBars;
    Atom order = kit::A(f->m_arrShuffledIndices);
    uint32_t count = kit::isNothing(order) ? 0 : kit::lengthOf(env, order);
    // The count is raised to at least 0 before it becomes unsigned. Without that, a count of -1
    // would turn into 4294967295 and no longer limit the loop.
    for (uint32_t i = 0; i < count && i < uint32_t(std::max(bars.bars, 0)); ++i)
        bars.order.push_back(mvmplus::atomToInt32(kit::itemOf(env, order, i)));
    // Capturing bars by reference works because drawKind runs the lambda before it returns, while
    // bars still exists.
    drawKind(self, progress, env,
        [&bars](mk::MaskCanvas& canvas, const mk::MaskRect& r, double p, bool exit, const std::u16string& direction) {
            mk::drawRandomBars(canvas, r, p, exit, direction, bars);
        });
}

void qxMaskDissolve_classInit(ClassClosure* self, MethodEnv*)
{
    using S = qxMaskDissolveClassSlots;
    initIntegers<S>(self,
        { { &S::MIN_BLOCK_SIZE, mk::MIN_BLOCK_SIZE }, { &S::MAX_BYTE, mk::MAX_BYTE },
            { &S::MAX_ROWS, mk::DISSOLVE_MAX_ROWS }, { &S::MAX_COLS, mk::DISSOLVE_MAX_COLS },
            { &S::MAX_LEVEL, mk::MAX_LEVEL } });
}
void qxMaskDissolve_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    // A value below every progress from 0 up, which marks that nothing has been drawn yet. It is
    // set before the base constructor and not touched by it.
    kit::slots<qxMaskDissolveInstanceSlots>(env, self)->m_nPreviousPercent = -1;
    qxMaskBase_constructor(self, target, data, env);
    // The result is dropped; the call is there so that the random table is built during
    // construction and not in the middle of the first drawing step. Once the table exists, this
    // costs almost nothing.
    dissolveLevels(env, self);
}
// Does not use drawKind: the geometry needs the previous progress, the level table and the fill
// colour, and this function neither clears the shape nor opens a fill itself. The shape is still
// placed before the rectangle is read, as in the other kinds. The direction plays no part in a
// dissolve.
void qxMaskDissolve_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    Atom target = maskFields(env, self)->m_oTarget;
    kit::callAbove(env, target, "RepositionAnimationMask");
    mk::MaskRect r = rectOf(env, maskRectOf(env, self));
    ScriptCanvas canvas(env, maskGraphics(env, self));
    double previous = kit::slots<qxMaskDissolveInstanceSlots>(env, self)->m_nPreviousPercent;
    mk::drawDissolve(
        canvas, r, progress, exitAnimation(env, self), previous, dissolveLevels(env, self), fillColor(env, self));
    // Whatever the geometry left in previous is kept for the next step, so each dissolve follows
    // its own progress even though the level table is shared.
    kit::slots<qxMaskDissolveInstanceSlots>(env, self)->m_nPreviousPercent = previous;
}

} // namespace mvmplus::courseplayer::compiled
