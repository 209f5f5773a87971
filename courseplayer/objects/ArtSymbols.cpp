// The art symbols' classes: their constructors only, and the frame-1 scripts of the check and the
// cross, which give their draw-on animation its mask settings.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/objects/Ids/anArrowRnd.h"
#include "generated/courseplayer/objects/Ids/anArrowSqr.h"
#include "generated/courseplayer/objects/Ids/anCheck.h"
#include "generated/courseplayer/objects/Ids/anCheckMask.h"
#include "generated/courseplayer/objects/Ids/anTriangleLg.h"
#include "generated/courseplayer/objects/Ids/anTriangleSm.h"
#include "generated/courseplayer/objects/Ids/anV.h"
#include "generated/courseplayer/objects/Ids/anX.h"
#include "generated/courseplayer/objects/Ids/anXMask.h"
#include "generated/courseplayer/objects/Ids/box.h"
#include "generated/courseplayer/objects/Ids/icon_check.h"
#include "generated/courseplayer/objects/Ids/icon_check_bullet.h"
#include "generated/courseplayer/objects/Ids/icon_clear.h"
#include "generated/courseplayer/objects/Ids/icon_close.h"
#include "generated/courseplayer/objects/Ids/icon_complete.h"
#include "generated/courseplayer/objects/Ids/icon_error.h"
#include "generated/courseplayer/objects/Ids/icon_filter.h"
#include "generated/courseplayer/objects/Ids/icon_loader_small.h"
#include "generated/courseplayer/objects/Ids/icon_loading_spin.h"
#include "generated/courseplayer/objects/Ids/icon_marker.h"
#include "generated/courseplayer/objects/Ids/icon_match_review.h"
#include "generated/courseplayer/objects/Ids/icon_next.h"
#include "generated/courseplayer/objects/Ids/icon_pause.h"
#include "generated/courseplayer/objects/Ids/icon_play.h"
#include "generated/courseplayer/objects/Ids/icon_play_video.h"
#include "generated/courseplayer/objects/Ids/icon_prev.h"
#include "generated/courseplayer/objects/Ids/icon_replay.h"
#include "generated/courseplayer/objects/Ids/icon_scroll_down.h"
#include "generated/courseplayer/objects/Ids/icon_scroll_up.h"
#include "generated/courseplayer/objects/Ids/icon_search.h"
#include "generated/courseplayer/objects/Ids/icon_smooth_correct.h"
#include "generated/courseplayer/objects/Ids/icon_smooth_zoom.h"
#include "generated/courseplayer/objects/Ids/icon_tree_closed.h"
#include "generated/courseplayer/objects/Ids/icon_tree_open.h"
#include "generated/courseplayer/objects/Ids/icon_view.h"
#include "generated/courseplayer/objects/Ids/icon_volume_high.h"
#include "generated/courseplayer/objects/Ids/icon_volume_low.h"
#include "generated/courseplayer/objects/Ids/icon_volume_max.h"
#include "generated/courseplayer/objects/Ids/icon_volume_min.h"
#include "generated/courseplayer/objects/Ids/maskLeg.h"
#include "generated/courseplayer/objects/Ids/smooth_video_icon_pause.h"
#include "generated/courseplayer/objects/Ids/smooth_video_icon_play.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/Slots/anCheck.h"
#include "generated/courseplayer/objects/Slots/anX.h"
#include "generated/courseplayer/objects/anArrowRnd.h"
#include "generated/courseplayer/objects/anArrowSqr.h"
#include "generated/courseplayer/objects/anCheck.h"
#include "generated/courseplayer/objects/anCheckMask.h"
#include "generated/courseplayer/objects/anTriangleLg.h"
#include "generated/courseplayer/objects/anTriangleSm.h"
#include "generated/courseplayer/objects/anV.h"
#include "generated/courseplayer/objects/anX.h"
#include "generated/courseplayer/objects/anXMask.h"
#include "generated/courseplayer/objects/box.h"
#include "generated/courseplayer/objects/icon_check.h"
#include "generated/courseplayer/objects/icon_check_bullet.h"
#include "generated/courseplayer/objects/icon_clear.h"
#include "generated/courseplayer/objects/icon_close.h"
#include "generated/courseplayer/objects/icon_complete.h"
#include "generated/courseplayer/objects/icon_error.h"
#include "generated/courseplayer/objects/icon_filter.h"
#include "generated/courseplayer/objects/icon_loader_small.h"
#include "generated/courseplayer/objects/icon_loading_spin.h"
#include "generated/courseplayer/objects/icon_marker.h"
#include "generated/courseplayer/objects/icon_match_review.h"
#include "generated/courseplayer/objects/icon_next.h"
#include "generated/courseplayer/objects/icon_pause.h"
#include "generated/courseplayer/objects/icon_play.h"
#include "generated/courseplayer/objects/icon_play_video.h"
#include "generated/courseplayer/objects/icon_prev.h"
#include "generated/courseplayer/objects/icon_replay.h"
#include "generated/courseplayer/objects/icon_scroll_down.h"
#include "generated/courseplayer/objects/icon_scroll_up.h"
#include "generated/courseplayer/objects/icon_search.h"
#include "generated/courseplayer/objects/icon_smooth_correct.h"
#include "generated/courseplayer/objects/icon_smooth_zoom.h"
#include "generated/courseplayer/objects/icon_tree_closed.h"
#include "generated/courseplayer/objects/icon_tree_open.h"
#include "generated/courseplayer/objects/icon_view.h"
#include "generated/courseplayer/objects/icon_volume_high.h"
#include "generated/courseplayer/objects/icon_volume_low.h"
#include "generated/courseplayer/objects/icon_volume_max.h"
#include "generated/courseplayer/objects/icon_volume_min.h"
#include "generated/courseplayer/objects/maskLeg.h"
#include "generated/courseplayer/objects/smooth_video_icon_pause.h"
#include "generated/courseplayer/objects/smooth_video_icon_play.h"
#include "runtime/api/natives/MovieClipObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;

