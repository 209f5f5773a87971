// The JSON writer of the course's reporting: compact text of strings, numbers, booleans, arrays,
// plain objects (their enumerable dynamic properties but functions) and class instances (their
// readable variables and accessors that are not [Transient], in the order of the type
// description). NaN, the infinities, null and undefined write null. A value that contains itself,
// or nests deeper than the reader would read, raises an Error instead of recursing without end.

#include "courseplayer/quiz/JsonText.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/courseplayer/quiz/Ids/JSONEncoder.h"
#include "generated/courseplayer/quiz/JSON.h"
#include "generated/courseplayer/quiz/JSONEncoder.h"
#include "generated/courseplayer/quiz/Slots/JSONEncoder.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/TypeDescriber.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::kit::constructClass;
using tapestry::kit::courseClass;
namespace N = ClassNumber;

namespace {

// As deep as the reader reads.
constexpr size_t kMaxWrittenNesting = 512;
// The metadata is asked for because writeObject looks for Transient in it, and the bases because
// inherited members are written too. No method flag is among these.
constexpr uint32_t kMemberFlags
    = kIncludeBases | kIncludeVariables | kIncludeAccessors | kIncludeMetadata | kIncludeTraits | kHideObject;

// One Writer serves one encoding. write picks the form of a value and, for containers, recurses
// through writeArray or through writeObject and writeMember; all of them append to the same m_out,
// so text appears strictly in call order.
class Writer {
public:
    explicit Writer(MethodEnv* env)
        : m_env(env)
    {
    }

    void write(Atom value)
    {
        if (atomIsString(value))
            return writeString(tapestry::kit::units(atomString(value)));
        // Integers go out as plain decimal digits here, before the floating-point branch with its
        // test for finite values.
        if (atomIsInteger(value)) {
            const std::string digits = std::to_string(atomIntegerValue(value));
            m_out.append(digits.begin(), digits.end());
            return;
        }
        if (atomIsNumber(value)) {
            const double number = atomNumberValue(value);
            // JSON has no spelling for NaN or the infinities, so the finite test must come before
            // the number is turned into text.
            m_out += std::isfinite(number) ? tapestry::kit::numberText(m_env, number) : u"null";
            return;
        }
        if (atomIsBoolean(value)) {
            m_out += value == trueAtom ? u"true" : u"false";
            return;
        }
        // Whatever is left and is not an object ends here, so the atomObject call below only sees
        // object atoms.
        if (!atomIsObject(value)) {
            m_out += u"null";
            return;
        }
        BaseObject* object = atomObject(value);
        // Only the containers still open are searched, not all those written so far. An array [a,
        // a] writes a twice, because a has left the path before its second turn; an array that
        // holds itself is found here and fails.
        if (std::find(m_path.begin(), m_path.end(), object) != m_path.end())
            fail("Cannot encode a value that contains itself");
        // The size is taken before the push, so 512 containers may be open at once and opening the
        // 513th raises the Error.
        if (m_path.size() >= kMaxWrittenNesting)
            fail("Nesting too deep");
        m_path.push_back(object);
        // An instance of a class derived from ArrayObject takes this branch as well and is written
        // by its elements alone.
        if (dynamic_cast<ArrayObject*>(object))
            writeArray(value);
        else
            writeObject(object);
        // Leaving the path here is what lets the same object appear again beside this one. Without
        // it, a repeated sibling would be taken for a cycle and the depth would count every
        // container written.
        m_path.pop_back();
    }

    std::u16string& text() { return m_out; }

private:
    // Callers rely on this never returning: write goes straight on to push the object after its
    // two checks, with no else branch.
    [[noreturn]] void fail(const char* message)
    {
        m_env->core()->throwAtom(construct(m_env, builtin::Type::Error, textAtom(m_env, message)));
    }

    void writeString(std::u16string_view text)
    {
        static constexpr char16_t kHex[] = u"0123456789abcdef";
        m_out.push_back(u'"');
        for (char16_t c : text) {
            switch (c) {
            case u'"':
                m_out += u"\\\"";
                break;
            case u'\\':
                m_out += u"\\\\";
                break;
            case u'\b':
                m_out += u"\\b";
                break;
            case u'\f':
                m_out += u"\\f";
                break;
            case u'\n':
                m_out += u"\\n";
                break;
            case u'\r':
                m_out += u"\\r";
                break;
            case u'\t':
                m_out += u"\\t";
                break;
            default:
                if (c < 0x20) {
                    m_out += u"\\u00";
                    m_out.push_back(kHex[c >> 4]);
                    m_out.push_back(kHex[c & 15]);
                } else {
                    m_out.push_back(c);
                }
            }
        }
        m_out.push_back(u'"');
    }

