// The expanding label over time: hidden, title and content, moved by one of three kinds ("appear"
// at once, "fade" by the bubble's alpha, "full" by growing out of the arrow and then down), with
// per-frame steps on the label's own enter-frame event. A step that reverses a running one starts
// at the mirrored time, so the bubble turns round where it is.

#include "courseplayer/objects/ExpandingLabelSupport.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/qxExpandingLabel.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace labelmotion {

namespace el = tapestry::expandinglabel;
namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;

constexpr int32_t kTitleTime = 250;
constexpr int32_t kContentTime = 500;

enum class Kind { Appear, Fade, Full };

Kind kindOf(MethodEnv* env, BaseObject* self)
{
    std::u16string kind = rt::textField(env, self->toAtom(), "m_strAnimationType");
    if (kind == u"appear")
        return Kind::Appear;
    return kind == u"fade" ? Kind::Fade : Kind::Full;
}

bool is(MethodEnv* env, BaseObject* self, const char* flag) { return so::boolField(env, self, flag); }
void set(MethodEnv* env, BaseObject* self, const char* flag, bool value) { so::setBool(env, self, flag, value); }

int32_t now(MethodEnv* env)
{
    double t = so::numberOf(rt::callMethod(env, so::utilsClass(env), "GetTime"));
    return std::isfinite(t) ? static_cast<int32_t>(static_cast<int64_t>(t)) : 0;
}

void startNow(MethodEnv* env, BaseObject* self) { so::setInt(env, self, "m_nAnimationStartTime", now(env)); }

// The running animation reversed: the new one's elapsed time is `d` less the old one's.
void mirroredStart(MethodEnv* env, BaseObject* self, int32_t d)
{
    int32_t t = now(env);
    double start = static_cast<double>(t) - (d - (t - so::intField(env, self, "m_nAnimationStartTime")));
    so::setInt(env, self, "m_nAnimationStartTime", static_cast<int32_t>(start));
}

double ease(double t, double d) { return std::pow(t / d, 3); }

void step(MethodEnv* env, BaseObject* self, const char* name, bool on)
{
    if (on)
        so::listenOn(env, self, self->toAtom(), "enterFrame", name);
    else
        so::stopListening(env, self, self->toAtom(), "enterFrame", name);
}

void trace(MethodEnv* env, const std::u16string& text) { rt::trace(env, text); }
std::u16string flagText(bool value) { return value ? u"true" : u"false"; }

void bubbleAlpha(MethodEnv* env, BaseObject* self, double alpha)
{
    rt::setProperty(env, el::sprite(env, self, "m_spBubble"), "alpha", rt::num(env, alpha));
}

void bubbleScale(MethodEnv* env, BaseObject* self, double scale)
{
    Atom bubble = el::sprite(env, self, "m_spBubble");
    rt::setProperty(env, bubble, "scaleX", rt::num(env, scale));
    rt::setProperty(env, bubble, "scaleY", rt::num(env, scale));
}

// The time into the running animation, at most `d`, and whether it is over.
struct Elapsed {
    double t;
    bool done;
};

Elapsed elapsedOf(MethodEnv* env, BaseObject* self, int32_t d)
{
    double t = static_cast<double>(now(env)) - so::intField(env, self, "m_nAnimationStartTime");
    return t >= d ? Elapsed { static_cast<double>(d), true } : Elapsed { t, false };
}

void titleSized(MethodEnv* env, SpriteObject* self, double p) { qxExpandingLabel_PositionAndSizeTitle(self, p, env); }
void contentSized(MethodEnv* env, SpriteObject* self, double p)
{
    qxExpandingLabel_PositionAndSizeContent(self, p, env);
}

void focusWatch(MethodEnv* env, BaseObject* self, bool on)
{
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (!so::present(stage))
        return;
    if (on)
        so::listenOn(env, self, stage, "keyFocusChange", "CheckLabelFocus");
    else
        so::stopListening(env, self, stage, "keyFocusChange", "CheckLabelFocus");
}

} // namespace labelmotion

namespace lm = labelmotion;

} // namespace

