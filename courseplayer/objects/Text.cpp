// qxText: a slide's text block, shown per state as variable text in a device text field, as
// vector text drawn by its vector factory, or as a text symbol of the course's library; its links,
// background symbol, shadow, placement and accessible kind. The variable text's template is split
// into literal and value pieces, listens to what it names, and is shrunk until it fits its box.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsRoles.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "courseplayer/objects/VariableText.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdEmfData.h"
#include "generated/courseplayer/model/Ids/qdLink.h"
#include "generated/courseplayer/model/Ids/qdListItemData.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdPathRef.h"
#include "generated/courseplayer/model/Ids/qdRectData.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdEmfData.h"
#include "generated/courseplayer/model/Slots/qdLink.h"
#include "generated/courseplayer/model/Slots/qdObjText.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdPathRef.h"
#include "generated/courseplayer/model/Slots/qdRectData.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/model/Slots/qdVectorData.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxText.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using ob::part;
using ob::textPart;
using so::present;
using tapestry::SpriteObject;

// These are single bits combined with OR. Focusable, selectable and checked live in m_nAccState;
// focused and offscreen are worked out when the state is asked for and are not stored there.
constexpr uint32_t kFocusable = 1048576;
constexpr uint32_t kSelectable = 2097152;
constexpr uint32_t kChecked = 16;
constexpr uint32_t kFocused = 4;
constexpr uint32_t kOffscreen = 65536;
// The fit never shrinks a text below this scale, however tall it is.
constexpr double kSmallestScale = 0.05;

// The result can be absent when the object has no data for that state, so both callers test it
// with present() before they use it.
Atom textStateData(MethodEnv* env, SpriteObject* self, Atom name)
{
    return kit::callWithFrame(env, Member::qxStageObject_GetStateData, self->toAtom(), name);
}

// A text field of the object (its own or the stage object's).
template <class Slots> std::u16string text(MethodEnv* env, SpriteObject* self, String* Slots::*field)
{
    return so::textOf(env, kit::A(kit::slots<Slots>(env, self)->*field));
}
// The new string goes in through kit::store with the object as owner, not by plain assignment.
// Slots selects whether the member is looked up in the text's own slots or in the stage object's.
template <class Slots>
void setText(MethodEnv* env, SpriteObject* self, String* Slots::*field, const std::u16string& value)
{
    kit::store(self, &(kit::slots<Slots>(env, self)->*field), kit::newText(env, value));
}

// The text block's variable text and its links' reactions.
constexpr tapestry::objects::VariableTextMembers kTextVariables
    = tapestry::objects::variableTextOf<qxTextInstanceSlots, qxObjectSpriteInstanceSlots>(
        Member::qxText_OnTextVariableChanged, Member::qxText_OnTextPropertyChanged);
// The order is positional: release, press, roll over, roll out, release outside.
// qxText_DoLinkEvent picks one of these by the event's type name, so swapping two entries would
// send events to the wrong method.
constexpr tapestry::objects::LinkReactions kTextLinkReactions { Member::qxText_LinkRelease, Member::qxText_LinkPress,
    Member::qxText_LinkRollOver, Member::qxText_LinkRollOut, Member::qxText_LinkReleaseOutside };

// An object that exists but hangs in no displayed tree has no stage and counts as absent here. The
// symbol clean-up, the roll over and the accessible state all rely on this test.
bool onStage(MethodEnv* env, Atom object)
{
    return present(object) && present(kit::get(env, mvmplus::api::Member::DisplayObject_stage, object));
}

// The object itself must be present, because its parent is read without a test; the callers check
// that first. An object with no parent is left alone, so taking it away twice does no harm.
void removeFromParent(MethodEnv* env, Atom object)
{
    Atom parent = kit::get(env, mvmplus::api::Member::DisplayObject_parent, object);
    if (present(parent))
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_removeChild, parent, object);
}

// The element the placement moves: the text field, the vector drawing or the text symbol.
Atom placedElement(MethodEnv* env, SpriteObject* self)
{
    // The two flags are both derived from one type string in qxText_UpdateTextState, so at most
    // one is set, and neither being set means a text symbol. The element may not have been built
    // yet, which is why qxText_UpdateTextPosition tests the result.
    if (bool(ob::textFields(env, self)->m_bVarText))
        return kit::A(ob::textFields(env, self)->m_tfText);
    if (bool(ob::textFields(env, self)->m_bVectorText))
        return kit::A(ob::textFields(env, self)->m_spVectorText);
    return kit::A(ob::textFields(env, self)->m_mcEmfText);
}

// Gives the text's own slots their starting values. It has to run before the base constructor,
// since running it later would wipe whatever construction had already stored in them.
void initialTextFields(MethodEnv* env, SpriteObject* self)
{
    qxTextInstanceSlots* f = ob::textFields(env, self);
    kit::store(self, &f->m_dataText, nullObjectAtom);
    kit::store(self, &f->m_dataObjectData, nullObjectAtom);
    kit::store(self, &f->m_oVectorFactory, nullObjectAtom);
    kit::store(self, &f->m_spVectorText, nullObjectAtom);
    kit::store(self, &f->m_mcEmfText, nullObjectAtom);
    kit::store(self, &f->m_mcEmfBg, nullObjectAtom);
    kit::store(self, &f->m_tfText, nullObjectAtom);
    kit::store(self, &f->m_arrTextData, nullObjectAtom);
    kit::store(self, &f->m_arrReplace, nullObjectAtom);
    kit::store(self, &f->m_arrLinks, nullObjectAtom);
    f->m_bVarText = f->m_bVectorText = f->m_bUsePosition = f->m_bHideBg = false;
    // Device fonts are the starting choice; qxText_DrawVarText turns this flag round to set
    // embedFonts.
    f->m_bDevice = true;
    for (String* qxTextInstanceSlots::*field :
        { &qxTextInstanceSlots::m_strVectorData, &qxTextInstanceSlots::m_strLinkId, &qxTextInstanceSlots::m_strBgEmfId,
            &qxTextInstanceSlots::m_strLMSText, &qxTextInstanceSlots::m_strVarText })
        setText(env, self, field, u"");
    setText(env, self, &qxTextInstanceSlots::m_strVTextAlign, u"top");
    f = ob::textFields(env, self);
    f->m_nTextWidth = f->m_nTextHeight = f->m_nVOffset = 0;
    f->m_nTextXPos = f->m_nTextYPos = f->m_nMarginTop = f->m_nMarginBottom = f->m_nMarginLeft = f->m_nMarginRight = 0;
    // Minus one stands for no shadow. Zero can't, because it is a valid child index in the text
    // symbol.
    f->m_nShadowIndex = -1;
}

