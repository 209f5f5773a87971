// The scripted constructors of lumen.security's setting and signature constant classes
// (SignatureStatus, ReferencesValidationSetting, RevocationCheckSettings, SignerTrustSettings): none
// of them does more than its base's constructor.

#include "generated/api/ApiLibrary/ReferencesValidationSetting.h"
#include "generated/api/ApiLibrary/RevocationCheckSettings.h"
#include "generated/api/ApiLibrary/SignatureStatus.h"
#include "generated/api/ApiLibrary/SignerTrustSettings.h"

namespace mvmplus::api::compiled {

void SignatureStatus_constructor(BaseObject*, MethodEnv*) { }
void ReferencesValidationSetting_constructor(BaseObject*, MethodEnv*) { }
void RevocationCheckSettings_constructor(BaseObject*, MethodEnv*) { }
void SignerTrustSettings_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
