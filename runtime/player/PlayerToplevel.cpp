/*
 * Gives player code its script-side services: throwing script errors with texts, building geometry
 * values as script objects, translating enumerations between text and number, and finding
 * definitions by name. The geometry builders take their classes from the API manifest, so
 * setApiClasses must have supplied one first. The argument checks and security errors end in
 * throwPlayerError, which does not return, and callers rely on that instead of handling a result.
 * Name lookups pass through findDomainDefinition, which takes vector types apart and leaves plain
 * names to findSplitDefinition; hasDefinition turns the exceptions of that path into false.
 */
#include "runtime/player/PlayerToplevel.h"

#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CharacterSetHandler.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/VTable.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace tapestry {

using mvmplus::Atom;
using mvmplus::ClassClosure;
using mvmplus::String;

namespace {

// The decimal text of an integral number, else its shortest form.
std::string numberText(double value)
{
    // Below 1e15 an integral value fits int64_t, so the cast is exact: -3.0 gives "-3". Infinity
    // and NaN fail the first test and, like fractions and larger values, are printed with up to 15
    // significant digits, so 1e15 becomes "1e+15".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<int64_t>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.15g", value);
    return buffer;
}

} // namespace

PlayerToplevel::PlayerToplevel(mvmplus::PoolEnv* builtinPoolEnv)
    : Toplevel(builtinPoolEnv)
    , m_startTime(static_cast<int64_t>(currentTimeMs()))
{
}