// One row of the accessibility table. accType is the value matched against the record, passed is
// the type name handed on to the stage object, and a null defaultAction means the kind has none.
struct TextAccKind {
    const char16_t* accType;
    const char16_t* passed;
    uint32_t role;
    const char16_t* defaultAction;
};

// A text and an image are both announced as "graphic" with role 40, so the record's own type and
// the type passed on can differ. The record's own value stays in m_strAccType, and
// qxText_UpdateTextState branches on that one.
const TextAccKind kTextAccKinds[] = {
    { u"text", u"graphic", 40, nullptr },
    { u"image", u"graphic", 40, nullptr },
    { u"button", u"button", 43, u"Press" },
    { u"radio", u"radio", 45, u"Check" },
    { u"checkbox", u"checkbox", 44, u"Check" },
};

// Compares the stage's focus with this very object, so focus on a child such as the text field
// doesn't count. Off the stage the answer is false.
bool isFocus(MethodEnv* env, SpriteObject* self)
{
    Atom stage = kit::get(env, mvmplus::api::Member::DisplayObject_stage, self->toAtom());
    return present(stage) && kit::get(env, mvmplus::api::Member::Stage_focus, stage) == self->toAtom();
}

Atom accImpl(MethodEnv* env, SpriteObject* self) { return ob::stageObjectFields(env, self)->m_accImpl; }

// Does nothing when the object has no accessibility implementation, so callers needn't check for
// one.
template <class Notification> void notify(MethodEnv* env, SpriteObject* self, const Notification& what)
{
    Atom impl = accImpl(env, self);
    if (present(impl))
        kit::call(env, what, impl, kit::Ai(env, 0));
}

} // namespace

void script_qxText_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxText }); }

void qxText_classInit(ClassClosure*, MethodEnv*) { }

// The defaults, the record and the tab flag are stored before the base constructor runs, so they
// are in place for anything it calls. In particular qxText_InitData reads m_dataText and would
// find null otherwise. The tab flag isn't among the base's arguments and is written straight into
// its slot.
void qxText_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, bool ready, String* id,
    bool tabSupported, MethodEnv* env)
{
    initialTextFields(env, self);
    kit::store(self, &ob::textFields(env, self)->m_dataText, data);
    ob::stageObjectFields(env, self)->m_bTabSupported = tabSupported;
    kit::constructBase(env, self, { handler, parent, data, slide, kit::A(ready), kit::A(id) });
}

// Runs the base's set-up first, then settles the accessible type and a fallback state, and applies
// the current state last. qxText_UpdateTextState has to come last because it reads both
// m_strAccType and m_dataObjectData.
void qxText_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    Atom record = ob::textFields(env, self)->m_dataText;
    setText(
        env, self, &qxStageObjectInstanceSlots::m_strAccType, textPart(env, record, &qdObjTextInstanceSlots::acctype));
    // The "_default" data is a fallback. qxText_UpdateTextState replaces it only when the current
    // state has data of its own, so a state without data still shows something.
    Atom state = textStateData(env, self, kit::textAtom(env, "_default"));
    kit::store(self, &ob::textFields(env, self)->m_dataObjectData, present(state) ? state : nullObjectAtom);
    std::u16string accType = text(env, self, &qxStageObjectInstanceSlots::m_strAccType);
    // This is what remains when no row matches: an empty type name, role 40 and no default action.
    // The type names in the table differ, so at most one row matches.
    TextAccKind kind { u"", u"", 40, nullptr };
    for (const TextAccKind& k : kTextAccKinds) {
        if (accType == k.accType)
            kind = k;
    }
    // For example, the type "checkbox" passes "checkbox", 44 and "Check", while "text" passes
    // "graphic", 40 and a null action.
    kit::call(env, Member::qxStageObject_SetAccProperties, self->toAtom(), kit::textAtom(env, kind.passed),
        mvmplus::uintAtom(env->core(), kind.role),
        kind.defaultAction ? kit::textAtom(env, kind.defaultAction) : nullStringAtom, nullObjectAtom, falseAtom);
    kit::call(env, Member::qxText_UpdateTextState, self->toAtom());
}

