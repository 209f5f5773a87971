// The natives of lumen.display::Screen over the installed screen provider.

#include "runtime/api/natives/ScreenClass.h"

#include "generated/api/ApiLibrary/Ids/Screen.h"
#include "generated/api/ApiLibrary/Screen.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/FileObject.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <limits>

namespace tapestry {

// Goes through the native instance creator instead of the constructor that script would call. The
// record is filled in after construction, so code that runs during construction still sees a
// default record.
ScreenObject* ScreenClass::newScreen(const ScreenDescription& record)
{
    mvmplus::Atom argv[1] = { toAtom() };
    mvmplus::Atom made = constructWith(&mvmplus::ClassClosure::createNativeInstance<ScreenObject>, 0, argv);
    auto* screen = static_cast<ScreenObject*>(mvmplus::atomObject(made));
    screen->m_record = record;
    return screen;
}

} // namespace tapestry

namespace mvmplus::api::native {

namespace {

// Every static first checks the "screen" privilege.
void checkScreenPrivilege(tapestry::ScreenClass* self)
{
    tapestry::FileNativeEnvironment env(self);
    tapestry::takeFileResult(self, tapestry::checkPrivilege(env.privileges(), "screen"));
}

// Builds new Screen objects on each call, so two reads of the screens give different objects for
// the same physical screen. Scripts therefore cannot rely on comparing them by identity.
ArrayObject* screenArray(tapestry::ScreenClass* self, const std::vector<tapestry::ScreenDescription>& records)
{
    ArrayObject* list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<int32_t>(records.size()));
    for (const tapestry::ScreenDescription& record : records)
        list->push(self->newScreen(record)->toAtom());
    return list;
}

tapestry::RectangleObject* rectangleOf(tapestry::ScreenObject* self, const tapestry::ScreenDescription::Box& box)
{
    // The box holds edges while a Rectangle holds a size: xmin 100 and xmax 1380 give x 100 and
    // width 1280. The Rectangle is made anew for the call, so a script that changes it leaves the
    // screen's record as it was.
    return static_cast<tapestry::RectangleObject*>(atomObject(tapestry::PlayerToplevel::of(self)->newRectangle(
        box.xmin, box.ymin, box.xmax - box.xmin, box.ymax - box.ymin)));
}

// A rectangle value converted to the nearest integer (NaN as 0, saturated to 32 bits).
int32_t nearestInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
    // 4.
    double rounded = std::nearbyint(value);
    // The range is tested before the cast, because converting a double outside the int32_t range
    // is undefined in C++. A value of 3e9 gives 2147483647, and infinities end at the limits too.
    if (rounded >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (rounded <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

// The screens of the class's player (its platform services'), or none.
tapestry::ScreenServices* screensOf(tapestry::ScreenClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    return player ? player->platformServices().screens : nullptr;
}

} // namespace

ArrayObject* Screen_static_screens_get(tapestry::ScreenClass* self)
{
    checkScreenPrivilege(self);
    tapestry::ScreenServices* provider = screensOf(self);
    // Without a provider the script gets an empty array, not null.
    return screenArray(self, provider ? provider->screens() : std::vector<tapestry::ScreenDescription> {});
}

tapestry::ScreenObject* Screen_static_mainScreen_get(tapestry::ScreenClass* self)
{
    checkScreenPrivilege(self);
    tapestry::ScreenServices* provider = screensOf(self);
    std::optional<tapestry::ScreenDescription> main = provider ? provider->mainScreen() : std::nullopt;
    return main ? self->newScreen(*main) : nullptr;
}

ArrayObject* Screen_static_getScreensForRectangle(tapestry::ScreenClass* self, tapestry::RectangleObject* rect)
{
    checkScreenPrivilege(self);
    if (!rect)
        self->toplevel()->throwNullArgument("rect");
    // Position and size are rounded separately, before they are added: x 10.4 with width 10.4
    // gives a right edge of 20, although the exact sum would round to 21.
    int32_t x = nearestInteger(rect->m_slots.x);
    int32_t y = nearestInteger(rect->m_slots.y);
    int32_t width = nearestInteger(rect->m_slots.width);
    int32_t height = nearestInteger(rect->m_slots.height);
    tapestry::ScreenServices* provider = screensOf(self);
    std::vector<tapestry::ScreenDescription> records;
    if (provider) {
        auto add = [](int32_t a, int32_t b) {
            // The sum is taken in 64 bits and then clamped, so x 2147483647 with width 10 stays at
            // 2147483647 instead of overflowing. A negative width puts the right edge left of x.
            int64_t sum = static_cast<int64_t>(a) + b;
            return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        };
        records = provider->screensInRect(x, add(x, width), y, add(y, height));
    }
    return screenArray(self, records);
}

// Answers from the record taken when this object was made; the provider is not asked again.
tapestry::RectangleObject* Screen_bounds_get(tapestry::ScreenObject* self)
{
    return rectangleOf(self, self->m_record.bounds);
}

tapestry::RectangleObject* Screen_visibleBounds_get(tapestry::ScreenObject* self)
{
    return rectangleOf(self, self->m_record.visibleBounds);
}

int32_t Screen_colorDepth_get(tapestry::ScreenObject* self) { return self->m_record.colorDepth; }

} // namespace mvmplus::api::native
