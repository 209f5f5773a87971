#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/MvmCoreInitialSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tbgc {
class RCObject;
class Sampler;
}

namespace tapestry {
class TelemetrySink;
}

namespace mvmplus {

class BuiltinServices;
class CallStackNode;
struct CatchTableHandler;
class ClassClosure;
class CodeBuffer;
class CodeContext;
class CodeContextFactory;
class Domain;
class DomainEnv;
class DomainMgr;
class ExecMgr;
class Exception;
class ExceptionFrame;
class MethodEnv;
class MethodFrame;
class Multiname;
class MvmCore;
class Namespace;
class NamespaceSet;
class LibraryBinding;
class MethodFilterRule;
class MethodInfo;
class PoolEnv;
class PoolObject;
class RandomEvictionCache;
class Sampler;
class ScriptEnv;
class Toplevel;
class Traits;
class VmDebugger;
class VTable;

// The strings every core interns at construction, in this order, each with its text; the VM
// compares against them by identity. kStrAnonymous is made but not interned. The 128 one-character
// strings are interned between kStrOSR and the worker states (kStrStateNone on).
#define MVMPLUS_FOR_EACH_BUILTIN_STRING(V)                                                                             \
    V(kStrConstructor, "constructor")                                                                                  \
    V(kStrUndefined, "undefined")                                                                                      \
    V(kStrNull, "null")                                                                                                \
    V(kStrTrue, "true")                                                                                                \
    V(kStrFalse, "false")                                                                                              \
    V(kStrToString, "toString")                                                                                        \
    V(kStrToLocaleString, "toLocaleString")                                                                            \
    V(kStrValueOf, "valueOf")                                                                                          \
    V(kStrValue, "value")                                                                                              \
    V(kStrLength, "length")                                                                                            \
    V(kStrObject, "object")                                                                                            \
    V(kStrBoolean, "boolean")                                                                                          \
    V(kStrVoid, "void")                                                                                                \
    V(kStrNumber, "number")                                                                                            \
    V(kStrString, "string")                                                                                            \
    V(kStrXml, "xml")                                                                                                  \
    V(kStrFunction, "function")                                                                                        \
    V(kStrGlobal, "global")                                                                                            \
    V(kStrCallee, "callee")                                                                                            \
    V(kStrUri, "uri")                                                                                                  \
    V(kStrPrefix, "prefix")                                                                                            \
    V(kStrNeedsDxns, "NeedsDxns")                                                                                      \
    V(kStrVersion, "Version")                                                                                          \
    V(kStrAnonymous, "<anonymous>")                                                                                    \
    V(kStrLittleEndian, "littleEndian")                                                                                \
    V(kStrBigEndian, "bigEndian")                                                                                      \
    V(kStrParent, "parent")                                                                                            \
    V(kStrAttribute, "attribute")                                                                                      \
    V(kStrComment, "comment")                                                                                          \
    V(kStrProcessingInstruction, "processing-instruction")                                                             \
    V(kStrElement, "element")                                                                                          \
    V(kStrText, "text")                                                                                                \
    V(kStrAttributeAdded, "attributeAdded")                                                                            \
    V(kStrAttributeRemoved, "attributeRemoved")                                                                        \
    V(kStrAttributeChanged, "attributeChanged")                                                                        \
    V(kStrNodeAdded, "nodeAdded")                                                                                      \
    V(kStrNodeRemoved, "nodeRemoved")                                                                                  \
    V(kStrNodeChanged, "nodeChanged")                                                                                  \
    V(kStrNamespaceAdded, "namespaceAdded")                                                                            \
    V(kStrNamespaceRemoved, "namespaceRemoved")                                                                        \
    V(kStrNamespaceSet, "namespaceSet")                                                                                \
    V(kStrNameSet, "nameSet")                                                                                          \
    V(kStrTextSet, "textSet")                                                                                          \
    V(kStrLocalName, "localName")                                                                                      \
    V(kStrIndex, "index")                                                                                              \
    V(kStrInput, "input")                                                                                              \
    V(kStrEmptyCtor, "emptyCtor")                                                                                      \
    V(kStrMath, "Math")                                                                                                \
    V(kStrNumberClass, "Number")                                                                                       \
    V(kStrAsterisk, "*")                                                                                               \
    V(kStrColon, ":")                                                                                                  \
    V(kStrUnderscore, "_")                                                                                             \
    V(kStrXmlNamespaceUri, "http://www.w3.org/XML/1998/namespace")                                                     \
    V(kStrZero, "0")                                                                                                   \
    V(kStrClassDollar, "Class$")                                                                                       \
    V(kStrVectorNumber, "Vector.<Number>")                                                                             \
    V(kStrVectorInt, "Vector.<int>")                                                                                   \
    V(kStrVectorUint, "Vector.<uint>")                                                                                 \
    V(kStrVectorAny, "Vector.<*>")                                                                                     \
    V(kStrExecPolicy, "ExecPolicy")                                                                                    \
    V(kStrOSR, "OSR")                                                                                                  \
    V(kStrStateNone, "none")                                                                                           \
    V(kStrStateNew, "new")                                                                                             \
    V(kStrStateCanStart, "canstart")                                                                                   \
    V(kStrStateStarting, "starting")                                                                                   \
    V(kStrStateRunning, "running")                                                                                     \
    V(kStrStateFinishing, "finishing")                                                                                 \
    V(kStrStateTerminated, "terminated")                                                                               \
    V(kStrStateFailed, "failed")                                                                                       \
    V(kStrStateAborted, "aborted")                                                                                     \
    V(kStrStateException, "exception")

enum BuiltinStringId : int32_t {
#define MVMPLUS_BUILTIN_STRING_ID(id, text) id,
    MVMPLUS_FOR_EACH_BUILTIN_STRING(MVMPLUS_BUILTIN_STRING_ID)
#undef MVMPLUS_BUILTIN_STRING_ID
    // The number of builtin strings.
    kBuiltinStringCount
};

// The API versions: 59 version indexes, each mapped per API series (0 or 1) to the version number
// stored in the namespaces made for it. Index 58 is the newest.
constexpr int32_t kApiVersionCount = 59;
constexpr int32_t kNewestApiVersionIndex = 58;
int32_t apiVersionOf(int32_t versionIndex, int32_t apiSeries);

// The execution configuration (defaults as set by the constructor).
struct MvmCoreConfig {
    uint32_t verboseFlags = 0;
    String* verboseOnlyFilter = nullptr; // raw text of the verbose-only rules
    bool keepMethodNames = true;
    bool internalVectorNames = true; // "Vector$int" rather than "Vector.<int>" in method names
    int32_t runMode = 0;
    int32_t osrThreshold = 0;
    bool osrEnabled = true;
    bool verifyAll = false;
    bool verifyOnly = false;
};

// One entry of the core's lookup cache: two counted key strings, a counted value, the stamp of its
// last use, its use count and two words of the user.
struct LookupCacheEntry {
    String* key1 = nullptr;
    String* key2 = nullptr;
    tbgc::RCObject* value = nullptr;
    uint64_t stamp = 0;
    uint32_t hits = 0;
    uintptr_t user[2] = {};