// Loads the current state's data into the fields, then builds what its type needs: listeners and a
// background for variable text, a vector drawing, or links and a text symbol. At the end it brings
// the accessible name, state and action up to date. Without state data or text data it returns
// early, and the fields keep their earlier values. It runs from qxText_InitData and from
// qxText_Redraw when the state is dirty.
void qxText_UpdateTextState(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Clearing the slot matters as much as removing the symbol: qxText_DrawEmfText and
    // qxText_DrawEmfBg build a symbol only when its slot is empty, so a symbol left there would
    // keep the new state's link id from being used.
    for (tapestry::MovieClipObject* qxTextInstanceSlots::*field :
        { &qxTextInstanceSlots::m_mcEmfText, &qxTextInstanceSlots::m_mcEmfBg }) {
        Atom symbol = kit::A(ob::textFields(env, self)->*field);
        if (onStage(env, symbol)) {
            removeFromParent(env, symbol);
            kit::store(self, &(ob::textFields(env, self)->*field), nullObjectAtom);
        }
    }
    Atom state = textStateData(env, self, kit::A(ob::stageObjectFields(env, self)->m_strCurrentState));
    if (present(state))
        kit::store(self, &ob::textFields(env, self)->m_dataObjectData, state);
    Atom data = ob::textFields(env, self)->m_dataObjectData;
    if (!present(data))
        return;
    // The old action and state are taken before anything below overwrites them, because the
    // notifications at the end are sent only for a real change. hadAction records separately
    // whether an action was set at all.
    std::u16string oldAction = text(env, self, &qxStageObjectInstanceSlots::m_strAccDefaultAction);
    bool hadAction = present(kit::A(ob::stageObjectFields(env, self)->m_strAccDefaultAction));
    uint32_t oldState
        = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), ob::stageObjectFields(env, self)->m_nAccState));
    // The focusable bit is added whatever the state's data says. An accstate of 16 becomes
    // 1048592.
    uint32_t accState
        = static_cast<uint32_t>(so::intOf(part(env, data, &qdObjectDataInstanceSlots::accstate))) | kFocusable;
    ob::stageObjectFields(env, self)->m_nAccState = atomToUint32(mvmplus::uintAtom(env->core(), accState));
    Atom textData = part(env, data, &qdObjectDataInstanceSlots::textdata);
    if (!present(textData))
        return;
    std::u16string type = textPart(env, textData, &qdTextDataInstanceSlots::type);
    ob::textFields(env, self)->m_bVarText = type == u"vartext";
    Atom vector = part(env, textData, &qdTextDataInstanceSlots::vectortext);
    // A vector text names its drawing either by reference, which the action handler resolves to a
    // path, or by a path of its own. The reference wins when both it and a handler are there. With
    // no vector data the previous path stays.
    Atom reference = part(env, vector, &qdVectorDataInstanceSlots::pr);
    Atom handler = ob::objectSpriteFields(env, self)->m_oActionHandler;
    if (present(reference) && present(handler)) {
        setText(env, self, &qxTextInstanceSlots::m_strVectorData,
            so::textOf(env,
                kit::call(env, Member::qxActionHandler_GetPath, handler,
                    part(env, reference, &qdPathRefInstanceSlots::l),
                    part(env, reference, &qdPathRefInstanceSlots::i))));
    } else if (present(vector)) {
        setText(
            env, self, &qxTextInstanceSlots::m_strVectorData, textPart(env, vector, &qdVectorDataInstanceSlots::path));
    }
    ob::textFields(env, self)->m_bVectorText = type == u"vectortext";
    std::u16string alt = textPart(env, textData, &qdTextDataInstanceSlots::alttext);
    // The placeholder keeps the alternative text from being empty, and it becomes the accessible
    // name below. For variable text, qxText_DrawVarText later replaces that name with the text
    // shown.
    setText(env, self, &qxStageObjectInstanceSlots::m_strAltText, alt.empty() ? u"unlabled" : alt);
    setText(env, self, &qxTextInstanceSlots::m_strLMSText, textPart(env, textData, &qdTextDataInstanceSlots::lmstext));
    setText(env, self, &qxTextInstanceSlots::m_strLinkId, textPart(env, textData, &qdTextDataInstanceSlots::linkid));
    setText(
        env, self, &qxTextInstanceSlots::m_strVTextAlign, textPart(env, textData, &qdTextDataInstanceSlots::valign));
    // Width and height are the box that variable text must fit. Both being zero has a meaning for
    // vector text: qxText_DrawVectorText then measures the drawing instead.
    qxTextInstanceSlots* f = ob::textFields(env, self);
    f->m_nTextWidth = so::numberOf(part(env, textData, &qdTextDataInstanceSlots::width));
    f->m_nTextHeight = so::numberOf(part(env, textData, &qdTextDataInstanceSlots::height));
    f->m_bDevice = kit::optionalFlag(env, textData, &qdTextDataInstanceSlots::device);
    f->m_nTextXPos = so::intOf(part(env, textData, &qdTextDataInstanceSlots::xpos));
    f->m_nTextYPos = so::intOf(part(env, textData, &qdTextDataInstanceSlots::ypos));
    // A missing index reads as -1, which means no shadow, and not as 0, which would pick the
    // symbol's first child.
    f->m_nShadowIndex = so::intOf(part(env, textData, &qdTextDataInstanceSlots::shadowindex), -1);
    // Must be stored before the listeners are added below, since qxText_AddVarListeners parses
    // this field.
    setText(env, self, &qxTextInstanceSlots::m_strVarText, textPart(env, textData, &qdTextDataInstanceSlots::vartext));

    // Variable text only gets its listeners and background here. The text field itself is built
    // and filled by qxText_DrawVarText, which the next redraw calls.
    if (type == u"vartext") {
        kit::call(env, Member::qxText_AddVarListeners, me);
        Atom emf = part(env, data, &qdObjectDataInstanceSlots::emfdata);
        if (present(emf)) {
            setText(env, self, &qxTextInstanceSlots::m_strBgEmfId, textPart(env, emf, &qdEmfDataInstanceSlots::linkid));
            kit::call(env, Member::qxText_DrawEmfBg, me);
        }
    } else if (type == u"vectortext") {
        // The factory is built once and kept for later states; a change of state just redraws it
        // with the new vector data.
        if (!present(kit::A(ob::textFields(env, self)->m_oVectorFactory)))
            kit::store(self, &ob::textFields(env, self)->m_oVectorFactory,
                kit::construct(env, Type::qxVectorFactory, handler, nullObjectAtom, nullObjectAtom, nullObjectAtom,
                    nullObjectAtom, falseAtom, nullObjectAtom, falseAtom, kit::textAtom(env, "")));
        kit::call(env, Member::qxText_DrawVectorText, me, present(vector) ? vector : nullObjectAtom);
    } else {
        Atom record = ob::textFields(env, self)->m_dataText;
        Atom items = part(env, data, &qdObjectDataInstanceSlots::itemlist);
        uint32_t count = present(items) ? kit::lengthOf(env, items) : 0;
        // Hot links are built only for a record whose node is named "textfield" and that has
        // items. Their array replaces the one from the previous state.
        if (textPart(env, record, &qdDataBaseInstanceSlots::nodeName) == u"textfield" && count > 0) {
            Atom links = kit::newArray(env);
            kit::store(self, &ob::textFields(env, self)->m_arrLinks, links);
            for (uint32_t i = 0; i < count; ++i) {
                Atom item = kit::itemOf(env, items, i);
                Atom rect = part(env, item, &qdObjectDataInstanceSlots::rectdata);
                Atom link = kit::construct(env, Type::qdLink);
                kit::store(atomObject(link), &kit::slotsOf<qdLinkInstanceSlots>(env, link)->id,
                    kit::newText(env, textPart(env, item, &qdObjectDataInstanceSlots::hotlinkid)));
                // Pairs the link's four sides with those of the item's rectangle, so one loop
                // copies position and size as integers.
                const std::pair<int32_t qdLinkInstanceSlots::*, int32_t qdRectDataInstanceSlots::*> sides[]
                    = { { &qdLinkInstanceSlots::xpos, &qdRectDataInstanceSlots::xpos },
                          { &qdLinkInstanceSlots::ypos, &qdRectDataInstanceSlots::ypos },
                          { &qdLinkInstanceSlots::width, &qdRectDataInstanceSlots::width },
                          { &qdLinkInstanceSlots::height, &qdRectDataInstanceSlots::height } };
                for (const auto& [linkSide, rectSide] : sides)
                    kit::slotsOf<qdLinkInstanceSlots>(env, link)->*linkSide = so::intOf(part(env, rect, rectSide));
                Atom itemText = part(env, item, &qdObjectDataInstanceSlots::textdata);
                kit::store(atomObject(link), &kit::slotsOf<qdLinkInstanceSlots>(env, link)->textdata,
                    present(itemText) ? itemText : nullObjectAtom);
                Atom textLink = kit::construct(env, tapestry::course::classFor(tapestry::course::ObjectsRole::TextLink),
                    { handler, link, me, falseAtom });
                kit::push(env, links, textLink);
                // The links become children before the text symbol is drawn below, so a newly
                // built symbol lies on top of them. It doesn't block them, because
                // qxText_DrawEmfText turns off the mouse for the symbol and its children.
                kit::call(env, Member::qxSprite_addChild, me, textLink);
            }
        }
        kit::call(env, Member::qxText_DrawEmfText, me);
    }

    std::u16string accType = text(env, self, &qxStageObjectInstanceSlots::m_strAccType);
    Atom alt16 = kit::A(ob::stageObjectFields(env, self)->m_strAltText);
    if (accType == u"text" || accType == u"image") {
        kit::set(env, Member::qxStageObject_AccName, me, alt16);
    } else if (accType == u"button") {
        kit::set(env, Member::qxStageObject_AccName, me, alt16);
        // A change is announced only while the button has the focus; otherwise the new state is
        // just stored for the next query.
        if (isFocus(env, self) && accState != oldState)
            notify(env, self, Member::qxAcc_NotifyStateChanged);
    } else if (accType == u"checkbox" || accType == u"radio") {
        // The selectable bit has to be added before the comparison with oldState, because the last
        // update stored its value with that bit. Without it, two equal states would look
        // different. An accstate of 16 ends as 16 + 1048576 + 2097152 = 3145744.
        accState |= kSelectable;
        ob::stageObjectFields(env, self)->m_nAccState = atomToUint32(mvmplus::uintAtom(env->core(), accState));
        // The default action names what activating would do next, so a checked box offers
        // "UnCheck" and an unchecked one "Check".
        std::u16string action = (accState & kChecked) ? u"UnCheck" : u"Check";
        setText(env, self, &qxStageObjectInstanceSlots::m_strAccDefaultAction, action);
        kit::set(env, Member::qxStageObject_AccName, me, alt16);
        if (isFocus(env, self)) {
            if (accState != oldState)
                notify(env, self, Member::qxAcc_NotifyStateChanged);
            // State and action are announced separately. The action also counts as changed when
            // none was set before, even if the texts compare equal.
            if (!hadAction || action != oldAction)
                notify(env, self, Member::qxAcc_NotifyActionChanged);
        }
    }
}

