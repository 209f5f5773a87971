#pragma once

#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>

namespace mvmplus {

class ClassClosure;
class MethodEnv;

// The class numbers of the builtin library, in declaration order.
enum BuiltinClassNumber : uint32_t {
    kClassObject = 0,
    kClassClass = 1,
    kClassFunction = 2,
    kClassNamespace = 3,
    kClassBoolean = 4,
    kClassNumber = 5,
    kClassInt = 6,
    kClassUint = 7,
    kClassString = 8,
    kClassArray = 9,
    kClassVector = 10,
    kClassVectorObject = 11,
    kClassVectorInt = 12,
    kClassVectorUint = 13,
    kClassVectorDouble = 14,
    kClassMethodClosure = 15,
    kClassMath = 16,
    kClassError = 17,
    kClassDefinitionError = 18,
    kClassEvalError = 19,
    kClassRangeError = 20,
    kClassReferenceError = 21,
    kClassSecurityError = 22,
    kClassSyntaxError = 23,
    kClassTypeError = 24,
    kClassURIError = 25,
    kClassVerifyError = 26,
    kClassUninitializedError = 27,
    kClassArgumentError = 28,
    kClassIOError = 29,
    kClassMemoryError = 30,
    kClassIllegalOperationError = 31,
    kClassEOFError = 32,
    kClassDate = 33,
    kClassRegExp = 34,
    kClassJSON = 35,
    kClassWalker = 36,
    kClassXML = 37,
    kClassXMLList = 38,
    kClassQName = 39,
    kBuiltinClassCount = 57,
};

// The class objects of one library by class number, made on first use: {count, the MethodEnv of
// the library's script, one class pointer per class number (counted references)}.
class ClassManifest final : public tbgc::GCVirtualObject {
public:
    static ClassManifest* create(tbgc::GC* gc, uint32_t count, MethodEnv* scriptEnv);
    ~ClassManifest() override;

    uint32_t count() const { return m_count; }
    MethodEnv* scriptEnv() const { return m_scriptEnv; }
    ClassClosure* entry(uint32_t number) const { return number < m_count ? m_classes[number] : nullptr; }
    // Sets an entry that is still empty (the vector specialisations register themselves).
    void setIfEmpty(uint32_t number, ClassClosure* cls);

private:
    ClassManifest(uint32_t count, MethodEnv* scriptEnv);

    uint32_t m_count;
    tbgc::GCPointer<MethodEnv> m_scriptEnv;
    ClassClosure* m_classes[1];
};

} // namespace mvmplus
