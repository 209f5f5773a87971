// The compiled bodies of Security's sandbox-bridge proxy, of SecurityDomain's constructor and of
// Responder's constructor.

#include "generated/api/ApiLibrary/Ids/Security.h"
#include "generated/api/ApiLibrary/Responder.h"
#include "generated/api/ApiLibrary/Security.h"
#include "generated/api/ApiLibrary/SecurityDomain.h"
#include "runtime/api/natives/ResponderObject.h"
#include "runtime/api/natives/SecurityClass.h"
#include "runtime/api/natives/SecurityDomainObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"

namespace mvmplus::api::compiled {

namespace {

// What a bridge proxy keeps, in its captured array.
enum BridgeProxyCapture : uint32_t {
    kBridgeFunction,
    kBridgeReceiver,
    kBridgeInContext,
    kBridgeOutContext,
    kBridgeSecurityClass,
    kBridgeCaptureCount
};

ArrayObject* bridgeProxyCaptures(MethodEnv* env)
{
    ScopeChain* scope = env->scope();
    Atom captured = scope && scope->size() > 0 ? scope->value(scope->size() - 1) : nullObjectAtom;
    return atomIsObject(captured) ? static_cast<ArrayObject*>(atomObject(captured)) : nullptr;
}

} // namespace

// A function that calls `func` on `receiver` across the sandbox bridge: its arguments copied into
// the input context's toplevel, the result copied back out of the output context's.
FunctionObject* Security_static_createSandboxBridgeProxyFunction(
    tapestry::SecurityClass* self, FunctionObject* func, Atom receiver, Atom inContext, Atom outContext, MethodEnv* env)
{
    ArrayObject* captures = ArrayClass::of(self->toplevel())->newArrayWithCapacity(kBridgeCaptureCount);
    const Atom captured[kBridgeCaptureCount]
        = { func ? functionValue(func)->toAtom() : nullObjectAtom, receiver, inContext, outContext, self->toAtom() };
    for (uint32_t i = 0; i < kBridgeCaptureCount; ++i)
        captures->setUintProperty(i, captured[i]);
    Traits* scopeTypes[1] = { captures->traits() };
    const Atom values[1] = { captures->toAtom() };
    return aotNewFunction(
        env, MethodId::Security_static_createSandboxBridgeProxyFunction_proxy, scopeTypes, 0, 1, values);
}

Atom Security_static_createSandboxBridgeProxyFunction_proxy(Atom, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    ArrayObject* captures = bridgeProxyCaptures(env);
    if (!captures)
        aotThrowNullReference(env);
    auto* security = static_cast<tapestry::SecurityClass*>(atomObject(captures->getUintProperty(kBridgeSecurityClass)));
    ArrayObject* args = ArrayClass::of(env->toplevel())->newArrayWithCapacity(restCount);
    for (uint32_t i = 0; i < restCount; ++i)
        args->push(rest[i]);
    ArrayObject* copied = native::Security_static_duplicateSandboxBridgeInputArguments(
        security, captures->getUintProperty(kBridgeInContext), args);
    Atom function = captures->getUintProperty(kBridgeFunction);
    if (!atomIsObject(function) || atomIsNull(function))
        aotThrowNullReference(env);
    Atom result = FunctionObject::applyWith(
        atomObject(function), captures->getUintProperty(kBridgeReceiver), copied ? copied->toAtom() : nullObjectAtom);
    return native::Security_static_duplicateSandboxBridgeOutputArgument(
        security, captures->getUintProperty(kBridgeOutContext), result);
}

// Script code reaches only the base constructor and the check of ctor_impl: the runtime makes the
// domains (SecurityDomain.currentDomain).
void SecurityDomain_constructor(tapestry::SecurityDomainObject* self, MethodEnv*)
{
    native::SecurityDomain_ctor_impl(self);
}

void SecurityDomain_classInit(tapestry::SecurityDomainClass*, MethodEnv*) { }

// The functions are stored as given: the remote-call natives call them (invokeResponder).
void Responder_constructor(tapestry::ResponderObject* self, FunctionObject* result, FunctionObject* status, MethodEnv*)
{
    native::Responder_ctor(self, result, status);
}

void Responder_classInit(tapestry::ResponderClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