// ---- the requests ----

void qxExpandingLabel_ShowTitle(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"Show Title");
    if (lm::is(env, self, "m_bTitleShowing") || lm::is(env, self, "m_bAnimatingTitleIn"))
        return;
    tapestry::expandinglabel::addBubble(env, self);
    lm::set(env, self, "m_bAnimatingTitleIn", true);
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

void qxExpandingLabel_HideTitle(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"Hide Title");
    bool content = lm::is(env, self, "m_bContentShowing") || lm::is(env, self, "m_bAnimatingContentIn");
    bool title = lm::is(env, self, "m_bTitleShowing") || lm::is(env, self, "m_bAnimatingTitleIn");
    if (content || !title || lm::is(env, self, "m_bAnimatingTitleOut") || lm::is(env, self, "m_bShowContentOnComplete"))
        return;
    if (lm::is(env, self, "m_bAnimatingContentOut")) {
        lm::set(env, self, "m_bHideTitleOnComplete", true);
        return;
    }
    lm::set(env, self, "m_bTitleShowing", false);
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
    bool showing = lm::is(env, self, "m_bContentShowing"), coming = lm::is(env, self, "m_bAnimatingContentIn");
    lm::trace(env, u"Show Content: " + lm::flagText(showing) + u" : " + lm::flagText(coming));
    if (showing || coming)
        return;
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

void qxExpandingLabel_HideContent(SpriteObject* self, MethodEnv* env)
{
    bool showing = lm::is(env, self, "m_bContentShowing"), coming = lm::is(env, self, "m_bAnimatingContentIn");
    bool going = lm::is(env, self, "m_bAnimatingContentOut");
    lm::trace(
        env, u"Hide Content: " + lm::flagText(showing) + u" : " + lm::flagText(coming) + u" : " + lm::flagText(going));
    if ((!showing && !coming) || going)
        return;
    lm::focusWatch(env, self, false);
    tapestry::expandinglabel::raise(env, self, "contentout");
    lm::set(env, self, "m_bContentShowing", false);
    lm::set(env, self, "m_bAnimatingContentOut", true);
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

void qxExpandingLabel_HideComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    switch (lm::kindOf(env, self)) {
    case lm::Kind::Appear:
        qxExpandingLabel_HideContent(self, env);
        qxExpandingLabel_HideTitle(self, env);
        return;
    case lm::Kind::Fade:
        return qxExpandingLabel_FadeOutContentComplete(self, env);
    case lm::Kind::Full:
        break;
    }
    bool content = lm::is(env, self, "m_bContentShowing") || lm::is(env, self, "m_bAnimatingContentIn");
    if (lm::is(env, self, "m_bAnimatingTitleIn") || !content) {
        lm::set(env, self, "m_bShowContentOnComplete", false);
        qxExpandingLabel_HideTitle(self, env);
        return;
    }
    lm::set(env, self, "m_bHideTitleOnComplete", true);
    qxExpandingLabel_HideContent(self, env);
}

void qxExpandingLabel_ToggleContent(SpriteObject* self, MethodEnv* env)
{
    if (!lm::is(env, self, "m_bContentShowing") && !lm::is(env, self, "m_bAnimatingContentIn"))
        qxExpandingLabel_ShowContent(self, env);
    else
        qxExpandingLabel_HideComplete(self, nullptr, env);
}

void qxExpandingLabel_ContentInComplete(SpriteObject* self, MethodEnv* env)
{
    tapestry::expandinglabel::raise(env, self, "contentincomplete");
    lm::focusWatch(env, self, true);
}

void qxExpandingLabel_ShowContentAppear(SpriteObject* self, MethodEnv* env)
{
    lm::set(env, self, "m_bTitleShowing", true);
    lm::set(env, self, "m_bContentShowing", true);
    tapestry::expandinglabel::addBubble(env, self);
    tapestry::expandinglabel::Geometry g = tapestry::expandinglabel::geometryOf(env, self);
    qxExpandingLabel_DrawBg(self, g.w, g.h, g.ax, g.ay, env);
    qxExpandingLabel_ShowScrollArea(self, env);
    qxExpandingLabel_ContentInComplete(self, env);
}