// Lets the base redraw, applies a pending state change, then refreshes the one element the text
// type uses. Variable text is filled and fitted again, a vector drawing is only moved, since it
// was drawn with its state, and a text symbol is built if missing and then placed.
void qxText_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Read before the base's redraw, so a pending state change is still handled here even if the
    // base clears the flag.
    bool stateDirty = bool(ob::stageObjectFields(env, self)->m_bStateDirty);
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    Atom bg = ob::stageObjectFields(env, self)->m_spBg;
    // Done after the base's redraw, so a background the base has just put back is taken away
    // again.
    if (bool(ob::textFields(env, self)->m_bHideBg) && present(bg))
        removeFromParent(env, bg);
    if (stateDirty) {
        kit::call(env, Member::qxText_UpdateTextState, me);
        // The template is parsed anew for the new state, so qxText_DrawVarText is told to fetch
        // every value again before it joins the pieces.
        ob::stageObjectFields(env, self)->m_bVarResumeDirty = true;
        kit::call(env, Member::qxText_AddVarListeners, me);
        ob::stageObjectFields(env, self)->m_bStateDirty = false;
    }
    if (bool(ob::textFields(env, self)->m_bVarText))
        kit::call(env, Member::qxText_DrawVarText, me);
    else if (bool(ob::textFields(env, self)->m_bVectorText))
        kit::call(env, Member::qxText_UpdateTextPosition, me);
    else
        kit::call(env, Member::qxText_DrawEmfText, me);
}