    void writeArray(Atom array)
    {
        m_out.push_back(u'[');
        // The length is read once, before any element is written. Writing an element can run a
        // getter, and elements which that getter appends to this array are not written.
        const uint32_t length = lengthOf(m_env, array);
        for (uint32_t i = 0; i < length; ++i) {
            if (i)
                m_out.push_back(u',');
            write(itemOf(m_env, array, i));
        }
        m_out.push_back(u']');
    }

    // The caller keeps first across its whole loop and passes it by reference. It changes only
    // when a member is really written, so skipped members leave no stray comma: with a function
    // under a and 1 under b, the result is {"b":1}.
    void writeMember(bool& first, String* name, Atom value)
    {
        if (!first)
            m_out.push_back(u',');
        first = false;
        writeString(tapestry::kit::units(name));
        m_out.push_back(u':');
        write(value);
    }

    void writeObject(BaseObject* object)
    {
        Toplevel* top = m_env->toplevel();
        Traits* traits = object->vtable()->traits();
        TypeDescriber describer(top);
        const Atom atom = object->toAtom();
        bool first = true;
        m_out.push_back(u'{');
        // The exact type name decides the branch. An instance of any other class, even a dynamic
        // one, is written from its described members, and its dynamic properties are not looked
        // at.
        if (tapestry::kit::units(describer.typeName(traits)) == u"Object") {
            for (Atom key : tapestry::kit::keysOf(m_env, atom)) {
                // JSON names must be strings, so a key of another type is turned into text first;
                // a key 3 becomes "3". The value is then fetched by that text.
                String* name = atomIsString(key) ? atomString(key) : newText(m_env, textOf(m_env, key));
                Atom value = getPublicMember(m_env, atom, name);
                if (atomIsObject(value) && top->isFunctionObject(atomObject(value)))
                    continue;
                writeMember(first, name, value);
            }
        } else {
            String* transient = m_env->core()->internConstantString("Transient");
            for (const TypeDescriber::Member& member : describer.members(traits, kMemberFlags)) {
                // Only a variable, a getter, or a getter paired with a setter has a value to read.
                // A setter alone is passed over, as is any other kind of binding.
                const uint32_t kind = bindingKind(member.binding);
                if (kind != kBindVar && kind != kBindGet && kind != (kBindGet | kBindSet))
                    continue;
                const uint8_t* positions[2];
                TypeDescriber::metadataPositions(member, positions);
                // The metadata is looked up in the pool of the class that declares the member,
                // which for an inherited member can differ from the pool of the object's own
                // class. Either position may be null, and Transient at one of them is enough to
                // leave the member out. Without a pool the member is written.
                PoolObject* pool = member.declarer->pool();
                if (pool
                    && ((positions[0] && pool->hasMetadataName(positions[0], transient))
                        || (positions[1] && pool->hasMetadataName(positions[1], transient))))
                    continue;
                writeMember(first, member.name, getPublicMember(m_env, atom, member.name));
            }
        }
        m_out.push_back(u'}');
    }

    MethodEnv* m_env;
    std::u16string m_out;
    // The containers now being written, outermost first. write pushes and pops them, and both the
    // cycle check and the depth check read this list.
    std::vector<BaseObject*> m_path;
};

} // namespace

String* encodeJsonText(MethodEnv* env, Atom value)
{
    Writer writer(env);
    writer.write(value);
    return newText(env, writer.text());
}

// The whole encoding happens during construction, and getString merely hands out the stored text.
// Later changes to the value therefore do not show, and an Error raised while encoding leaves
// before jsonString is stored.
void JSONEncoder_constructor(BaseObject* self, Atom value, MethodEnv* env)
{
    constructBase(env, self, {});
    String* text = encodeJsonText(env, value);
    storeString(self, &instanceSlots<JSONEncoderInstanceSlots>(self, env)->jsonString, text);
}

void JSONEncoder_classInit(ClassClosure*, MethodEnv*) { }

String* JSONEncoder_getString(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<JSONEncoderInstanceSlots>(self, env)->jsonString;
}

// This goes through a JSONEncoder instance instead of calling encodeJsonText directly; the
// constructor makes that call, so both ways give the same text.
String* JSON_static_encode(ClassClosure*, Atom o, MethodEnv* env)
{
    Atom encoder = construct(env, Type::JSONEncoder, o);
    return atomString(call(env, Member::JSONEncoder_getString, encoder));
}

} // namespace mvmplus::courseplayer::compiled