// The mask settings start unknown; the first frame sets them.
template <class Slots>
void markConstructor(
    tapestry::MovieClipObject* self, MethodEnv* env, const mvmplus::MethodRef<LibraryTag, 0, 0>& frame1)
{
    // Slots must be the instance layout of the class self belongs to, since it decides where the
    // two mask fields lie in the object. anCheck and anX have separate layouts, so each passes its
    // own type, and pairing one class with the other's layout would address the fields through the
    // wrong structure.
    auto* f = kit::slots<Slots>(env, self);
    // NAN is the "not set" value because 0 would be a usable position. It never compares equal to
    // anything, itself included, so code that wants to know whether frame 1 has run must use an
    // isnan test; a comparison with == NAN is false in both states.
    f->m_nMaskXPos = NAN;
    f->m_nMaskYPos = NAN;
    // Both positions are already NAN when the base constructor runs, so anything that reads them
    // during base construction gets the unset value and not a number that looks real. The empty
    // braces mean that no arguments are handed to the base.
    kit::constructBase(env, self, {});
    // Binding ties the frame method to this one instance. When the timeline later calls the script
    // without naming a receiver, it still writes the fields of this clip and not those of another
    // clip of the same class.
    Atom script = kit::boundMethod(env, self, nullObjectAtom, frame1);
    // addFrameScript counts frames from zero, so index 0 is the frame that the timeline calls 1;
    // passing 1 here would attach the script to the second frame. The call only registers the
    // script. Until the player runs it, the positions stay NAN, so code that creates a mark and
    // reads them at once sees them unset. A later registration for the same index on the same clip
    // replaces this one.
    kit::call(env, mvmplus::api::Member::MovieClip_addFrameScript, self->toAtom(), kit::Ai(env, 0), script);
}

// Shared body of the two frame-1 scripts: it fills the four mask fields of one mark, with the
// animation type fixed to "mask" and the link name and offsets supplied by the caller. It only
// stores constants, so running it again when the playhead returns to frame 1 gives the same
// result, but it also overwrites whatever other code has put in those fields meanwhile.
template <class Slots>
void maskSettings(MethodEnv* env, tapestry::MovieClipObject* self, const char* link, double x, double y)
{
    // As in the constructor helper, the layout type has to match the class of self; the two
    // callers each name their own.
    auto* f = kit::slots<Slots>(env, self);
    // The text fields hold references to string objects, so they are written through kit::store,
    // which is also given the object that owns the field. The two positions are plain doubles and
    // need only an assignment. Keep this split when adding a field of either kind. The constructor
    // helper gives the text fields no value, so this is where they first receive one here.
    kit::store(self, &f->m_strAnimateType, kit::newText(env, "mask"));
    // The link is passed on as text and is not checked here, so a misspelt name would raise no
    // error at this point.
    kit::store(self, &f->m_strMaskLinkId, kit::newText(env, link));
    // From here on the positions are real numbers, and an isnan test on them turns false.
    f->m_nMaskXPos = x;
    f->m_nMaskYPos = y;
}

} // namespace