// The cast is unchecked: the object must belong to a toplevel of this class.
PlayerToplevel* PlayerToplevel::of(const mvmplus::BaseObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

PlayerToplevel::~PlayerToplevel() = default;

PlayerMvmCore* PlayerToplevel::playerCore() const { return static_cast<PlayerMvmCore*>(core()); }

void PlayerToplevel::gcTrace(tbgc::GC* gc)
{
    // The base class marks its own references first; the pointers in m_held are known only here. A
    // collected object added to m_held needs a mark here as well, or this toplevel will not keep
    // it alive.
    Toplevel::gcTrace(gc);
    gc->markObject(m_held.apiClasses);
    gc->markObject(m_held.apiDomainEnv);
    gc->markObject(m_held.imeObject);
}

void PlayerToplevel::setApiClasses(mvmplus::ClassManifest* manifest, mvmplus::DomainEnv* apiDomainEnv)
{
    m_held.apiClasses = manifest;
    m_held.apiDomainEnv = apiDomainEnv;
}

// The number is an index into the attached manifest, such as those in the core's apiLibrary().
// Asking before setApiClasses has supplied a manifest stops the process instead of throwing a
// script error.
ClassClosure* PlayerToplevel::apiClass(uint32_t number)
{
    if (!m_held.apiClasses)
        mvmplus::fatalStop("an API class was asked for before the API library was attached");
    return manifestClass(m_held.apiClasses, number);
}

bool PlayerToplevel::securityContextAllows()
{
    SecurityContext* context = playerCore()->player()->securityContexts().current();
    // Without a current context the answer is yes, whereas currentSecurityContext throws in the
    // same situation.
    if (!context)
        return true;
    int32_t sandbox = context->getSandboxType();
    return sandbox == 3 || sandbox == 4 || sandbox == 5;
}

// Answers 0 for every failure: no globals, a null name, no handler, or a name the handler answers
// with a negative number. Callers therefore cannot tell these cases apart.
uint32_t PlayerToplevel::codePageOfCharSet(String* charSetName)
{
    CTGlobals* globals = playerCore()->player()->globals();
    if (!globals || !charSetName)
        return 0;
    std::string name = mvmplus::utf8Text(charSetName);
    // The name is lower-cased so that the lookup does not depend on the caller's ASCII case. The
    // cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII UTF-8 text can be.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CharacterSetHandler* handler = globals->getCharacterSetHandler();
    int32_t codePage = handler ? handler->codePageForName(name.c_str()) : -1;
    return codePage < 0 ? 0 : static_cast<uint32_t>(codePage);
}

// ---- errors ----

void PlayerToplevel::throwPlayerError(uint32_t builtinClassNumber, int32_t id, std::initializer_list<const char*> texts)
{
    PlayerMvmCore* core = playerCore();
    String* strings[8] = {};
    size_t count = 0;
    for (const char* text : texts) {
        // Texts past the eighth are counted but dropped. A null text stays a null string, keeping
        // its position among the error's arguments.
        if (count < 8)
            strings[count] = text ? core->newStringUTF8(text, -1) : nullptr;
        ++count;
    }
    ClassClosure* cls = builtinClass(builtinClassNumber);
    // The cases have no break because throwFormattedError does not return. The list length follows
    // the number of texts up to three.
    switch (count) {
    case 0:
        core->throwFormattedError(cls, id, {});
    case 1:
        core->throwFormattedError(cls, id, { strings[0] });
    case 2:
        core->throwFormattedError(cls, id, { strings[0], strings[1] });
    case 3:
        core->throwFormattedError(cls, id, { strings[0], strings[1], strings[2] });
    // Four texts or more hand over all eight entries, the unused ones null: four texts give four
    // strings and four nulls.
    default:
        core->throwFormattedError(cls, id,
            { strings[0], strings[1], strings[2], strings[3], strings[4], strings[5], strings[6], strings[7] });
    }
}

// Never answers null: a missing context becomes a SecurityError, so setExactSettings can use the
// result directly.
SecurityContext* PlayerToplevel::currentSecurityContext()
{
    SecurityContext* context = playerCore()->player()->securityContexts().current();
    if (!context)
        throwPlayerError(mvmplus::kClassSecurityError, kErrorNoSecurityContext, {});
    return context;
}

void PlayerToplevel::setExactSettings(bool exact)
{
    // The context reports a refused change by answering false; the script sees that as an error,
    // not as a silent no-op.
    if (!currentSecurityContext()->setExactSettings(exact))
        throwPlayerError(mvmplus::kClassSecurityError, kErrorExactSettingsLocked, {});
}

void PlayerToplevel::checkNullArgument(Atom value, const char* name)
{
    // Undefined is compared separately, so both null and undefined are refused as a null
    // parameter.
    if (mvmplus::atomIsNull(value) || value == mvmplus::undefinedAtom)
        throwPlayerError(mvmplus::kClassTypeError, mvmplus::kErrorNullParameter, { name });
}

void PlayerToplevel::checkNonNegative(double value, const char* name)
{
    // Zero, negative zero and NaN all compare as not below 0 and pass; -1 is refused with the text
    // "-1".
    if (value < 0)
        throwPlayerError(mvmplus::kClassRangeError, kErrorNegativeNumberParameter, { name, numberText(value).c_str() });
}

void PlayerToplevel::checkArgumentCount(int32_t got, int32_t expected)
{
    // Only too few arguments are an error; surplus ones pass.
    if (got < expected) {
        throwPlayerError(mvmplus::kClassArgumentError, kErrorTooFewArguments,
            { std::to_string(got).c_str(), std::to_string(expected).c_str() });
    }
}

void PlayerToplevel::throwSecurityError(int32_t denyCode, const char* operation, const std::string& callerUrl,
    const std::string& targetUrl, const char* allowNetworking)
{
    const char* caller = callerUrl.c_str();
    const char* target = targetUrl.c_str();
    constexpr uint32_t kSecurity = mvmplus::kClassSecurityError;
    // Each listed code has its own error and its own order of texts, so the argument lists are not
    // interchangeable. Codes outside 2 to 11 throw nothing and return to the caller.
    switch (denyCode) {
    case 2:
        throwPlayerError(kSecurity, kErrorSandboxOperationAccess, { operation, caller, target });
    case 3:
        throwPlayerError(kSecurity, kErrorSandboxAccessPolicyFlagNotSet, { operation, caller, target });
    case 4:
        throwPlayerError(kSecurity, kErrorSandboxAccessNoPolicy, { operation, caller, target });
    case 5:
        throwPlayerError(kSecurity, kErrorLocalResourceAccess, { caller, target });
    case 6:
        throwPlayerError(kSecurity, kErrorLocalContentInternetAccess, { caller, target });
    case 7:
        throwPlayerError(kSecurity, kErrorForbiddenProtocol, { target });
    case 8:
        throwPlayerError(kSecurity, kErrorSandboxNetworkingDisallowed, { caller, operation, allowNetworking });
    case 9: {
        // The port of the target URL and its protocol, named by its prefix after leading blanks.
        const char* text = target;
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            ++text;
        const char* protocol = "<unknown>";
        for (const char* prefix : { "http:", "https:", "ftp:" }) {
            if (strncasecmp(text, prefix, std::strlen(prefix)) == 0) {
                protocol = prefix[1] == 't' && prefix[4] == 's' ? "https" : prefix[0] == 'f' ? "ftp" : "http";
                break;
            }
        }
        std::string port;
        if (const char* authority = std::strstr(text, "//")) {
            // The authority ends at the first "/", "?" or "#", or at the end of the text, so a
            // colon later in the path is not taken for a port.
            const char* end = authority + 2 + std::strcspn(authority + 2, "/?#");
            std::string host(authority + 2, end);
            size_t colon = host.rfind(':');
            // The last colon starts the port unless a "]" follows it, which means the colon lies
            // inside a bracketed IPv6 address. "host:8080" gives "8080", "[::1]:81" gives "81",
            // and "[::1]" leaves the port empty.
            if (colon != std::string::npos && host.find(']', colon) == std::string::npos)
                port = host.substr(colon + 1);
        }
        throwPlayerError(kSecurity, kErrorPortProtocolRefused, { port.c_str(), protocol, caller });
    }
    case 10:
        throwPlayerError(kSecurity, kErrorBrowserScriptingMethod, { operation, target, caller });
    case 11:
        throwPlayerError(kSecurity, kErrorUserInteractionRequired, {});
    default:
        return;
    }
}

// ---- value builders ----

Atom PlayerToplevel::construct(ClassClosure* cls, std::initializer_list<Atom> arguments)
{
    // Slot 0 carries the class itself and argc counts only what follows it. The array has room for
    // eight arguments, which is what newColorTransform passes; a builder with more needs a larger
    // array.
    Atom argv[9] = { cls->toAtom() };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return cls->construct(argc, argv);
}

Atom PlayerToplevel::newRectangle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    mvmplus::MvmCore* vm = core();
    return construct(apiClass(playerCore()->apiLibrary().rectangle),
        { mvmplus::intAtom(vm, x), mvmplus::intAtom(vm, y), mvmplus::intAtom(vm, width),
            mvmplus::intAtom(vm, height) });
}