    // Fills the entry (counted references).
    void set(String* first, String* second, tbgc::RCObject* newValue);
    // Releases keys and value and clears stamp and hits.
    void reset();
};

// The interrupt reasons.
enum InterruptReason : int32_t {
    kNoInterrupt = 0,
    kScriptTimeout = 1,
    kWorkerTermination = 2,
    kSafepointRequest = 3,
};

// What the core calls at a safe point while a sample is requested (the player's telemetry sampler).
class SafePointSampler {
public:
    virtual void sample() = 0;

protected:
    ~SafePointSampler() = default;
};

// The VM instance: one per player and one per worker. Owns the intern tables of strings and
// namespaces, the builtin strings, the public namespaces, the interrupt words, the lookup cache and
// the execution configuration; the host plugs in its toplevel, error handling and interrupts
// through the virtual operations. A root of its collector (the whole object, with the host's own
// fields, is scanned; allocate it with new) and the collector's string context. Used by one
// thread at a time; other threads only write the interrupt words.

class MvmCore : public StringContext {
public:
    explicit MvmCore(tbgc::GC* gc, int32_t apiSeries = 0);
    ~MvmCore() override;
    MvmCore(const MvmCore&) = delete;
    MvmCore& operator=(const MvmCore&) = delete;

    // The core of the collector the calling thread has entered, or null.
    static MvmCore* currentCore();
    // The core of the collector that holds a string.
    static MvmCore* of(const String* string);
    MvmCore* owningCore() override { return this; }

