// The compiled bodies of the scripted members of DisplayObject, InteractiveObject,
// DisplayObjectContainer and MVM1Movie: their constructors, the two hit tests that fold into the
// native _hitTest, InteractiveObject's context-menu support (its menu classes are reached late-bound,
// by name) and MVM1Movie's call bridge.

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ContextMenu.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuClipboardItems.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/MVM1Movie.h"
#include "generated/api/ApiLibrary/Ids/NativeMenu.h"
#include "generated/api/ApiLibrary/Ids/NativeMenuItem.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/MVM1Movie.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/MVM1MovieObject.h"
#include "runtime/api/natives/MenuObjects.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotFunctions.h"

#include <algorithm>
#include <string>
#include <utility>

namespace mvmplus::api::compiled {

using events::boolAtom;
using events::callPublic;
using events::constructApi;

namespace {

// Reads through the public name on the receiver, which need not be self; self only supplies the
// toplevel used for the lookup.
Atom getPublic(BaseObject* self, Atom receiver, const char* name)
{
    return self->toplevel()->getPublicProperty(receiver, name);
}

void setPublic(BaseObject* self, Atom receiver, const char* name, Atom value)
{
    self->toplevel()->setPublicProperty(receiver, name, value);
}

// The "contextMenu" listener of the object: its own onContextMenuEvent, at priority -1 and held
// weakly (registering it again changes nothing).
void listenForContextMenu(tapestry::InteractiveObject* self)
{
    MvmCore* core = self->core();
    // The name comes from the traits of InteractiveObject itself, not from those of the instance,
    // so an instance of a subclass still resolves the handler as this class declares it. The
    // lookup then goes through the instance's own vtable.
    Traits* traits = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::InteractiveObject)->ivtable()->traits();
    Multiname name = builtin::declaredName(core, traits, "onContextMenuEvent");
    Atom listener = self->toplevel()->lookupGetProperty(self->toAtom(), &name, self->vtable());
    // With priority -1, listeners added to this object at the default priority of 0 run first.
    // Their preventDefault is therefore already visible when InteractiveObject_onContextMenuEvent
    // checks for it.
    self->addEventListener(core->internConstantString("contextMenu"), atomObject(listener), false, -1, true);
}

} // namespace

using tapestry::DisplayObject;
using tapestry::DisplayObjectContainer;
using tapestry::InteractiveObject;

// The class initialisers: the classes have no static members to store.
void DisplayObject_classInit(tapestry::DisplayObjectClass*, MethodEnv*) { }
void InteractiveObject_classInit(tapestry::InteractiveObjectClass*, MethodEnv*) { }
void DisplayObjectContainer_classInit(tapestry::ContainerClass*, MethodEnv*) { }

// The null argument is the dispatcher's target: no other object stands in, so events are
// dispatched with this object as their target.
void DisplayObject_constructor(DisplayObject* self, MethodEnv* env) { EventDispatcher_constructor(self, nullptr, env); }

// The first flag tells _hitTest to compare against another object; the zero coordinates and the
// false shape flag merely fill the point test's parameters.
bool DisplayObject_hitTestObject(DisplayObject* self, DisplayObject* obj, MethodEnv*)
{
    return native::DisplayObject__hitTest(self, false, 0, 0, false, obj);
}

// The counterpart of DisplayObject_hitTestObject: the true flag selects the point test, and the
// object parameter is filled with null.
bool DisplayObject_hitTestPoint(DisplayObject* self, double x, double y, bool shapeFlag, MethodEnv*)
{
    return native::DisplayObject__hitTest(self, true, x, y, shapeFlag, nullptr);
}

// Containers listen for "contextMenu" only once a menu is assigned.
void InteractiveObject_constructor(InteractiveObject* self, MethodEnv* env)
{
    DisplayObject_constructor(self, env);
    // The cast looks at the object's actual type, so it also holds back the listener when
    // DisplayObjectContainer_constructor chains into this constructor. For a container,
    // InteractiveObject_contextMenu_set registers it later.
    if (!dynamic_cast<DisplayObjectContainer*>(self))
        listenForContextMenu(self);
}

