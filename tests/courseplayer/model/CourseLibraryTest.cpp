// The course player library loads from its reference stub on top of the platform API library; its
// classes have their exact names, and the registry stand-in holds the course data version.

#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/courseplayer/CoursePlayerLibraryCounts.h"
#include "generated/courseplayer/model/Ids/eValueType.h"
#include "generated/courseplayer/model/Ids/qdActExeActionGroup.h"
#include "generated/courseplayer/model/Ids/qdActForEach.h"
#include "generated/courseplayer/model/Ids/qdActMove.h"
#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdActionState.h"
#include "generated/courseplayer/model/Ids/qdActivities.h"
#include "generated/courseplayer/model/Ids/qdActivity.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdAudioPlaylist.h"
#include "generated/courseplayer/model/Ids/qdBackground.h"
#include "generated/courseplayer/model/Ids/qdCondition.h"
#include "generated/courseplayer/model/Ids/qdConditionGroup.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdCorrectResponsePatterns.h"
#include "generated/courseplayer/model/Ids/qdDisplay.h"
#include "generated/courseplayer/model/Ids/qdDragDropProperties.h"
#include "generated/courseplayer/model/Ids/qdDragPathProperties.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementCondition.h"
#include "generated/courseplayer/model/Ids/qdEvaluate.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionBase.h"
#include "generated/courseplayer/model/Ids/qdEvtOnClickOutsideObjects.h"
#include "generated/courseplayer/model/Ids/qdFill.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "generated/courseplayer/model/Ids/qdInteraction.h"
#include "generated/courseplayer/model/Ids/qdIterable.h"
#include "generated/courseplayer/model/Ids/qdLink.h"
#include "generated/courseplayer/model/Ids/qdMatrixSegment.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdPathLib.h"
#include "generated/courseplayer/model/Ids/qdPreview.h"
#include "generated/courseplayer/model/Ids/qdQuiz.h"
#include "generated/courseplayer/model/Ids/qdScene.h"
#include "generated/courseplayer/model/Ids/qdScoring.h"
#include "generated/courseplayer/model/Ids/qdSingleAction.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdSlideBank.h"
#include "generated/courseplayer/model/Ids/qdSlideBase.h"
#include "generated/courseplayer/model/Ids/qdSlideDraw.h"
#include "generated/courseplayer/model/Ids/qdSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdSlideMap.h"
#include "generated/courseplayer/model/Ids/qdSlideMapRef.h"
#include "generated/courseplayer/model/Ids/qdSlideSpan.h"
#include "generated/courseplayer/model/Ids/qdSpanningVideos.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Ids/qdStageObjectList.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/model/Ids/qdString.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Ids/qdTimeline.h"
#include "generated/courseplayer/model/Ids/qdTimer.h"
#include "generated/courseplayer/model/Ids/qdTweenAlpha.h"
#include "generated/courseplayer/model/Ids/qdTweenColor.h"
#include "generated/courseplayer/model/Ids/qdTweenMask.h"
#include "generated/courseplayer/model/Ids/qdTweenMatrix.h"
#include "generated/courseplayer/model/Ids/qdTweenPosition.h"
#include "generated/courseplayer/model/Ids/qdTweenRotation.h"
#include "generated/courseplayer/model/Ids/qdTweenScale.h"
#include "generated/courseplayer/model/Ids/qdTweenSkew.h"
#include "generated/courseplayer/model/Ids/qdVectorFont.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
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