// The "fade" kind's collapse of everything: an expanded label's bubble goes at once, with no event.
void qxExpandingLabel_FadeOutContentComplete(SpriteObject* self, MethodEnv* env)
{
    if (lm::is(env, self, "m_bAnimatingTitleOut"))
        return;
    if (lm::is(env, self, "m_bContentShowing") || lm::is(env, self, "m_bAnimatingContentIn")) {
        lm::step(env, self, "FadeInContent", false);
        tapestry::expandinglabel::removeBubble(env, self);
        for (const char* flag : { "m_bAnimatingContentIn", "m_bTitleShowing", "m_bContentShowing" })
            lm::set(env, self, flag, false);
        return;
    }
    if (lm::is(env, self, "m_bTitleShowing") || lm::is(env, self, "m_bAnimatingTitleIn")) {
        lm::step(env, self, "FadeInTitle", false);
        qxExpandingLabel_AnimateTitleOutFade(self, env);
    }
}

// ---- "appear" ----

void qxExpandingLabel_AnimateTitleInAppear(SpriteObject* self, MethodEnv* env)
{
    lm::set(env, self, "m_bTitleShowing", true);
    lm::set(env, self, "m_bAnimatingTitleIn", false);
    lm::titleSized(env, self, 1);
}

void qxExpandingLabel_AnimateTitleOutAppear(SpriteObject* self, MethodEnv* env)
{
    lm::set(env, self, "m_bAnimatingTitleOut", false);
    tapestry::expandinglabel::removeBubble(env, self);
    tapestry::expandinglabel::clearHotArea(env, self);
    lm::titleSized(env, self, 0);
}

void qxExpandingLabel_AnimateContentInAppear(SpriteObject* self, MethodEnv* env)
{
    tapestry::expandinglabel::addBubble(env, self);
    if (!lm::is(env, self, "m_bTitleShowing"))
        qxExpandingLabel_ShowTitle(self, env);
    lm::set(env, self, "m_bContentShowing", true);
    lm::set(env, self, "m_bAnimatingContentIn", false);
    qxExpandingLabel_ShowScrollArea(self, env);
    tapestry::expandinglabel::writeExpanded(env, self);
    lm::contentSized(env, self, 1);
    qxExpandingLabel_ContentInComplete(self, env);
}

void qxExpandingLabel_AnimateContentOutAppear(SpriteObject* self, MethodEnv* env)
{
    qxExpandingLabel_HideScrollArea(self, env);
    lm::set(env, self, "m_bAnimatingContentOut", false);
    lm::contentSized(env, self, 0);
    tapestry::expandinglabel::raise(env, self, "contentoutcomplete");
}

// ---- "fade" ----

void qxExpandingLabel_AnimateTitleInFade(SpriteObject* self, MethodEnv* env)
{
    bool going = lm::is(env, self, "m_bAnimatingTitleOut");
    lm::trace(env, u"AnimateTitleInFade: " + lm::flagText(going));
    tapestry::expandinglabel::clearHotArea(env, self);
    lm::titleSized(env, self, 1);
    if (going) {
        lm::set(env, self, "m_bAnimatingTitleOut", false);
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, "FadeOutTitle", false);
    } else {
        lm::bubbleAlpha(env, self, 0);
        lm::startNow(env, self);
    }
    lm::step(env, self, "FadeInTitle", true);
}

void qxExpandingLabel_AnimateTitleOutFade(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"AnimateTitleOutFade");
    lm::set(env, self, "m_bAnimatingTitleOut", true);
    lm::set(env, self, "m_bTitleShowing", false);
    lm::set(env, self, "m_bContentShowing", false);
    if (lm::is(env, self, "m_bAnimatingTitleIn")) {
        lm::set(env, self, "m_bAnimatingTitleIn", false);
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, "FadeInTitle", false);
    } else {
        lm::startNow(env, self);
    }
    lm::step(env, self, "FadeOutTitle", true);
}