// Returns the stored menu, except that a rich text editor without one gets a menu built and stored
// on first read. Later reads then return that same menu. Any other object without a menu yields
// null.
tapestry::MenuObject* InteractiveObject_contextMenu_get(InteractiveObject* self, MethodEnv* env)
{
    if (native::InteractiveObject__isRichTextEditor(self) && !self->contextMenu()) {
        Atom menu = constructApi(self, ClassNumber::ContextMenu);
        // Probes the new menu for a clipboardItems property of its own. If it has none, this menu
        // is dropped and the item-by-item edit menu is built instead.
        if (callPublic(
                self, menu, "hasOwnProperty", { stringAtom(self->core()->internConstantString("clipboardItems")) })
            == trueAtom) {
            // Stored before the calls below, so a read of contextMenu made while they run finds
            // this menu instead of starting to build a second one.
            self->setContextMenu(atomObject(menu));
            setPublic(self, menu, "clipboardItems", getPublic(self, self->toAtom(), "clipboardItems"));
            setPublic(self, menu, "clipboardMenu", trueAtom);
            // The items are read back from the menu because the clipboardItems getter of this
            // object constructs a new object on each read; asking it again would configure one
            // that the menu was never given. The late-bound call lets an override of
            // configureClipboardItems take part.
            callPublic(self, self->toAtom(), "configureClipboardItems", { getPublic(self, menu, "clipboardItems") });
        } else {
            self->setContextMenu(reinterpret_cast<BaseObject*>(InteractiveObject__defaultLP9ContextMenu(self, env)));
        }
    }
    return dynamic_cast<tapestry::MenuObject*>(self->contextMenu());
}

// Registers the listener even when cm is null, and assigning null does not remove it. A later
// event then finds no menu and returns, except on a rich text editor, where the getter builds a
// default menu again.
void InteractiveObject_contextMenu_set(InteractiveObject* self, tapestry::MenuObject* cm, MethodEnv*)
{
    listenForContextMenu(self);
    self->setContextMenu(cm);
}

Atom InteractiveObject_clipboardItems_get(InteractiveObject* self, MethodEnv*)
{
    return constructApi(self, ClassNumber::ContextMenuClipboardItems);
}

void InteractiveObject_configureClipboardItems(InteractiveObject* self, Atom items, MethodEnv*)
{
    bool cut = native::InteractiveObject__textCanCut(self);
    setPublic(self, items, "cut", boolAtom(cut));
    setPublic(self, items, "copy", boolAtom(native::InteractiveObject__textCanCopy(self)));
    setPublic(self, items, "paste", boolAtom(native::InteractiveObject__textCanPaste(self)));
    setPublic(self, items, "clear", boolAtom(native::InteractiveObject__textCanClear(self)));
    // Select all is offered without asking the text, matching alwaysEnabled in the item-by-item
    // menu.
    setPublic(self, items, "selectAll", trueAtom);
}