// The bounds are two corners, while the script class takes a size: { 10, 20, 110, 70 } becomes x
// 10, y 20, width 100, height 50.
Atom PlayerToplevel::newRectangleFromBounds(const double bounds[4])
{
    mvmplus::MvmCore* vm = core();
    return construct(apiClass(playerCore()->apiLibrary().rectangle),
        { mvmplus::numberAtom(vm, bounds[0]), mvmplus::numberAtom(vm, bounds[1]),
            mvmplus::numberAtom(vm, bounds[2] - bounds[0]), mvmplus::numberAtom(vm, bounds[3] - bounds[1]) });
}

Atom PlayerToplevel::newPoint(double x, double y)
{
    mvmplus::MvmCore* vm = core();
    return construct(
        apiClass(playerCore()->apiLibrary().point), { mvmplus::numberAtom(vm, x), mvmplus::numberAtom(vm, y) });
}

Atom PlayerToplevel::newMatrix(const NativeMatrix& matrix)
{
    mvmplus::MvmCore* vm = core();
    // In fixed form the four factors are 16.16 numbers, so 32768 becomes 0.5; otherwise they are
    // used as they are. The translation is divided by 20 in both forms: a tx of 30 becomes 1.5.
    double scale = matrix.fixedForm ? 65536.0 : 1.0;
    return construct(apiClass(playerCore()->apiLibrary().matrix),
        { mvmplus::numberAtom(vm, matrix.a / scale), mvmplus::numberAtom(vm, matrix.b / scale),
            mvmplus::numberAtom(vm, matrix.c / scale), mvmplus::numberAtom(vm, matrix.d / scale),
            mvmplus::numberAtom(vm, matrix.tx / 20.0), mvmplus::numberAtom(vm, matrix.ty / 20.0) });
}

Atom PlayerToplevel::newColorTransform(const NativeColorTransform& transform)
{
    mvmplus::MvmCore* vm = core();
    // Multipliers are stored in 1/256 steps, so 256 means 1.0 and 128 means 0.5. Offsets go over
    // unscaled.
    auto multiplier = [vm](int16_t value) { return mvmplus::numberAtom(vm, value / 256.0); };
    auto offset = [vm](int16_t value) { return mvmplus::numberAtom(vm, value); };
    return construct(apiClass(playerCore()->apiLibrary().colorTransform),
        { multiplier(transform.redMultiplier), multiplier(transform.greenMultiplier),
            multiplier(transform.blueMultiplier), multiplier(transform.alphaMultiplier), offset(transform.redOffset),
            offset(transform.greenOffset), offset(transform.blueOffset), offset(transform.alphaOffset) });
}

