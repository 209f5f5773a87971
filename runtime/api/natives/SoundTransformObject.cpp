// The conversions of lumen.media::SoundTransform to and from the player's percentages (its
// accessors are plain ones in ApiFieldAccessors.cpp; its constructor and pan are scripted).

#include "runtime/api/natives/SoundTransformObject.h"

#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>
#include <cstdint>

namespace tapestry {

namespace {

int32_t percent(double fraction)
{
    double value = std::trunc(fraction * 100);
    // NaN is tested first because it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    // Infinities end here or in the next test, so the cast only sees values that fit: 0.755
    // becomes 75 and -0.755 becomes -75.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

SoundTransformObject* SoundTransformObject::create(PlayerToplevel* toplevel, const SoundTransformRecord& record)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::SoundTransform);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    // The argument count is 0 although argv has one entry, the class itself. Construction comes
    // first, so the record's values replace whatever the constructor set.
    auto* transform = static_cast<SoundTransformObject*>(mvmplus::atomObject(cls->construct(0, argv)));
    transform->m_volume = record.volume / 100.0;
    transform->m_leftToLeft = record.leftToLeft / 100.0;
    transform->m_rightToLeft = record.rightToLeft / 100.0;
    transform->m_leftToRight = record.leftToRight / 100.0;
    transform->m_rightToRight = record.rightToRight / 100.0;
    return transform;
}

SoundTransformRecord SoundTransformObject::toRecord() const
{
    // Positional: this order follows the record, not the order in which the class declares its
    // members.
    return { percent(m_volume), percent(m_leftToLeft), percent(m_rightToLeft), percent(m_leftToRight),
        percent(m_rightToRight) };
}

} // namespace tapestry