// Opens the menu for a "contextMenu" event: it gives up if the event was cancelled or no menu
// exists, records the owner and target, brings the editing entries up to date with the text, then
// announces and displays the menu.
void InteractiveObject_onContextMenuEvent(InteractiveObject* self, Atom event, MethodEnv* env)
{
    if (callPublic(self, event, "isDefaultPrevented") == trueAtom)
        return;
    // Going through the getter matters here: it is what creates the default menu of a rich text
    // editor on which nobody has read or set contextMenu yet.
    BaseObject* menuObject = reinterpret_cast<BaseObject*>(InteractiveObject_contextMenu_get(self, env));
    if (!menuObject)
        return;
    native::InteractiveObject__setContextMenuOwner(self);
    // What was under the pointer as the menu opens: an item chosen from it names the interactive
    // object at or above it as the mouse target.
    if (auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core())) {
        tapestry::EventObject* opening = tapestry::EventObject::fromAtom(event);
        // Falls back to this object when the atom is not a native event or the event carries no
        // target.
        core->setContextMenuTarget(opening && opening->target() ? opening->target() : self);
    }
    // What can be cut, pasted or cleared changes between openings, so the state set when the menu
    // was built is refreshed each time. Two menu forms are handled: one with clipboardItems, and
    // one with separate edit items.
    if (native::InteractiveObject__isRichTextEditor(self)) {
        BaseObject* current = self->contextMenu();
        Atom menu = current ? current->toAtom() : nullObjectAtom;
        MvmCore* core = self->core();
        if (callPublic(self, menu, "hasOwnProperty", { stringAtom(core->internConstantString("clipboardItems")) })
            == trueAtom) {
            Atom items = getPublic(self, menu, "clipboardItems");
            if (!atomIsNullOrUndefined(items))
                callPublic(self, self->toAtom(), "configureClipboardItems", { items });
            String* link = native::InteractiveObject__getTextLinkAtMouse(self, event);
            // A missing or empty link gives null, which is still assigned below, so a link left
            // from an earlier opening does not linger in the menu.
            Atom request = link && link->length() > 0
                ? constructApi(self, ClassNumber::URLRequest, { stringAtom(link) })
                : nullObjectAtom;
            setPublic(self, menu, "link", request);
        } else if (BaseObject* cut = self->editItem(InteractiveObject::kCutItem)) {
            // InteractiveObject__defaultLP9ContextMenu fills all the edit item fields in one loop,
            // so a stored cut item stands for the whole set.
            setPublic(self, cut->toAtom(), "enabled", boolAtom(native::InteractiveObject__textCanCut(self)));
            const std::pair<InteractiveObject::EditItem, bool (*)(InteractiveObject*)> refreshed[] = {
                { InteractiveObject::kCopyItem, native::InteractiveObject__textCanCopy },
                { InteractiveObject::kPasteItem, native::InteractiveObject__textCanPaste },
                { InteractiveObject::kDeleteItem, native::InteractiveObject__textCanClear },
            };
            for (const auto& [item, test] : refreshed) {
                BaseObject* entry = self->editItem(item);
                setPublic(self, entry ? entry->toAtom() : nullObjectAtom, "enabled", boolAtom(test(self)));
            }
            BaseObject* all = self->editItem(InteractiveObject::kSelectAllItem);
            setPublic(self, all ? all->toAtom() : nullObjectAtom, "enabled", trueAtom);
        }
    }
    Atom menu = menuObject->toAtom();
    // Runs before display, so whatever its listeners change in the menu is done by the time it is
    // shown.
    callPublic(self, menu, "dispatchContextMenuSelect", { event });
    callPublic(self, menu, "display",
        { getPublic(self, self->toAtom(), "stage"), getPublic(self, event, "stageX"),
            getPublic(self, event, "stageY") });
    // Keeps ancestors from handling the same event and opening menus of their own. The early
    // returns skip this, so an object without a menu leaves the event to its ancestors.
    callPublic(self, event, "stopPropagation");
}

namespace {

// The entries of the default edit menu, in order: the key of the item's label, the field that keeps
// the item, the command its "select" listener runs, whether the item is enabled, and the listener.
struct EditEntry {
    const char* key;
    InteractiveObject::EditItem item;
    const char* command;
    // Called once per item while the menu is built; the event handler later repeats the same tests
    // before each opening.
    bool (*enabled)(InteractiveObject*);
    uint32_t listener;
};

bool alwaysEnabled(InteractiveObject*) { return true; }

// Table order is the order of the items in the menu. The delete row mixes two words: its label and
// field say delete, while its command is "clear" and its test is textCanClear.
const EditEntry kEditEntries[] = {
    { "EDIT__CUT", InteractiveObject::kCutItem, "cut", native::InteractiveObject__textCanCut,
        MethodId::InteractiveObject__defaultLP9ContextMenu_onCut },
    { "EDIT__COPY", InteractiveObject::kCopyItem, "copy", native::InteractiveObject__textCanCopy,
        MethodId::InteractiveObject__defaultLP9ContextMenu_onCopy },
    { "EDIT__PASTE", InteractiveObject::kPasteItem, "paste", native::InteractiveObject__textCanPaste,
        MethodId::InteractiveObject__defaultLP9ContextMenu_onPaste },
    { "EDIT__DELETE", InteractiveObject::kDeleteItem, "clear", native::InteractiveObject__textCanClear,
        MethodId::InteractiveObject__defaultLP9ContextMenu_onDelete },
    { "EDIT__SELECT_ALL", InteractiveObject::kSelectAllItem, "selectAll", alwaysEnabled,
        MethodId::InteractiveObject__defaultLP9ContextMenu_onSelectAll },
};

// A listener of the default edit menu runs its command on the object that made the menu: the last
// value of the listener's scope.
void runEditCommand(MethodEnv* env, const char* command)
{
    ScopeChain* scope = env->scope();
    // The builder passes the owning object as the listener's single scope value, so it sits on
    // top: in a scope of 3 values it is at index 2. An empty scope gives null, and the command is
    // then not run.
    Atom owner = scope && scope->size() > 0 ? scope->value(scope->size() - 1) : nullObjectAtom;
    auto* object = atomIsObject(owner) ? dynamic_cast<InteractiveObject*>(atomObject(owner)) : nullptr;
    if (object)
        native::InteractiveObject__doCommand(object, object->core()->internConstantString(command));
}

} // namespace

