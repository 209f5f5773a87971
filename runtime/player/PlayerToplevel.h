#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstdint>
#include <string>

namespace mvmplus {
class ClassManifest;
class Domain;
class DomainEnv;
class Multiname;
class String;
} // namespace mvmplus

namespace tapestry {

class PlayerMvmCore;
class SecurityContext;

// A matrix as the display list keeps it: in fixed form a to d are 16.16 fixed-point values, in float
// form plain numbers; the translation is in twips either way.
struct NativeMatrix {
    bool fixedForm = true;
    double a = 65536, b = 0, c = 0, d = 65536;
    int32_t tx = 0, ty = 0;
};

// A colour transform as the display list keeps it: a flag word, then the 8.8 fixed-point multiplier
// and the offset of alpha, red, green and blue.
struct NativeColorTransform {
    int32_t flags = 0;
    int16_t alphaMultiplier = 256, alphaOffset = 0;
    int16_t redMultiplier = 256, redOffset = 0;
    int16_t greenMultiplier = 256, greenOffset = 0;
    int16_t blueMultiplier = 256, blueOffset = 0;
};

// One name of an enumeration table ({name, value} pairs ended by a null name).
struct EnumName {
    const char* name;
    int32_t value;
};

// The player's toplevel: the global environment of one security domain of content, with the platform
// API library's classes beside the builtin ones. The natives of the platform API raise the player's
// errors through it, build geometry values from native records, map enumeration names and find
// definitions by name.
class PlayerToplevel : public mvmplus::Toplevel {
public:
    explicit PlayerToplevel(mvmplus::PoolEnv* builtinPoolEnv);
    ~PlayerToplevel() override;
    // The player toplevel an object of the player's VM belongs to.
    static PlayerToplevel* of(const mvmplus::BaseObject* object);

    PlayerMvmCore* playerCore() const;
    int64_t startTime() const { return m_startTime; }
    // Traced exactly: what the base toplevel holds, then the API library's class manifest and domain
    // environment.
    void gcTrace(tbgc::GC* gc) override;

    // ---- the API library ----
    void setApiClasses(mvmplus::ClassManifest* manifest, mvmplus::DomainEnv* apiDomainEnv);
    mvmplus::ClassManifest* apiClasses() const { return m_held.apiClasses; }
    mvmplus::DomainEnv* apiDomainEnv() const { return m_held.apiDomainEnv; }
    // API class `number` (its script runs first when it has not yet).
    mvmplus::ClassClosure* apiClass(uint32_t number);
    // The toplevel's IME object: the one made last (each records itself when it is made); null before.
    mvmplus::BaseObject* imeObject() const { return m_held.imeObject; }
    void setImeObject(mvmplus::BaseObject* ime) { m_held.imeObject = ime; }

    // ---- the Toplevel operations that need the player ----
    // Trusted sandboxes: local trusted, runtime and application (the running code's context).
    bool securityContextAllows() override;
    uint32_t codePageOfCharSet(mvmplus::String* charSetName) override;

    // ---- errors ----
    // SecurityError 2000 without a current security context.
    SecurityContext* currentSecurityContext();
    // The exactSettings choice of the current context; SecurityError 2054 once the choice is locked
    // (its settings domain was looked up).
    void setExactSettings(bool exact);
    // TypeError 2007 naming the parameter for a null or undefined value.
    void checkNullArgument(mvmplus::Atom value, const char* name);
    // RangeError 2027 (name, value in decimal) for a negative value.
    void checkNonNegative(double value, const char* name);
    // ArgumentError 2001 (got, expected) when too few arguments were given.
    void checkArgumentCount(int32_t got, int32_t expected);
    // The SecurityError of a URL policy's deny code (0 and 1 raise nothing).
    void throwSecurityError(int32_t denyCode, const char* operation, const std::string& callerUrl,
        const std::string& targetUrl, const char* allowNetworking = "");
    // Throws an error of a builtin error class by number with the player's message formatting.
    [[noreturn]] void throwPlayerError(
        uint32_t builtinClassNumber, int32_t id, std::initializer_list<const char*> texts);

    // ---- value builders ----
    mvmplus::Atom newRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
    // Bounds xmin, ymin, xmax, ymax.
    mvmplus::Atom newRectangleFromBounds(const double bounds[4]);
    mvmplus::Atom newPoint(double x, double y);
    mvmplus::Atom newMatrix(const NativeMatrix& matrix);
    mvmplus::Atom newColorTransform(const NativeColorTransform& transform);

    // ---- enumerations ----
    mvmplus::String* enumName(const EnumName* table, const char* parameter, int32_t value);
    int32_t parseEnumArgument(const EnumName* table, const char* parameter, mvmplus::String* text);
    // The index of a blend-mode name among the player's sixteen constant strings (compared by identity
    // after interning); ArgumentError 2008 naming "blendMode" for any other name.
    int32_t blendModeIndex(mvmplus::String* text);

    // ---- definitions by name ----
    // "a.b::C" splits at the last "::", "a.b.C" at the last "."; otherwise the public namespace.
    void splitQualifiedName(mvmplus::String* name, mvmplus::Multiname& out);
    mvmplus::Atom findDomainDefinition(mvmplus::DomainEnv* domainEnv, mvmplus::String* name);
    // In the running code's domain environment; null without running code.
    mvmplus::Atom getDefinitionByName(mvmplus::String* name);
    mvmplus::ClassClosure* getClassByNameIn(mvmplus::DomainEnv* domainEnv, mvmplus::String* name);
    bool hasDefinition(mvmplus::DomainEnv* domainEnv, mvmplus::String* name);
    // A Vector.<String> of every definition name of the domain ("uri::name", or the bare name in the
    // public namespace).
    mvmplus::Atom definitionNames(mvmplus::Domain* domain);

private:
    mvmplus::Atom construct(mvmplus::ClassClosure* cls, std::initializer_list<mvmplus::Atom> arguments);
    mvmplus::Atom findSplitDefinition(mvmplus::DomainEnv* domainEnv, mvmplus::String* name);

    // The collected objects the toplevel holds beside the builtin ones, marked by gcTrace.
    struct Held {
        mvmplus::ClassManifest* apiClasses = nullptr;
        mvmplus::DomainEnv* apiDomainEnv = nullptr;
        mvmplus::BaseObject* imeObject = nullptr;
    } m_held;
    int64_t m_startTime;
};

} // namespace tapestry