// ---- enumerations ----

String* PlayerToplevel::enumName(const EnumName* table, const char* parameter, int32_t value)
{
    // The table must end with an entry whose name is null, since nothing else stops the loop. If a
    // value is listed twice, the first name wins.
    for (const EnumName* entry = table; entry->name; ++entry) {
        if (entry->value == value)
            return core()->internConstantString(entry->name);
    }
    throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorParameterNotAccepted, { parameter });
}

int32_t PlayerToplevel::parseEnumArgument(const EnumName* table, const char* parameter, String* text)
{
    if (!text)
        throwPlayerError(mvmplus::kClassTypeError, mvmplus::kErrorNullParameter, { parameter });
    std::string name = mvmplus::utf8Text(text);
    for (const EnumName* entry = table; entry->name; ++entry) {
        // The match is exact, including case. A null text has already been refused as a TypeError
        // above, while an unknown text ends in an ArgumentError.
        if (name == entry->name)
            return entry->value;
    }
    throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorParameterNotAccepted, { parameter });
}

int32_t PlayerToplevel::blendModeIndex(String* text)
{
    PlayerMvmCore* vm = playerCore();
    // Interning the text lets the loop compare pointers with the core's constant strings instead
    // of characters.
    String* interned = text ? vm->internString(text) : nullptr;
    for (int32_t i = 0; interned && i < kBlendModeCount; ++i) {
        // The answer is the offset from kStrBlendModeFirst, so the blend mode names must stay
        // contiguous there and in index order. A null text skips the loop and gets the same
        // ArgumentError as an unknown name.
        if (vm->getConstantString(kStrBlendModeFirst + i) == interned)
            return i;
    }
    throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorParameterNotAccepted, { "blendMode" });
}

// ---- definitions by name ----

void PlayerToplevel::splitQualifiedName(String* name, mvmplus::Multiname& out)
{
    mvmplus::MvmCore* vm = core();
    String* separator = vm->internConstantString("::");
    // The last "::" is looked for first and a dot only counts without one. "a.b::C" and "a.b.C"
    // both give namespace "a.b" and name "C", the first skipping two characters and the second
    // one. "a::b.c" gives "a" and "b.c".
    int32_t at = name->lastIndexOf(separator);
    int32_t skip = 2;
    if (at < 0) {
        at = name->lastIndexOf(vm->internConstantString("."));
        skip = 1;
    }
    if (at < 0) {
        // An unqualified name belongs to the public namespace with the empty URI.
        out = mvmplus::Multiname(
            vm->newNamespace(vm->internString(vm->emptyString()), mvmplus::Namespace::kPublic), vm->internString(name));
        return;
    }
    String* uri = vm->internString(name->substring(0, at));
    String* local = vm->internString(name->substring(at + skip, name->length()));
    out = mvmplus::Multiname(vm->newNamespace(uri, mvmplus::Namespace::kPublic), local);
}

Atom PlayerToplevel::findSplitDefinition(mvmplus::DomainEnv* domainEnv, String* name)
{
    mvmplus::Multiname multiname;
    // Splitting comes before the test of the domain because the error thrown for a missing domain
    // carries the split name.
    splitQualifiedName(name, multiname);
    if (!domainEnv)
        throwReferenceError(kErrorDefinitionNotFound, multiname);
    mvmplus::MethodEnv* script = core()->domainMgr()->findScriptEnvByMultiname(domainEnv, multiname);
    // The ambiguous result is a marker, not a script to use, so it is compared before isScriptEnv
    // is called on the pointer.
    if (script == mvmplus::DomainMgr::ambiguousScriptEnv())
        throwReferenceError(mvmplus::kErrorAmbiguousBinding, multiname);
    if (!script || !script->isScriptEnv())
        throwReferenceError(mvmplus::kErrorVariableNotDefined, multiname);
    mvmplus::BaseObject* global = static_cast<mvmplus::ScriptEnv*>(script)->ensureGlobal();
    return lookupGetProperty(global->toAtom(), &multiname, global->vtable());
}

