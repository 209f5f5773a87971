// The object group: a stage object that is the container of its members. They stand in its display
// container in depth order; the group has no hot area of its own, so its mouse triggers are served
// by its members' click areas and its hit test is theirs; animation flags, animation masks and
// "_children." variable adjustments reach every member; the members' resume strings can be kept
// together in one course variable, a member group's own members wrapped in one chunk of their own.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Ids/qdActAdjustVar.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/model/Slots/qdActAdjustVar.h"
#include "generated/courseplayer/model/Slots/qdValueRef.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxObjectGroup.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace objectgroup {

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
using so::present;

// Builds a new rectangle from the group's current x and y and its m_nWidth and m_nHeight, and puts
// it in place of the stored one. GetRect hands out that stored object, so what it reports is as
// fresh as the last call here, which the constructor and Redraw make. A rectangle a caller took
// earlier keeps its old numbers.
void renewDisplayRect(MethodEnv* env, SpriteObject* self)
{
    auto f = kit::slots<qxSpriteInstanceSlots>(env, self);
    Atom rectangle
        = kit::construct(env, mvmplus::api::Type::Rectangle, kit::get(env, P::DisplayObject_x, self->toAtom()),
            kit::get(env, P::DisplayObject_y, self->toAtom()), kit::num(env, f->m_nWidth), kit::num(env, f->m_nHeight));
    kit::store(self, &ob::objectGroupFields(env, self)->m_rectDisplay, rectangle);
}

// The members that are stage objects, in the order they were added (the one order that writing
// and reading the members' resume strings share).
std::vector<Atom> stageMembers(MethodEnv* env, SpriteObject* self)
{
    // The result is a list of its own, so callers may call into the members while walking it. It
    // follows childrenInOrder and not the display container, so a change of depth does not by
    // itself change which resume chunk belongs to which member.
    std::vector<Atom> out;
    for (Atom child : tapestry::triggers::childrenInOrder(env, self->toAtom())) {
        if (present(child) && kit::isInstanceOf(env, child, ClassNumber::qxStageObject))
            out.push_back(child);
    }
    return out;
}

bool isGroup(MethodEnv* env, Atom object) { return kit::isInstanceOf(env, object, ClassNumber::qxObjectGroup); }

// Wraps a text as one chunk, so that several can be joined end to end and still be taken apart by
// readChunk and remainderChunk.
std::u16string chunked(MethodEnv* env, Atom text)
{
    return so::textOf(env, kit::callStatic(env, Member::qxChunk_static_CreateChunk, text));
}

Atom readChunk(MethodEnv* env, Atom text) { return kit::construct(env, Type::qxChunk, text); }

// Steps one chunk forward: what follows the given chunk is read as a chunk in its own right, whose
// Data is then the next entry.
Atom remainderChunk(MethodEnv* env, Atom chunk)
{
    return readChunk(env, kit::get(env, Member::qxChunk_Remainder, chunk));
}

// Every member's resume string as a chunk; a member group's members follow as one chunk more, so
// that the reader's one chunk after the group gives them back. `each` sees the text so far.
template <typename Each> std::u16string writeMembers(MethodEnv* env, SpriteObject* self, Each&& each)
{
    // For members A, a group G holding B, and C, the text is chunk(A), chunk(G), chunk(chunk(B)),
    // chunk(C). G's inner text comes from its GetChildResume, which runs this same function on G,
    // so groups nest to whatever depth the members do. readMembers depends on this layout; a
    // change here needs the same change there.
    std::u16string out;
    for (Atom member : stageMembers(env, self)) {
        out += chunked(env, kit::call(env, Member::qxStageObject_GetResumeData, member, trueAtom));
        if (isGroup(env, member))
            out += chunked(env, kit::callWithFrame(env, Member::qxObjectGroup_GetChildResume, member));
        // Called once a member's chunks are complete, a group's second chunk included, so the text
        // seen so far can be read back up to that member. With no members it is not called at all.
        each(out);
    }
    return out;
}