void qxExpandingLabel_AnimateContentInFade(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"AnimateContentInFade");
    tapestry::expandinglabel::addBubble(env, self);
    if (lm::is(env, self, "m_bAnimatingTitleIn") || lm::is(env, self, "m_bAnimatingTitleOut")) {
        lm::set(env, self, "m_bAnimatingTitleIn", false);
        lm::set(env, self, "m_bAnimatingTitleOut", false);
        lm::step(env, self, "FadeInTitle", false);
        lm::step(env, self, "FadeOutTitle", false);
    }
    lm::contentSized(env, self, 1);
    qxExpandingLabel_ShowScrollArea(self, env);
    lm::bubbleAlpha(env, self, 0);
    lm::set(env, self, "m_bAnimatingContentIn", true);
    lm::startNow(env, self);
    lm::step(env, self, "FadeInContent", true);
}

void qxExpandingLabel_AnimateContentOutFade(SpriteObject* self, MethodEnv* env)
{
    lm::trace(env, u"AnimateContentOutFade");
    lm::set(env, self, "m_bContentShowing", false);
    lm::set(env, self, "m_bAnimatingContentOut", false);
    if (lm::is(env, self, "m_bAnimatingContentIn")) {
        lm::set(env, self, "m_bAnimatingContentIn", false);
        lm::step(env, self, "FadeInContent", false);
    }
    qxExpandingLabel_DrawTitleBubble(self, env);
    qxExpandingLabel_HideScrollArea(self, env);
    qxExpandingLabel_AnimateTitleInFade(self, env);
}

// ---- "full" ----

void qxExpandingLabel_AnimateTitleInFull(SpriteObject* self, MethodEnv* env)
{
    if (lm::is(env, self, "m_bAnimatingTitleOut")) {
        lm::set(env, self, "m_bAnimatingTitleOut", false);
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, "ShrinkTitle", false);
    } else {
        lm::bubbleScale(env, self, 0);
        lm::startNow(env, self);
    }
    lm::step(env, self, "GrowTitle", true);
}

void qxExpandingLabel_AnimateTitleOutFull(SpriteObject* self, MethodEnv* env)
{
    lm::set(env, self, "m_bAnimatingTitleOut", true);
    if (lm::is(env, self, "m_bAnimatingTitleIn")) {
        lm::set(env, self, "m_bAnimatingTitleIn", false);
        lm::mirroredStart(env, self, lm::kTitleTime);
        lm::step(env, self, "GrowTitle", false);
    } else {
        lm::startNow(env, self);
    }
    lm::step(env, self, "ShrinkTitle", true);
}

void qxExpandingLabel_AnimateContentInFull(SpriteObject* self, MethodEnv* env)
{
    if (lm::is(env, self, "m_bAnimatingContentOut")) {
        lm::set(env, self, "m_bAnimatingContentIn", true);
        lm::set(env, self, "m_bAnimatingContentOut", false);
        lm::mirroredStart(env, self, lm::kContentTime);
        lm::step(env, self, "ShrinkContent", false);
        lm::step(env, self, "GrowContent", true);
        return;
    }
    if (!lm::is(env, self, "m_bTitleShowing")) {
        // The content follows once the title is in (GrowTitle asks for it again).
        if (!lm::is(env, self, "m_bAnimatingTitleIn"))
            qxExpandingLabel_ShowTitle(self, env);
        lm::set(env, self, "m_bShowContentOnComplete", true);
        return;
    }
    lm::set(env, self, "m_bAnimatingContentIn", true);
    lm::startNow(env, self);
    lm::step(env, self, "GrowContent", true);
}

void qxExpandingLabel_AnimateContentOutFull(SpriteObject* self, MethodEnv* env)
{
    qxExpandingLabel_HideScrollArea(self, env);
    if (lm::is(env, self, "m_bAnimatingContentIn")) {
        lm::set(env, self, "m_bAnimatingContentIn", false);
        lm::mirroredStart(env, self, lm::kContentTime);
        lm::step(env, self, "GrowContent", false);
    } else {
        lm::startNow(env, self);
    }
    lm::step(env, self, "ShrinkContent", true);
}