// Hands all the class numbers to the runtime in a single call. A new symbol needs an entry in this
// list besides its class initialiser and constructor below; without the entry this script does not
// define it. The list and the function pairs below follow the same order, which makes a left-out
// class easy to spot.
void script_qxArtSymbols_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::anArrowRnd, ClassNumber::anArrowSqr, ClassNumber::anTriangleSm, ClassNumber::anV,
            ClassNumber::anTriangleLg, ClassNumber::anCheck, ClassNumber::anX, ClassNumber::anCheckMask,
            ClassNumber::anXMask, ClassNumber::maskLeg, ClassNumber::icon_check, ClassNumber::icon_check_bullet,
            ClassNumber::icon_clear, ClassNumber::icon_close, ClassNumber::icon_complete, ClassNumber::icon_error,
            ClassNumber::icon_filter, ClassNumber::icon_loader_small, ClassNumber::icon_loading_spin,
            ClassNumber::icon_marker, ClassNumber::icon_match_review, ClassNumber::icon_next, ClassNumber::icon_pause,
            ClassNumber::icon_play, ClassNumber::icon_play_video, ClassNumber::icon_prev, ClassNumber::icon_replay,
            ClassNumber::icon_scroll_down, ClassNumber::icon_scroll_up, ClassNumber::icon_search,
            ClassNumber::icon_smooth_correct, ClassNumber::icon_smooth_zoom, ClassNumber::icon_tree_closed,
            ClassNumber::icon_tree_open, ClassNumber::icon_view, ClassNumber::icon_volume_high,
            ClassNumber::icon_volume_low, ClassNumber::icon_volume_max, ClassNumber::icon_volume_min,
            ClassNumber::smooth_video_icon_pause, ClassNumber::smooth_video_icon_play, ClassNumber::box });
}

// The class initialisers are empty because these classes have no static state to set up. The one
// for each class is still present beside its constructor.
void anArrowRnd_classInit(ClassClosure*, MethodEnv*) { }
// The plain symbols do nothing of their own at construction, but the base constructor must still
// be called, since that is what sets up the inherited part of the clip. No frame script is
// registered, so these clips run no code from here when they play.
void anArrowRnd_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void anArrowSqr_classInit(ClassClosure*, MethodEnv*) { }
void anArrowSqr_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void anTriangleSm_classInit(ClassClosure*, MethodEnv*) { }
void anTriangleSm_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void anV_classInit(ClassClosure*, MethodEnv*) { }
void anV_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void anTriangleLg_classInit(ClassClosure*, MethodEnv*) { }
void anTriangleLg_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void anCheck_classInit(ClassClosure*, MethodEnv*) { }
// Unlike the plain symbols, this one calls the base constructor through the shared helper, so it
// must not call constructBase again itself.
void anCheck_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    markConstructor<anCheckInstanceSlots>(self, env, Member::anCheck_frame1);
}
// After construction the fields read NAN and NAN; once this script has run they are type "mask",
// link "CheckMask", x -15 and y -12. The signature takes no arguments beyond the instance, which
// suits a timeline callback.
Atom anCheck_frame1(tapestry::MovieClipObject* self, MethodEnv* env)
{
    // The link text is "CheckMask", while the class defined in this code is anCheckMask. The two
    // spellings differ, so renaming one does not carry over to the other. The y offset is -12 here
    // against -15 for the cross, so the two calls cannot share one pair of numbers.
    maskSettings<anCheckInstanceSlots>(env, self, "CheckMask", -15, -12);
    // A frame script has no result to give; undefined is the value that a script function without
    // a return statement yields.
    return undefinedAtom;
}

void anX_classInit(ClassClosure*, MethodEnv*) { }
// Same sequence as the check, with the layout and frame method of the cross: positions to NAN,
// base construction, then registration of the script.
void anX_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    markConstructor<anXInstanceSlots>(self, env, Member::anX_frame1);
}
// Leaves type "mask", link "XMask" and the position (-15, -15), the same offset on both axes.
Atom anX_frame1(tapestry::MovieClipObject* self, MethodEnv* env)
{
    maskSettings<anXInstanceSlots>(env, self, "XMask", -15, -15);
    return undefinedAtom;
}