    tbgc::GC* gc() const { return GCRoot::gc(); }
    int32_t apiSeries() const { return m_apiSeries; }
    uint32_t apiSeriesMask() const { return 1u << m_apiSeries; }
    MvmCoreConfig& config() { return m_config; }
    const CacheSizes& cacheSizes() const { return m_cacheSizes; }
    // Sets the cache limits (the bindings and metadata caches are emptied); logged on the console
    // while the "traits" verbose flag is set.
    void setCacheSize(const CacheSizes& sizes);
    // Empties the bindings, metadata and methods caches.
    void flushCaches();

    // ---- builtin strings and atoms ----
    String* builtinString(BuiltinStringId id) const { return m_builtinStrings[id]; }
    String* booleanString(Atom atom) const { return m_booleanStrings[(atom >> 3) & 1]; }
    Atom nanAtom() const { return m_nanAtom; }
    // The interned one-character string of a code unit below 128.
    String* charStringOf(uint32_t unit) const { return charString(unit); }

    // ---- strings ----
    String* newStringLatin1(const char* chars, int32_t length = -1);
    String* newConstantStringLatin1(const char* chars);
    String* newStringUTF8(const char* bytes, int32_t length, bool strict = false);
    String* newStringUTF16(const char16_t* units, int32_t length, bool strict = false);
    String* newStringFromCString(const char* text);
    // UTF-16 units whose bytes are swapped first unless noSwap is 1.
    String* newStringSwappedUTF16(int32_t noSwap, const char16_t* units, int32_t length);
    String* intToString(int32_t value);
    String* uintToString(uint32_t value);
    String* doubleToString(double value);
    // a + b, a null operand counting as "null".
    String* concatStringsOrNull(String* a, String* b);

    // ---- interning ----
    String* internString(String* string);
    // A name not interned yet becomes a string over the text itself, without a copy: the text must
    // stay unchanged while the core lives (a literal). Other text goes through internStringLatin1.
    String* internConstantString(const char* text);
    // Copies the text when its name is not interned yet.
    String* internStringLatin1(const char* chars, int32_t length = -1);
    // Null when the bytes are not valid UTF-8 in strict mode.
    String* internStringUTF8(const char* bytes, int32_t length, bool isStatic = false, bool strict = false);
    String* internStringUTF16(const char16_t* units, int32_t length);
    String* internSubstring(String* string, int32_t start, int32_t end);
    String* internInt(int32_t value);
    String* internUint(uint32_t value);
    String* internDouble(double value);
    bool findInternedUint(uint32_t value, String*& string);
    String* findInternedUTF8(const char* bytes, int32_t length);
    String* internStringAtom(Atom atom) { return internString(atomString(atom)); }
    // ToString of any atom, interned.
    String* atomToInternedString(Atom atom);
    // Interns each name of a null-terminated list into the package names.
    void addPackageNames(const char* const* names);
    bool isPackageName(String* name) const;

    int32_t stringCount() const { return m_stringCount; }
    int32_t deletedStringCount() const { return m_deletedStringCount; }
    int32_t stringTableSize() const { return m_stringTableSize; }
    int32_t namespaceCount() const { return m_namespaceCount; }
    int32_t namespaceTableSize() const { return m_namespaceTableSize; }

