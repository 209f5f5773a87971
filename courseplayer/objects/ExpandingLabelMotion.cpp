// The expanding label over time: hidden, title and content, moved by one of three kinds ("appear"
// at once, "fade" by the bubble's alpha, "full" by growing out of the arrow and then down), with
// per-frame steps on the label's own enter-frame event. A step that reverses a running one starts
// at the mirrored time, so the bubble turns round where it is.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ExpandingLabelSupport.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/qxExpandingLabel.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;
namespace P = mvmplus::api::Member;

namespace labelmotion {

namespace el = tapestry::expandinglabel;
namespace so = tapestry::stageobjects;

// Drives the label between hidden, title and content through boolean flags on the label and one
// start time that all its animations share. A request checks the flags, does the common work and
// hands over to the method for the label's kind, which settles the flags, sets the start time and
// hooks a per-frame step. The step reads the clock, writes size or alpha, and when its time is up
// it sets the flags and unhooks itself. Two more flags chain animations: one asks for the content
// once the title is in, the other hides the title once the content is gone. Because the start time
// is shared, an animation that replaces another has to unhook the other's step.
constexpr int32_t kTitleTime = 250;
constexpr int32_t kContentTime = 500;

// The order has no meaning; the switches over it name each kind and have no default, so a new kind
// needs a branch in each of them.
enum class Kind { Appear, Fade, Full };

// Any text other than "appear" or "fade" gives Full, the empty text included. The field is read
// again at each request, so a change of kind takes effect with the next request and not within a
// running animation.
Kind kindOf(MethodEnv* env, BaseObject* self)
{
    std::u16string kind
        = tapestry::stageobjects::textOf(env, kit::A(ob::expandingLabelFields(env, self)->m_strAnimationType));
    if (kind == u"appear")
        return Kind::Appear;
    return kind == u"fade" ? Kind::Fade : Kind::Full;
}

// The script's clock as a whole number. A time that is not finite counts as 0, and the cast goes
// through 64 bits because a double too large for 32 bits may not be converted straight to int32_t.
int32_t now(MethodEnv* env)
{
    double t = so::numberOf(kit::callStatic(env, Member::qxUtils_static_GetTime));
    return std::isfinite(t) ? static_cast<int32_t>(static_cast<int64_t>(t)) : 0;
}

void startNow(MethodEnv* env, BaseObject* self)
{
    ob::expandingLabelFields(env, self)->m_nAnimationStartTime = now(env);
}

// The running animation reversed: the new one's elapsed time is `d` less the old one's.
void mirroredStart(MethodEnv* env, BaseObject* self, int32_t d)
{
    // With d = 250 and an old animation 100 in, the start is set to t - 150, so the new one begins
    // 150 in with 100 left to run. The eased values agree at that point: growing gives (100/250)^3
    // = 0.064 and shrinking gives ((250 - 150)/250)^3 = 0.064, hence no jump.
    int32_t t = now(env);
    // This reads the old start time, so it must run before anything overwrites that field; callers
    // use either this or startNow for an animation, not both.
    double start = static_cast<double>(t) - (d - (t - ob::expandingLabelFields(env, self)->m_nAnimationStartTime));
    ob::expandingLabelFields(env, self)->m_nAnimationStartTime = static_cast<int32_t>(start);
}

// Cubic ease from 0 at t = 0 to 1 at t = d, slow at first and fast at the end: halfway, 125 of
// 250, it gives 0.125. The outgoing steps pass d - t instead, which runs the same curve backwards
// from 1 to 0.
double ease(double t, double d) { return std::pow(t / d, 3); }

// The per-frame step of the label's own enter-frame event.
void step(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<LibraryTag, 1, 1>& handler, bool on)
{
    // Adding and removing must name the same handler. Every step is removed either by itself when
    // done or by the animation that takes over from it.
    if (on)
        ob::listenOn(env, self, self->toAtom(), "enterFrame", handler);
    else
        ob::stopListening(env, self, self->toAtom(), "enterFrame", handler);
}

void trace(MethodEnv* env, const std::u16string& text) { tapestry::triggers::trace(env, text); }
std::u16string flagText(bool value) { return value ? u"true" : u"false"; }

// Only the "fade" kind works through alpha; the bubble as a whole is faded, with whatever is drawn
// in it.
void bubbleAlpha(MethodEnv* env, BaseObject* self, double alpha)
{
    kit::set(
        env, P::DisplayObject_alpha, kit::A(ob::expandingLabelFields(env, self)->m_spBubble), kit::num(env, alpha));
}

// Both axes get the same factor, so the bubble keeps its proportions.
void bubbleScale(MethodEnv* env, BaseObject* self, double scale)
{
    Atom bubble = kit::A(ob::expandingLabelFields(env, self)->m_spBubble);
    kit::set(env, P::DisplayObject_scaleX, bubble, kit::num(env, scale));
    kit::set(env, P::DisplayObject_scaleY, bubble, kit::num(env, scale));
}

// The time into the running animation, at most `d`, and whether it is over.
struct Elapsed {
    // In the clock's own units and no larger than the duration, so that a late frame cannot push
    // the ease past 1.
    double t;
    bool done;
};

// Position comes from the clock and not from a count of frames, so a slow frame rate gives fewer
// steps but the same duration. A frame that arrives 270 into a 250 animation yields t = 250 and
// done, which makes the last eased value exactly 1, or exactly 0 on the way out.
Elapsed elapsedOf(MethodEnv* env, BaseObject* self, int32_t d)
{
    double t = static_cast<double>(now(env)) - ob::expandingLabelFields(env, self)->m_nAnimationStartTime;
    return t >= d ? Elapsed { static_cast<double>(d), true } : Elapsed { t, false };
}

// `p` runs from 0, nothing of the title, to 1, its full size.
void titleSized(MethodEnv* env, SpriteObject* self, double p) { qxExpandingLabel_PositionAndSizeTitle(self, p, env); }
void contentSized(MethodEnv* env, SpriteObject* self, double p)
{
    qxExpandingLabel_PositionAndSizeContent(self, p, env);
}

// Listens on the stage for keyboard focus moving, which is wanted only while the content is open:
// ContentInComplete turns it on and HideContent turns it off.
void focusWatch(MethodEnv* env, BaseObject* self, bool on)
{
    // An object outside the display list has no stage, and then there is nothing to hook or
    // unhook.
    Atom stage = kit::get(env, P::DisplayObject_stage, self->toAtom());
    if (!so::present(stage))
        return;
    if (on)
        ob::listenOn(env, self, stage, "keyFocusChange", Member::qxExpandingLabel_CheckLabelFocus);
    else
        ob::stopListening(env, self, stage, "keyFocusChange", Member::qxExpandingLabel_CheckLabelFocus);
}

} // namespace labelmotion

