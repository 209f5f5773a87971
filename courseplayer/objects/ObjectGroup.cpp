// The object group: a stage object that is the container of its members. They stand in its display
// container in depth order; the group has no hot area of its own, so its mouse triggers are served
// by its members' click areas and its hit test is theirs; animation flags, animation masks and
// "_children." variable adjustments reach every member; the members' resume strings can be kept
// together in one course variable, a member group's own members wrapped in one chunk of their own.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxObjectGroup.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace objectgroup {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;

void renewDisplayRect(MethodEnv* env, SpriteObject* self)
{
    auto f = tapestry::engine::spriteFields(self, env);
    Atom rectangle = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Rectangle")),
        { rt::getProperty(env, self->toAtom(), "x"), rt::getProperty(env, self->toAtom(), "y"),
            rt::num(env, f->m_nWidth), rt::num(env, f->m_nHeight) });
    rt::setField(env, self, "m_rectDisplay", rectangle);
}

// The members that are stage objects, in the order they were added (the one order that writing
// and reading the members' resume strings share).
std::vector<Atom> stageMembers(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    for (Atom child : rt::childrenInOrder(env, self->toAtom())) {
        if (present(child) && rt::isInstanceOf(env, child, ClassNumber::qxStageObject))
            out.push_back(child);
    }
    return out;
}

bool isGroup(MethodEnv* env, Atom object) { return rt::isInstanceOf(env, object, ClassNumber::qxObjectGroup); }

Atom chunkClass(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxChunk)->toAtom(); }

std::u16string chunked(MethodEnv* env, Atom text)
{
    return so::textOf(env, rt::callMethod(env, chunkClass(env), "CreateChunk", { text }));
}

Atom readChunk(MethodEnv* env, Atom text) { return rt::construct(env, ClassNumber::qxChunk, { text }); }

Atom remainderChunk(MethodEnv* env, Atom chunk) { return readChunk(env, rt::getProperty(env, chunk, "Remainder")); }

// Every member's resume string as a chunk; a member group's members follow as one chunk more, so
// that the reader's one chunk after the group gives them back. `each` sees the text so far.
template <typename Each> std::u16string writeMembers(MethodEnv* env, SpriteObject* self, Each&& each)
{
    std::u16string out;
    for (Atom member : stageMembers(env, self)) {
        out += chunked(env, rt::callMethod(env, member, "GetResumeData", { trueAtom }));
        if (isGroup(env, member))
            out += chunked(env, tapestry::engine::callVirtual(env, member, Dispatch::qxObjectGroup_GetChildResume));
        each(out);
    }
    return out;
}

void readMembers(MethodEnv* env, SpriteObject* self, Atom text, bool limited)
{
    Atom chunk = readChunk(env, text);
    for (Atom member : stageMembers(env, self)) {
        Atom data = rt::getProperty(env, chunk, "Data");
        if (limited) {
            tapestry::engine::callVirtual(env, member, Dispatch::qxStageObject_ResetLimited);
            tapestry::engine::callVirtual(env, member, Dispatch::qxStageObject_SetResumeDataLimited, { data });
        } else {
            tapestry::engine::callVirtual(env, member, Dispatch::qxStageObject_ResetObject, { falseAtom });
            tapestry::engine::callVirtual(env, member, Dispatch::qxStageObject_SetResumeData, { data });
        }
        if (isGroup(env, member)) {
            chunk = remainderChunk(env, chunk);
            tapestry::engine::callVirtual(env, member, Dispatch::qxObjectGroup_SetChildResume,
                { rt::getProperty(env, chunk, "Data"), rt::A(limited) });
        }
        chunk = remainderChunk(env, chunk);
    }
}

Atom groupVariable(MethodEnv* env, SpriteObject* self, String* name)
{
    return rt::callMethod(env, self->toAtom(), "GetVariable", { rt::A(name), trueAtom });
}

void updateMembersParentAnimating(MethodEnv* env, SpriteObject* self, bool value)
{
    for (Atom member : stageMembers(env, self))
        rt::callMethod(env, member, "UpdateParentAnimating", { rt::A(value) });
}

} // namespace objectgroup

namespace og = objectgroup;

} // namespace

void script_qxObjectGroup_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxObjectGroup });
}

void qxObjectGroup_classInit(ClassClosure*, MethodEnv*) { }

void qxObjectGroup_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setField(env, self, "m_dataObjGroup", data);
    Atom container
        = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.display", "Sprite")));
    rt::setField(env, self, "m_spObjectContainer", container);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxObjectGroup_BuildParentEventList);
    rt::callMethod(env, self->toAtom(), "addChild", { container });
    og::renewDisplayRect(env, self);
}

String* qxObjectGroup_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/objgroup");
}

// ---- the container ----

