/*
 * Answers script calls on the stage, the IME, the redraw outlines and the view query, choosing the
 * work by method number. A stage call keeps a fixed order: arguments are converted while the
 * calling movie is pinned, the stage is looked up after that, setters pass an access check, and
 * then the switch runs. Scale mode and alignment live on the display list and lead to a new layout
 * when its setter returns true. Display state and IME calls go through the player's stage display
 * to a platform view that may be absent.
 */
#include "runtime/api/natives/ClassicStage.h"

#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlatformStageAdapter.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/stage/View.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tapestry {

namespace {

// The scale-mode code takes the low four bits of the layout word, the same word alignmentLetters
// reads its bits from.
constexpr int32_t kStageScaleModeMask = 0xf;
constexpr int32_t kLargestSourceSide = 2880;

// The names of the scale-mode codes 0 to 3.
constexpr const char* kStageScaleModes[] = { "showAll", "noBorder", "exactFit", "noScale" };

// The stage of the calling movie, or null.
DisplayList* callingMovieStage(const NativeCallInfo* info)
{
    auto* node = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    return node ? node->getDisplayList() : nullptr;
}

// The stage a call acts on: the calling movie's; without a calling movie on a stage, that of the
// movie of the player's current security context.
DisplayList* callingStage(const NativeCallInfo* info)
{
    if (DisplayList* stage = callingMovieStage(info))
        return stage;
    SObject* root = currentContextRoot(*info->player);
    return root ? root->getDisplayList() : nullptr;
}

// Whether the player's second current security context may reach the root movie's.
bool stageSettersAllowed(CorePlayer* player)
{
    // A missing player or a missing context on either side refuses the setter.
    SecurityContext* caller = player ? player->securityContexts().second() : nullptr;
    SecurityContext* root = player ? player->rootSecurityContext : nullptr;
    return caller && root && caller->canAccess(root, true);
}

// 103 and 105 are checked as setters although runStageMethod answers them with a size, so a caller
// that fails the check gets undefined from them while 102 and 104 still answer.
bool isStageSetter(int32_t method)
{
    switch (method) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 101:
    case 103:
    case 105:
    case 107:
        return true;
    default:
        return false;
    }
}

// These conversions may end the calling movie, so stageClassRoutine runs them before it looks up
// the stage. They replace the argument in place: the setters then read a string for 2, 4 and 12,
// and the copied rectangle for 101. Method 10 converts its Boolean later, in its own case.
void convertStageArguments(NativeCallInfo* info)
{
    if (info->argc < 1)
        return;
    switch (info->methodIndex) {
    case 2:
    case 4:
    case 12:
        toStringInPlace(*info->player, &info->args[0]);
        break;
    case 101:
        copyRectObject(*info->player, &info->args[0]);
        break;
    default:
        break;
    }
}

// The text of the first argument, as the stage setters read it.
std::string stageArgumentText(NativeCallInfo* info)
{
    // The C string belongs to this function: its text is copied before sysFree, and null becomes
    // an empty text.
    char* chars = scriptAtomToCString(*info->player, info->args[0]);
    std::string text = chars ? chars : "";
    tbgc::sysFree(chars);
    return text;
}

void layOutStageAgain(CorePlayer* player)
{
    if (PlayerDisplay* display = player ? player->stageDisplay() : nullptr)
        display->resizeToView(2);
}

// The platform view that shows the player's stage, or null.
View* stageViewOf(CorePlayer* player)
{
    PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    return display ? display->stageView() : nullptr;
}

// Whether the administrator's settings forbid full screen to the player's first current context.
bool fullScreenForbidden(CorePlayer* player)
{
    CTGlobals* globals = player->globals();
    if (!globals)
        return false;
    // Without a governing origin the settings are asked with null; an application origin counts as
    // trusted here.
    SecurityContext* first = player->securityContexts().current();
    const SecurityOrigin* origin = first ? first->governingOrigin() : nullptr;
    GoverningOrigin governing;
    if (origin) {
        governing.sandboxKind = origin->kind;
        governing.trusted = origin->trusted || origin->isApplication;
    }
    return globals->isFullScreenDisabled(origin ? &governing : nullptr);
}