namespace lm = labelmotion;

} // namespace

// ---- the requests ----

void qxExpandingLabel_ShowTitle(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"Show Title");
    // A title that is on its way out passes this test on purpose: the animation methods see
    // m_bAnimatingTitleOut and turn it round.
    if (bool(ob::expandingLabelFields(env, self)->m_bTitleShowing)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn))
        return;
    // The bubble is put on the label and drawn as a title before the animation starts, since the
    // steps only change its scale, size or alpha.
    tapestry::expandinglabel::addBubble(env, self);
    // Set before the dispatch, so a second request during the animation returns above. The step
    // clears it when done; the "appear" kind clears it at once.
    ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = true;
    qxExpandingLabel_DrawTitleBubble(self, env);
    switch (lm::kindOf(env, self)) {
    case lm::Kind::Appear:
        return qxExpandingLabel_AnimateTitleInAppear(self, env);
    case lm::Kind::Fade:
        return qxExpandingLabel_AnimateTitleInFade(self, env);
    case lm::Kind::Full:
        return qxExpandingLabel_AnimateTitleInFull(self, env);
    }
}

// Refuses while content is open or coming, while it is promised through m_bShowContentOnComplete,
// when no title is there, and when the title is already leaving. A caller that wants everything
// gone uses HideComplete, which deals with the content first.
void qxExpandingLabel_HideTitle(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"Hide Title");
    bool content = bool(ob::expandingLabelFields(env, self)->m_bContentShowing)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn);
    bool title = bool(ob::expandingLabelFields(env, self)->m_bTitleShowing)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn);
    if (content || !title || bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut)
        || bool(ob::expandingLabelFields(env, self)->m_bShowContentOnComplete))
        return;
    // The title cannot go while the content is still shrinking into it. The wish is noted and
    // ShrinkContent calls back here at its end.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentOut)) {
        ob::expandingLabelFields(env, self)->m_bHideTitleOnComplete = true;
        return;
    }
    // m_bAnimatingTitleIn is left alone here, because the animation methods need it to tell a
    // reversal from a fresh start.
    ob::expandingLabelFields(env, self)->m_bTitleShowing = false;
    switch (lm::kindOf(env, self)) {
    case lm::Kind::Appear:
        return qxExpandingLabel_AnimateTitleOutAppear(self, env);
    case lm::Kind::Fade:
        return qxExpandingLabel_AnimateTitleOutFade(self, env);
    case lm::Kind::Full:
        return qxExpandingLabel_AnimateTitleOutFull(self, env);
    }
}