void qxObjectGroup_BuildParentEventList(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    Atom list = rt::field(env, self, "m_listParentEvents");
    if (!og::present(list)) {
        list = rt::construct(env, ClassNumber::qxListEvents, {});
        rt::setField(env, self, "m_listParentEvents", list);
    }
    bool dragged = so::boolField(env, self, "m_bDragEnabled") || og::present(rt::field(env, self, "m_oDragRotation"));
    auto has = [&](const char* name) {
        return atomToBoolean(rt::callMethod(env, me, "HasEvent", { rt::textAtom(env, name) }));
    };
    // A draggable or turnable group needs the press and the release from its members too.
    struct Entry {
        const char* name;
        bool whenDragged;
    };
    for (const Entry& entry : { Entry { "onrelease", true }, Entry { "onpress", true }, Entry { "onrollover", false },
             Entry { "onrollout", false }, Entry { "ondoubleclick", false }, Entry { "onrightrelease", false },
             Entry { "onrightpress", false } }) {
        if (has(entry.name) || (entry.whenDragged && dragged))
            rt::callMethod(env, list, "AddEvent", { rt::textAtom(env, entry.name) });
    }
}

void qxObjectGroup_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!og::present(children) || !og::present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    if (rt::hasPublicMember(env, children, id) && og::present(rt::getPublicMember(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + rt::units(id) + u"' already exists in the scope "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        return;
    }
    rt::callMethod(env, child, "PassParentEvents", { rt::field(env, self, "m_listParentEvents") });
    rt::setPublicMember(env, children, id, child);
    rt::noteChildAdded(env, self->toAtom(), child);
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (!rt::flag(env, child, "ObjectReady") && og::present(owner))
        rt::callMethod(env, owner, "AddWaitObject", { child });
}

void qxObjectGroup_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!og::present(children) || !og::present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    rt::setPublicMember(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
    rt::noteChildRemoved(env, self->toAtom(), child);
}

tapestry::DisplayObjectContainer* qxObjectGroup_GetContainer(SpriteObject* self, bool, MethodEnv* env)
{
    return tapestry::triggers::objectOf<SpriteObject>(tapestry::triggers::field(env, self, "m_spObjectContainer"));
}

void qxObjectGroup_AddToStage(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    tapestry::DisplayObjectContainer* container = qxObjectGroup_GetContainer(self, true, env);
    if (!container || !og::present(child)
        || tapestry::stageobjects::textOf(env, rt::getProperty(env, child, "ObjectState")) == u"_hidden")
        return;
    int32_t position = tapestry::stageobjects::depthPosition(env, child, container->toAtom());
    if (rt::getProperty(env, child, "parent") == container->toAtom())
        rt::callMethod(env, container->toAtom(), "setChildIndex", { child, rt::Ai(env, position) });
    else
        rt::callMethod(env, container->toAtom(), "addChildAt", { child, rt::Ai(env, position) });
}

tapestry::RectangleObject* qxObjectGroup_GetRect(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::RectangleObject>(
        tapestry::triggers::field(env, self, "m_rectDisplay"));
}

int32_t qxObjectGroup_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

// ---- input through the members ----

void qxObjectGroup_CreateClickArea(SpriteObject*, MethodEnv*) { }

ArrayObject* qxObjectGroup_GetClickAreas(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom all = rt::newArray(env);
    for (Atom member : og::stageMembers(env, self)) {
        Atom areas = rt::callMethod(env, member, "GetClickAreas");
        uint32_t count = og::present(areas) ? rt::lengthOf(env, areas) : 0;
        for (uint32_t i = 0; i < count; ++i)
            rt::push(env, all, rt::itemOf(env, areas, i));
    }
    return static_cast<ArrayObject*>(atomObject(all));
}

bool qxObjectGroup_CheckHitArea(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!og::present(stage))
        return false;
    Atom at = rt::callMethod(env, tapestry::stageobjects::utilsClass(env), "GetMousePos", { stage });
    for (Atom member : og::stageMembers(env, self)) {
        Atom click = rt::getProperty(env, member, "ClickArea");
        if (og::present(click)
            && atomToBoolean(rt::callMethod(env, click, "hitTestPoint",
                { rt::getProperty(env, at, "x"), rt::getProperty(env, at, "y"), trueAtom })))
            return true;
    }
    return false;
}

// ---- animation ----

void qxObjectGroup_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_UpdateAnimating, { tapestry::triggers::A(value) });
    og::updateMembersParentAnimating(env, self, value);
}

void qxObjectGroup_UpdateParentAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    tapestry::engine::callBase(
        env, self, Dispatch::qxStageObject_UpdateParentAnimating, { tapestry::triggers::A(value) });
    og::updateMembersParentAnimating(env, self, value);
}

void qxObjectGroup_OffsetCenter(SpriteObject* self, double x, double y, double scaleX, double scaleY, double rotation,
    bool applyRotation, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_OffsetCenter,
        { rt::num(env, x), rt::num(env, y), rt::num(env, scaleX), rt::num(env, scaleY), rt::num(env, rotation),
            rt::A(applyRotation) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxObjectGroup_RepositionChildAnimationMasks);
}

