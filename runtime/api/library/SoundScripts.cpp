// The scripted half of lumen.media::SoundTransform in compiled form: the constructor (the volume,
// then the pan) and pan, which spreads the two input channels over the outputs by square roots.

#include "generated/api/ApiLibrary/SoundTransform.h"
#include "runtime/api/natives/SoundTransformObject.h"

#include <cmath>

namespace mvmplus::api::compiled {

using tapestry::SoundTransformObject;

void SoundTransform_classInit(tapestry::SoundTransformClass*, MethodEnv*) { }

void SoundTransform_constructor(SoundTransformObject* self, double vol, double panning, MethodEnv* env)
{
    native::SoundTransform_volume_set(self, vol);
    SoundTransform_pan_set(self, panning, env);
}

// 1 - leftToLeft² while neither channel feeds the other; any cross weight reads as no pan.
double SoundTransform_pan_get(SoundTransformObject* self, MethodEnv*)
{
    if (native::SoundTransform_leftToRight_get(self) != 0 || native::SoundTransform_rightToLeft_get(self) != 0)
        return 0;
    double left = native::SoundTransform_leftToLeft_get(self);
    return 1 - left * left;
}

void SoundTransform_pan_set(SoundTransformObject* self, double panning, MethodEnv*)
{
    native::SoundTransform_leftToLeft_set(self, std::sqrt(1 - panning));
    native::SoundTransform_leftToRight_set(self, 0);
    native::SoundTransform_rightToRight_set(self, std::sqrt(1 + panning));
    native::SoundTransform_rightToLeft_set(self, 0);
}

} // namespace mvmplus::api::compiled