// Extends the base's type path with its own last part, so a test for the base's path as a prefix
// still holds for a text.
String* qxText_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return kit::newText(env, so::textOf(env, base) + u"/textfield");
}

// Off the stage the offscreen bit replaces the stored state entirely. On the stage the focus bit
// is added to a copy, so m_nAccState never has to be corrected when focus moves: a stored 1048576
// is reported as 1048580 while focused.
uint32_t qxText_GetAccStateImpl(SpriteObject* self, MethodEnv* env)
{
    if (!onStage(env, self->toAtom()))
        return kOffscreen;
    uint32_t state
        = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), ob::stageObjectFields(env, self)->m_nAccState));
    if (isFocus(env, self))
        state |= kFocused;
    return state;
}

bool qxText_HideBg_get(SpriteObject* self, MethodEnv* env) { return bool(ob::textFields(env, self)->m_bHideBg); }
// Only stores the flag. The background is taken away at the next redraw.
void qxText_HideBg_set(SpriteObject* self, bool value, MethodEnv* env) { ob::textFields(env, self)->m_bHideBg = value; }
bool qxText_UsePosition_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::textFields(env, self)->m_bUsePosition);
}
// Makes variable and vector text use the state's own x and y in place of margins and alignment.
// The element doesn't move until qxText_UpdateTextPosition next runs.
void qxText_UsePosition_set(SpriteObject* self, bool value, MethodEnv* env)
{
    ob::textFields(env, self)->m_bUsePosition = value;
}
double qxText_TextWidth_get(SpriteObject* self, MethodEnv* env) { return ob::textFields(env, self)->m_nTextWidth; }
// Changes the box without redrawing. The next state change with text data overwrites it with that
// state's width, and the height behaves the same way.
void qxText_TextWidth_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textFields(env, self)->m_nTextWidth = value;
}
double qxText_TextHeight_get(SpriteObject* self, MethodEnv* env) { return ob::textFields(env, self)->m_nTextHeight; }
void qxText_TextHeight_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textFields(env, self)->m_nTextHeight = value;
}
// For vector text this is the height of the sprite as drawn now, which can differ from the box
// height. For other types, or before there is a drawing, it is the box height.
double qxText_VectorHeight_get(SpriteObject* self, MethodEnv* env)
{
    Atom sprite = kit::A(ob::textFields(env, self)->m_spVectorText);
    if (bool(ob::textFields(env, self)->m_bVectorText) && present(sprite))
        return so::numberOf(kit::get(env, mvmplus::api::Member::DisplayObject_height, sprite));
    return ob::textFields(env, self)->m_nTextHeight;
}

// Variable text takes the fill's colour and alpha directly on its text field; the other types have
// their text symbol coloured. The fill isn't kept, so for variable text it has an effect only once
// qxText_DrawVarText has built the field.
void qxText_TextFill_set(SpriteObject* self, Atom fill, MethodEnv* env)
{
    if (!bool(ob::textFields(env, self)->m_bVarText)) {
        Atom symbol = kit::A(ob::textFields(env, self)->m_mcEmfText);
        kit::callStatic(env, Member::qxUtils_static_SetColor, symbol, fill);
        return;
    }
    Atom field = kit::A(ob::textFields(env, self)->m_tfText);
    if (!present(fill) || !present(field))
        return;
    kit::set(env, mvmplus::api::Member::TextField_textColor, field, kit::get(env, Member::qxFill_Color, fill));
    kit::set(env, mvmplus::api::Member::DisplayObject_alpha, field, kit::get(env, Member::qxFill_Alpha, fill));
}

// ---- symbols, vector text and placement ----

void qxText_DrawEmfText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::u16string linkId = text(env, self, &qxTextInstanceSlots::m_strLinkId);
    if (!present(kit::A(ob::textFields(env, self)->m_mcEmfText)) && !linkId.empty()) {
        Atom cls = ob::symbolClass(env, linkId);
        if (!atomIsObject(cls)) {
            so::traceWithId(env, self, (u"ERROR: The emf text with linkid '" + linkId + u"' is not defined. ").c_str());
        } else {
            mvmplus::MvmCore* core = env->core();
            // A symbol that throws while being built is traced and the slide goes on. Keep the
            // pairing when editing: endTryFrame closes the normal path and beginCatchFrame opens
            // the handler.
            mvmplus::ExceptionFrame guard(core);
            try {
                Atom symbol = kit::constructClass(env, static_cast<mvmplus::ClassClosure*>(atomObject(cls)), {});
                // Stored before the remaining steps. If one of those throws, the symbol stays in
                // its slot and isn't built again, whereas a throw in its constructor leaves the
                // slot empty and the next draw tries again.
                kit::store(self, &ob::textFields(env, self)->m_mcEmfText, symbol);
                kit::set(env, mvmplus::api::Member::InteractiveObject_mouseEnabled, symbol, falseAtom);
                kit::set(env, mvmplus::api::Member::DisplayObjectContainer_mouseChildren, symbol, falseAtom);
                kit::call(env, Member::qxSprite_addChild, me, symbol);
                int32_t shadow = ob::textFields(env, self)->m_nShadowIndex;
                // The index picks a child of the symbol, and only that child gets the shadow, not
                // the whole symbol.
                if (shadow >= 0) {
                    Atom child = kit::call(
                        env, mvmplus::api::Member::DisplayObjectContainer_getChildAt, symbol, kit::Ai(env, shadow));
                    // In the order of the filter's arguments: distance 2, angle 45 degrees, black,
                    // 35 percent opaque, blurred by 3 both ways, strength 1 and lowest quality,
                    // with inner, knockout and hide object off.
                    Atom filter = kit::construct(env, PT::DropShadowFilter, kit::num(env, 2), kit::num(env, 45),
                        kit::Ai(env, 0), kit::num(env, 0.35), kit::num(env, 3), kit::num(env, 3), kit::num(env, 1),
                        kit::Ai(env, 1), falseAtom, falseAtom, falseAtom);
                    Atom filters = kit::newArray(env);
                    kit::push(env, filters, filter);
                    kit::set(env, mvmplus::api::Member::DisplayObject_filters, child, filters);
                }
                guard.endTryFrame();
            } catch (mvmplus::Exception*) {
                guard.beginCatchFrame();
                tapestry::triggers::trace(
                    env, u"CRITICAL ERROR: unable to create object " + linkId + u". Object may be corrupt.");
            }
        }
    }
    kit::call(env, Member::qxText_UpdateTextPosition, me);
}