    // ---- namespaces ----
    // The table's instance of an equal namespace; one without a prefix is returned unentered.
    Namespace* internNamespace(Namespace* ns);
    // The interned namespace with that URI word and version, or null.
    Namespace* findNamespace(uintptr_t uriWord, int32_t apiVersion) const;
    // From a namespace atom its URI and prefix; from a QName its URI; else ToString of the value
    // (interned; prefix undefined, or the empty string for the empty URI). Current API version.
    Namespace* newNamespace(Atom uri, int32_t kind = 0);
    // With an explicit prefix (used only when empty or an XML name); null for a non-empty prefix
    // with the empty URI.
    Namespace* newNamespace(Atom prefix, Atom uri, int32_t kind);
    // For an interned URI: public namespaces get the newest version, others version 0.
    Namespace* newNamespace(String* uri, int32_t kind);
    Namespace* newPublicNamespace(String* uri, int32_t kind, int32_t versionIndex);
    Namespace* publicNamespace() const { return m_publicNamespace; }
    NamespaceSet* publicNamespaces() const { return m_publicNamespaces; }
    // The public namespace of the running code's API version.
    Namespace* findPublicNamespace();
    // The API version of the innermost frame that names code outside the builtin pool (a code
    // context frame, or a MethodEnv frame of another pool); the host's default without one.
    int32_t currentApiVersion();
    // The version a namespace made at the running code's API version carries.
    int32_t currentNamespaceVersion() { return apiVersionOf(currentApiVersion(), m_apiSeries); }
    bool isVersionVisible(const Namespace* ns);
    // The namespace of the innermost frame that set one; failing that, the one captured by the
    // scope of the innermost MethodEnv frame; without frames the public namespace.
    Namespace* defaultXmlNamespace();
    // Sets a frame's default XML namespace: a public namespace of the URI (string or any atom's
    // text) at the current API version.
    void setDefaultXmlNamespace(MethodFrame* frame, Atom uri);

    // ---- compatibility and code contexts ----
    // The compatibility flags of the current code context, else those of builtin code.
    uint32_t currentCompatibilityFlags() const override;
    uint32_t builtinCompatibility() const { return m_builtinCompatibility; }
    void setBuiltinCompatibility(uint32_t flags) { m_builtinCompatibility = flags; }
    // The innermost code-context frame's context; else the context of the innermost MethodEnv frame
    // whose pool is not the builtin pool; null when none.
    CodeContext* currentCodeContext() const;

    // ---- method frames and call-stack nodes ----
    MethodFrame* currentMethodFrame() const { return m_currentMethodFrame; }
    void setCurrentMethodFrame(MethodFrame* frame) { m_currentMethodFrame = frame; }
    // No frame on the chain runs a method.
    bool noMethodOnStack() const;
    CallStackNode* callStack() const { return m_callStack; }
    void setCallStack(CallStackNode* node) { m_callStack = node; }

    // ---- interrupts and the stack limit ----
    // While an interrupt is pending the stack limit is above every stack position, so that the next
    // stack check serves it, also in code that looks at nothing else (compiled loops that call
    // methods, natives that recurse); serving or clearing the interrupt puts the real limit back.
    void setStackLimit(uintptr_t limit);
    uintptr_t stackLimit() const { return m_stackLimit.load(std::memory_order_relaxed); }
    // The limit of the machine stack itself, as the host set it.
    uintptr_t realStackLimit() const { return m_realStackLimit; }
    // From any thread.
    void raiseInterrupt(InterruptReason reason);
    void clearInterrupt();
    // The real limit back, also with an interrupt pending: for a caller that answers the interrupt
    // itself and leaves it pending (a wait that ends in a terminated worker's error), so that making
    // that error does not serve the interrupt at its stack checks.
    void resetStackLimit();
    int32_t interruptReason() const { return m_interruptReason.load(); }
    int32_t pendingInterruptReason() const { return m_pendingInterruptReason.load(); }
    // The safepoint machinery's compare-and-swap of the interrupt word.
    std::atomic<int32_t>& interruptWord() { return m_interruptReason; }
    // From any thread: a safepoint request (the word from 0 to 3), with the stack limit raised so
    // that the next stack check polls it. False when the word held anything but 0.
    bool markSafepointRequest();
    void setCurrentToplevel(Toplevel* toplevel);
    static Toplevel* currentToplevel();
    // With the thread's current toplevel (nothing without one): checkNativeStack.
    static void checkStack();
    // The stack checks: when the machine stack has grown past the limit, the host's stack-overflow
    // error is raised (or a pending interrupt served). Compiled method entries and the invoker
    // check with their MethodEnv, the natives that recurse through script values with their
    // toplevel. The compare stays inline; the rest is out of line.
    void checkNativeStack(Toplevel* toplevel)
    {
        if (stackPosition() < stackLimit())
            handleStackOrInterrupt(toplevel);
    }
    void checkStackForEnv(MethodEnv* env)
    {
        if (stackPosition() < stackLimit())
            handleStackOrInterruptForEnv(env);
    }
    // The caller's position on the machine stack, as the stack checks compare it.
    static uintptr_t stackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }
    void handleStackOrInterrupt(Toplevel* toplevel);
    // handleStackOrInterrupt with the environment's toplevel.
    void handleStackOrInterruptForEnv(MethodEnv* env);
    void handleInterrupt(Toplevel* toplevel, bool mayThrow);
    // Entered by a safepoint request when the calling thread has a VM thread context: enters a
    // pending safepoint and answers true; false when the thread has no context.
    using SafepointEntry = bool (*)(MvmCore* core);
    static void setSafepointEntry(SafepointEntry entry) { s_safepointEntry = entry; }

