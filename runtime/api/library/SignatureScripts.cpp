// The scripted half of lumen.security::XMLSignatureValidator. Signatures cannot be validated on this
// platform: the validator keeps the four settings a script gives it in its stub-property store,
// answers every status with "unknown" and every signer question with null, and its verify and
// addCertificate do nothing (no event follows).

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IURIDereferencer.h"
#include "generated/api/ApiLibrary/Objects/XMLSignatureValidator.h"
#include "generated/api/ApiLibrary/XMLSignatureValidator.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using generated::XMLSignatureValidatorClass;
using generated::XMLSignatureValidatorObject;

namespace {

// Property names under which the settings live in the store object. Constructor, getter and setter
// of a setting must share one constant: a name that differs in one place would read as undefined
// instead of the value that was set.
constexpr const char* kUriDereferencer = "uriDereferencer";
constexpr const char* kUseSystemTrustStore = "useSystemTrustStore";
constexpr const char* kRevocationCheckSetting = "revocationCheckSetting";
constexpr const char* kReferencesValidationSetting = "referencesValidationSetting";

// Reads a setting by its C name. The name is interned first and the read goes through
// XMLSignatureValidator_getStubProperty, so the null-store error is raised in that one place for
// the getters built on this helper.
Atom stub(XMLSignatureValidatorObject* self, const char* name, MethodEnv* env)
{
    return XMLSignatureValidator_getStubProperty(self, self->core()->internStringLatin1(name), env);
}

void setStub(XMLSignatureValidatorObject* self, const char* name, Atom value, MethodEnv* env)
{
    XMLSignatureValidator_setStubProperty(self, self->core()->internStringLatin1(name), value, env);
}

// A setting as text. Null and undefined are answered with nullptr before the conversion, because
// atomToString would turn them into the words "null" and "undefined", and a setting that was never
// given would look like real text.
String* stubText(XMLSignatureValidatorObject* self, const char* name, MethodEnv* env)
{
    Atom value = stub(self, name, env);
    return atomIsNullOrUndefined(value) ? nullptr : atomToString(self->core(), value);
}

String* unknown(XMLSignatureValidatorObject* self) { return self->core()->internConstantString("unknown"); }

} // namespace

void XMLSignatureValidator_constructor(XMLSignatureValidatorObject* self, MethodEnv* env)
{
    // The slot holds a proper null until initStubProperties puts an object there. The write goes
    // through the collector's barrier because the slot refers to a managed object.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.stubProperties, nullObjectAtom);
    native::EventDispatcher_ctor(self, nullptr);
    // The store must exist before the first setStub below, which would otherwise write to a null
    // object and raise an error.
    XMLSignatureValidator_initStubProperties(self, env);
    // Defaults: the trust store flag is false, and the dereferencer and both settings are null, so
    // a new validator reads back false and three nulls.
    setStub(self, kUriDereferencer, nullObjectAtom, env);
    setStub(self, kUseSystemTrustStore, falseAtom, env);
    setStub(self, kRevocationCheckSetting, nullObjectAtom, env);
    setStub(self, kReferencesValidationSetting, nullObjectAtom, env);
}

bool XMLSignatureValidator_static_isSupported_get(XMLSignatureValidatorClass*, MethodEnv*) { return false; }

// Puts a fresh, empty object in the slot. A second call drops the settings held so far: the text
// getters then give null and the trust store flag reads as false, since the missing properties
// come back undefined.
void XMLSignatureValidator_initStubProperties(XMLSignatureValidatorObject* self, MethodEnv*)
{
    atomStoreBarrier(
        self->core()->gc(), self, &self->m_slots.stubProperties, self->toplevel()->objectClass()->newInstance());
}

// A null store (a subclass that skipped the constructor) raises the VM's null-reference error.
Atom XMLSignatureValidator_getStubProperty(XMLSignatureValidatorObject* self, String* name, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    Atom store = self->m_slots.stubProperties;
    // The setting is an ordinary public property of a plain object, looked up by interned name.
    // Reader and writer must build the same name in the same namespace to meet at one property.
    Multiname property(self->core()->findPublicNamespace(), self->core()->internString(name));
    return toplevel->lookupGetProperty(store, &property, toplevel->toVTable(store));
}