// Exercises the loaded course player library through its class numbers: how its stub names the
// script block, the class names, fields and statics, and how its data classes read XML. Each test
// gets its own fixture, whose constructor loads the library before the body runs. The reading
// tests build an object by handing an XML text to a class, then look at its fields by name or
// catch the error raised on the way. The last test builds no objects and asks the classes' traits
// which namespace their list readers are declared in.
TEST_F(CourseLibrary, TheStubNamesTheBlockBySha1AndLoadsEveryClass)
{
    // The stub is read whole as binary. If the file cannot be opened, the vector comes back empty
    // instead of raising an error, so the size check below is what reports it.
    std::vector<uint8_t> stub = test::coursePlayerStub();
    // This one is an ASSERT because the next two checks index and compare up to byte 23; with a
    // shorter vector they would read past its end. The 24 bytes are 4 leading bytes plus a 20-byte
    // SHA-1.
    ASSERT_EQ(stub.size(), 24u);
    // OR-ing the four bytes gives 0 only when each of them is 0, so one check covers the whole
    // prefix.
    EXPECT_EQ(stub[0] | stub[1] | stub[2] | stub[3], 0);
    // Bytes 4 to 23 must equal the digest in the record of the block, which ties the stub to that
    // exact block.
    EXPECT_EQ(std::memcmp(stub.data() + 4, coursePlayerAbcRecord()->sha1, 20), 0);
    // Class numbers run without gaps from 0 to kClassCount - 1. EXPECT keeps the loop going after
    // a failure, and the streamed number tells which class is absent.
    for (uint32_t number = 0; number < cp::kClassCount; ++number)
        EXPECT_NE(courseClass(number), nullptr) << number;
}

// Starts from the XML of a one-item list, so the class of the action is chosen by the library from
// the node name and not by the test.
TEST_F(CourseLibrary, ClassesAndFieldsHaveTheirExactNames)
{
    // `show` holds the list object built from the `actions` element. The action itself is item 0
    // of that object's vector, fetched on the next line.
    Atom show = read(cp::ClassNumber::qdActionList, "<actions><show UserDefined='true' Order='4'/></actions>");
    Atom action = item(get(show, "actions"), 0);
    // The qualified name is the package, a double colon and the class name, so this fails both if
    // the `show` node produced another class and if the class sat in another package.
    EXPECT_EQ(text(mvmplus::builtin::native::mvmplus_getQualifiedClassName(action, action)),
        "com.brightlane.qx.v3_0.data.player.actions.object::qdActShow");
    // (The receiver of the package function only gives the toplevel.) Read late-bound, by the names
    // the course XML uses.
    EXPECT_EQ(get(action, "UserDefined"), mvmplus::trueAtom);
    // The attribute text '4' has to arrive as the value 4, under the same capitalised name it has
    // in the XML.
    EXPECT_EQ(number(action, "Order"), 4);
    // The node name is the element's own name, `show`, and stays distinct from the class name
    // qdActShow that was built for it.
    EXPECT_EQ(text(get(action, "nodeName")), "show");
    // A constant of this class is read from the class object, not from an instance. Its name is
    // upper case while its value is lower case, so the two cannot be swapped unnoticed.
    EXPECT_EQ(text(get(courseClass(cp::ClassNumber::eValueType)->toAtom(), "ACTPARAM")), "actparam");
}

// Reads the static before writing it, because the first check is about the starting value; the
// write and the read back then show that it can be changed from outside the class.
TEST_F(CourseLibrary, TheCourseDataVersionStartsAt2AndIsAPlainStatic)
{
    // Statics live on the class object, so its atom serves as the object for the reads and writes
    // below.
    Atom utils = courseClass(cp::ClassNumber::qxUtils)->toAtom();
    EXPECT_EQ(number(utils, "XMLVersion"), 2);
    // The comparison is with the null atom itself, so a field that read as undefined would not
    // pass.
    EXPECT_EQ(get(utils, "AssetManager"), mvmplus::nullObjectAtom);
    // A fractional value is used on purpose: a static typed as an integer would turn 1.1 into 1,
    // and the check on the next line would fail.
    toplevel->setPublicProperty(utils, "XMLVersion", mvmplus::numberAtom(core.get(), 1.1));
    EXPECT_EQ(number(utils, "XMLVersion"), 1.1);
    // Leaves the static at its starting value of 2 again.
    toplevel->setPublicProperty(utils, "XMLVersion", mvmplus::integerAtom(2));
}