void qxExpandingLabel_ShowContent(SpriteObject* self, MethodEnv* env)
{
    bool showing = bool(ob::expandingLabelFields(env, self)->m_bContentShowing),
         coming = bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn);
    lm::trace(env, u"Show Content: " + lm::flagText(showing) + u" : " + lm::flagText(coming));
    if (showing || coming)
        return;
    // Announced before any animation and before the flags change, so a listener still finds the
    // content not showing.
    tapestry::expandinglabel::raise(env, self, "contentin");
    switch (lm::kindOf(env, self)) {
    case lm::Kind::Appear:
        return qxExpandingLabel_AnimateContentInAppear(self, env);
    case lm::Kind::Fade:
        return qxExpandingLabel_AnimateContentInFade(self, env);
    case lm::Kind::Full:
        return qxExpandingLabel_AnimateContentInFull(self, env);
    }
}

// Leaves the title in place: the label goes back from content to title. Content that is only on
// its way in can be hidden too.
void qxExpandingLabel_HideContent(SpriteObject* self, MethodEnv* env)
{
    bool showing = bool(ob::expandingLabelFields(env, self)->m_bContentShowing),
         coming = bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn);
    bool going = bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentOut);
    lm::trace(
        env, u"Hide Content: " + lm::flagText(showing) + u" : " + lm::flagText(coming) + u" : " + lm::flagText(going));
    if ((!showing && !coming) || going)
        return;
    // The focus watch goes first, so that focus moving while the content closes does not reach
    // CheckLabelFocus.
    lm::focusWatch(env, self, false);
    tapestry::expandinglabel::raise(env, self, "contentout");
    // Must come before writeExpanded, which copies this flag; the variable turns false when
    // closing begins, not when it ends.
    ob::expandingLabelFields(env, self)->m_bContentShowing = false;
    // In the "full" kind this lasts until ShrinkContent is done, and HideTitle and
    // AnimateContentInFull rely on it. The other two kinds clear it within the call.
    ob::expandingLabelFields(env, self)->m_bAnimatingContentOut = true;
    tapestry::expandinglabel::writeExpanded(env, self);
    switch (lm::kindOf(env, self)) {
    case lm::Kind::Appear:
        return qxExpandingLabel_AnimateContentOutAppear(self, env);
    case lm::Kind::Fade:
        lm::trace(env, u"Animate Content Out Fade");
        return qxExpandingLabel_AnimateContentOutFade(self, env);
    case lm::Kind::Full:
        return qxExpandingLabel_AnimateContentOutFull(self, env);
    }
}

// Takes the label down to nothing from any state. The event is not used, so ToggleContent can pass
// null.
void qxExpandingLabel_HideComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    switch (lm::kindOf(env, self)) {
    case lm::Kind::Appear:
        // The order matters: HideTitle refuses while the content is showing. In this kind
        // HideContent finishes within the call, so the title can go right after it.
        qxExpandingLabel_HideContent(self, env);
        qxExpandingLabel_HideTitle(self, env);
        return;
    case lm::Kind::Fade:
        return qxExpandingLabel_FadeOutContentComplete(self, env);
    case lm::Kind::Full:
        break;
    }
    bool content = bool(ob::expandingLabelFields(env, self)->m_bContentShowing)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn);
    // No content is open or growing, or the title is still coming in, so only the title has to go.
    // The promise of content is dropped first, because HideTitle returns without doing anything
    // while it stands.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn) || !content) {
        ob::expandingLabelFields(env, self)->m_bShowContentOnComplete = false;
        qxExpandingLabel_HideTitle(self, env);
        return;
    }
    // Content is open or growing: it shrinks first, and ShrinkContent finds this flag at its end
    // and hides the title.
    ob::expandingLabelFields(env, self)->m_bHideTitleOnComplete = true;
    qxExpandingLabel_HideContent(self, env);
}

