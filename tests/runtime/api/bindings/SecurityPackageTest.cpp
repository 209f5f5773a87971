// The lumen.security package in script: the verdict and setting constants, and the signature
// validator, which keeps the settings a script gives it and never validates.

#include "generated/api/ApiLibrary/Ids/CertificateStatus.h"
#include "generated/api/ApiLibrary/Ids/ReferencesValidationSetting.h"
#include "generated/api/ApiLibrary/Ids/RevocationCheckSettings.h"
#include "generated/api/ApiLibrary/Ids/SignatureStatus.h"
#include "generated/api/ApiLibrary/Ids/SignerTrustSettings.h"
#include "generated/api/ApiLibrary/Ids/XMLSignatureValidator.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// Fixture for both tests; on top of the player fixture it adds only the static lookup.
class SecurityPackage : public test::PlayerCoreTest {
protected:
    // Reads through the class closure rather than an instance, so a constant has to be a static of
    // the class to be found. The result is converted to text, ready to compare with the table's C
    // strings.
    std::string staticText(uint32_t number, const char* name)
    {
        return text(get(toplevel->apiClass(number)->toAtom(), name));
    }
};

TEST_F(SecurityPackage, ConstantClassesHoldTheirValues)
{
    struct Row {
        uint32_t cls;
        const char* name;
        const char* value;
    };
    // Names and values are both spelled out because one can't be derived from the other:
    // REQUIRED_IF_AVAILABLE holds "requiredIfInfoAvailable", with an extra word.
    const Row rows[] = {
        { Ids::CertificateStatus, "TRUSTED", "trusted" },
        { Ids::CertificateStatus, "UNKNOWN", "unknown" },
        { Ids::CertificateStatus, "INVALID", "invalid" },
        { Ids::CertificateStatus, "EXPIRED", "expired" },
        { Ids::CertificateStatus, "NOT_YET_VALID", "notYetValid" },
        { Ids::CertificateStatus, "PRINCIPAL_MISMATCH", "principalMismatch" },
        { Ids::CertificateStatus, "UNTRUSTED_SIGNERS", "untrustedSigners" },
        { Ids::CertificateStatus, "REVOKED", "revoked" },
        { Ids::CertificateStatus, "INVALID_CHAIN", "invalidChain" },
        { Ids::SignatureStatus, "VALID", "valid" },
        { Ids::SignatureStatus, "INVALID", "invalid" },
        { Ids::SignatureStatus, "UNKNOWN", "unknown" },
        { Ids::ReferencesValidationSetting, "VALID_IDENTITY", "validIdentity" },
        { Ids::ReferencesValidationSetting, "VALID_OR_UNKNOWN_IDENTITY", "validOrUnknownIdentity" },
        { Ids::ReferencesValidationSetting, "NEVER", "never" },
        { Ids::RevocationCheckSettings, "NEVER", "never" },
        { Ids::RevocationCheckSettings, "BEST_EFFORT", "bestEffort" },
        { Ids::RevocationCheckSettings, "REQUIRED_IF_AVAILABLE", "requiredIfInfoAvailable" },
        { Ids::RevocationCheckSettings, "ALWAYS_REQUIRED", "alwaysRequired" },
        { Ids::SignerTrustSettings, "SIGNING", "signing" },
        { Ids::SignerTrustSettings, "CODE_SIGNING", "codeSigning" },
        { Ids::SignerTrustSettings, "PLAYLIST_SIGNING", "playlistSigning" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(staticText(row.cls, row.name), row.value) << row.name;
    // The constant classes can also be instantiated. An id of -1 means that the construction threw
    // nothing.
    for (uint32_t cls : { Ids::CertificateStatus, Ids::SignatureStatus, Ids::ReferencesValidationSetting,
             Ids::RevocationCheckSettings, Ids::SignerTrustSettings })
        EXPECT_EQ(errorIdOf(thrownBy([&] { hold(construct(cls)); })), -1) << "constructs";
}

TEST_F(SecurityPackage, TheSignatureValidatorKeepsItsSettingsAndKnowsNoStatus)
{
    mvmplus::ClassClosure* validators = toplevel->apiClass(Ids::XMLSignatureValidator);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(validators->toAtom(), "isSupported")));
    Atom validator = hold(construct(Ids::XMLSignatureValidator));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(validator, "useSystemTrustStore")));
    // The object-valued and string settings start as null, not as undefined or an empty string.
    // Streaming the name tells which of the seven failed.
    for (const char* name : { "uriDereferencer", "revocationCheckSetting", "referencesValidationSetting", "signerDN",
             "signerCN", "signerExtendedKeyUsages", "signerTrustSettings" })
        EXPECT_TRUE(mvmplus::atomIsNull(get(validator, name))) << name;

    std::vector<std::string> heard;
    // The event is in argv[1], as slot 0 comes before the arguments. The listener records just the
    // type, which is enough to show that something was dispatched.
    Atom listener = nativeFunction([&](int32_t, Atom* argv) {
        heard.push_back(text(get(argv[1], "type")));
        return mvmplus::undefinedAtom;
    });
    // Both possible outcomes are listened for, so an empty list at the end rules out a success
    // event as well as a failure event.
    for (const char* type : { "complete", "error" })
        EventDispatcherObject::fromAtom(validator)->addEventListener(core->internConstantString(type),
            static_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(listener)), false, 0, false);

    // Settings are not checked against the constant classes.
    toplevel->setPublicProperty(validator, "revocationCheckSetting", stringAtom("sometimes"));
    // "never" is one of the listed constants and "sometimes" above is none of them, yet both read
    // back exactly as they were set.
    toplevel->setPublicProperty(validator, "referencesValidationSetting", stringAtom("never"));
    toplevel->setPublicProperty(validator, "useSystemTrustStore", mvmplus::trueAtom);
    EXPECT_EQ(text(get(validator, "revocationCheckSetting")), "sometimes");
    EXPECT_EQ(text(get(validator, "referencesValidationSetting")), "never");
    EXPECT_TRUE(mvmplus::atomToBoolean(get(validator, "useSystemTrustStore")));
    // With no dereferencer set, getStubProperty gives null, the same answer as the plain property
    // read above.
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(validator, "getStubProperty", { stringAtom("uriDereferencer") })));
    // The type of a setting is enforced even though its text is not: a string can't be coerced to
    // a dereferencer, so the assignment throws.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        toplevel->setPublicProperty(validator, "uriDereferencer", stringAtom("not a dereferencer"));
    })),
        mvmplus::kErrorTypeCoercionFailed);

    mvmplus::ClassClosure* xml = toplevel->builtinClass(mvmplus::builtin::ClassNumber::XML);
    // Slot 0 holds the class being constructed and the source text follows it. The count passed to
    // construct is therefore 1, although the array has two entries.
    Atom argv[2] = { xml->toAtom(), stringAtom("<Signature><SignedInfo/></Signature>") };
    Atom signature = hold(xml->construct(1, argv));
    // verify gets a well-formed Signature element and addCertificate a null certificate. Both have
    // to return normally, and neither may move a status away from "unknown".
    callMethod(validator, "verify", { signature });
    callMethod(validator, "addCertificate", { mvmplus::nullObjectAtom, mvmplus::trueAtom });
    for (const char* status : { "validityStatus", "identityStatus", "digestStatus", "referencesStatus" })
        EXPECT_EQ(text(get(validator, status)), "unknown") << status;
    // Messages are drained before the check because an event queued by verify would otherwise
    // still be waiting, and the empty list would prove nothing.
    player.drainAsyncMessages(10);
    EXPECT_TRUE(heard.empty()) << "verify dispatches nothing";
}

} // namespace
} // namespace tapestry