// "fullScreen" asks the view for full screen (unless a change is under way or the settings forbid
// it), "normal" to leave it; any other name does nothing.
void requestDisplayState(CorePlayer* player, View* view, const std::string& name)
{
    // The two names are matched differently: "FULLSCREEN" asks for full screen, while "Normal"
    // does nothing. Leaving full screen needs neither of the checks that entering does.
    if (equalsNoCase(name.c_str(), "fullScreen")) {
        if (!view->changingFullScreen() && !fullScreenForbidden(player))
            view->setFullScreen(true, false);
    } else if (name == "normal") {
        view->setFullScreen(false, false);
    }
}

void setStageText(NativeCallInfo* info, const char* text)
{
    info->result.setStringFromChars(*info->player, text, info->player->contentVersion());
}

// The alignment letters of the layout word, in the order L, T, R, B.
std::string alignmentLetters(int32_t flags)
{
    // Bits for bottom and left give "LB" whatever order the script named them in; no alignment bit
    // gives an empty text.
    std::string letters;
    if (flags & DisplayList::AlignLeft)
        letters += 'L';
    if (flags & DisplayList::AlignTop)
        letters += 'T';
    if (flags & DisplayList::AlignRight)
        letters += 'R';
    if (flags & DisplayList::AlignBottom)
        letters += 'B';
    return letters;
}

// "showAll" and unknown names share the result 0, so the loop starts at 1. "NOSCALE" gives 3,
// "stretch" gives 0.
int32_t stageScaleModeCode(const std::string& name)
{
    for (int32_t code = 1; code < 4; ++code)
        if (compareNoCase(name.c_str(), kStageScaleModes[code]) == 0)
            return code;
    return 0;
}

// Turns the copied rectangle's position and size into edges: x 10, y 20, width 100 and height 50
// give xmin 10, xmax 110, ymin 20, ymax 70. An argument that is no object stores the empty
// rectangle, which sourceRectObject reads back as null.
void setSourceRectFromArgs(NativeCallInfo* info)
{
    if (info->argc < 1)
        return;
    ScriptObject* snapshot = objectOf(info->args[0].unboxed());
    ClassicPlayer& player = *info->player;
    // x, y, width and height in this order; the fields of the first missing one and after stay none.
    double values[4] = {};
    int32_t present = 0;
    static const char* const kNames[] = { "x", "y", "width", "height" };
    for (; snapshot && present < 4; ++present) {
        MemberSlot* slot = snapshot->findMember(player.classic().intern(kNames[present]));
        if (!slot)
            break;
        values[present] = scriptAtomToNumber(player, slot->value);
    }
    // The clamp comes before the cast because casting a double outside the int32 range is
    // undefined. 12.9 gives 12, 1e12 gives 2147483647 and NaN gives 0.
    auto whole = [](double value) {
        if (std::isnan(value))
            return 0;
        return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
    };
    SRECT rect = SRECT::empty();
    if (present >= 1)
        rect.xmin = whole(values[0]);
    if (present >= 2)
        rect.ymin = whole(values[1]);
    // The sum is made in doubles and truncated once: x 0.5 with width 10.5 ends at 11, where
    // truncating both first would give 10.
    if (present >= 3)
        rect.xmax = whole(values[0] + values[2]);
    if (present >= 4)
        rect.ymax = whole(values[1] + values[3]);
    if (rect.xmin > rect.xmax || rect.ymin > rect.ymax)
        rect = SRECT::empty();
    if (!rect.isEmpty()) {
        // Added in 64 bits, since xmin near the int32 maximum plus 2880 would overflow. Edges 100
        // and 5000 become 100 and 2980.
        rect.xmax = static_cast<int32_t>(std::min<int64_t>(rect.xmax, int64_t(rect.xmin) + kLargestSourceSide));
        rect.ymax = static_cast<int32_t>(std::min<int64_t>(rect.ymax, int64_t(rect.ymin) + kLargestSourceSide));
    }
    DisplayList* stage = callingStage(info);
    stage->setFullScreenSourceRect(rect);
}

