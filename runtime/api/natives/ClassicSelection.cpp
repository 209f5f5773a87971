/*
 * Reports and changes which object has the focus and what is selected in the focused text field.
 * The class routine converts the arguments first, because that can run script, and looks up the
 * display list and editor only afterwards, so both reflect what that script left behind. Focus
 * leaves as a path built by focusPathOf and comes in as a path whose node focusTargetFor narrows
 * to one that can take it. Both follow different rules for content below version 6.
 */
#include "runtime/api/natives/ClassicSelection.h"

#include "runtime/api/natives/ClassicSound.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/Variables.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <string>

namespace tapestry {

namespace {

bool takesFocusAtAll(int32_t type)
{
    return type == SCharacter::kButton || type == SCharacter::kSprite || type == SCharacter::kEditText
        || type == SCharacter::kMovieCopy;
}

// A missing node and a node without a character both give -1, so callers need no null check of
// their own.
int32_t typeOf(const SObject* node) { return node && node->character() ? node->character()->type : -1; }

// The display list a call acts on: the calling movie's, else the player's main one.
DisplayList* displayListOf(NativeCallInfo* info)
{
    // A calling movie whose node has no display list falls through to the player's main one.
    // Callers still have to expect null, since there may be no core player.
    auto* node = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    if (DisplayList* list = node ? node->getDisplayList() : nullptr)
        return list;
    CorePlayer* core = corePlayerOf(info);
    return core ? core->mainDisplayList() : nullptr;
}

RichEdit* focusedEditor(DisplayList* list)
{
    // A missing list, field, text or engine gives null at the first gap. The class routine then
    // reports positions of -1.
    SObject* field = list ? list->textFocus() : nullptr;
    NodeTextField* text = field ? field->richEdit() : nullptr;
    return text ? text->editEngine() : nullptr;
}

// The node whose timeline a node belongs to: the nearest ancestor (or the node) with a timeline.
SObject* timelineNodeOf(SObject* node)
{
    // The search begins at the parent, so a node without one gives null. The root object of a
    // movie is accepted even when it has no thread.
    for (SObject* each = node ? node->parent() : nullptr; each; each = each->parent())
        if (each->thread() || (each->movie() && each->movie()->rootObject() == each))
            return each;
    return nullptr;
}

std::string dotPath(const SObject* node) { return TargetPath::of(node, '.', nullptr, false); }

void setPathResult(NativeCallInfo* info, const std::string& path)
{
    // An empty path leaves the result as the caller set it. That is how getFocus still answers
    // null for a focused object that has no path to report.
    if (!path.empty())
        info->result.assign(stringAtom(*info->player, path.c_str()));
}

void getFocus(NativeCallInfo* info, DisplayList* list)
{
    info->result.assignNull();
    if (!list)
        return;
    if (SObject* focused = list->focusedObject) {
        info->result.assign(ScriptAtom::fromBits(ScriptAtom::kNull));
        const std::string path = focusPathOf(*info->player, focused);
        setPathResult(info, path);
        return;
    }
    // With no focused object, an object framed by a focus rectangle can still be reported,
    // provided the rectangle is not empty.
    SObject* framed = list->focusRectObject();
    if (!framed || list->focusRect().isEmpty())
        return;
    // The framed object itself is passed over and the nearest enclosing sprite or movie copy is
    // named. A parent without a character ends the search, and the result stays null.
    for (SObject* each = framed->parent(); each; each = each->parent()) {
        const int32_t type = typeOf(each);
        if (type == -1)
            return;
        if (type == SCharacter::kSprite || type == SCharacter::kMovieCopy) {
            setPathResult(info, dotPath(each));
            return;
        }
    }
}

// A focus change made while a focus notification is delivered is noted as made by script.
void noteFocusChange(NativeCallInfo* info)
{
    if (CorePlayer* core = corePlayerOf(info); core && (core->focusFlags & CorePlayer::kFocusNotifying))
        core->focusFlags |= CorePlayer::kFocusChangedByScript;
}

bool moveFocus(NativeCallInfo* info, DisplayList* list, SObject* target)
{
    // False tells the loop over bound text fields in setFocus to try the next one.
    if (!target)
        return false;
    list->setFocusObject(target, DisplayList::ByScript);
    // The platform keeps no focus of its own apart from the display list's: a focus is now set.
    info->result.assignBoolean(true);
    noteFocusChange(info);
    return true;
}

void setFocus(NativeCallInfo* info, DisplayList* list)
{
    ClassicPlayer& player = *info->player;
    info->result.assignBoolean(false);
    // Exactly one argument is needed. With none or two the focus stays where it is and the answer
    // is false.
    if (!list || info->argc != 1)
        return;
    if (isUndefinedOrNull(info->args[0])) {
        list->setFocusObject(nullptr, DisplayList::ByScript);
        info->result.assignBoolean(true);
        noteFocusChange(info);
        return;
    }
    char* text = scriptAtomToCString(player, info->args[0]);
    void* base = info->movie ? info->movie->getDisplayObject() : nullptr;
    if (!base)
        base = player.levelRoot(0);
    auto* timeline = static_cast<SObject*>(resolveTargetPathChecked(player, base, text));
    if (timeline) {
        // A clip was named, but it may be unable to take the focus. The target is then null,
        // moveFocus does nothing and false stands. The bound text fields are not tried in that
        // case.
        moveFocus(info, list, focusTargetFor(player, timeline));
    } else if (CorePlayer* core = corePlayerOf(info)) {
        // A text field bound to the variable the text names takes the focus.
        const std::string variable = variablePathTextFrom(player, base, text);
        // Several fields may share one variable, and the first with a display object wins. The
        // loop ends right after the focus has moved, so the list is not read again once it has.
        for (BoundTextField* field : core->boundTextFields().fieldsOf(variable)) {
            if (moveFocus(info, list, static_cast<SObject*>(field->displayObject())))
                break;
        }
    }
    tbgc::sysFree(text);
}

void convertArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    // Undefined and null stay unconverted because setFocus reads them as a request to clear the
    // focus. As text they would look like a target path.
    if ((method == 3 || method == 4) && info->argc == 1 && !isUndefinedOrNull(info->args[0]))
        toStringInPlace(player, &info->args[0]);
    else if (method == 5 && info->argc == 2) {
        // Converted in place, so the later toInt32 calls meet plain numbers and have no script
        // left to run.
        toNumberInPlace(player, &info->args[0]);
        toNumberInPlace(player, &info->args[1]);
    }
}

} // namespace