// Content that is still coming counts as open, so a second toggle during the opening closes the
// label. Closing goes through HideComplete and takes the title away as well.
void qxExpandingLabel_ToggleContent(SpriteObject* self, MethodEnv* env)
{
    if (!bool(ob::expandingLabelFields(env, self)->m_bContentShowing)
        && !bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn))
        qxExpandingLabel_ShowContent(self, env);
    else
        qxExpandingLabel_HideComplete(self, nullptr, env);
}

// The common end of opening in every kind. The focus watch starts after the event has gone out, so
// focus moved by a listener of that event is not seen by it.
void qxExpandingLabel_ContentInComplete(SpriteObject* self, MethodEnv* env)
{
    tapestry::expandinglabel::raise(env, self, "contentincomplete");
    lm::focusWatch(env, self, true);
}

// Opens the label fully in one go, whatever its kind: no title phase, no step, and the flags are
// set directly. The background is drawn at the label's full width and height with the arrow at its
// own place.
void qxExpandingLabel_ShowContentAppear(SpriteObject* self, MethodEnv* env)
{
    ob::expandingLabelFields(env, self)->m_bTitleShowing = true;
    ob::expandingLabelFields(env, self)->m_bContentShowing = true;
    tapestry::expandinglabel::addBubble(env, self);
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    qxExpandingLabel_DrawBg(self, g.w, g.h, g.ax, g.ay, env);
    qxExpandingLabel_ShowScrollArea(self, env);
    qxExpandingLabel_ContentInComplete(self, env);
}

// The "fade" kind's collapse of everything: an expanded label's bubble goes at once, with no event.
void qxExpandingLabel_FadeOutContentComplete(SpriteObject* self, MethodEnv* env)
{
    // A title that is already fading out finishes by itself and takes the bubble off.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut))
        return;
    if (bool(ob::expandingLabelFields(env, self)->m_bContentShowing)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn)) {
        // The content may still be fading in. Without this its step would go on and set
        // m_bContentShowing again on a label whose bubble is gone.
        lm::step(env, self, Member::qxExpandingLabel_FadeInContent, false);
        tapestry::expandinglabel::removeBubble(env, self);
        auto* f = ob::expandingLabelFields(env, self);
        // All three are cleared together, so the next ShowTitle or ShowContent starts from the
        // hidden state.
        for (uint32_t* flag : { &f->m_bAnimatingContentIn, &f->m_bTitleShowing, &f->m_bContentShowing })
            *flag = false;
        return;
    }
    if (bool(ob::expandingLabelFields(env, self)->m_bTitleShowing)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn)) {
        // Only a title is left. It fades out in the usual way, from its present alpha if it was
        // still fading in.
        lm::step(env, self, Member::qxExpandingLabel_FadeInTitle, false);
        qxExpandingLabel_AnimateTitleOutFade(self, env);
    }
}

// ---- "appear" ----

void qxExpandingLabel_AnimateTitleInAppear(SpriteObject* self, MethodEnv* env)
{
    ob::expandingLabelFields(env, self)->m_bTitleShowing = true;
    // ShowTitle has just set this; with no step to run, the title is in as soon as this method
    // returns.
    ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = false;
    lm::titleSized(env, self, 1);
}

// Hiding at once means taking off the bubble and clearing the hot area; the fading and shrinking
// steps do the same two things at their end.
void qxExpandingLabel_AnimateTitleOutAppear(SpriteObject* self, MethodEnv* env)
{
    ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = false;
    tapestry::expandinglabel::removeBubble(env, self);
    tapestry::expandinglabel::clearHotArea(env, self);
    lm::titleSized(env, self, 0);
}