    // ---- the isolate ----
    // The worker isolate this core runs in (a counted reference held by the core), or null; the
    // worker runtime (runtime/vm/workers) attaches and detaches it.
    tapestry::AtomicRefCounted* isolate() const { return m_isolate.get(); }
    void setIsolate(tapestry::AtomicRefCounted* isolate) { m_isolate = isolate; }

    // ---- sampling ----
    // The telemetry sampler's request: set by its timer thread; at the next safe point (method entry
    // and exit) the core calls its safe-point sampler.
    bool sampleRequested() const { return m_sampleRequested.load(); }
    void setSampleRequested() { m_sampleRequested.store(true); }
    void clearSampleRequested() { m_sampleRequested.store(false); }
    SafePointSampler* safePointSampler() const { return m_safePointSampler; }
    void setSafePointSampler(SafePointSampler* sampler) { m_safePointSampler = sampler; }

    // ---- the lookup cache ----
    static constexpr int32_t kLookupCacheSize = 4;
    LookupCacheEntry* lookupCacheFind(String* key1, String* key2, bool& found);
    bool lookupCacheContains(String* key1, String* key2) const;
    bool lookupCacheIsOff() const { return m_lookupCacheOff; }
    void resetLookupCache();

    // ---- conversions (see AtomConversions.h for the free functions) ----
    String* typeOf(Atom atom);
    Atom toNumberAtom(Atom atom);
    Atom addToNumberAtom(Atom atom, int32_t addend);
    Atom addToIntAtom(Atom atom, int32_t addend);
    String* escapeElementValue(Atom atom);
    String* escapeAttributeValue(Atom atom);
    bool isXMLName(Atom atom);

    // ---- the debugger ----
    // The host's debugger, or null; error messages carry their templates only while one is attached.
    VmDebugger* debugger() const { return m_debugger; }
    // Whether calls link their frames into the call stack: under a debugger, and while a profiler
    // of the embedder samples the stack (methods installed before keep their entries; interpreted
    // calls follow at once).
    // Call-stack nodes are linked while a debugger or a sampler is attached (the samples and traces
    // read them).
    bool keepsCallStacks() const { return m_debugger || m_keepCallStacks || m_vmSampler; }
    void setKeepsCallStacks(bool keep) { m_keepCallStacks = keep; }
    // Attaches the debugger (one made without a core takes this one) or detaches with null.
    void setDebugger(VmDebugger* debugger);

    // ---- error texts and diagnostic text (each a new string) ----
    // The message of an error id (errorMessage) with "%1".."%3" replaced by the arguments (nothing for
    // a null one); the empty string when there is no message.
    String* formatErrorMessage(int32_t id, String* first = nullptr, String* second = nullptr, String* third = nullptr);
    // The atom's text for messages (DiagnosticText.h).
    String* formatAtom(Atom atom);
    // The multiname's full text form; the empty string for null.
    String* formatMultiname(const Multiname* multiname);
    // The method's name and "()" ("?()" without a name); the empty string for null.
    String* formatMethod(MethodInfo* method);
    // The traits' text (appendTraitsText).
    String* formatTraits(const Traits* traits);