// Walks the members in step with the chunks that writeMembers laid down: one for a plain member,
// two for a member group. If the members or their order differ from those at writing time, the
// data from that point on goes to the wrong members.
void readMembers(MethodEnv* env, SpriteObject* self, Atom text, bool limited)
{
    Atom chunk = readChunk(env, text);
    for (Atom member : stageMembers(env, self)) {
        Atom data = kit::get(env, Member::qxChunk_Data, chunk);
        // Each member is reset before its data is set, so that the data is applied to a reset
        // object and not on top of its present state. The limited restore uses its own pair of
        // methods for both steps.
        if (limited) {
            kit::callWithFrame(env, Member::qxStageObject_ResetLimited, member);
            kit::callWithFrame(env, Member::qxStageObject_SetResumeDataLimited, member, data);
        } else {
            kit::callWithFrame(env, Member::qxStageObject_ResetObject, member, falseAtom);
            kit::callWithFrame(env, Member::qxStageObject_SetResumeData, member, data);
        }
        // The group's own data was the current chunk; the next one holds its members' text. Moving
        // on here and again after the branch uses up both chunks, and the limited choice is handed
        // down unchanged.
        if (isGroup(env, member)) {
            chunk = remainderChunk(env, chunk);
            kit::callWithFrame(env, Member::qxObjectGroup_SetChildResume, member,
                kit::get(env, Member::qxChunk_Data, chunk), kit::A(limited));
        }
        chunk = remainderChunk(env, chunk);
    }
}

// Goes through the group's GetVariable method, so a name whose first part is "_children" finds no
// variable here either.
Atom groupVariable(MethodEnv* env, SpriteObject* self, String* name)
{
    return kit::call(env, Member::qxObjectGroup_GetVariable, self->toAtom(), kit::A(name), trueAtom);
}

// The members get the value through UpdateParentAnimating, not UpdateAnimating: it tells them
// about their parent, not about themselves. A member that is a group overrides that method and
// passes the value on, so it reaches nested members as well.
void updateMembersParentAnimating(MethodEnv* env, SpriteObject* self, bool value)
{
    for (Atom member : stageMembers(env, self))
        kit::call(env, Member::qxStageObject_UpdateParentAnimating, member, kit::A(value));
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
    // The data and the container are stored before the base constructor runs, so that a call it
    // makes to one of this class's overrides, such as GetContainer, finds them already set.
    kit::store(self, &ob::objectGroupFields(env, self)->m_dataObjGroup, data);
    Atom container = kit::construct(env, mvmplus::api::Type::Sprite);
    kit::store(self, &ob::objectGroupFields(env, self)->m_spObjectContainer, container);
    kit::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    // Waits for the base constructor because it reads the stage object's drag fields and asks
    // HasEvent.
    kit::callWithFrame(env, Member::qxObjectGroup_BuildParentEventList, self->toAtom());
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), container);
    // Comes last so that the first rectangle is taken from the position and size the construction
    // has left.
    og::renewDisplayRect(env, self);
}

String* qxObjectGroup_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    // Extends the base type instead of replacing it: a base text of "x" gives "x/objgroup".
    Atom base = kit::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return kit::newText(env, tapestry::stageobjects::textOf(env, base) + u"/objgroup");
}

// ---- the container ----

void qxObjectGroup_BuildParentEventList(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    Atom me = self->toAtom();
    Atom list = kit::A(ob::objectSpriteFields(env, self)->m_listParentEvents);
    // An existing list is kept and added to; a new one is made when there is none. AddChildObject
    // hands this list to the children, so it has to be in place before the first child is added.
    if (!og::present(list)) {
        list = kit::construct(env, ClassNumber::qxListEvents, {});
        kit::store(self, &ob::objectSpriteFields(env, self)->m_listParentEvents, list);
    }
    // Either a set drag flag or a present drag rotation is enough to count as dragged.
    bool dragged = bool(ob::stageObjectFields(env, self)->m_bDragEnabled)
        || og::present(ob::stageObjectFields(env, self)->m_oDragRotation);
    auto has = [&](const char* name) {
        return atomToBoolean(kit::call(env, Member::qxStageObject_HasEvent, me, kit::textAtom(env, name)));
    };
    // A draggable or turnable group needs the press and the release from its members too.
    struct Entry {
        const char* name;
        bool whenDragged;
    };
    for (const Entry& entry : { Entry { "onrelease", true }, Entry { "onpress", true }, Entry { "onrollover", false },
             Entry { "onrollout", false }, Entry { "ondoubleclick", false }, Entry { "onrightrelease", false },
             Entry { "onrightpress", false } }) {
        // A draggable group with no events of its own thus lists "onrelease" and "onpress" and
        // nothing more. The other five names need HasEvent to say yes, whether the group is
        // dragged or not.
        if (has(entry.name) || (entry.whenDragged && dragged))
            kit::call(env, Member::qxListEvents_AddEvent, list, kit::textAtom(env, entry.name));
    }
}