void qxExpandingLabel_AnimateContentInAppear(SpriteObject* self, MethodEnv* env)
{
    tapestry::expandinglabel::addBubble(env, self);
    // ShowTitle completes within the call in this kind, so the title is marked as showing before
    // the content flags are set.
    if (!bool(ob::expandingLabelFields(env, self)->m_bTitleShowing))
        qxExpandingLabel_ShowTitle(self, env);
    // Set before writeExpanded, which copies it into the variable.
    ob::expandingLabelFields(env, self)->m_bContentShowing = true;
    ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = false;
    qxExpandingLabel_ShowScrollArea(self, env);
    tapestry::expandinglabel::writeExpanded(env, self);
    lm::contentSized(env, self, 1);
    qxExpandingLabel_ContentInComplete(self, env);
}

void qxExpandingLabel_AnimateContentOutAppear(SpriteObject* self, MethodEnv* env)
{
    qxExpandingLabel_HideScrollArea(self, env);
    // Cleared here and not later, so that a HideTitle right after this call, as in HideComplete,
    // acts at once and is not put off.
    ob::expandingLabelFields(env, self)->m_bAnimatingContentOut = false;
    lm::contentSized(env, self, 0);
    tapestry::expandinglabel::raise(env, self, "contentoutcomplete");
}

// ---- "fade" ----

void qxExpandingLabel_AnimateTitleInFade(SpriteObject* self, MethodEnv* env)
{
    bool going = bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut);
    lm::trace(env, u"AnimateTitleInFade: " + lm::flagText(going));
    tapestry::expandinglabel::clearHotArea(env, self);
    // The size is fixed at full from the start; in this kind only alpha moves.
    lm::titleSized(env, self, 1);
    // A reversal keeps the present alpha and mirrors the time, while a fresh start sets alpha to 0
    // so that the bubble is not seen before the first step.
    if (going) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = false;
        lm::mirroredStart(env, self, lm::kTitleTime);
        // Both steps write the same alpha, so the outgoing one must stop before the incoming one
        // is hooked.
        lm::step(env, self, Member::qxExpandingLabel_FadeOutTitle, false);
    } else {
        lm::bubbleAlpha(env, self, 0);
        lm::startNow(env, self);
    }
    lm::step(env, self, Member::qxExpandingLabel_FadeInTitle, true);
}

// Clears both showing flags itself, because FadeOutContentComplete calls it without going through
// HideTitle.
void qxExpandingLabel_AnimateTitleOutFade(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"AnimateTitleOutFade");
    ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = true;
    ob::expandingLabelFields(env, self)->m_bTitleShowing = false;
    ob::expandingLabelFields(env, self)->m_bContentShowing = false;
    // This flag still tells whether the title was fading in. If so its time is mirrored: 50 into
    // the fade-in becomes 200 into the fade-out, leaving 50 to run.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = false;
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, Member::qxExpandingLabel_FadeInTitle, false);
    } else {
        lm::startNow(env, self);
    }
    lm::step(env, self, Member::qxExpandingLabel_FadeOutTitle, true);
}

void qxExpandingLabel_AnimateContentInFade(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"AnimateContentInFade");
    tapestry::expandinglabel::addBubble(env, self);
    // A title fade in either direction is dropped, not mirrored: its step would fight with
    // FadeInContent over alpha, and a finished fade-out would take the bubble away under the
    // content.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn)
        || bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = false;
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = false;
        lm::step(env, self, Member::qxExpandingLabel_FadeInTitle, false);
        lm::step(env, self, Member::qxExpandingLabel_FadeOutTitle, false);
    }
    // The bubble gets its full content size and its scroll area while it is about to be
    // transparent, then the whole fades in from 0.
    lm::contentSized(env, self, 1);
    qxExpandingLabel_ShowScrollArea(self, env);
    lm::bubbleAlpha(env, self, 0);
    ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = true;
    lm::startNow(env, self);
    lm::step(env, self, Member::qxExpandingLabel_FadeInContent, true);
}

// The content has no fade-out of its own. It goes at once, the bubble is redrawn as a title, and
// the title fades in from there.
void qxExpandingLabel_AnimateContentOutFade(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"AnimateContentOutFade");
    ob::expandingLabelFields(env, self)->m_bContentShowing = false;
    // HideContent has just set this. Nothing is left to wait for, so it is cleared and a later
    // HideTitle is not deferred.
    ob::expandingLabelFields(env, self)->m_bAnimatingContentOut = false;
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = false;
        lm::step(env, self, Member::qxExpandingLabel_FadeInContent, false);
    }
    // The title shape and the removal of the scroll area come before the fade, so the content is
    // not seen fading in again.
    qxExpandingLabel_DrawTitleBubble(self, env);
    qxExpandingLabel_HideScrollArea(self, env);
    qxExpandingLabel_AnimateTitleInFade(self, env);
}