    // ---- start-up and ABC blocks ----
    // The builtin library's block and native tables, given by the host before initBuiltinPool
    // (the bytes and the binding stay the host's).
    void setBuiltinLibrary(const uint8_t* bytes, uint32_t length, LibraryBinding* binding);
    const uint8_t* builtinLibraryBytes() const { return m_builtinLibraryBytes; }
    uint32_t builtinLibraryLength() const { return m_builtinLibraryLength; }
    LibraryBinding* builtinLibraryBinding() const { return m_builtinLibraryBinding; }
    // The builtin library's domain (initBuiltinPool, runtime/vm/abc/BlockLoading.h).
    Domain* builtinDomain() const { return m_builtinDomain; }
    void setBuiltinDomain(Domain* domain) { m_builtinDomain = domain; }
    // Makes the toplevel of the builtin library (newToplevel): Object and Class bootstrapped, the
    // global object of the library's last script, the script environments and the class manifest;
    // the initialisers run unless verify-only or verify-all is set (verify-all runs them last).
    Toplevel* initToplevel(CodeContextFactory* factory);
    // The environments of a pool's scripts (the last script first), registered with the domain
    // environment; answers the entry script's.
    ScriptEnv* initAllScripts(Toplevel* toplevel, PoolEnv* poolEnv);
    // The VTable (base: Object's) and the environment of one script.
    ScriptEnv* initScript(Toplevel* toplevel, PoolEnv* poolEnv, Traits* scriptTraits);
    // Resolves the initialiser's signature and, when it needs one, prepares its activation.
    void prepareScriptInit(ScriptEnv* env, Toplevel* toplevel, MethodInfo* init);

    // ---- pools, types and domains ----
    BuiltinTraits& builtinTraits() { return m_builtinTraits; }
    DomainMgr* domainMgr() const { return m_domainMgr; }
    // The one execution manager, made by the host (newExecMgr) on first use: every method the parser
    // makes reports to it.
    ExecMgr* execMgr();
    PoolObject* builtinPool() const { return m_builtinPool; }
    void setBuiltinPool(PoolObject* pool) { m_builtinPool = pool; }
    // The caches that keep recently built bindings, metadata and method signatures alive (held
    // weakly by the traits and methods).
    RandomEvictionCache* bindingsCache() const { return m_bindingsCache; }
    RandomEvictionCache* metadataCache() const { return m_metadataCache; }
    RandomEvictionCache* methodsCache() const { return m_methodsCache; }
    // An unlinked VTable of the traits (Toplevel and base as given).
    VTable* newVTable(Traits* traits, VTable* base, Toplevel* toplevel);
    // The live domain environments (weakly held).
    void addDomainEnv(DomainEnv* env);
    uint32_t domainEnvCount() const;
    DomainEnv* domainEnvAt(uint32_t i) const;
    // The empty interface list that every traits without interfaces shares.
    void* emptyInterfaces() const { return m_emptyInterfaces; }
    // URIs whose namespaces carry API versions (named with a version marker in a library).
    void addVersionedUri(String* uri);
    bool isVersionedUri(const String* uri) const;
    // A version mapped through the API-compatibility table: versions above the newest are the newest.
    static int32_t compatibleApiVersion(int32_t version)
    {
        return version > kNewestApiVersionIndex ? kNewestApiVersionIndex : version;
    }
    // Native methods are accepted in every pool, with or without an implementation.
    bool acceptsNativesEverywhere() const { return m_acceptNativesEverywhere; }
    void setAcceptsNativesEverywhere(bool accept) { m_acceptNativesEverywhere = accept; }
    // A verify failure prints "VERIFY FAILED: " and the message and ends the process.
    bool abortOnVerifyFailure() const { return m_abortOnVerifyFailure; }
    void setAbortOnVerifyFailure(bool abort) { m_abortOnVerifyFailure = abort; }
    // A bit of the verbose flags (VerboseSwitches.h) is set.
    bool isVerbose(uint32_t flag) const { return (m_config.verboseFlags & flag) != 0; }
    // One of the flags is set and, when a verbose-only rule text is configured, a rule selects the
    // method (the rules are parsed on first use, each reported on the console).
    bool isVerbose(uint32_t flags, MethodInfo* method);

