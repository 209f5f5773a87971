// Web objects: the stage object's "_remotedata" and its web view while it enters and leaves the
// stage, and the manager's address rewriting, depths, and stored and restored records.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdWebObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxWebObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxWebObjectMgr.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

class WebObjectTest : public SlideTest {
protected:
    WebObjectTest()
    {
        DrawingCommandList::installHooks();
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        manager = makeCourse(N::qxWebObjectMgr, { stringAtom("data"), stringAtom("pkg/"), mvmplus::nullObjectAtom });
    }
    Atom record(const char* id) { return get(get(manager, "m_listWebObjects"), id); }
    void open(const char* id, const char* url, Atom target)
    {
        call(manager, "OpenWebObject",
            { stringAtom(id), stringAtom(url), num(10), num(20), num(300), num(200), target });
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
};

TEST_F(WebObjectTest, AddressesInTheDataFolderPointIntoThePackage)
{
    struct Case {
        const char* url;
        const char* rewritten;
    };
    const Case cases[] = { { "data/web/index.html", "pkg/web/index.html" }, { "dataX/a.html", "pkg/X/a.html" },
        { "https://a.example/data/x", "https://a.example/data/x" }, { "web/data/b.html", "web/data/b.html" } };
    int n = 0;
    for (const Case& c : cases) {
        std::string id = "w" + std::to_string(++n);
        open(id.c_str(), c.url, base);
        EXPECT_EQ(text(get(record(id.c_str()), "Url")), c.rewritten) << c.url;
    }
}

TEST_F(WebObjectTest, OpeningAnOpenIdOnlyRaisesItAndARestoreKeepsTheStackingOrder)
{
    traces();
    open("a", "data/a.html", base);
    open("b", "data/b.html", base);
    Atom a = record("a");
    EXPECT_EQ(number(a, "Depth"), 0);
    EXPECT_TRUE(flag(a, "Open"));
    EXPECT_EQ(traces().at(0), "OpenWebObject - qxWebObjectMgr");
    open("a", "elsewhere.html", base);
    EXPECT_EQ(record("a"), a) << "the record is reused unchanged";
    EXPECT_EQ(text(get(a, "Url")), "pkg/a.html");
    EXPECT_EQ(number(a, "Depth"), 2) << "raised above b";

    call(manager, "CloseWebObject", { stringAtom("b") });
    EXPECT_FALSE(flag(record("b"), "Open"));
    EXPECT_NE(record("b"), mvmplus::undefinedAtom) << "a closed record stays in the list";

    call(manager, "CloseAllWebObjects", { mvmplus::trueAtom });
    EXPECT_EQ(length(get(manager, "m_arrStoredObjects")), 2u);
    EXPECT_EQ(record("a"), mvmplus::undefinedAtom);
    EXPECT_EQ(number(manager, "m_nCurrentDepth"), 0);
    call(manager, "RestoreWebObjects");
    EXPECT_EQ(number(record("b"), "Depth"), 0) << "b was below a";
    EXPECT_EQ(number(record("a"), "Depth"), 1);
    EXPECT_EQ(length(get(manager, "m_arrStoredObjects")), 0u);
}

TEST_F(WebObjectTest, AFreshWebObjectHasEmptyRemoteDataAndAsksForItsViewWhileOnTheStage)
{
    Atom keeper = makeCourse(N::qxActionHandler);
    Atom record = data(N::qdWebObject,
        "<webobject id='web' xscale='100' yscale='100' alpha='100' xpos='5' ypos='6' width='70' height='80' "
        "url='data/page.html'/>");
    Atom o = makeCourse(N::qxWebObject, { keeper, base, record, base });
    EXPECT_EQ(text(get(call(o, "GetVariable", { stringAtom("_remotedata"), mvmplus::falseAtom }), "Value")), "");
    std::string type = text(get(o, "ObjectType"));
    EXPECT_EQ(type.substr(type.rfind('/')), "/webobject");
    call(o, "OpenWebObject");
    Atom opened = get(get(get(keeper, "m_oWebObjectMgr"), "m_listWebObjects"), text(get(o, "AbsoluteId")).c_str());
    ASSERT_NE(opened, mvmplus::undefinedAtom) << "kept under the object's absolute id";
    EXPECT_EQ(text(get(opened, "Url")), "data/page.html");
    EXPECT_EQ(number(opened, "XPos"), 5);
    EXPECT_EQ(number(opened, "Height"), 80);
    EXPECT_TRUE(flag(opened, "Open"));
    call(o, "OnRemoveFromStage", { event("removedFromStage") });
    EXPECT_FALSE(flag(opened, "Open"));
    call(o, "OpenWebObject");
    EXPECT_TRUE(flag(opened, "Open")) << "opened again under the same id";
    call(o, "Destroy");
    EXPECT_FALSE(flag(opened, "Open"));
}

} // namespace
} // namespace tapestry::test