// ---- the per-frame steps ----

void qxExpandingLabel_GrowTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        lm::set(env, self, "m_bTitleShowing", true);
        lm::set(env, self, "m_bAnimatingTitleIn", false);
        lm::step(env, self, "GrowTitle", false);
    }
    lm::titleSized(env, self, lm::ease(e.t, lm::kTitleTime));
    if (e.done && lm::is(env, self, "m_bShowContentOnComplete")) {
        lm::set(env, self, "m_bShowContentOnComplete", false);
        qxExpandingLabel_ShowContent(self, env);
    }
}

void qxExpandingLabel_ShrinkTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        lm::set(env, self, "m_bAnimatingTitleOut", false);
        lm::step(env, self, "ShrinkTitle", false);
        tapestry::expandinglabel::removeBubble(env, self);
        tapestry::expandinglabel::clearHotArea(env, self);
    }
    lm::titleSized(env, self, lm::ease(lm::kTitleTime - e.t, lm::kTitleTime));
}

void qxExpandingLabel_GrowContent(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kContentTime);
    if (e.done) {
        lm::set(env, self, "m_bContentShowing", true);
        lm::set(env, self, "m_bAnimatingContentIn", false);
        lm::step(env, self, "GrowContent", false);
        qxExpandingLabel_ShowScrollArea(self, env);
        tapestry::expandinglabel::writeExpanded(env, self);
    }
    lm::contentSized(env, self, lm::ease(e.t, lm::kContentTime));
    if (lm::is(env, self, "m_bContentShowing"))
        qxExpandingLabel_ContentInComplete(self, env);
}

void qxExpandingLabel_ShrinkContent(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kContentTime);
    if (e.done) {
        lm::set(env, self, "m_bAnimatingContentOut", false);
        lm::step(env, self, "ShrinkContent", false);
    }
    lm::contentSized(env, self, lm::ease(lm::kContentTime - e.t, lm::kContentTime));
    if (!e.done)
        return;
    tapestry::expandinglabel::raise(env, self, "contentoutcomplete");
    if (lm::is(env, self, "m_bHideTitleOnComplete")) {
        lm::set(env, self, "m_bHideTitleOnComplete", false);
        qxExpandingLabel_HideTitle(self, env);
    }
}

void qxExpandingLabel_FadeInTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        lm::set(env, self, "m_bTitleShowing", true);
        lm::set(env, self, "m_bAnimatingTitleIn", false);
        lm::step(env, self, "FadeInTitle", false);
    }
    lm::bubbleAlpha(env, self, lm::ease(e.t, lm::kTitleTime));
    if (e.done && lm::is(env, self, "m_bShowContentOnComplete")) {
        lm::set(env, self, "m_bShowContentOnComplete", false);
        qxExpandingLabel_ShowContent(self, env);
    }
}

void qxExpandingLabel_FadeOutTitle(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kTitleTime);
    if (e.done) {
        lm::set(env, self, "m_bAnimatingTitleOut", false);
        lm::step(env, self, "FadeOutTitle", false);
        tapestry::expandinglabel::removeBubble(env, self);
        tapestry::expandinglabel::clearHotArea(env, self);
    }
    lm::bubbleAlpha(env, self, lm::ease(lm::kTitleTime - e.t, lm::kTitleTime));
}

void qxExpandingLabel_FadeInContent(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    lm::Elapsed e = lm::elapsedOf(env, self, lm::kContentTime);
    if (e.done) {
        lm::set(env, self, "m_bContentShowing", true);
        lm::set(env, self, "m_bTitleShowing", true);
        lm::set(env, self, "m_bAnimatingContentIn", false);
        lm::step(env, self, "FadeInContent", false);
        tapestry::expandinglabel::writeExpanded(env, self);
    }
    lm::bubbleAlpha(env, self, lm::ease(e.t, lm::kContentTime));
    if (lm::is(env, self, "m_bContentShowing"))
        qxExpandingLabel_ContentInComplete(self, env);
}

} // namespace mvmplus::courseplayer::compiled