Atom PlayerToplevel::findDomainDefinition(mvmplus::DomainEnv* domainEnv, String* name)
{
    if (!name)
        throwArgumentErrorNamed(mvmplus::kErrorNullArgument, "name");
    // "[prefix]Vector.<Element>": the vector class of the prefix (the builtin Vector without one)
    // applied to the element type, each resolved the same way.
    mvmplus::MvmCore* vm = core();
    int32_t length = name->length();
    int32_t vector = name->indexOf(vm->internConstantString("Vector.<"));
    // "Vector.<" and ">" make nine characters, so a longer text leaves room for an element name.
    // The first "Vector.<" pairs with the final ">", which makes nested types work:
    // "Vector.<Vector.<int>>" has the element "Vector.<int>", resolved by the recursive call.
    if (length > 9 && name->charCodeAtUnchecked(length - 1) == u'>' && vector >= 0) {
        Atom base = vector == 0
            ? builtinClass(mvmplus::kClassVector)->toAtom()
            : findDomainDefinition(
                domainEnv, vm->concatStringsOrNull(name->substring(0, vector), vm->internConstantString("Vector")));
        // For "Vector.<int>" of length 12 this takes positions 8 to 10, "int".
        String* elementName = name->substring(vector + 8, length - 1);
        // The element "*" has no definition to find and is passed as null. Any other element is
        // resolved before the base is checked, so an unknown element name is reported ahead of an
        // unusable base.
        Atom element = elementName->equalsLatin1("*", -1) ? mvmplus::nullObjectAtom
                                                          : findDomainDefinition(domainEnv, elementName);
        if (!mvmplus::atomIsObject(base) || mvmplus::atomIsNull(base))
            throwTypeError(mvmplus::kErrorTypeApplicationOnNonParameterized);
        return mvmplus::atomObject(base)->applyTypeArgs(1, &element);
    }
    return findSplitDefinition(domainEnv, name);
}

Atom PlayerToplevel::getDefinitionByName(String* name)
{
    mvmplus::CodeContext* context = core()->currentCodeContext();
    // Without running script code there is no domain to search; the answer is null, not an error.
    if (!context)
        return mvmplus::nullObjectAtom;
    return findDomainDefinition(context->domainEnv(), name);
}

ClassClosure* PlayerToplevel::getClassByNameIn(mvmplus::DomainEnv* domainEnv, String* name)
{
    Atom definition = findDomainDefinition(domainEnv, name);
    // A definition can be any value, not just a class. One that exists but is not a class gets the
    // class-not-found error, while a name without a definition has already thrown in the lookup.
    ClassClosure* cls = mvmplus::atomIsObject(definition) && !mvmplus::atomIsNull(definition)
        ? mvmplus::atomObject(definition)->asClassClosure()
        : nullptr;
    if (!cls)
        throwReferenceError(mvmplus::kErrorClassNotFound, name);
    return cls;
}

Atom PlayerToplevel::definitionNames(mvmplus::Domain* domain)
{
    mvmplus::MvmCore* vm = core();
    Atom stringClass = builtinClass(mvmplus::kClassString)->toAtom();
    Atom vectorClass = builtinClass(mvmplus::kClassVector)->applyTypeArgs(1, &stringClass);
    auto* names = static_cast<mvmplus::TypedVectorClass*>(mvmplus::atomObject(vectorClass))->newVector();
    mvmplus::Domain::ScriptTable* table = domain ? domain->namedScripts() : nullptr;
    // Index 0 serves both as the start and as the end mark of the walk, so it never names an
    // entry. A null domain or one without a table gives an empty vector.
    for (uint32_t index = table ? table->nextOccupiedIndex(0) : 0; index; index = table->nextOccupiedIndex(index)) {
        String* name = table->nameAt(index);
        mvmplus::Namespace* ns = table->namespaceAt(index);
        String* uri = ns ? ns->uri() : nullptr;
        // Names in a non-empty namespace come out as "uri::name", a form that splitQualifiedName
        // takes apart again; the others stay bare.
        if (uri && !uri->isEmpty())
            name = vm->concatStringsOrNull(vm->concatStringsOrNull(uri, vm->internConstantString("::")), name);
        Atom value = mvmplus::stringAtom(name);
        names->push(&value, 1);
    }
    return names->toAtom();
}

bool PlayerToplevel::hasDefinition(mvmplus::DomainEnv* domainEnv, String* name)
{
    mvmplus::ExceptionFrame frame(core());
    try {
        findDomainDefinition(domainEnv, name);
        // The frame is closed before returning on the normal path, and the handler opens its own
        // part with beginCatchFrame; both belong to the frame set up before the try.
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        // Every script exception from the lookup counts as absent, including an ambiguous name, a
        // null name or a bad vector base, and not just a name that is missing.
        frame.beginCatchFrame();
        return false;
    }
}

} // namespace tapestry