    // ---- exceptions ----
    Exception* currentException() const { return m_currentException; }
    void setCurrentException(Exception* exception) { m_currentException = exception; }
    // The innermost exception frame (ExceptionFrame.h), null when none is open.
    ExceptionFrame* exceptionFrame() const { return m_exceptionFrame; }
    void setExceptionFrame(ExceptionFrame* frame) { m_exceptionFrame = frame; }
    // The debugger is told of exceptions that will be caught as well.
    bool debuggerSeesCaughtExceptions() const { return m_debuggerSeesCaughtExceptions; }
    void setDebuggerSeesCaughtExceptions(bool sees) { m_debuggerSeesCaughtExceptions = sees; }
    // The player's telemetry writer while a telemetry peer is attached, else null.
    tapestry::TelemetrySink* telemetry() const { return m_telemetry; }
    void setTelemetry(tapestry::TelemetrySink* telemetry) { m_telemetry = telemetry; }
    // The sampler attached to the core's collector, or null.
    tbgc::Sampler* sampler() const;
    // The core's VM sampler (createSampler), or null.
    Sampler* vmSampler() const { return m_vmSampler; }

    // Tells the debugger and telemetry (when attached), makes the exception the current one and
    // throws it to the innermost exception frame.
    [[noreturn]] void throwException(Exception* exception);
    // Throws a new Exception for the value.
    [[noreturn]] void throwAtom(Atom atom);
    // Constructs the error class with the message of the id ("%1".."%3" filled) and the id, and
    // throws the error object.
    [[noreturn]] void throwErrorV(ClassClosure* errorClass, int32_t id, String* first = nullptr,
        String* second = nullptr, String* third = nullptr);
    // Whether a script handler or an exception frame will take the exception.
    bool willBeCaught(Exception* exception);
    // The first handler of the method whose range holds the position and whose type accepts the
    // thrown value (index set), or null (index -1). Exceptions that no script may catch have none.
    const CatchTableHandler* findCatchHandler(
        MethodInfo* method, int32_t position, Exception* exception, int32_t* index);
    // findCatchHandler, or when none, throws the exception again.
    const CatchTableHandler* findExceptionHandler(MethodInfo* method, int32_t position, Exception* exception);
    // The name of every method frame's method, innermost first, one per line.
    void appendMethodNames(std::string& out);

    // ---- host operations ----
    virtual void initStackLimit() { }
    virtual void* stackBase() { return nullptr; }
    virtual void setStackBase(void*) { }
    virtual void enterCatch(int32_t) { }
    virtual void presweep();
    virtual void postsweep() { }
    virtual void hook() { }
    // The VM sampler started (true) or paused or stopped sampling (false).
    virtual void samplingChanged(bool) { }
    virtual Toplevel* newToplevel(PoolEnv* poolEnv) = 0;
    // The execution manager of this core (execMgr).
    virtual std::unique_ptr<ExecMgr> newExecMgr() = 0;
    // What the core asks of the builtin classes (runtime/vm/builtins/BuiltinClassServices.h gives
    // their answers).
    virtual BuiltinServices& builtinServices() = 0;
    // Makes the core's VM sampler once (the allocation observer of its collector unless another is
    // installed, and the collector's sampler hooks unless others are attached); the core deletes it.
    virtual Sampler* createSampler();
    // The debugger of a debugging host (initBuiltinPool); none by default.
    virtual VmDebugger* newDebugger(bool debuggerMode)
    {
        (void)debuggerMode;
        return nullptr;
    }
    virtual int32_t defaultApiVersion() = 0;
    // The compatibility record of code made for a content version (runtime/vm/base/CompatibilityFlags.h);
    // initBuiltinPool makes the builtin library's from version 25.
    virtual uint32_t newBugCompatibility(int32_t version) { return withCompatibilityLevel(0, version); }
    // Throws the script error of the reason.
    virtual void interrupt(Toplevel* toplevel, int32_t reason) = 0;
    // Throws the stack overflow error.
    virtual void stackOverflow(Toplevel* toplevel) = 0;
    // "Error #" and the id; while a debugger is attached, ": " and the id's template in the message
    // language follow when the table has one.
    virtual String* errorMessage(int32_t id);
    virtual int32_t languageIndex() { return m_languageIndex < 0 ? 0 : m_languageIndex; }
    virtual int32_t isolateId() { return -1; }
    // The VM's trace output, where the object readers report the property stores they skip:
    // standard output unless the host sends it elsewhere.
    virtual void writeTrace(const std::string& text);
    // Whether Mutex and Condition may be used: the player answers from its component factory.
    virtual bool isConcurrencySupported() { return false; }
    virtual int32_t unnamedQuery() { return -1; }

private:
    class SweepHook;
    using StringSlot = uintptr_t;
    static constexpr uintptr_t kDeletedString = 1;