// ---- "full" ----

void qxExpandingLabel_AnimateTitleInFull(SpriteObject* self, MethodEnv* env)
{
    // Reversing a shrink keeps the bubble's present size and mirrors the time; otherwise the
    // bubble starts from scale 0 at the arrow.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = false;
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, Member::qxExpandingLabel_ShrinkTitle, false);
    } else {
        lm::bubbleScale(env, self, 0);
        lm::startNow(env, self);
    }
    lm::step(env, self, Member::qxExpandingLabel_GrowTitle, true);
}

void qxExpandingLabel_AnimateTitleOutFull(SpriteObject* self, MethodEnv* env)
{
    ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = true;
    // Still set if the title was growing when the hide came. Shrinking then starts from the size
    // reached, and GrowTitle has to go because both steps size the same bubble.
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = false;
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, Member::qxExpandingLabel_GrowTitle, false);
    } else {
        lm::startNow(env, self);
    }
    lm::step(env, self, Member::qxExpandingLabel_ShrinkTitle, true);
}

// Three cases: content that is shrinking turns round, a title that is not in yet is waited for,
// and with the title in place the content grows from it.
void qxExpandingLabel_AnimateContentInFull(SpriteObject* self, MethodEnv* env)
{
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentOut)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = true;
        ob::expandingLabelFields(env, self)->m_bAnimatingContentOut = false;
        // With content 200 into its 500 of shrinking, growth starts 300 in and has 200 left.
        lm::mirroredStart(env, self, lm::kContentTime);
        lm::step(env, self, Member::qxExpandingLabel_ShrinkContent, false);
        lm::step(env, self, Member::qxExpandingLabel_GrowContent, true);
        return;
    }
    if (!bool(ob::expandingLabelFields(env, self)->m_bTitleShowing)) {
        // The content follows once the title is in (GrowTitle asks for it again).
        if (!bool(ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn))
            qxExpandingLabel_ShowTitle(self, env);
        // While this stands HideTitle refuses, so the title stays until its content has come.
        // GrowTitle clears it when it asks for the content, and HideComplete clears it when the
        // label is to go.
        ob::expandingLabelFields(env, self)->m_bShowContentOnComplete = true;
        return;
    }
    ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = true;
    lm::startNow(env, self);
    lm::step(env, self, Member::qxExpandingLabel_GrowContent, true);
}

void qxExpandingLabel_AnimateContentOutFull(SpriteObject* self, MethodEnv* env)
{
    // The scroll area goes before the first shrinking step; GrowContent brings it in only at full
    // size, so it is not there during either movement.
    qxExpandingLabel_HideScrollArea(self, env);
    if (bool(ob::expandingLabelFields(env, self)->m_bAnimatingContentIn)) {
        ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = false;
        lm::mirroredStart(env, self, lm::kContentTime);
        lm::step(env, self, Member::qxExpandingLabel_GrowContent, false);
    } else {
        lm::startNow(env, self);
    }
    lm::step(env, self, Member::qxExpandingLabel_ShrinkContent, true);
}

// ---- the per-frame steps ----

void qxExpandingLabel_GrowTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    // The flags are settled and the step unhooked before the last sizing, which still runs and
    // puts the title at exactly 1.
    if (e.done) {
        ob::expandingLabelFields(env, self)->m_bTitleShowing = true;
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = false;
        lm::step(env, self, Member::qxExpandingLabel_GrowTitle, false);
    }
    lm::titleSized(env, self, lm::ease(e.t, lm::kTitleTime));
    // Comes last, because ShowContent leads to AnimateContentInFull, which needs m_bTitleShowing
    // true to start growing instead of asking for the title again. The promise is cleared first,
    // so it is kept once only.
    if (e.done && bool(ob::expandingLabelFields(env, self)->m_bShowContentOnComplete)) {
        ob::expandingLabelFields(env, self)->m_bShowContentOnComplete = false;
        qxExpandingLabel_ShowContent(self, env);
    }
}