// Answers with the four edges, while the setter reads x, y, width and height. The result is
// assigned last, so it stays as it was when no object could be made.
void sourceRectObject(NativeCallInfo* info, const SRECT& rect)
{
    if (rect.isEmpty()) {
        info->result.assign(ScriptAtom::fromBits(ScriptAtom::kNull));
        return;
    }
    ClassicPlayer& player = *info->player;
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* object = objectOf(made);
    if (!object)
        return;
    const std::pair<const char*, int32_t> members[]
        = { { "xMin", rect.xmin }, { "xMax", rect.xmax }, { "yMin", rect.ymin }, { "yMax", rect.ymax } };
    for (const auto& [name, value] : members) {
        ScriptAtom number;
        number.setNumber(player, value);
        SetMemberByName(object, name, number, 0);
    }
    info->result.assign(made);
}

// The full-screen size along the first axis (102, 103 and 105) or the second (104): the view's size
// in pixels over its screen scale, rounded, laid along the axes as the platform stage's height (the
// first) and width (the second); 0 without a view.
void fullScreenSide(NativeCallInfo* info, DisplayList* stage, bool firstAxis)
{
    StageHost* host = stage->host();
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    if (!host || !host->viewSize(viewWidth, viewHeight))
        viewWidth = viewHeight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PlatformStageAdapter::create(stage->player())
        ->fullScreenSize(viewWidth, viewHeight, host ? host->screenScale() : 1, width, height);
    info->result.assignNumber(*info->player, firstAxis ? height : width);
}

void runStageMethod(NativeCallInfo* info, DisplayList* stage)
{
    CorePlayer* player = stage->player();
    const int32_t flags = stage->scaleModeFlags();
    const bool hasArgument = info->argc >= 1;
    switch (info->methodIndex) {
    case 1:
        // The mask admits 0 to 15 but the table has four names, so the index is bounded first.
        setStageText(info, (flags & kStageScaleModeMask) < 4 ? kStageScaleModes[flags & kStageScaleModeMask] : "");
        break;
    case 2:
        if (hasArgument && stage->setStageScaleMode(stageScaleModeCode(stageArgumentText(info))))
            layOutStageAgain(player);
        break;
    case 3:
        setStageText(info, alignmentLetters(flags).c_str());
        break;
    case 4:
        if (hasArgument && stage->setStageAlign(DisplayList::parseAlign(stageArgumentText(info))))
            layOutStageAgain(player);
        break;
    case 5:
    case 7:
        info->result.assignNumber(*info->player, player ? stage->stageSize(info->methodIndex == 5) : 0);
        break;
    case 9:
        info->result.assignBoolean(stage->showDefaultContextMenu);
        break;
    case 10: {
        if (!hasArgument)
            break;
        bool show = scriptAtomToBoolean(*info->player, info->args[0]);
        // An unchanged value stops here, so the platform hears of the menu only when the setting
        // flips.
        if (show == stage->showDefaultContextMenu)
            break;
        stage->showDefaultContextMenu = show;
        if (player)
            player->platform().handleFSCommand("FSCommand:showmenu", show ? "true" : "false", 0);
        break;
    }
    case 11:
        if (View* view = stageViewOf(player))
            setStageText(info, view->isFullScreen() ? "fullScreen" : "normal");
        break;
    case 12:
        if (View* view = stageViewOf(player); view && hasArgument)
            requestDisplayState(player, view, stageArgumentText(info));
        break;
    case 100:
        sourceRectObject(info, stage->fullScreenSourceRect());
        break;
    case 101:
        // The rectangle is fixed while the view is full screen; without a view it is still stored.
        if (View* view = stageViewOf(player); !view || !view->isFullScreen())
            setSourceRectFromArgs(info);
        break;
    case 102:
    case 103:
    case 104:
    case 105:
        fullScreenSide(info, stage, info->methodIndex != 104);
        break;
    case 106:
        info->result.assignBoolean(stageViewOf(player) && stageViewOf(player)->presentsInHardware());
        break;
    default:
        break;
    }
}

} // namespace

