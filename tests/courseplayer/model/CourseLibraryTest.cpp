// The course player library loads from its reference stub on top of the platform API library; its
// classes have their exact names, and the registry stand-in holds the course data version.

#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/courseplayer/CoursePlayerLibraryCounts.h"
#include "generated/courseplayer/model/Ids/eValueType.h"
#include "generated/courseplayer/model/Ids/qdActExeActionGroup.h"
#include "generated/courseplayer/model/Ids/qdActForEach.h"
#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionBase.h"
#include "generated/courseplayer/model/Ids/qdEvtOnClickOutsideObjects.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdPreview.h"
#include "generated/courseplayer/model/Ids/qdString.h"
#include "generated/courseplayer/model/Ids/qdTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <cstring>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cp = mvmplus::courseplayer;

using CourseLibrary = test::CourseModelTest;

TEST_F(CourseLibrary, TheStubNamesTheBlockBySha1AndLoadsEveryClass)
{
    std::vector<uint8_t> stub = test::coursePlayerStub();
    ASSERT_EQ(stub.size(), 24u);
    EXPECT_EQ(stub[0] | stub[1] | stub[2] | stub[3], 0);
    EXPECT_EQ(std::memcmp(stub.data() + 4, coursePlayerAbcRecord()->sha1, 20), 0);
    for (uint32_t number = 0; number < cp::kClassCount; ++number)
        EXPECT_NE(courseClass(number), nullptr) << number;
}

TEST_F(CourseLibrary, ClassesAndFieldsHaveTheirExactNames)
{
    Atom show = read(cp::ClassNumber::qdActionList, "<actions><show UserDefined='true' Order='4'/></actions>");
    Atom action = item(get(show, "actions"), 0);
    EXPECT_EQ(text(mvmplus::builtin::native::mvmplus_getQualifiedClassName(action, action)),
        "com.brightlane.qx.v3_0.data.player.actions.object::qdActShow");
    // (The receiver of the package function only gives the toplevel.) Read late-bound, by the names
    // the course XML uses.
    EXPECT_EQ(get(action, "UserDefined"), mvmplus::trueAtom);
    EXPECT_EQ(number(action, "Order"), 4);
    EXPECT_EQ(text(get(action, "nodeName")), "show");
    EXPECT_EQ(text(get(courseClass(cp::ClassNumber::eValueType)->toAtom(), "ACTPARAM")), "actparam");
}

TEST_F(CourseLibrary, TheCourseDataVersionStartsAt2AndIsAPlainStatic)
{
    Atom utils = courseClass(cp::ClassNumber::qxUtils)->toAtom();
    EXPECT_EQ(number(utils, "XMLVersion"), 2);
    EXPECT_EQ(get(utils, "AssetManager"), mvmplus::nullObjectAtom);
    toplevel->setPublicProperty(utils, "XMLVersion", mvmplus::numberAtom(core.get(), 1.1));
    EXPECT_EQ(number(utils, "XMLVersion"), 1.1);
    toplevel->setPublicProperty(utils, "XMLVersion", mvmplus::integerAtom(2));
}

TEST_F(CourseLibrary, AStringJoinsItsTextAndCdataAndIsEmptyWithoutAnElement)
{
    Atom joined = read(cp::ClassNumber::qdString, "<string id='s1'>plain<![CDATA[<b>kept</b>]]></string>");
    EXPECT_EQ(text(get(joined, "id")), "s1");
    EXPECT_EQ(text(get(joined, "value")), "plain<b>kept</b>");
    Atom empty = read(cp::ClassNumber::qdString, nullptr);
    EXPECT_EQ(text(get(empty, "id")), "");
    EXPECT_EQ(text(get(empty, "value")), "");
    EXPECT_EQ(text(get(empty, "nodeName")), "");
}

TEST_F(CourseLibrary, ReadingANullElementOrATextNodeFailsWith1009)
{
    Atom value = read(cp::ClassNumber::qdString, nullptr);
    mvmplus::ClassClosure* cls = courseClass(cp::ClassNumber::qdString);
    mvmplus::Multiname parse = mvmplus::builtin::declaredName(core.get(), cls->ivtable()->traits(), "ParseXMLData");
    Atom argv[2] = { value, mvmplus::nullObjectAtom };
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->callProperty(value, &parse, 1, argv, cls->ivtable()); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
    // A text node among the nodes of a list, constructed as an item.
    EXPECT_EQ(typeErrorReading(cp::ClassNumber::qdActionList,
                  "<actions><foreach><iterables><a/>stray</iterables></foreach></actions>"),
        1009);
}

// The list readers of these classes are private methods of their own class: reading a list goes
// through them, and neither script nor a subclass sees them.
TEST_F(CourseLibrary, ListReadersArePrivateMethodsOfTheirClass)
{
    const std::pair<uint32_t, const char*> readers[] = {
        { cp::ClassNumber::qdActForEach, "ParseXMLIterables" },
        { cp::ClassNumber::qdActExeActionGroup, "ParseXMLParams" },
        { cp::ClassNumber::qdEvtCollisionBase, "ParseXMLTargets" },
        { cp::ClassNumber::qdEvtOnClickOutsideObjects, "ParseXMLObjects" },
        { cp::ClassNumber::qdObject, "ParseXMLVariables" },
        { cp::ClassNumber::qdObject, "ParseXMLActiongroups" },
        { cp::ClassNumber::qdObject, "ParseXMLEvents" },
        { cp::ClassNumber::qdTimer, "ParseXMLEvents" },
        { cp::ClassNumber::qdPreview, "ParseXMLStrings" },
    };
    for (const auto& [number, name] : readers) {
        SCOPED_TRACE(name);
        mvmplus::Traits* traits = courseClass(number)->ivtable()->traits();
        mvmplus::Binding binding = 0;
        mvmplus::Namespace* ns = nullptr;
        ASSERT_TRUE(traits->getTraitsBindings()->map()->getFirst(core->internConstantString(name), binding, ns));
        EXPECT_EQ(ns->kind(), mvmplus::Namespace::kPrivate);
    }
}

} // namespace
} // namespace tapestry