void qxExpandingLabel_ShrinkTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = false;
        lm::step(env, self, Member::qxExpandingLabel_ShrinkTitle, false);
        tapestry::expandinglabel::removeBubble(env, self);
        tapestry::expandinglabel::clearHotArea(env, self);
    }
    // The sizing runs on the last frame too and leaves the title at 0, though the bubble is
    // already off the label.
    lm::titleSized(env, self, lm::ease(lm::kTitleTime - e.t, lm::kTitleTime));
}

void qxExpandingLabel_GrowContent(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kContentTime);
    if (e.done) {
        ob::expandingLabelFields(env, self)->m_bContentShowing = true;
        ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = false;
        lm::step(env, self, Member::qxExpandingLabel_GrowContent, false);
        // The scroll area and the "_expanded" variable wait for the end of the growth;
        // writeExpanded must follow the flag it copies.
        qxExpandingLabel_ShowScrollArea(self, env);
        tapestry::expandinglabel::writeExpanded(env, self);
    }
    lm::contentSized(env, self, lm::ease(e.t, lm::kContentTime));
    // The flag is false on all frames but the last, and the step is unhooked there, so the
    // completion is announced once for each opening.
    if (bool(ob::expandingLabelFields(env, self)->m_bContentShowing))
        qxExpandingLabel_ContentInComplete(self, env);
}

void qxExpandingLabel_ShrinkContent(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kContentTime);
    if (e.done) {
        // Cleared before the HideTitle below, which would otherwise see content still leaving and
        // put the title off again.
        ob::expandingLabelFields(env, self)->m_bAnimatingContentOut = false;
        lm::step(env, self, Member::qxExpandingLabel_ShrinkContent, false);
    }
    lm::contentSized(env, self, lm::ease(lm::kContentTime - e.t, lm::kContentTime));
    if (!e.done)
        return;
    // The event goes out with the content at size 0 and the title still there; only then does a
    // deferred hide of the title begin.
    tapestry::expandinglabel::raise(env, self, "contentoutcomplete");
    if (bool(ob::expandingLabelFields(env, self)->m_bHideTitleOnComplete)) {
        ob::expandingLabelFields(env, self)->m_bHideTitleOnComplete = false;
        qxExpandingLabel_HideTitle(self, env);
    }
}

// As GrowTitle, but through alpha: the same duration, the same ease and the same promise of
// content at the end.
void qxExpandingLabel_FadeInTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        ob::expandingLabelFields(env, self)->m_bTitleShowing = true;
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleIn = false;
        lm::step(env, self, Member::qxExpandingLabel_FadeInTitle, false);
    }
    lm::bubbleAlpha(env, self, lm::ease(e.t, lm::kTitleTime));
    if (e.done && bool(ob::expandingLabelFields(env, self)->m_bShowContentOnComplete)) {
        ob::expandingLabelFields(env, self)->m_bShowContentOnComplete = false;
        qxExpandingLabel_ShowContent(self, env);
    }
}

void qxExpandingLabel_FadeOutTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        ob::expandingLabelFields(env, self)->m_bAnimatingTitleOut = false;
        lm::step(env, self, Member::qxExpandingLabel_FadeOutTitle, false);
        // The bubble comes off only when the fade is over; until then a new ShowTitle can still
        // turn the fade round.
        tapestry::expandinglabel::removeBubble(env, self);
        tapestry::expandinglabel::clearHotArea(env, self);
    }
    lm::bubbleAlpha(env, self, lm::ease(lm::kTitleTime - e.t, lm::kTitleTime));
}

void qxExpandingLabel_FadeInContent(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kContentTime);
    if (e.done) {
        ob::expandingLabelFields(env, self)->m_bContentShowing = true;
        // The content may have replaced a title that never finished fading in, so the title is
        // marked as showing together with it.
        ob::expandingLabelFields(env, self)->m_bTitleShowing = true;
        ob::expandingLabelFields(env, self)->m_bAnimatingContentIn = false;
        lm::step(env, self, Member::qxExpandingLabel_FadeInContent, false);
        tapestry::expandinglabel::writeExpanded(env, self);
    }
    lm::bubbleAlpha(env, self, lm::ease(e.t, lm::kContentTime));
    if (bool(ob::expandingLabelFields(env, self)->m_bContentShowing))
        qxExpandingLabel_ContentInComplete(self, env);
}

} // namespace mvmplus::courseplayer::compiled