// Builds the background symbol for variable text once; a state change empties the slot so that it
// can be built anew. Unlike qxText_DrawEmfText it has no handler of its own, so an exception from
// the symbol's constructor reaches the caller.
void qxText_DrawEmfBg(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::u16string linkId = text(env, self, &qxTextInstanceSlots::m_strBgEmfId);
    if (present(kit::A(ob::textFields(env, self)->m_mcEmfBg)) || linkId.empty())
        return;
    Atom cls = ob::symbolClass(env, linkId);
    if (!atomIsObject(cls)) {
        so::traceWithId(env, self, (u"ERROR: The emf text bg with linkid '" + linkId + u"' is not defined. ").c_str());
        return;
    }
    Atom symbol = kit::constructClass(env, static_cast<mvmplus::ClassClosure*>(atomObject(cls)), {});
    kit::store(self, &ob::textFields(env, self)->m_mcEmfBg, symbol);
    kit::set(env, mvmplus::api::Member::InteractiveObject_mouseEnabled, symbol, falseAtom);
    kit::set(env, mvmplus::api::Member::DisplayObjectContainer_mouseChildren, symbol, falseAtom);
    // The background has to lie behind the text. Inserting it at the field's own index pushes the
    // field up by one: with the field at 2, the background takes 2 and the field moves to 3. If
    // there is no field yet, the background is simply added, and the field lands above it when it
    // is created.
    Atom field = kit::A(ob::textFields(env, self)->m_tfText);
    if (present(field) && kit::get(env, mvmplus::api::Member::DisplayObject_parent, field) == me)
        kit::call(env, Member::qxSprite_addChildAt, me, symbol,
            kit::call(env, mvmplus::api::Member::DisplayObjectContainer_getChildIndex, me, field));
    else
        kit::call(env, Member::qxSprite_addChild, me, symbol);
}

// Redraws the factory with the given data and takes its sprite as the placed element. The sprite
// is asked for after the redraw, and its slot becomes null when there is none.
void qxText_DrawVectorText(SpriteObject* self, Atom data, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom factory = kit::A(ob::textFields(env, self)->m_oVectorFactory);
    if (!present(factory))
        return;
    kit::call(env, Member::qxVectorFactory_Redraw, factory, data, falseAtom, falseAtom);
    Atom sprite = kit::get(env, Member::qxVectorFactory_DisplaySprite, factory);
    kit::store(self, &ob::textFields(env, self)->m_spVectorText, present(sprite) ? sprite : nullObjectAtom);
    if (present(sprite)) {
        kit::call(env, Member::qxSprite_addChild, me, sprite);
        // Only when the state gave neither width nor height is the size taken from the drawing.
        // The gap before the drawing is counted on both sides: bounds starting at x 5 with width
        // 90 give a text width of 2 * 5 + 90 = 100.
        if (ob::textFields(env, self)->m_nTextWidth == 0 && ob::textFields(env, self)->m_nTextHeight == 0) {
            Atom b = kit::call(env, mvmplus::api::Member::DisplayObject_getBounds, sprite, sprite);
            double bx = so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, b)->x)),
                   by = so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, b)->y));
            ob::textFields(env, self)->m_nTextWidth = 2 * bx
                + so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, b)->width));
            ob::textFields(env, self)->m_nTextHeight = 2 * by
                + so::numberOf(kit::num(env, kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, b)->height));
        }
    }
    kit::call(env, Member::qxText_UpdateTextPosition, me);
}

// Places the element in one of two ways: at the state's own position, or by vertical alignment and
// margins within the object's height. Each draw method ends here, so the element must already be
// in its slot; if it isn't, nothing happens.
void qxText_UpdateTextPosition(SpriteObject* self, MethodEnv* env)
{
    Atom element = placedElement(env, self);
    if (!present(element))
        return;
    bool varText = bool(ob::textFields(env, self)->m_bVarText);
    bool vectorText = bool(ob::textFields(env, self)->m_bVectorText);
    bool usePosition = bool(ob::textFields(env, self)->m_bUsePosition);
    double offset = ob::textFields(env, self)->m_nVOffset;
    // Variable text with a background symbol uses the state's position even without the flag, so
    // it keeps its place relative to that symbol. A text symbol never takes this branch.
    if ((varText && (present(kit::A(ob::textFields(env, self)->m_mcEmfBg)) || usePosition))
        || (vectorText && usePosition)) {
        kit::set(
            env, mvmplus::api::Member::DisplayObject_x, element, kit::Ai(env, ob::textFields(env, self)->m_nTextXPos));
        kit::set(env, mvmplus::api::Member::DisplayObject_y, element,
            kit::num(env, ob::textFields(env, self)->m_nTextYPos + offset));
        return;
    }
    // With object height 200, text height 100 and offset 10, "center" gives y = 10 + 50 = 60,
    // where the offset loses its fraction first. For "bottom" with no bottom margin it is 200 -
    // (100 + 0 - 10) = 110. Another value leaves y as it was, and x is set to the left margin in
    // each case.
    std::u16string align = text(env, self, &qxTextInstanceSlots::m_strVTextAlign);
    double height = kit::slots<qxSpriteInstanceSlots>(env, self)->m_nHeight;
    double textHeight = ob::textFields(env, self)->m_nTextHeight;
    if (align == u"top")
        kit::set(env, mvmplus::api::Member::DisplayObject_y, element,
            kit::num(env, ob::textFields(env, self)->m_nMarginTop + offset));
    else if (align == u"center")
        kit::set(env, mvmplus::api::Member::DisplayObject_y, element,
            kit::num(env, std::trunc(offset) + (height - textHeight) * 0.5));
    else if (align == u"bottom")
        kit::set(env, mvmplus::api::Member::DisplayObject_y, element,
            kit::num(env, height - (textHeight + ob::textFields(env, self)->m_nMarginBottom - offset)));
    kit::set(
        env, mvmplus::api::Member::DisplayObject_x, element, kit::Ai(env, ob::textFields(env, self)->m_nMarginLeft));
}