// The edit menu of a text-editing object whose menu class has no clipboard items: cut, copy, paste,
// delete and select all, each item running its command on this object when it is selected.
tapestry::MenuObject* InteractiveObject__defaultLP9ContextMenu(InteractiveObject* self, MethodEnv* env)
{
    MvmCore* core = self->core();
    Atom menu = constructApi(self, ClassNumber::NativeMenu);
    Traits* scopeTypes[1] = { self->traits() };
    const Atom values[1] = { self->toAtom() };
    Atom select = stringAtom(core->internConstantString("select"));
    for (const EditEntry& entry : kEditEntries) {
        String* label = native::InteractiveObject__getEditString(self, core->internConstantString(entry.key));
        // The false argument makes this an ordinary item, not a separator.
        Atom item = constructApi(
            self, ClassNumber::NativeMenuItem, { label ? stringAtom(label) : nullStringAtom, falseAtom });
        // Kept on the object as well as in the menu, because the event handler reaches the items
        // through these fields to refresh their enabled state.
        self->setEditItem(entry.item, atomObject(item));
        callPublic(self, menu, "addItem", { item });
        // Captures this object as the closure's scope value, which is where runEditCommand looks
        // for it.
        Atom listener = aotNewFunction(env, entry.listener, scopeTypes, 0, 1, values)->toAtom();
        // The last false asks for a strong reference. The closure is held by nothing else here, so
        // a weak one could be collected while the menu is still in use.
        callPublic(self, item, "addEventListener", { select, listener, falseAtom, intAtom(core, 0), falseAtom });
        setPublic(self, item, "enabled", boolAtom(entry.enabled(self)));
    }
    return dynamic_cast<tapestry::MenuObject*>(atomObject(menu));
}

// This listener and its siblings ignore the receiver and the event; the object to act on comes
// from the scope in env.
void InteractiveObject__defaultLP9ContextMenu_onCut(Atom, Atom, MethodEnv* env) { runEditCommand(env, "cut"); }
void InteractiveObject__defaultLP9ContextMenu_onCopy(Atom, Atom, MethodEnv* env) { runEditCommand(env, "copy"); }
void InteractiveObject__defaultLP9ContextMenu_onPaste(Atom, Atom, MethodEnv* env) { runEditCommand(env, "paste"); }
void InteractiveObject__defaultLP9ContextMenu_onDelete(Atom, Atom, MethodEnv* env) { runEditCommand(env, "clear"); }
void InteractiveObject__defaultLP9ContextMenu_onSelectAll(Atom, Atom, MethodEnv* env)
{
    runEditCommand(env, "selectAll");
}

void DisplayObjectContainer_constructor(DisplayObjectContainer* self, MethodEnv* env)
{
    InteractiveObject_constructor(self, env);
}

// ---- MVM1Movie ----

namespace {

// Returns normally only when the interop is available; otherwise the error is thrown and leaves
// the calling method before it has touched any state.
void requireInterop(tapestry::MVM1MovieObject* self)
{
    if (!native::MVM1Movie__interopAvailable_get(self))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassIllegalOperationError, tapestry::kErrorFeatureUnavailable, {});
}

} // namespace

void MVM1Movie_classInit(tapestry::MVM1MovieClass*, MethodEnv*) { }

void MVM1Movie_constructor(tapestry::MVM1MovieObject* self, MethodEnv* env)
{
    ClassClosure* objectClass = self->toplevel()->objectClass();
    // Slot 0 holds the class itself as receiver and is not counted, hence an argument count of 0
    // with an array of one.
    Atom argv[1] = { objectClass->toAtom() };
    // The table is a plain Object used as a map from function name to callback. The reference is
    // stored through the write barrier so that the garbage collector learns of it.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.callbackTable, objectClass->construct(0, argv));
    // Chains straight to DisplayObject, so the context-menu listener of InteractiveObject is not
    // registered here.
    DisplayObject_constructor(self, env);
    Multiname name = builtin::declaredName(self->core(),
        tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::MVM1Movie)->ivtable()->traits(), "_callMW3");
    Atom bridge = self->toplevel()->lookupGetProperty(self->toAtom(), &name, self->vtable());
    // Hands the native side a bound _callMW3, through which calls from the movie come in.
    native::MVM1Movie__setCallMW3(self, reinterpret_cast<FunctionObject*>(atomObject(bridge)));
}