// Registers a child under its id but does not show it; AddToStage does that. A missing child or a
// missing children list ends the call quietly.
void qxObjectGroup_AddChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    if (!og::present(children) || !og::present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    // The children by id (the ids are the course data's).
    if (kit::hasDynamicProperty(env, children, id) && og::present(kit::dynamicProperty(env, children, id))) {
        tapestry::triggers::trace(env,
            u"ERROR: An object with id '" + kit::units(id) + u"' already exists in the scope "
                + tapestry::stageobjects::textOf(
                    env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom())));
        return;
    }
    kit::call(env, Member::qxObjectSprite_PassParentEvents, child,
        kit::A(ob::objectSpriteFields(env, self)->m_listParentEvents));
    kit::setDynamicProperty(env, children, id, child);
    tapestry::triggers::noteChildAdded(env, self->toAtom(), child);
    Atom owner = ob::stageObjectFields(env, self)->m_oSlideOwner;
    // A child that is not ready yet goes on the owning slide's list of objects to wait for. A
    // group without an owning slide has nowhere to put it, and the child is registered all the
    // same.
    if (!atomToBoolean(kit::get(env, Member::qxObjectSprite_ObjectReady, child)) && og::present(owner))
        kit::call(env, Member::qxSlideBase_AddWaitObject, owner, child);
}

void qxObjectGroup_RemoveChildObject(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = ob::objectSpriteFields(env, self)->m_listChildren;
    if (!og::present(children) || !og::present(child))
        return;
    String* id = atomToString(env->core(), kit::get(env, Member::qxObjectSprite_Id, child));
    // The entry is emptied and then deleted, so the id no longer appears among the children and
    // AddChildObject can take it again.
    kit::setDynamicProperty(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
    tapestry::triggers::noteChildRemoved(env, self->toAtom(), child);
}

// Gives the inner sprite and not the group itself, so that children land inside the container. The
// flag has no effect here.
tapestry::DisplayObjectContainer* qxObjectGroup_GetContainer(SpriteObject* self, bool, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(ob::objectGroupFields(env, self)->m_spObjectContainer));
}

// Puts a child into the container at its depth, or moves it there if it is already inside. A child
// in the "_hidden" state is left as it is, and so is the container.
void qxObjectGroup_AddToStage(SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    tapestry::DisplayObjectContainer* container = qxObjectGroup_GetContainer(self, true, env);
    if (!container || !og::present(child)
        || tapestry::stageobjects::textOf(env, kit::get(env, Member::qxStageObject_ObjectState, child)) == u"_hidden")
        return;
    // The position is worked out against the container's contents before they are changed by the
    // calls below.
    int32_t position = tapestry::stageobjects::depthPosition(env, child, container->toAtom());
    // A child already in this container only changes its index; one with another parent, or none,
    // is inserted.
    if (kit::get(env, mvmplus::api::Member::DisplayObject_parent, child) == container->toAtom())
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_setChildIndex, container->toAtom(), child,
            kit::Ai(env, position));
    else
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_addChildAt, container->toAtom(), child,
            kit::Ai(env, position));
}

// Returns the stored rectangle itself and not a copy, so a caller that alters it alters what the
// next caller gets, until the rectangle is renewed.
tapestry::RectangleObject* qxObjectGroup_GetRect(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::RectangleObject>(kit::A(ob::objectGroupFields(env, self)->m_rectDisplay));
}

int32_t qxObjectGroup_GetObjectPosition(
    SpriteObject*, Atom object, tapestry::DisplayObjectContainer* container, MethodEnv* env)
{
    // Without a container there is nothing to order against, and the position is 0.
    return container ? tapestry::stageobjects::depthPosition(env, object, container->toAtom()) : 0;
}

// ---- input through the members ----

void qxObjectGroup_CreateClickArea(SpriteObject*, MethodEnv*) { }

// Joins the members' areas into one flat array. A member group answers through this same override,
// so its areas appear side by side with the others: two from one member, none from the next and
// three from a nested group make five.
ArrayObject* qxObjectGroup_GetClickAreas(SpriteObject* self, MethodEnv* env)
{
    Atom all = kit::newArray(env);
    for (Atom member : og::stageMembers(env, self)) {
        Atom areas = kit::call(env, Member::qxStageObject_GetClickAreas, member);
        // A member that returns no list counts as having no areas.
        uint32_t count = og::present(areas) ? kit::lengthOf(env, areas) : 0;
        for (uint32_t i = 0; i < count; ++i)
            kit::push(env, all, kit::itemOf(env, areas, i));
    }
    return static_cast<ArrayObject*>(atomObject(all));
}