// ---- links ----

void qxText_DoLinkEvent(SpriteObject* self, Atom link, String* type, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (const auto* reaction = ob::linkReaction(kTextLinkReactions, type ? kit::units(type) : u""))
        kit::call(env, *reaction, me, link);
    // The link is the controls' (a room above).
    kit::call(env, Member::qxText_DoLinkActions, me, kit::A(type), kit::getAbove(env, link, "LinkId"));
}

// Symbol links and HTML links meet here. The event is dispatched on the text object itself, so
// listeners need not know which kind of link caused it.
void qxText_DoLinkActions(SpriteObject* self, String* type, String* linkId, MethodEnv* env)
{
    Atom event = kit::construct(env, Type::qxLinkActionEvent, kit::A(type), self->toAtom(), kit::A(linkId));
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// Runs on the text field's "link" event, whose text is the part of the HTML link after "event:".
// Such a click is reported as "onlinkrelease" and goes straight to the actions, without calling
// qxText_LinkRelease. With no event, the link id passed on is null.
void qxText_DoHtmlLinkEvent(SpriteObject* self, tapestry::TextEventObject* event, MethodEnv* env)
{
    Atom target = event ? kit::get(env, mvmplus::api::Member::TextEvent_text, event->toAtom()) : nullStringAtom;
    kit::call(env, Member::qxText_DoLinkActions, self->toAtom(), kit::textAtom(env, "onlinkrelease"), target);
}

// These reactions do nothing themselves, but kTextLinkReactions names them. For these types, the
// action event sent by qxText_DoLinkEvent is the whole effect.
void qxText_LinkRelease(SpriteObject*, Atom, MethodEnv*) { }
void qxText_LinkPress(SpriteObject*, Atom, MethodEnv*) { }
void qxText_LinkReleaseOutside(SpriteObject*, Atom, MethodEnv*) { }

// If the link has active text of its own, the normal text symbol is taken off and the link shows
// its version. The symbol stays in its slot, which lets qxText_LinkRollOut put the same one back.
void qxText_LinkRollOver(SpriteObject* self, Atom link, MethodEnv* env)
{
    if (!present(link) || !atomToBoolean(kit::callAbove(env, link, "HasActiveText")))
        return;
    Atom symbol = kit::A(ob::textFields(env, self)->m_mcEmfText);
    if (onStage(env, symbol))
        removeFromParent(env, symbol);
    kit::callAbove(env, link, "ShowLinkText", { trueAtom });
}

// Undoes the roll over. The symbol is added again whether or not the link has active text, and
// only a link that has it is told to hide it.
void qxText_LinkRollOut(SpriteObject* self, Atom link, MethodEnv* env)
{
    Atom symbol = kit::A(ob::textFields(env, self)->m_mcEmfText);
    if (present(symbol))
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), symbol);
    if (present(link) && atomToBoolean(kit::callAbove(env, link, "HasActiveText")))
        kit::callAbove(env, link, "ShowLinkText", { falseAtom });
}

// ---- variable text ----

void qxText_AddVarListeners(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    ob::parseTemplate(env, self, kTextVariables, text(env, self, &qxTextInstanceSlots::m_strVarText), me,
        tapestry::stageobjects::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, me)));
}

void qxText_UpdateAllVars(SpriteObject* self, MethodEnv* env) { ob::updateAllValues(env, self, kTextVariables); }

// Redraws only when the template's values report a change, so an event for something this text
// doesn't show costs no new fit. An event that is absent is passed on as a null variable.
void qxText_OnTextVariableChanged(SpriteObject* self, Atom event, MethodEnv* env)
{
    Atom variable = present(event) ? kit::get(env, Member::qxVariableEvent_Variable, event) : nullObjectAtom;
    if (ob::variableChanged(env, self, kTextVariables, variable))
        kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
}

void qxText_OnTextPropertyChanged(SpriteObject* self, Atom object, String* name, MethodEnv* env)
{
    if (ob::propertyChanged(env, self, kTextVariables, object, name))
        kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
}