void qxObjectGroup_RepositionChildAnimationMasks(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom container = rt::field(env, self, "m_spObjectContainer");
    if (!og::present(container))
        return;
    int32_t count = tapestry::stageobjects::intOf(rt::getProperty(env, container, "numChildren"));
    for (int32_t i = 0; i < count; ++i) {
        Atom child = rt::callMethod(env, container, "getChildAt", { rt::Ai(env, i) });
        if (rt::isInstanceOf(env, child, ClassNumber::qxVectorShape))
            tapestry::engine::callVirtual(env, child, Dispatch::qxSprite_RepositionAnimationMask);
    }
}

void qxObjectGroup_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    og::renewDisplayRect(env, self);
}

// ---- variables ----

tapestry::EventDispatcherObject* qxObjectGroup_GetVariable(
    SpriteObject* self, String* name, bool bError, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    std::u16string text = name ? rt::units(name) : u"";
    if (text.substr(0, text.find(u'.')) == u"_children")
        return nullptr;
    Atom found
        = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_GetVariable, { rt::A(name), rt::A(bError) });
    return og::present(found) ? rt::objectOf<tapestry::EventDispatcherObject>(found) : nullptr;
}

void qxObjectGroup_AdjustVarTemp(SpriteObject* self, Atom action, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    if (!og::present(action))
        return;
    std::u16string variable = so::textOf(env, rt::getProperty(env, action, "variable"));
    size_t dot = variable.find(u'.');
    if (rt::flag(env, self->toAtom(), "ObjectDestroyed"))
        rt::trace(env,
            u"ERROR: The objectgroup has already been destroyed: " + rt::textField(env, self->toAtom(), "AbsoluteId")
                + u" - qxObjectGroup::AdjustVar");
    if (variable.substr(0, dot) != u"_children")
        return;
    std::u16string name;
    if (dot != std::u16string::npos) {
        size_t end = variable.find(u'.', dot + 1);
        name = variable.substr(dot + 1, end == std::u16string::npos ? std::u16string::npos : end - dot - 1);
    }
    Atom ref = rt::getProperty(env, action, "value");
    for (Atom member : og::stageMembers(env, self)) {
        if (og::isGroup(env, member)) {
            rt::callMethod(env, member, "AdjustVarTemp", { action });
            continue;
        }
        if (!atomToBoolean(rt::callMethod(env, member, "VariableExists", { rt::textAtom(env, name) })))
            continue;
        Atom target = rt::callMethod(env, member, "GetVariable", { rt::textAtom(env, name), trueAtom });
        if (!og::present(target))
            continue;
        Atom value = rt::textAtom(env, u"");
        if (og::present(ref)) {
            Atom resolved = rt::callMethod(
                env, member, "GetValue", { rt::getProperty(env, ref, "type"), rt::getProperty(env, ref, "value") });
            value = og::present(resolved) ? rt::textAtom(env, rt::textOf(env, resolved)) : nullObjectAtom;
        }
        if (og::present(value))
            rt::callMethod(env, target, "AdjustVar", { rt::getProperty(env, action, "operator"), value, falseAtom });
    }
}

// ---- resume data ----

void qxObjectGroup_StoreVarResumeData(
    SpriteObject* self, BaseObject* scopeObject, String* name, bool flag, MethodEnv* env)
{
    Atom scope = tapestry::triggers::A(scopeObject);
    namespace rt = tapestry::triggers;
    if (!flag) {
        tapestry::engine::callBase(
            env, self, Dispatch::qxStageObject_StoreVarResumeData, { scope, rt::A(name), falseAtom });
        return;
    }
    Atom variable = og::groupVariable(env, self, name);
    og::writeMembers(env, self, [&](const std::u16string& text) {
        if (og::present(variable))
            rt::setProperty(env, variable, "Value", rt::textAtom(env, text));
    });
}

void qxObjectGroup_RestoreVarResumeData(
    SpriteObject* self, BaseObject* scopeObject, String* name, bool limited, bool flag, MethodEnv* env)
{
    Atom scope = tapestry::triggers::A(scopeObject);
    namespace rt = tapestry::triggers;
    if (!flag) {
        tapestry::engine::callBase(
            env, self, Dispatch::qxStageObject_RestoreVarResumeData, { scope, rt::A(name), rt::A(limited), falseAtom });
        return;
    }
    Atom variable = og::groupVariable(env, self, name);
    if (!og::present(variable))
        return;
    Atom text = rt::textAtom(env, tapestry::stageobjects::textOf(env, rt::getProperty(env, variable, "Value")));
    og::readMembers(env, self, text, limited);
}

String* qxObjectGroup_GetChildResume(SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::newText(env, og::writeMembers(env, self, [](const std::u16string&) {}));
}

void qxObjectGroup_SetChildResume(SpriteObject* self, String* data, bool limited, MethodEnv* env)
{
    og::readMembers(env, self, data ? tapestry::triggers::A(data) : tapestry::triggers::textAtom(env, u""), limited);
}

} // namespace mvmplus::courseplayer::compiled