bool qxObjectGroup_CheckHitArea(SpriteObject* self, MethodEnv* env)
{
    Atom stage = kit::get(env, mvmplus::api::Member::DisplayObject_stage, self->toAtom());
    // Off the stage there is no mouse position to ask for, so nothing is hit.
    if (!og::present(stage))
        return false;
    Atom at = kit::callStatic(env, Member::qxUtils_static_GetMousePos, stage);
    auto* point = kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, at);
    // The coordinates are copied out once, so all members are tested against the same point.
    double x = point->x, y = point->y;
    for (Atom member : og::stageMembers(env, self)) {
        // A member without a click area is passed over. The true passed to hitTestPoint asks for a
        // test against the drawn shape and not its bounding box, so gaps inside an area do not
        // count; the first hit ends the search.
        Atom click = kit::get(env, Member::qxStageObject_ClickArea, member);
        if (og::present(click)
            && atomToBoolean(kit::call(env, mvmplus::api::Member::DisplayObject_hitTestPoint, click, kit::num(env, x),
                kit::num(env, y), trueAtom)))
            return true;
    }
    return false;
}

// ---- animation ----

void qxObjectGroup_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    // The base takes the value as the group's own state; the members then hear it as their
    // parent's.
    kit::callSuper(env, Member::qxStageObject_UpdateAnimating, self, kit::A(value));
    og::updateMembersParentAnimating(env, self, value);
}

void qxObjectGroup_UpdateParentAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    // Reached when the group is itself a member of something that animates. Passing the value on
    // here is what carries it down through nested groups.
    kit::callSuper(env, Member::qxStageObject_UpdateParentAnimating, self, kit::A(value));
    og::updateMembersParentAnimating(env, self, value);
}

void qxObjectGroup_OffsetCenter(SpriteObject* self, double x, double y, double scaleX, double scaleY, double rotation,
    bool applyRotation, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_OffsetCenter, self, kit::num(env, x), kit::num(env, y),
        kit::num(env, scaleX), kit::num(env, scaleY), kit::num(env, rotation), kit::A(applyRotation));
    // Comes after the base has moved the group, so that the masks are placed for the new position
    // and not the old one.
    kit::callWithFrame(env, Member::qxObjectGroup_RepositionChildAnimationMasks, self->toAtom());
}

// Walks the display container and not the registered members, so it deals with what is in the
// container at that moment. Children that are not vector shapes are skipped, and nested groups are
// not entered.
void qxObjectGroup_RepositionChildAnimationMasks(SpriteObject* self, MethodEnv* env)
{
    Atom container = kit::A(ob::objectGroupFields(env, self)->m_spObjectContainer);
    if (!og::present(container))
        return;
    // The count is read once, so the loop relies on the container keeping its children while the
    // masks are moved.
    int32_t count = tapestry::stageobjects::intOf(
        kit::get(env, mvmplus::api::Member::DisplayObjectContainer_numChildren, container));
    for (int32_t i = 0; i < count; ++i) {
        Atom child
            = kit::call(env, mvmplus::api::Member::DisplayObjectContainer_getChildAt, container, kit::Ai(env, i));
        if (kit::isInstanceOf(env, child, ClassNumber::qxVectorShape))
            kit::callWithFrame(env, Member::qxSprite_RepositionAnimationMask, child);
    }
}

void qxObjectGroup_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
    // Follows the base redraw, so that the rectangle takes the position and size the redraw leaves
    // behind.
    og::renewDisplayRect(env, self);
}

// ---- variables ----

tapestry::EventDispatcherObject* qxObjectGroup_GetVariable(
    SpriteObject* self, String* name, bool bError, MethodEnv* env)
{
    std::u16string text = name ? kit::units(name) : u"";
    // Compares the part before the first dot, or the whole name if it has none. "_children" and
    // "_children.score" both give null, while "_childrenX" goes on to the base lookup. A null name
    // is treated as an empty one.
    if (text.substr(0, text.find(u'.')) == u"_children")
        return nullptr;
    Atom found = kit::callSuper(env, Member::qxObjectSprite_GetVariable, self, kit::A(name), kit::A(bError));
    return og::present(found) ? kit::objectOf<tapestry::EventDispatcherObject>(found) : nullptr;
}