void stageClassRoutine(NativeCallInfo* info)
{
    {
        // Watches the calling movie through the conversions; movieGone then ends the call before
        // callingStage reads that movie.
        CallingMoviePin pin(info);
        convertStageArguments(info);
        if (pin.movieGone())
            return;
    }
    DisplayList* stage = callingStage(info);
    if (!stage)
        return;
    if (isStageSetter(info->methodIndex) && !stageSettersAllowed(stage->player()))
        return;
    runStageMethod(info, stage);
}

namespace {

// The player of the stage the call acts on, else the one whose display layer serves the model.
CorePlayer* callingPlayer(const NativeCallInfo* info)
{
    if (DisplayList* stage = callingStage(info))
        return stage->player();
    return static_cast<CorePlayer*>(info->player->displayPlayer());
}

// Tests the view and the argument's type before converting anything, so a number given to method 1
// answers false without reaching the view. Method 2 answers with a name and is handled by the
// caller.
bool imeAnswer(NativeCallInfo* info, View* view)
{
    const bool hasText = info->argc >= 1 && isStringValue(info->args[0]);
    switch (info->methodIndex) {
    case 0:
        return view && view->isImeEnabled();
    case 1:
        return view && info->argc >= 1 && isBooleanValue(info->args[0])
            && view->setImeEnabled(scriptAtomToBoolean(*info->player, info->args[0]));
    case 3:
        return view && hasText && view->setImeConversionMode(stageArgumentText(info).c_str());
    case 4: {
        DisplayList* list = view && hasText ? view->displayList() : nullptr;
        return list && list->focusedObject && view->setImeCompositionString(stageArgumentText(info).c_str());
    }
    case 5:
        return view && view->doImeConversion();
    default:
        return false;
    }
}

} // namespace

void imeClassRoutine(NativeCallInfo* info)
{
    const int32_t method = info->methodIndex;
    // Numbers outside 0 to 5 leave the result undefined, where imeAnswer's default would make it
    // false.
    if (method < 0 || method > 5)
        return;
    View* view = stageViewOf(callingPlayer(info));
    if (method == 2) {
        setStageText(info, view ? view->getImeConversionMode() : "UNKNOWN");
        return;
    }
    info->result.assignBoolean(imeAnswer(info, view));
}

void redrawRegionsClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& classic = *info->player;
    CorePlayer* player = callingPlayer(info);
    if (info->methodIndex != 1 || info->argc < 1 || !player || !classic.runtimeDebugFlag())
        return;
    const bool show = scriptAtomToBoolean(classic, info->args[0]);
    // The top byte is forced to opaque: a script colour of 0x00FF00 becomes 0xFF00FF00.
    const uint32_t colour
        = info->argc >= 2 ? 0xFF000000u | static_cast<uint32_t>(info->args[1].toInt(classic)) : 0xFFFF0000u;
    // Must come before the flag changes, because the second argument compares the old state with
    // the new one: it is true only when outlines that are showing get hidden.
    if (PlayerDisplay* display = player->stageDisplay())
        display->setRedrawRegionColor(colour, player->showRedrawRegions && !show);
    player->showRedrawRegions = show;
}

void viewQueryClassRoutine(NativeCallInfo* info)
{
    // Asks for the calling movie's own stage, without the fallback to the current context that
    // callingStage has.
    DisplayList* stage = info->methodIndex == 0 ? callingMovieStage(info) : nullptr;
    View* view = stage ? stageViewOf(stage->player()) : nullptr;
    if (view && view->client())
        info->result.assignBoolean(false);
}

} // namespace tapestry