void XMLSignatureValidator_setStubProperty(XMLSignatureValidatorObject* self, String* name, Atom value, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    // The store is a dynamic object, so writing a name it doesn't have yet adds the property. The
    // value is not checked here; typing is left to the getters. As in the reader, a null store
    // raises an error instead of being created on demand.
    Atom store = self->m_slots.stubProperties;
    Multiname property(self->core()->findPublicNamespace(), self->core()->internString(name));
    toplevel->lookupSetProperty(store, &property, value, toplevel->toVTable(store));
}

BaseObject* XMLSignatureValidator_uriDereferencer_get(XMLSignatureValidatorObject* self, MethodEnv* env)
{
    // The stored value is untyped, so it is coerced to the interface on the way out. Null and
    // undefined come back as nullptr, and an object that doesn't implement IURIDereferencer raises
    // a type error here, at the read, not when it was stored.
    ClassClosure* type = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::IURIDereferencer);
    return atomObject(self->toplevel()->coerce(stub(self, kUriDereferencer, env), type->ivtable()->traits()));
}

void XMLSignatureValidator_uriDereferencer_set(
    XMLSignatureValidatorObject* self, BaseObject* uriDereferencer, MethodEnv* env)
{
    setStub(self, kUriDereferencer, uriDereferencer ? uriDereferencer->toAtom() : nullObjectAtom, env);
}

bool XMLSignatureValidator_useSystemTrustStore_get(XMLSignatureValidatorObject* self, MethodEnv* env)
{
    // Goes by script truthiness, so an undefined property, as after a bare initStubProperties,
    // counts as false.
    return atomToBoolean(stub(self, kUseSystemTrustStore, env));
}

void XMLSignatureValidator_useSystemTrustStore_set(XMLSignatureValidatorObject* self, bool trusted, MethodEnv* env)
{
    setStub(self, kUseSystemTrustStore, trusted ? trueAtom : falseAtom, env);
}

// The settings are kept as given: nothing checks them against the constant classes.
String* XMLSignatureValidator_revocationCheckSetting_get(XMLSignatureValidatorObject* self, MethodEnv* env)
{
    return stubText(self, kRevocationCheckSetting, env);
}

void XMLSignatureValidator_revocationCheckSetting_set(
    XMLSignatureValidatorObject* self, String* setting, MethodEnv* env)
{
    // A null string is stored as the null object, which stubText maps back to nullptr, so setting
    // null and reading it again gives null and not the text "null".
    setStub(self, kRevocationCheckSetting, setting ? stringAtom(setting) : nullObjectAtom, env);
}

String* XMLSignatureValidator_referencesValidationSetting_get(XMLSignatureValidatorObject* self, MethodEnv* env)
{
    return stubText(self, kReferencesValidationSetting, env);
}

void XMLSignatureValidator_referencesValidationSetting_set(
    XMLSignatureValidatorObject* self, String* setting, MethodEnv* env)
{
    setStub(self, kReferencesValidationSetting, setting ? stringAtom(setting) : nullObjectAtom, env);
}

// The status getters share one interned "unknown" string and read nothing from the store, so no
// setting and no earlier call changes the answer.
String* XMLSignatureValidator_validityStatus_get(XMLSignatureValidatorObject* self, MethodEnv*)
{
    return unknown(self);
}
String* XMLSignatureValidator_identityStatus_get(XMLSignatureValidatorObject* self, MethodEnv*)
{
    return unknown(self);
}
String* XMLSignatureValidator_digestStatus_get(XMLSignatureValidatorObject* self, MethodEnv*) { return unknown(self); }
String* XMLSignatureValidator_referencesStatus_get(XMLSignatureValidatorObject* self, MethodEnv*)
{
    return unknown(self);
}

String* XMLSignatureValidator_signerDN_get(XMLSignatureValidatorObject*, MethodEnv*) { return nullptr; }
String* XMLSignatureValidator_signerCN_get(XMLSignatureValidatorObject*, MethodEnv*) { return nullptr; }
// Null, not an empty array: a caller has to test the result before it takes a length or an
// element.
ArrayObject* XMLSignatureValidator_signerExtendedKeyUsages_get(XMLSignatureValidatorObject*, MethodEnv*)
{
    return nullptr;
}
ArrayObject* XMLSignatureValidator_signerTrustSettings_get(XMLSignatureValidatorObject*, MethodEnv*) { return nullptr; }

void XMLSignatureValidator_verify(XMLSignatureValidatorObject*, XMLObject*, MethodEnv*) { }
void XMLSignatureValidator_addCertificate(XMLSignatureValidatorObject*, ByteArrayObject*, bool, MethodEnv*) { }

} // namespace mvmplus::api::compiled