// Raises 2014 before it looks at its arguments: this platform has no interop bridge.
Atom MVM1Movie_call(tapestry::MVM1MovieObject* self, String* functionName, Atom* rest, uint32_t restCount, MethodEnv*)
{
    requireInterop(self);
    ClassClosure* arrayClass = self->toplevel()->builtinClass(kClassArray);
    // One slot more than the arguments, for the receiver: a call with 2 arguments uses 3 slots,
    // yet passes a count of 2 to construct.
    StackAtoms argv(self->core()->gc(), size_t(restCount) + 1);
    argv[0] = arrayClass->toAtom();
    std::copy(rest, rest + restCount, argv.data() + 1);
    Atom arguments = arrayClass->construct(static_cast<int32_t>(restCount), argv.data());
    ClassClosure* byteArrays = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    Atom bytesArgv[1] = { byteArrays->toAtom() };
    Atom bytes = byteArrays->construct(0, bytesArgv);
    // Encoding 0 is AMF0, the format of the older object model. It has to be set before
    // writeObject, which serialises with the encoding then in force.
    setPublic(self, bytes, "objectEncoding", intAtom(self->core(), 0));
    callPublic(self, bytes, "writeObject", { arguments });
    native::MVM1Movie__callMW2(self, functionName, reinterpret_cast<ByteArrayObject*>(atomObject(bytes)));
    // The same byte array carries the arguments out and the reply back. A length of 0 means there
    // is no reply, and the caller gets null.
    if (atomToNumber(getPublic(self, bytes, "length")) != 0)
        return callPublic(self, bytes, "readObject");
    return nullObjectAtom;
}

// Registering a name again replaces its earlier callback. A null closure leaves the name in the
// table with a null value, which _callMW3 treats as not registered.
void MVM1Movie_addCallback(tapestry::MVM1MovieObject* self, String* functionName, FunctionObject* closure, MethodEnv*)
{
    requireInterop(self);
    Toplevel* top = self->toplevel();
    // A null name becomes the key "null". MVM1Movie__callMW3 applies the same rule, so both sides
    // must change together or lookups will miss.
    Multiname name(self->core()->findPublicNamespace(),
        functionName ? self->core()->internString(functionName) : self->core()->internConstantString("null"));
    Atom table = self->m_slots.callbackTable;
    top->lookupSetProperty(table, &name, closure ? reinterpret_cast<BaseObject*>(closure)->toAtom() : nullObjectAtom,
        top->toVTable(table));
}

// A call from the movie of the older model: the registered function applied to the arguments the
// bytes carry, its result written back in their place.
void MVM1Movie__callMW3(tapestry::MVM1MovieObject* self, String* functionName, ByteArrayObject* data, MethodEnv*)
{
    Toplevel* top = self->toplevel();
    MvmCore* core = self->core();
    Multiname name(core->findPublicNamespace(),
        functionName ? core->internString(functionName) : core->internConstantString("null"));
    Atom table = self->m_slots.callbackTable;
    Atom callback = top->lookupGetProperty(table, &name, top->toVTable(table));
    // A name that was never added reads as undefined and a removed one as null; both end in the
    // error, as does a value that is not a function.
    if (!atomIsObject(callback) || !top->isFunctionObject(atomObject(callback)) || atomIsNullOrUndefined(callback)) {
        std::string text;
        appendStringText(text, functionName);
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassError, tapestry::kErrorCallbackNotRegistered, { text.c_str() });
    }
    Atom bytes = data ? reinterpret_cast<BaseObject*>(data)->toAtom() : nullObjectAtom;
    // The arguments must be read out before the result is written, since both use this byte array.
    Atom arguments = callPublic(self, bytes, "readObject");
    Atom result = callPublic(self, callback, "apply", { nullObjectAtom, arguments });
    // Rewinds and empties the array so that the result replaces the arguments. If 20 bytes of
    // arguments give a 6-byte result, the array ends 6 bytes long; without the reset the result
    // would follow the old bytes.
    setPublic(self, bytes, "position", intAtom(core, 0));
    setPublic(self, bytes, "length", intAtom(core, 0));
    callPublic(self, bytes, "writeObject", { result });
}

} // namespace mvmplus::api::compiled