void qxObjectGroup_AdjustVarTemp(SpriteObject* self, Atom action, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    if (!og::present(action))
        return;
    auto* adjustment = kit::slotsOf<qdActAdjustVarInstanceSlots>(env, action);
    std::u16string variable = so::textOf(env, kit::A(adjustment->variable));
    size_t dot = variable.find(u'.');
    if (atomToBoolean(kit::get(env, Member::qxSprite_ObjectDestroyed, self->toAtom())))
        tapestry::triggers::trace(env,
            u"ERROR: The objectgroup has already been destroyed: "
                + so::textOf(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, self->toAtom()))
                + u" - qxObjectGroup::AdjustVar");
    // Names that do not begin with the "_children" part are not handled here and change nothing.
    if (variable.substr(0, dot) != u"_children")
        return;
    std::u16string name;
    // Takes the second part of the name. For "_children.score.x" the dots are at 9 and 15, so five
    // characters from position 10 give "score" and the rest is ignored. Without a dot the name
    // stays empty.
    if (dot != std::u16string::npos) {
        size_t end = variable.find(u'.', dot + 1);
        name = variable.substr(dot + 1, end == std::u16string::npos ? std::u16string::npos : end - dot - 1);
    }
    Atom ref = kit::A(adjustment->value);
    for (Atom member : og::stageMembers(env, self)) {
        // A member group gets the same action with its name unchanged, so it applies "_children."
        // to its own members in turn.
        if (og::isGroup(env, member)) {
            kit::call(env, Member::qxObjectGroup_AdjustVarTemp, member, action);
            continue;
        }
        // Members that lack the variable are passed over, so an adjustment may name one that just
        // some of them have.
        if (!atomToBoolean(kit::call(env, Member::qxObjectSprite_VariableExists, member, kit::textAtom(env, name))))
            continue;
        Atom target = kit::call(env, Member::qxObjectSprite_GetVariable, member, kit::textAtom(env, name), trueAtom);
        if (!og::present(target))
            continue;
        Atom value = kit::textAtom(env, u"");
        if (og::present(ref)) {
            // The reference is resolved on the member and not on the group, so one action can give
            // different members different values.
            auto* reference = kit::slotsOf<qdValueRefInstanceSlots>(env, ref);
            Atom resolved = kit::call(
                env, Member::qxObjectSprite_GetValue, member, kit::A(reference->type), kit::A(reference->value));
            // A value is passed on as text. A reference that resolves to nothing gives null, and
            // that member's variable is then left alone.
            value = og::present(resolved) ? kit::textAtom(env, kit::textOf(env, resolved)) : nullObjectAtom;
        }
        if (og::present(value))
            kit::call(env, Member::qxVariable_AdjustVar, target, kit::A(adjustment->operator_), value, falseAtom);
    }
}

// ---- resume data ----

void qxObjectGroup_StoreVarResumeData(
    SpriteObject* self, BaseObject* scopeObject, String* name, bool flag, MethodEnv* env)
{
    Atom scope = kit::A(scopeObject);
    // The flag chooses between the base's own way of storing and keeping all the members' data in
    // one variable of the group.
    if (!flag) {
        kit::callSuper(env, Member::qxStageObject_StoreVarResumeData, self, scope, kit::A(name), falseAtom);
        return;
    }
    Atom variable = og::groupVariable(env, self, name);
    // The variable is set again after each member with the longer text, so after three members it
    // has been written three times and the last write holds everything. The members are asked for
    // their data even when the variable was not found.
    og::writeMembers(env, self, [&](const std::u16string& text) {
        if (og::present(variable))
            kit::set(env, Member::qxVariable_Value, variable, kit::textAtom(env, text));
    });
}

void qxObjectGroup_RestoreVarResumeData(
    SpriteObject* self, BaseObject* scopeObject, String* name, bool limited, bool flag, MethodEnv* env)
{
    Atom scope = kit::A(scopeObject);
    if (!flag) {
        kit::callSuper(
            env, Member::qxStageObject_RestoreVarResumeData, self, scope, kit::A(name), kit::A(limited), falseAtom);
        return;
    }
    Atom variable = og::groupVariable(env, self, name);
    // Without the variable the members are not touched, not even reset.
    if (!og::present(variable))
        return;
    Atom text
        = kit::textAtom(env, tapestry::stageobjects::textOf(env, kit::get(env, Member::qxVariable_Value, variable)));
    og::readMembers(env, self, text, limited);
}

String* qxObjectGroup_GetChildResume(SpriteObject* self, MethodEnv* env)
{
    // The same text that StoreVarResumeData keeps, but returned instead of stored. The enclosing
    // group's writeMembers wraps it in a chunk.
    return kit::newText(env, og::writeMembers(env, self, [](const std::u16string&) {}));
}

void qxObjectGroup_SetChildResume(SpriteObject* self, String* data, bool limited, MethodEnv* env)
{
    // Null data is read as an empty text, so the members are still reset.
    og::readMembers(env, self, data ? kit::A(data) : kit::textAtom(env, u""), limited);
}

} // namespace mvmplus::courseplayer::compiled