// Joins the template's pieces into HTML, puts it in a text field built on first use, and scales
// the field until its height fits the box. What height is left over becomes the vertical offset
// used by the placement. The plain text shown also becomes the accessible name.
void qxText_DrawVarText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Set after a state change, when the values may be out of date. It must be dealt with before
    // the pieces are joined below.
    if (bool(ob::stageObjectFields(env, self)->m_bVarResumeDirty)) {
        kit::call(env, Member::qxText_UpdateAllVars, me);
        ob::stageObjectFields(env, self)->m_bVarResumeDirty = false;
    }
    Atom field = kit::A(ob::textFields(env, self)->m_tfText);
    if (!present(field)) {
        field = kit::construct(env, PT::TextField);
        kit::store(self, &ob::textFields(env, self)->m_tfText, field);
        kit::set(env, mvmplus::api::Member::TextField_multiline, field, trueAtom);
        kit::set(env, mvmplus::api::Member::InteractiveObject_tabEnabled, field, falseAtom);
        kit::set(env, mvmplus::api::Member::TextField_wordWrap, field, trueAtom);
        // With word wrap on, this lets the field's height grow with its text. The fit below
        // measures that height, so a fixed one would make it meaningless.
        kit::set(env, mvmplus::api::Member::TextField_autoSize, field, kit::textAtom(env, "left"));
        kit::set(env, mvmplus::api::Member::TextField_selectable, field, falseAtom);
        kit::set(env, mvmplus::api::Member::TextField_antiAliasType, field, kit::textAtom(env, "advanced"));
        ob::listenOn(env, self, field, "link", Member::qxText_DoHtmlLinkEvent);
        // The field reacts to the mouse only when the record has an "onlinkrelease" event.
        // Otherwise it lets the mouse through. The search stops at the first match.
        Atom events = part(env, ob::textFields(env, self)->m_dataText, &qdObjectInstanceSlots::events);
        bool linkEvents = false;
        uint32_t count = present(events) ? kit::lengthOf(env, events) : 0;
        for (uint32_t i = 0; i < count && !linkEvents; ++i)
            linkEvents
                = textPart(env, kit::itemOf(env, events, i), &qdDataBaseInstanceSlots::nodeName) == u"onlinkrelease";
        kit::set(env, mvmplus::api::Member::InteractiveObject_mouseEnabled, field, kit::A(linkEvents));
        kit::call(env, Member::qxSprite_addChild, me, field);
    }

    std::u16string html = ob::joinedHtml(env, self, kTextVariables);
    double boxWidth = ob::textFields(env, self)->m_nTextWidth;
    double boxHeight = ob::textFields(env, self)->m_nTextHeight;
    kit::set(env, mvmplus::api::Member::TextField_htmlText, field, kit::textAtom(env, html));
    kit::set(env, mvmplus::api::Member::DisplayObject_width, field, kit::num(env, boxWidth));
    kit::set(
        env, mvmplus::api::Member::TextField_embedFonts, field, kit::A(!bool(ob::textFields(env, self)->m_bDevice)));
    kit::set(env, mvmplus::api::Member::DisplayObject_x, field, kit::Ai(env, ob::textFields(env, self)->m_nTextXPos));
    kit::set(env, mvmplus::api::Member::DisplayObject_y, field, kit::Ai(env, ob::textFields(env, self)->m_nTextYPos));

    // Read after the HTML is set, because the leading comes from the text itself. Where no leading
    // is given, or it isn't a number, it counts as 0.
    Atom format = kit::call(env, mvmplus::api::Member::TextField_getTextFormat, field);
    Atom leadingValue
        = present(format) ? kit::get(env, mvmplus::api::Member::TextFormat_leading, format) : nullObjectAtom;
    double leading = present(leadingValue) ? std::trunc(kit::toNumber(leadingValue)) : 0;
    if (std::isnan(leading))
        leading = 0;
    // The field is kept between draws and may still carry the last fit's scale, so it goes back to
    // full size before it is measured.
    double scale = 1;
    kit::set(env, mvmplus::api::Member::DisplayObject_scaleX, field, kit::num(env, 1));
    kit::set(env, mvmplus::api::Member::DisplayObject_scaleY, field, kit::num(env, 1));
    // The height the text needs: the field's displayed height less one line's leading at the
    // current scale. Both lambdas see later changes of scale, since it is captured by reference.
    auto excess = [&]() {
        return so::numberOf(kit::get(env, mvmplus::api::Member::DisplayObject_height, field)) - leading * scale;
    };
    auto fits = [&]() { return excess() <= boxHeight; };
    // The width asked for grows as the scale falls: a box 400 wide at scale 0.8 asks for 500. It
    // is set again at each step, because the line breaks, and so the height, depend on it.
    auto apply = [&]() {
        kit::set(env, mvmplus::api::Member::DisplayObject_scaleX, field, kit::num(env, scale));
        kit::set(env, mvmplus::api::Member::DisplayObject_scaleY, field, kit::num(env, scale));
        kit::set(env, mvmplus::api::Member::DisplayObject_width, field, kit::num(env, boxWidth / scale));
    };
    // The coarse pass goes down by 0.05 until the text fits or the smallest scale is reached. From
    // 1 that is at most 19 steps, so the limit of 100 is just a backstop. The tiny tolerance lets
    // the last step to 0.05 through despite rounding.
    for (int i = 0; i < 100 && !fits(); ++i) {
        if (scale - 0.05 < kSmallestScale - 1e-9)
            break;
        scale -= 0.05;
        apply();
    }
    // The fine pass goes back up one coarse step and comes down by 0.01, to find a larger scale
    // that still fits. If 0.90 failed and 0.85 fitted, it tries 0.90, 0.89, 0.88 and so on, ending
    // at 0.85 at the latest. A text that fits at full size is tried from 1.05, so it can end
    // slightly enlarged.
    scale += 0.05;
    apply();
    for (int i = 0; i < 5 && !fits(); ++i) {
        scale -= 0.01;
        apply();
    }
    // Turns the unused height into an offset. With a box of 100 and a text of 60, "center" gives
    // 20 and "bottom" gives 40. It has to be measured after the last scale is applied and before
    // the placement below reads it.
    std::u16string align = text(env, self, &qxTextInstanceSlots::m_strVTextAlign);
    if (align == u"top")
        ob::textFields(env, self)->m_nVOffset = 0;
    else if (align == u"center")
        ob::textFields(env, self)->m_nVOffset = (boxHeight - excess()) * 0.5;
    else if (align == u"bottom")
        ob::textFields(env, self)->m_nVOffset = boxHeight - excess();
    kit::set(env, Member::qxStageObject_AccName, me, kit::get(env, mvmplus::api::Member::TextField_text, field));
    kit::call(env, Member::qxText_UpdateTextPosition, me);
}

} // namespace mvmplus::courseplayer::compiled
