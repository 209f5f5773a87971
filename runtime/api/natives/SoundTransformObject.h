#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/player/SoundTransformRecord.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

class PlayerToplevel;

// The class object of lumen.media::SoundTransform.
class SoundTransformClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A script's sound transform: the volume and the four channel weights as fractions (1 for 100
// percent), read and written by plain accessors; its scripted pan is built on them.
class SoundTransformObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    // A new SoundTransform of the toplevel holding the record's percentages / 100.
    static SoundTransformObject* create(PlayerToplevel* toplevel, const SoundTransformRecord& record);
    // The five values as percentages: each × 100, truncated toward zero (NaN gives 0; values past the
    // 32-bit range saturate).
    SoundTransformRecord toRecord() const;

    double m_volume = 1;
    double m_leftToLeft = 1;
    double m_leftToRight = 0;
    double m_rightToRight = 1;
    double m_rightToLeft = 0;
};

} // namespace tapestry
