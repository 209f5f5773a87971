// The scripted constructors of lumen.security's certificate records and of its constant classes
// (CertificateStatus, SignatureStatus, ReferencesValidationSetting, RevocationCheckSettings,
// SignerTrustSettings): none of them does more than its base's constructor.

#include "generated/api/ApiLibrary/CertificateStatus.h"
#include "generated/api/ApiLibrary/ReferencesValidationSetting.h"
#include "generated/api/ApiLibrary/RevocationCheckSettings.h"
#include "generated/api/ApiLibrary/SignatureStatus.h"
#include "generated/api/ApiLibrary/SignerTrustSettings.h"
#include "generated/api/ApiLibrary/X500DistinguishedName.h"
#include "generated/api/ApiLibrary/X509Certificate.h"

namespace mvmplus::api::compiled {

void CertificateStatus_constructor(BaseObject*, MethodEnv*) { }
void SignatureStatus_constructor(BaseObject*, MethodEnv*) { }
void ReferencesValidationSetting_constructor(BaseObject*, MethodEnv*) { }
void RevocationCheckSettings_constructor(BaseObject*, MethodEnv*) { }
void SignerTrustSettings_constructor(BaseObject*, MethodEnv*) { }

void X500DistinguishedName_constructor(X500DistinguishedNameObject*, MethodEnv*) { }
void X509Certificate_constructor(X509CertificateObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