    void internBuiltinStrings();
    void createPublicNamespaces();
    void rehashStrings(int32_t capacity);
    void rehashIfCrowded();
    template <class Matches> StringSlot* findStringSlot(int32_t hash, Matches&& matches);
    String* enterString(StringSlot* slot, String* string);
    String* internNew(String* string, int32_t hash);
    void growNamespaces(int32_t capacity);
    Namespace** findNamespaceSlot(uintptr_t uriWord, int32_t apiVersion) const;
    void storeCounted(void* slot, const void* object);
    // The real stack limit, or the raised one while an interrupt is pending.
    void applyStackLimit();

    int32_t m_apiSeries;
    MvmCoreConfig m_config;
    CacheSizes m_cacheSizes;
    int32_t m_languageIndex = -1;

    // Interrupts and the stack.
    std::atomic<uintptr_t> m_stackLimit { 0 };
    uintptr_t m_realStackLimit = 0;
    std::atomic<int32_t> m_interruptReason { kNoInterrupt };
    std::atomic<int32_t> m_pendingInterruptReason { kNoInterrupt };
    std::atomic<bool> m_sampleRequested { false };
    SafePointSampler* m_safePointSampler = nullptr;
    static SafepointEntry s_safepointEntry;
    tapestry::FixedHeapRef<tapestry::AtomicRefCounted> m_isolate;

    // The chains of the thread that runs script.
    MethodFrame* m_currentMethodFrame = nullptr;
    CallStackNode* m_callStack = nullptr;
    ExceptionFrame* m_exceptionFrame = nullptr;
    Exception* m_currentException = nullptr;
    VmDebugger* m_debugger = nullptr;
    Sampler* m_vmSampler = nullptr;
    bool m_debuggerSeesCaughtExceptions = false;
    bool m_keepCallStacks = false;
    tapestry::TelemetrySink* m_telemetry = nullptr;

    // Intern tables (system memory; their entries are weak: the sweep hook drops unmarked ones).
    StringSlot* m_strings = nullptr;
    Namespace** m_namespaces = nullptr;
    int32_t m_stringCount = 0;
    int32_t m_deletedStringCount = 0;
    int32_t m_namespaceCount = 0;
    int32_t m_stringTableSize = 0;
    int32_t m_namespaceTableSize = 0;
    SweepHook* m_sweepHook = nullptr;

    // Names.
    String* m_builtinStrings[kBuiltinStringCount] = {};
    String* m_booleanStrings[2] = {};
    Atom m_nanAtom = 0;
    Namespace* m_publicNamespace = nullptr;
    NamespaceSet* m_publicNamespaces = nullptr;
    RCList<String> m_packageNames;
    void* m_emptyInterfaces = nullptr;

    // Pools, types and domains (collected objects; the core is scanned as a root).
    BuiltinTraits m_builtinTraits;
    DomainMgr* m_domainMgr = nullptr;
    std::unique_ptr<ExecMgr> m_execMgr;
    PoolObject* m_builtinPool = nullptr;
    Domain* m_builtinDomain = nullptr;
    const uint8_t* m_builtinLibraryBytes = nullptr;
    uint32_t m_builtinLibraryLength = 0;
    LibraryBinding* m_builtinLibraryBinding = nullptr;
    RandomEvictionCache* m_bindingsCache = nullptr;
    RandomEvictionCache* m_metadataCache = nullptr;
    RandomEvictionCache* m_methodsCache = nullptr;
    WeakRefList<DomainEnv> m_domainEnvs;
    uint32_t m_builtinCompatibility = 0;
    // The verbose-only rules, parsed from the rule text on first use (native memory).
    MethodFilterRule** m_verboseRules = nullptr;
    uint32_t m_verboseRuleCount = 0;
    bool m_verboseRulesParsed = false;
    RCList<String> m_versionedUris;
    bool m_acceptNativesEverywhere = false;
    bool m_abortOnVerifyFailure = false;

    // The lookup cache.
    LookupCacheEntry m_lookupCache[kLookupCacheSize];
    uint64_t m_lookupClock = 0;
    uint64_t m_singleUseEvictions = 0;
    uint64_t m_reuses = 0;
    bool m_lookupCacheOff = false;
};

} // namespace mvmplus