void anCheckMask_classInit(ClassClosure*, MethodEnv*) { }
// The mask symbols carry no settings themselves. Positions and link names are kept on the mark
// that uses them, so an offset is changed in the mark's frame script and not here.
void anCheckMask_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void anXMask_classInit(ClassClosure*, MethodEnv*) { }
void anXMask_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void maskLeg_classInit(ClassClosure*, MethodEnv*) { }
void maskLeg_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_check_classInit(ClassClosure*, MethodEnv*) { }
// Separate from anCheck despite the similar name: this one has no mask fields set and no frame
// script, so it must not be passed to the mark helpers.
void icon_check_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_check_bullet_classInit(ClassClosure*, MethodEnv*) { }
void icon_check_bullet_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_clear_classInit(ClassClosure*, MethodEnv*) { }
void icon_clear_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_close_classInit(ClassClosure*, MethodEnv*) { }
void icon_close_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_complete_classInit(ClassClosure*, MethodEnv*) { }
void icon_complete_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_error_classInit(ClassClosure*, MethodEnv*) { }
void icon_error_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_filter_classInit(ClassClosure*, MethodEnv*) { }
void icon_filter_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_loader_small_classInit(ClassClosure*, MethodEnv*) { }
void icon_loader_small_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_loading_spin_classInit(ClassClosure*, MethodEnv*) { }
// No script is attached that would stop this clip, so its playback is left to the usual movie clip
// behaviour, in which a timeline of more than one frame plays and loops by itself.
void icon_loading_spin_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_marker_classInit(ClassClosure*, MethodEnv*) { }
void icon_marker_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_match_review_classInit(ClassClosure*, MethodEnv*) { }
void icon_match_review_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_next_classInit(ClassClosure*, MethodEnv*) { }
void icon_next_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_pause_classInit(ClassClosure*, MethodEnv*) { }
void icon_pause_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_play_classInit(ClassClosure*, MethodEnv*) { }
void icon_play_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_play_video_classInit(ClassClosure*, MethodEnv*) { }
void icon_play_video_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_prev_classInit(ClassClosure*, MethodEnv*) { }
void icon_prev_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_replay_classInit(ClassClosure*, MethodEnv*) { }
void icon_replay_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_scroll_down_classInit(ClassClosure*, MethodEnv*) { }
void icon_scroll_down_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_scroll_up_classInit(ClassClosure*, MethodEnv*) { }
void icon_scroll_up_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_search_classInit(ClassClosure*, MethodEnv*) { }
void icon_search_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_smooth_correct_classInit(ClassClosure*, MethodEnv*) { }
void icon_smooth_correct_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_smooth_zoom_classInit(ClassClosure*, MethodEnv*) { }
void icon_smooth_zoom_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_tree_closed_classInit(ClassClosure*, MethodEnv*) { }
// Closed and open are two classes, not two frames of one clip, so changing the state shown means
// using the other symbol; neither constructor records a state.
void icon_tree_closed_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_tree_open_classInit(ClassClosure*, MethodEnv*) { }
void icon_tree_open_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_view_classInit(ClassClosure*, MethodEnv*) { }
void icon_view_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_volume_high_classInit(ClassClosure*, MethodEnv*) { }
// The volume symbols follow the same pattern: four independent classes, none of which stores a
// level at construction.
void icon_volume_high_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void icon_volume_low_classInit(ClassClosure*, MethodEnv*) { }
void icon_volume_low_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_volume_max_classInit(ClassClosure*, MethodEnv*) { }
void icon_volume_max_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void icon_volume_min_classInit(ClassClosure*, MethodEnv*) { }
void icon_volume_min_constructor(tapestry::MovieClipObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

void smooth_video_icon_pause_classInit(ClassClosure*, MethodEnv*) { }
// Defined independently of icon_pause, with its own class number and constructor, so a change to
// one does not reach the other.
void smooth_video_icon_pause_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void smooth_video_icon_play_classInit(ClassClosure*, MethodEnv*) { }
void smooth_video_icon_play_constructor(tapestry::MovieClipObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, {});
}

void box_classInit(ClassClosure*, MethodEnv*) { }
// The only class here built on a sprite and not a movie clip. A sprite has no timeline and so no
// addFrameScript, which means that the mark helpers, which take a MovieClipObject, cannot be used
// for it. Giving it a frame script would first require changing its base class.
void box_constructor(tapestry::SpriteObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }

} // namespace mvmplus::courseplayer::compiled
