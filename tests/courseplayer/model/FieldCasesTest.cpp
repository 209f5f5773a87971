// Every field of every data class, own and inherited, read back from an element that sets it from
// its attribute or child, from an empty element and with no element: the cases are written from
// the field tables by the model generator, so a field added to a table is tested here at once.

#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include TAPESTRY_MODEL_FIELD_CASES

#include <cmath>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cases = test::modelcases;

class FieldCases : public test::CourseModelTest {
protected:
    bool isExactly(Atom value, uint32_t number)
    {
        return mvmplus::atomIsObject(value)
            && mvmplus::atomObject(value)->traits() == courseClass(number)->ivtable()->traits();
    }

    void expectItem(Atom value, const cases::Item& expected, bool textItem)
    {
        if (textItem) {
            EXPECT_EQ(text(value), expected.name);
            return;
        }
        EXPECT_TRUE(isExactly(value, expected.classNumber)) << "item " << expected.name;
        if (mvmplus::atomIsObject(value)) {
            EXPECT_EQ(text(get(value, "nodeName")), expected.name);
        }
    }

    // The field as the code allowed to see it reads it: any code, the declaring class and its
    // subclasses, or the declaring class's own methods.
    Atom fieldOf(Atom object, const cases::FieldValue& field)
    {
        switch (field.access) {
        case cases::Access::Public:
            break;
        case cases::Access::Protected:
            return getIn(object, protectedNamespace(field.owner), field.field);
        case cases::Access::Private:
            return getIn(object, privateNamespace(field.owner, field.field), field.field);
        }
        return get(object, field.field);
    }

    // Code outside the declaring class neither reads nor writes a field that is not public, and a
    // private field is not seen from a subclass's protected names either.
    void expectHidden(Atom object, const cases::FieldValue& field)
    {
        if (field.access == cases::Access::Public)
            return;
        EXPECT_TRUE(isBuiltinError(thrownBy([&] { get(object, field.field); }), mvmplus::kClassReferenceError));
        EXPECT_TRUE(isBuiltinError(thrownBy([&] { toplevel->setPublicProperty(object, field.field, stringAtom("x")); }),
            mvmplus::kClassReferenceError));
        if (field.access == cases::Access::Private) {
            EXPECT_TRUE(isBuiltinError(thrownBy([&] { getIn(object, protectedNamespace(field.owner), field.field); }),
                mvmplus::kClassReferenceError));
        }
    }

    void expectField(Atom object, const cases::FieldValue& expected)
    {
        SCOPED_TRACE(expected.field);
        expectHidden(object, expected);
        Atom value = fieldOf(object, expected);
        switch (expected.kind) {
        case cases::Kind::Text:
            ASSERT_TRUE(mvmplus::atomIsString(value));
            EXPECT_EQ(text(value), expected.text);
            break;
        case cases::Kind::Number:
            if (std::isnan(expected.number)) {
                EXPECT_TRUE(std::isnan(mvmplus::atomToNumber(value)));
            } else {
                EXPECT_EQ(mvmplus::atomToNumber(value), expected.number);
            }
            break;
        case cases::Kind::Flag:
            EXPECT_EQ(value, expected.flag ? mvmplus::trueAtom : mvmplus::falseAtom);
            break;
        case cases::Kind::Null:
            EXPECT_TRUE(value == mvmplus::nullObjectAtom || value == mvmplus::nullStringAtom);
            break;
        case cases::Kind::Object:
            expectItem(value, expected.items[0], false);
            break;
        case cases::Kind::Objects:
        case cases::Kind::Texts:
            ASSERT_TRUE(mvmplus::atomIsObject(value));
            ASSERT_EQ(length(value), expected.itemCount);
            for (uint32_t i = 0; i < expected.itemCount; ++i)
                expectItem(item(value, i), expected.items[i], expected.kind == cases::Kind::Texts);
            break;
        }
    }

    void expectFields(Atom object, const cases::ClassCase& c, const cases::FieldValue* fields)
    {
        EXPECT_TRUE(isExactly(object, c.classNumber));
        for (uint32_t i = 0; i < c.fieldCount; ++i)
            expectField(object, fields[i]);
    }
};

TEST_F(FieldCases, EveryFieldOfEveryClassReadsFromItsSourceAndKeepsItsDefaultOtherwise)
{
    for (const cases::ClassCase& c : cases::kClassCases) {
        SCOPED_TRACE(std::string(c.className) + " from " + c.xml);
        Atom full = mvmplus::undefinedAtom;
        mvmplus::Exception* thrown = thrownBy([&] { full = read(c.classNumber, c.xml); });
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
        expectFields(full, c, c.read);

        std::string empty = std::string("<") + c.element + "/>";
        expectFields(read(c.classNumber, empty.c_str()), c, c.absent);
        expectFields(read(c.classNumber, nullptr), c, c.declared);
    }
}

} // namespace
} // namespace tapestry
