#pragma once

#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mvmplus::builtin::test {

// A method call on a vector, as the tables over the vector specialisations make it: the method,
// its arguments ("e" the row's element value, "null", "+", or an integer) and the result that
// Vector.<*> gives, written by vectorResultSummary (null: whatever Vector.<*> gives in the running
// code's compatibility).
struct VectorMemberCall {
    const char* method;
    std::vector<const char*> arguments;
    const char* expected;
    // Also a prototype function, reached by its public name (else only in the builtin namespace).
    bool onPrototype = true;
};

// Applied in this order to a vector holding e, e.
inline const std::vector<VectorMemberCall>& vectorMemberCalls()
{
    static const std::vector<VectorMemberCall> calls = {
        { "toString", {}, "e,e" },
        { "join", { "+" }, "e+e" },
        { "indexOf", { "e" }, "0" },
        { "lastIndexOf", { "e" }, "1" },
        { "concat", {}, "same 2" },
        { "slice", { "0", "1" }, "same 1" },
        { "every", { "null" }, "true" },
        { "some", { "null" }, "false" },
        { "forEach", { "null" }, "undefined" },
        { "filter", { "null" }, "same 0" },
        { "map", { "null" }, nullptr }, // the mapped vector or undefined by the code's compatibility
        { "sort", { "0" }, "same 2" },
        { "reverse", {}, "same 2" },
        { "push", { "e" }, "3" },
        { "pop", {}, "e" },
        { "unshift", { "e" }, "3" },
        { "shift", {}, "e" },
        { "insertAt", { "0", "e" }, "undefined", false },
        { "removeAt", { "0" }, "e", false },
        { "splice", { "0", "1" }, "same 1" },
    };
    return calls;
}

// Checks a row's results: each as the table expects, and the same as the first row's (Vector.<*>).
class VectorCallResults {
public:
    void expect(size_t step, const std::string& result)
    {
        const VectorMemberCall& call = vectorMemberCalls()[step];
        if (call.expected) {
            EXPECT_EQ(result, call.expected) << call.method;
        }
        if (m_first.size() <= step)
            m_first.resize(step + 1);
        if (m_first[step].empty())
            m_first[step] = result;
        else
            EXPECT_EQ(result, m_first[step]) << call.method << " as Vector.<*>";
    }

private:
    std::vector<std::string> m_first;
};

inline Atom vectorCallArgument(MvmCore* core, std::string_view text, Atom element)
{
    if (text == "e")
        return element;
    if (text == "null")
        return nullObjectAtom;
    if (text == "+")
        return stringAtom(core->internConstantString("+"));
    return integerAtom(std::stoi(std::string(text)));
}

// The result as the tables write it: "e" for the element (and the element's text inside strings),
// "same N" for a vector of the receiver's class with N elements, else the result's text.
inline std::string vectorResultSummary(MvmCore* core, Atom result, Atom element, Atom receiver)
{
    auto textOf = [core](Atom value) {
        Utf8StringBuffer bytes(atomToString(core, value));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    };
    if (strictEquals(result, element) == trueAtom)
        return "e";
    if (atomIsString(result)) {
        std::string all = textOf(result);
        std::string elementText = textOf(element);
        for (size_t at = 0; !elementText.empty() && (at = all.find(elementText, at)) != std::string::npos; ++at)
            all.replace(at, elementText.size(), "e");
        return all;
    }
    if (atomIsObject(result)) {
        auto* vector = dynamic_cast<TypedVectorObject*>(atomObject(result));
        auto* self = dynamic_cast<TypedVectorObject*>(atomObject(receiver));
        if (vector && self && vector->vectorClass() == self->vectorClass())
            return "same " + std::to_string(vector->length());
        return "(another object)";
    }
    return textOf(result);
}

} // namespace mvmplus::builtin::test