TEST_F(CourseLibrary, AStringJoinsItsTextAndCdataAndIsEmptyWithoutAnElement)
{
    // The element has two child nodes, a text and a CDATA section. Inside CDATA the angle brackets
    // are plain characters, so `<b>` is part of the text and not a child element, and the joined
    // value is `plain` followed by `<b>kept</b>`.
    Atom joined = read(cp::ClassNumber::qdString, "<string id='s1'>plain<![CDATA[<b>kept</b>]]></string>");
    EXPECT_EQ(text(get(joined, "id")), "s1");
    EXPECT_EQ(text(get(joined, "value")), "plain<b>kept</b>");
    // A null text makes the helper construct with no argument at all, which is a different case
    // from passing a null XML argument.
    Atom empty = read(cp::ClassNumber::qdString, nullptr);
    EXPECT_EQ(text(get(empty, "id")), "");
    EXPECT_EQ(text(get(empty, "value")), "");
    // With no element to take a name from, the node name is empty as well.
    EXPECT_EQ(text(get(empty, "nodeName")), "");
}

// Covers two ways to the same error. In the second, `iterables` holds two nodes, `<a/>` and the
// text `stray`, and the text node has no element name. The helper used there returns -1 when no
// TypeError is raised, so a read that quietly succeeds cannot match 1009.
TEST_F(CourseLibrary, ReadingANullElementOrATextNodeFailsWith1009)
{
    // Built without an argument, this gives a live receiver, so the null met later is the argument
    // and not the object the method is called on.
    Atom value = read(cp::ClassNumber::qdString, nullptr);
    mvmplus::ClassClosure* cls = courseClass(cp::ClassNumber::qdString);
    // The method name is taken from the class's own traits, so the call uses the namespace the
    // method is declared in and does not assume a public one.
    mvmplus::Multiname parse = mvmplus::builtin::declaredName(core.get(), cls->ivtable()->traits(), "ParseXMLData");
    // Slot 0 is the receiver and slot 1 the null element. The count of 1 passed to the call leaves
    // the receiver out.
    Atom argv[2] = { value, mvmplus::nullObjectAtom };
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->callProperty(value, &parse, 1, argv, cls->ivtable()); });
    // The class is checked apart from the id, since the id alone would not show that the error is
    // a TypeError.
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
    // A text node among the nodes of a list, constructed as an item.
    EXPECT_EQ(typeErrorReading(cp::ClassNumber::qdActionList,
                  "<actions><foreach><iterables><a/>stray</iterables></foreach></actions>"),
        1009);
}