SObject* findFirstButton(SObject* node)
{
    if (!node)
        return nullptr;
    if (typeOf(node) == SCharacter::kButton)
        return node;
    // Each child's whole subtree is searched before its next sibling. With a sprite holding button
    // A followed by a direct child button B, the answer is A although B lies nearer.
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        if (SObject* found = findFirstButton(child))
            return found;
    return nullptr;
}

SObject* focusTargetFor(ClassicPlayer& player, SObject* timeline)
{
    SObject* node = timeline;
    // The timeline must not be null, as it is used at once. A node without a movie counts as
    // version 0 and so follows the older rule.
    const int32_t version = node->movie() ? node->movie()->getVersion() : 0;
    const int32_t type = typeOf(node);
    if (version < 6)
        return type == SCharacter::kEditText ? node : findFirstButton(node);
    if (type == SCharacter::kButton || type == SCharacter::kEditText)
        return node;
    if (type != SCharacter::kSprite && type != SCharacter::kMovieCopy)
        return nullptr;
    // Asked before "focusEnabled", so a clip that wants button events takes the focus even when
    // that member is false.
    if (node->wantsButtonEvents())
        return node;
    ScriptObject* peer = clipPeerOf(player, node, false);
    ScriptAtom enabled;
    // A clip without a peer, or whose peer lacks the member, does not take the focus.
    if (peer && GetMemberByName(player, peer, "focusEnabled", &enabled) && scriptAtomToBoolean(player, enabled))
        return node;
    return nullptr;
}

std::string focusPathOf(ClassicPlayer& player, SObject* focused)
{
    if (!focused || !takesFocusAtAll(typeOf(focused)))
        return {};
    SObject* timeline = timelineNodeOf(focused);
    // The version is that of the enclosing timeline's movie. Without one it counts as 0, which
    // switches the instance name rule off.
    const int32_t version = timeline && timeline->movie() ? timeline->movie()->getVersion() : 0;
    if (timeline && version >= 6 && focused->instanceName() && *focused->instanceName())
        return dotPath(focused);
    NodeTextField* text = focused->richEdit();
    RichEdit* editor = text ? text->editEngine() : nullptr;
    if (!timeline || !editor || editor->variableName().empty())
        return {};
    std::string name;
    // The variable name may carry a path of its own. It is split, starting at the enclosing
    // timeline, into the owning clip and the bare name, so "box.msg" gives the dot path of box
    // followed by ".msg".
    auto* owner = static_cast<SObject*>(splitFrameReference(player, editor->variableName().c_str(), timeline, &name));
    if (!owner || name.empty())
        return {};
    return dotPath(owner) + "." + name;
}

void selectionClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    {
        // The pin watches the calling movie while the conversion may run script. If the movie went
        // meanwhile, the call ends before the movie's node is used to find a display list.
        CallingMoviePin pin(info);
        convertArguments(info);
        if (pin.movieGone())
            return;
    }
    DisplayList* list = displayListOf(info);
    RichEdit* editor = focusedEditor(list);
    // The selection's end is the caret and its start the anchor, so they may be in reverse order.
    // A selection made from 8 back to 3 gives 3 for method 0, 8 for method 1 and 3 for method 2.
    const int32_t caret = editor ? editor->selectionEnd() : -1;
    const int32_t anchor = editor ? editor->selectionStart() : -1;
    switch (info->methodIndex) {
    case 0:
        info->result.assignNumber(player, std::min(caret, anchor));
        break;
    case 1:
        info->result.assignNumber(player, std::max(caret, anchor));
        break;
    case 2:
        info->result.assignNumber(player, caret);
        break;
    case 3:
        getFocus(info, list);
        break;
    case 4:
        setFocus(info, list);
        break;
    case 5:
        // No range check is made here, so negative or too large positions reach the editor as they
        // are. A call with other than two arguments is ignored.
        if (editor && info->argc == 2)
            editor->setSelection(toInt32(player, info->args[0]), toInt32(player, info->args[1]), false, false, true);
        break;
    default:
        break;
    }
}

} // namespace tapestry