// Every list reader of the data model is a private method of its own class: reading a list goes
// through it, and neither script nor a subclass sees it.
TEST_F(CourseLibrary, ListReadersArePrivateMethodsOfTheirClass)
{
    // Each row pairs a class with one reader. Names repeat across classes, such as ParseXMLEvents
    // in qdTimeline, qdObject and qdTimer, so a name means nothing without its class number.
    // Matching is exact, including odd capitals such as ParseXMLError_msgs.
    const std::pair<uint32_t, const char*> readers[] = {
        { cp::ClassNumber::qdContent, "ParseXMLActionlinks" },
        { cp::ClassNumber::qdContent, "ParseXMLPlayerVars" },
        { cp::ClassNumber::qdContent, "ParseXMLError_msgs" },
        { cp::ClassNumber::qdContent, "ParseXMLScenes" },
        { cp::ClassNumber::qdContent, "ParseXMLSharedlayers" },
        { cp::ClassNumber::qdContent, "ParseXMLAudioplaylists" },
        { cp::ClassNumber::qdContent, "ParseXMLQuizzes" },
        { cp::ClassNumber::qdContent, "ParseXMLTimers" },
        { cp::ClassNumber::qdContent, "ParseXMLPathlibs" },
        { cp::ClassNumber::qdContent, "ParseXMLAssetlib" },
        { cp::ClassNumber::qdContent, "ParseXMLGlobalaudiolib" },
        { cp::ClassNumber::qdScene, "ParseXMLSlidedraws" },
        { cp::ClassNumber::qdScene, "ParseXMLSlides" },
        { cp::ClassNumber::qdSlideDraw, "ParseXMLSliderefs" },
        { cp::ClassNumber::qdSlideBase, "ParseXMLAudiolib" },
        { cp::ClassNumber::qdSlideBase, "ParseXMLAnimations" },
        { cp::ClassNumber::qdSlide, "ParseXMLInteractions" },
        { cp::ClassNumber::qdSlide, "ParseXMLSlidelayers" },
        { cp::ClassNumber::qdSlide, "ParseXMLImportlayers" },
        { cp::ClassNumber::qdSlide, "ParseXMLSlideMapLinkedSlides" },
        { cp::ClassNumber::qdSlideLayer, "ParseXMLHideobjectsondisplay" },
        { cp::ClassNumber::qdSlideBank, "ParseXMLSlides" },
        { cp::ClassNumber::qdTimeline, "ParseXMLEvents" },
        { cp::ClassNumber::qdBackground, "ParseXMLImagelib" },
        { cp::ClassNumber::qdBackground, "ParseXMLTextlib" },
        { cp::ClassNumber::qdObject, "ParseXMLVariables" },
        { cp::ClassNumber::qdObject, "ParseXMLActiongroups" },
        { cp::ClassNumber::qdObject, "ParseXMLEvents" },
        { cp::ClassNumber::qdTimer, "ParseXMLEvents" },
        { cp::ClassNumber::qdPreview, "ParseXMLStrings" },
        { cp::ClassNumber::qdDisplay, "ParseXMLWindows" },
        { cp::ClassNumber::qdStageObjectList, "ParseXML" },
        { cp::ClassNumber::qdStageObject, "ParseXMLColors" },
        { cp::ClassNumber::qdStageObject, "ParseXMLStates" },
        { cp::ClassNumber::qdStageObject, "ParseXMLAnimations" },
        { cp::ClassNumber::qdStateGroup, "ParseXMLActionstates" },
        { cp::ClassNumber::qdActionState, "ParseXMLClickdef" },
        { cp::ClassNumber::qdVectorShape, "ParseXMLImagelib" },
        { cp::ClassNumber::qdVectorShape, "ParseXMLTextlib" },
        { cp::ClassNumber::qdObjExpandingLabel, "ParseXMLTextlib" },
        { cp::ClassNumber::qdDragDropProperties, "ParseXMLDragdropids" },
        { cp::ClassNumber::qdDragDropProperties, "ParseXMLDragoverids" },
        { cp::ClassNumber::qdDragPathProperties, "ParseXMLPath" },
        { cp::ClassNumber::qdObjectData, "ParseXMLItemlist" },
        { cp::ClassNumber::qdTextData, "ParseXMLLinkdata" },
        { cp::ClassNumber::qdLink, "ParseXMLHotareas" },
        { cp::ClassNumber::qdActionList, "ParseXML" },
        { cp::ClassNumber::qdSingleAction, "ParseXML" },
        { cp::ClassNumber::qdIterable, "ParseXML" },
        { cp::ClassNumber::qdActForEach, "ParseXMLIterables" },
        { cp::ClassNumber::qdActExeActionGroup, "ParseXMLParams" },
        { cp::ClassNumber::qdActMove, "ParseXMLPath" },
        { cp::ClassNumber::qdEvtCollisionBase, "ParseXMLTargets" },
        { cp::ClassNumber::qdEvtOnClickOutsideObjects, "ParseXMLObjects" },
        { cp::ClassNumber::qdCondition, "ParseXML" },
        { cp::ClassNumber::qdConditionGroup, "ParseXML" },
        { cp::ClassNumber::qdAnimation, "ParseXMLTweens" },
        { cp::ClassNumber::qdAnimationTween, "ParseXMLColors" },
        { cp::ClassNumber::qdTweenAlpha, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenPosition, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenRotation, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenScale, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenColor, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenSkew, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenMatrix, "ParseXMLPath" },
        { cp::ClassNumber::qdTweenMask, "ParseXMLSettings" },
        { cp::ClassNumber::qdMatrixSegment, "ParseXMLStart" },
        { cp::ClassNumber::qdMatrixSegment, "ParseXMLEnd" },
        { cp::ClassNumber::qdPathLib, "ParseXML" },
        { cp::ClassNumber::qdFonts, "ParseXML" },
        { cp::ClassNumber::qdVectorFont, "ParseXMLGlyphs" },
        { cp::ClassNumber::qdFill, "ParseXMLColors" },
        { cp::ClassNumber::qdQuiz, "ParseXMLSliderefs" },
        { cp::ClassNumber::qdQuiz, "ParseXMLQuizrefs" },
        { cp::ClassNumber::qdScoring, "ParseXMLScorerefs" },
        { cp::ClassNumber::qdInteraction, "ParseXMLChoices" },
        { cp::ClassNumber::qdInteraction, "ParseXMLStatements" },
        { cp::ClassNumber::qdInteraction, "ParseXMLAnswers" },
        { cp::ClassNumber::qdEvaluate, "ParseXML" },
        { cp::ClassNumber::qdEvalStatementCondition, "ParseXML" },
        { cp::ClassNumber::qdActivities, "ParseXML" },
        { cp::ClassNumber::qdCorrectResponsePatterns, "ParseXML" },
        { cp::ClassNumber::qdActivity, "ParseXMLChoices" },
        { cp::ClassNumber::qdActivity, "ParseXMLScale" },
        { cp::ClassNumber::qdActivity, "ParseXMLSource" },
        { cp::ClassNumber::qdActivity, "ParseXMLTarget" },
        { cp::ClassNumber::qdActivity, "ParseXMLSteps" },
        { cp::ClassNumber::qdAudioPlaylist, "ParseXMLSlideids" },
        { cp::ClassNumber::qdAudioPlaylist, "ParseXMLFilenames" },
        { cp::ClassNumber::qdSpanningVideos, "ParseXMLVideos" },
        { cp::ClassNumber::qdSpanningVideos, "ParseXMLSlidespans" },
        { cp::ClassNumber::qdSlideSpan, "ParseXMLSegments" },
        { cp::ClassNumber::qdSlideMap, "ParseXML" },
        { cp::ClassNumber::qdSlideMapRef, "ParseXMLAssets" },
        { cp::ClassNumber::qdSlideMapRef, "ParseXMLLinksto" },
    };
    for (const auto& [number, name] : readers) {
        // The trace is attached to failures until the end of this pass of the loop. The messages
        // below do not say which row they belong to, so without it a failure could not be placed.
        SCOPED_TRACE(testing::Message() << "class number " << number << ", " << name);
        // The instance side of the class is searched, because the readers are instance methods;
        // the class object has traits of its own for statics.
        mvmplus::Traits* traits = courseClass(number)->ivtable()->traits();
        mvmplus::Binding binding = 0;
        // Filled in by the lookup when the name is found. The `continue` on a miss keeps the null
        // from being dereferenced in the last check.
        mvmplus::Namespace* ns = nullptr;
        // The lookup goes by name only, without asking for a namespace, so a reader that had
        // become public or protected is still found and then fails on its kind. The name is
        // interned because the map holds interned strings.
        if (!traits->getTraitsBindings()->map()->getFirst(core->internConstantString(name), binding, ns)) {
            // Records the failure without ending the test, so the remaining rows are still
            // checked.
            ADD_FAILURE() << "no member of that name";
            continue;
        }
        EXPECT_EQ(ns->kind(), mvmplus::Namespace::kPrivate);
    }
}

} // namespace
} // namespace tapestry
