// The course root over a realistic course written by hand (tests/fixtures/coursedata/course.xml):
// it reads without error, its values hold at several depths, and xmllint reads the same local names
// and texts from the file. Slides read their contents at once from data version 1.2 and on the
// slide engine's request below it; the quiz, interaction, audio and slide-map records.

#include "generated/courseplayer/library/Ids/qxAssetManager.h"
#include "generated/courseplayer/model/Ids/qdAsset.h"
#include "generated/courseplayer/model/Ids/qdAudio.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementCondition.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementEquals.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementOther.h"
#include "generated/courseplayer/model/Ids/qdEvalStatementPair.h"
#include "generated/courseplayer/model/Ids/qdEvaluate.h"
#include "generated/courseplayer/model/Ids/qdGlobalAudio.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdInteraction.h"
#include "generated/courseplayer/model/Ids/qdNand.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Ids/qdSlideBase.h"
#include "generated/courseplayer/model/Ids/qdSlideMapAsset.h"
#include "generated/courseplayer/model/Ids/qdSpanSegment.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Reads the whole file into a string. A file that cannot be opened gives an empty string and no
// error, so the caller notices it by the missing text.
std::string fileText(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What xmllint prints for an XPath expression over the fixture course, without its line end.
std::string xpath(const std::string& expression)
{
    // The expression stands between single quotes in the shell command, so it must not contain
    // one; the expressions below quote their strings with double quotes. Error output is thrown
    // away, which means that a bad expression or an absent xmllint shows up as an empty result.
    std::string command = "xmllint --xpath '" + expression + "' " TAPESTRY_COURSE_FIXTURE " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> chunk {};
        // The chunk is not null-terminated, so the number of characters read is passed to append.
        // A read of 0 ends the loop.
        while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            out.append(chunk.data(), n);
        ::pclose(pipe);
    }
    // Takes off one line end at most, the one xmllint adds, so a value that ends in a line break
    // of its own keeps it.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class CourseContent : public test::CourseModelTest {
protected:
    // The course fixture with its data version replaced, without the XML declaration.
    std::string course(const char* version)
    {
        // The fixture must contain an XML declaration and the text qxversion="1.2". If the second
        // were missing, find would give npos and replace would throw std::out_of_range.
        std::string text = fileText(TAPESTRY_COURSE_FIXTURE);
        text.erase(0, text.find("?>") + 2);
        size_t at = text.find("qxversion=\"1.2\"");
        // 15 is the length of qxversion="1.2" with both quotes: ten characters up to the equals
        // sign and five for the quoted number.
        text.replace(at, 15, std::string("qxversion=\"") + version + "\"");
        return text;
    }
    // Reading a course also sets the data version shared through qxUtils, so the latest call
    // decides how slides read afterwards behave.
    Atom readCourse(const char* version) { return read(N::qdContent, course(version).c_str()); }
    // A protected field of the slide base, named as the subclasses name it: in the base's protected
    // namespace.
    Atom slideBaseField(Atom object, const char* name)
    {
        // The base's namespace is used whatever the object's own class, so the same lookup serves
        // a slide and a slide layer.
        return getIn(object, protectedNamespace(N::qdSlideBase), name);
    }
    // A value by a path of field names and item indexes ("scenes.0.slides.1.title").
    Atom at(Atom object, const std::string& path)
    {
        // The path is split at the dots, and a part that starts with a digit is an index into a
        // list, any other a field. For "scenes.0.title" that is the field scenes, item 0, then the
        // field title. An empty path gives the object itself, which the node table uses for the
        // root.
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '.')) {
            if (part.empty())
                continue;
            // The cast matters because isdigit is undefined for negative values, which a plain
            // char can hold. One character decides, so a field whose name begins with a digit
            // cannot be reached this way.
            object = std::isdigit(static_cast<unsigned char>(part[0]))
                ? item(object, static_cast<uint32_t>(std::stoul(part)))
                : get(object, part.c_str());
        }
        return object;
    }
    Atom call(Atom object, const char* method)
    {
        // The receiver takes slot 0 and is not counted, so a call without arguments passes 0.
        Atom argv[1] = { object };
        return toplevel->callObjectAtom(get(object, method), 0, argv);
    }
    // Read as a floating-point number because versions such as 1.2 have a fraction.
    double version() { return number(courseClass(N::qxUtils)->toAtom(), "XMLVersion"); }
    // Sets the version and the manager together, after the records have been read, so that the
    // same records can be asked under several settings. A null list means no manager, and the null
    // is stored to replace an earlier one.
    void useAssets(int32_t dataVersion, Atom assets)
    {
        Atom registry = courseClass(N::qxUtils)->toAtom();
        toplevel->setPublicProperty(registry, "XMLVersion", mvmplus::integerAtom(dataVersion));
        Atom manager = mvmplus::nullObjectAtom;
        if (assets != mvmplus::nullObjectAtom) {
            mvmplus::ClassClosure* managerClass = courseClass(N::qxAssetManager);
            Atom argv[2] = { managerClass->toAtom(), assets };
            manager = managerClass->construct(1, argv);
        }
        toplevel->setPublicProperty(registry, "AssetManager", manager);
    }
};

TEST_F(CourseContent, TheFixtureCourseReadsAtVersion12WithValuesAtEveryDepthAsXmllintReadsThem)
{
    Atom root = mvmplus::undefinedAtom;
    // Catching the exception here lets the assertion report its message. The test has to stop
    // then, as root would still be undefined.
    mvmplus::Exception* thrown = thrownBy([&] { root = readCourse("1.2"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    EXPECT_DOUBLE_EQ(version(), 1.2);

    // A node of the model, the same node in the file, and one of its fields with the attribute
    // ("@x") or the text ("text()" or a child's) it comes from; a private field with its class.
    struct Node {
        const char* model;
        const char* file;
        const char* field;
        const char* source;
        // The largest value stands for a public field; any other number is the class whose private
        // namespace holds the field.
        uint32_t privateOf = UINT32_MAX;
    };
    // Model paths count from 0 and XPath from 1, so slides.0 goes with slide[1] and states.1 with
    // state[2]. Where an expression matches several nodes, XPath's string and local-name functions
    // take the first in document order.
    const Node nodes[] = {
        { "", "/content", "courseid", "@courseid" },
        { "scenes.0", "/content/scenes/scene[1]", "startingslide", "@startingslide" },
        { "scenes.0.slides.0", "/content/scenes/scene[1]/slides/slide[1]", "title", "@title" },
        { "scenes.0.slides.0.objects.stageobjects.1.states.1", "//button/states/state[2]", "name", "@name" },
        { "scenes.0.slides.0.objects.stageobjects.1.states.1.data.imagedata", "//button/states/state[2]/data/imagedata",
            "_url", "@url", N::qdImageData },
        { "scenes.0.slides.0.objects.stageobjects.0.data.textdata", "//textfield[@id=\"title\"]/data/textdata",
            "vartext", "vartext" },
        { "scenes.0.slides.0.events.0.actions.actions.0.then_actions.actions.0.actions.actions.0.else_actions.actions."
          "0."
          "objref",
            "//foreach/actions/if_action/else_actions/hide/objref", "value", "@value" },
        { "scenes.0.slides.0.events.0.actions.actions.0.condition.conditionstatements.0.conditionstatements.1."
          "conditionstatements.1.stateref",
            "//condition/and/or/stateexists/stateref", "value", "@value" },
        { "scenes.0.slides.0.timeline.events.0", "/content/scenes/scene[1]/slides/slide[1]/timeline/events/ontime",
            "time", "@time" },
        { "scenes.0.slides.0.slidelayers.0.objects.stageobjects.0", "//slidelayer[@id=\"helpLayer\"]/objects/textfield",
            "id", "@id" },
        { "scenes.0.slides.0.presenterref.videodata", "//presenterref/videodata", "_url", "@url", N::qdVideoData },
        { "scenes.1.slidedraws.0.sliderefs.1", "//slidedraw/sliderefs/slideref[2]", "id", "@id" },
        { "scenes.1.slides.0.interactions.0.answers.0.evaluate.evalstatements.0",
            "//answer[@id=\"a1\"]/evaluate/equals", "choiceid", "@choiceid" },
        { "scenes.1.slides.1.interactions.0.answers.0.evaluate.evalstatements.1.conditionstatements.0."
          "conditionstatements.0",
            "//evaluate/condition/nand/compare", "valueb", "@valueb" },
        { "preview.strings.0", "/content/preview/strings/string", "value", "." },
        { "slidemap.slidemaprefs.0.linksto.1", "/content/slidemap/slideref[1]/linksto/link[2]", "type", "@type" },
        { "spanningvideos.slidespans.0.segments.1", "//slidespan/segments/segment[2]", "videotime", "@videotime" },
        { "quizzes.0.quizrefs.0", "//quiz/quizrefs/quizref", "id", "@id" },
        { "scoring.scorerefs.1", "/content/scoring/scorerefs/scoreref[2]", "ref", "@ref" },
        { "timers.0.events.0", "/content/timers/timer/events/done", "nodeName", nullptr },
        { "display.windows.1", "/content/display[1]/windows/window[2]", "align", "@align" },
    };
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.model);
        Atom value = at(root, node.model);
        ASSERT_TRUE(mvmplus::atomIsObject(value));
        // The element name is checked before the field, so a path that lands on the wrong node is
        // reported as such even if the two values happen to agree.
        EXPECT_EQ(text(get(value, "nodeName")), xpath(std::string("local-name(") + node.file + ")"));
        // An entry without a source, such as the timer's done event, is checked by its element
        // name alone.
        if (node.source) {
            std::string expected = xpath(std::string("string(") + node.file + "/" + node.source + ")");
            // An expression that finds nothing gives an empty string, which would match an empty
            // field. Demanding some text keeps a mistyped expression from passing.
            EXPECT_FALSE(expected.empty());
            // The _url fields are private to their class and need its namespace. The public url is
            // no substitute, since it can answer with a mobile image or an asset instead of the
            // attribute that the file holds.
            Atom field = node.privateOf == UINT32_MAX
                ? get(value, node.field)
                : getIn(value, privateNamespace(node.privateOf, node.field), node.field);
            EXPECT_EQ(text(field), expected);
        }
    }
    // Values that the reading rules make of the file's texts.
    EXPECT_EQ(text(at(root, "preview.strings.0.value")), "Preview:&<test>") << "text and CDATA joined";
    EXPECT_EQ(number(root, "lessonduration"), 45);
    EXPECT_EQ(get(root, "debugmode"), mvmplus::falseAtom);
    EXPECT_EQ(number(at(root, "display"), "width"), 1024) << "of two displays the first";
    EXPECT_EQ(number(at(root, "scenes.1.slides.0.interactions.0"), "maxpoints"), 10);
    EXPECT_EQ(text(at(root, "scenes.0.slides.0.showanimationid")), "");
    EXPECT_EQ(get(at(root, "scenes.0.slides.0"), "enableseek"), mvmplus::falseAtom);
    EXPECT_EQ(get(at(root, "scenes.0.slides.0"), "enablereplay"), mvmplus::trueAtom);
    // The asset rule test further down relies on this list having the indexes 0 to 3.
    EXPECT_EQ(length(at(root, "assetlib")), 4u);
    EXPECT_EQ(length(at(root, "scenes.0.slides.0.SlideMapLinkedSlides")), 2u);
    EXPECT_EQ(text(at(root, "scenes.0.slides.0.SlideMapLinkedSlides.1")), "q1");
    EXPECT_EQ(text(at(root, "sharedlayers.0.id")), "shared1");
    EXPECT_EQ(text(at(root, "slidebank.slides.0.title")), "Glossary");
}

// Compares one slide under two versions. At 1.2 its contents are there as soon as the course is
// read; at 1.1 the slide keeps its XML element until ParseXMLElements is called, reads from it
// once and then lets it go.
TEST_F(CourseContent, SlidesReadTheirContentsAtOnceFromVersion12AndOnRequestBelowOnce)
{
    Atom current = readCourse("1.2");
    Atom slide = at(current, "scenes.0.slides.0");
    EXPECT_TRUE(mvmplus::atomIsObject(get(slide, "timeline")));
    EXPECT_TRUE(mvmplus::atomIsObject(get(slide, "objects")));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(slideBaseField(slide, "m_xmlData")));
    EXPECT_EQ(slideBaseField(slide, "m_bElementsParsed"), mvmplus::trueAtom);
    // The engine does not see the slide's element, nor its private list readers.
    for (const char* hidden : { "m_xmlData", "m_bElementsParsed", "ParseXMLSlidelayers", "ParseXMLAudiolib" }) {
        // Asking by the public name must throw a ReferenceError. The fields do exist, as the
        // lookups through the protected namespace show.
        mvmplus::Exception* thrown = thrownBy([&] { get(slide, hidden); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassReferenceError)) << hidden;
    }

    // This moves the shared version to 1.1, just below the limit, so the slides of this second
    // course put off their contents.
    Atom older = readCourse("1.1");
    EXPECT_DOUBLE_EQ(version(), 1.1);
    slide = at(older, "scenes.0.slides.0");
    for (const char* deferred : { "timeline", "objects", "audiolib", "animations", "presenterref", "slidelayers",
             "importlayers", "SlideMapLinkedSlides" })
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(slide, deferred))) << deferred;
    // The element has to be kept for now, because the later request reads from it.
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(slideBaseField(slide, "m_xmlData")));
    EXPECT_EQ(length(at(older, "scenes.1.slides.0.interactions")), 1u) << "questions are read at once";
    EXPECT_EQ(text(at(older, "scenes.0.slides.0.title")), "Welcome");

    // One call fills the deferred fields checked below and drops the element.
    call(slide, "ParseXMLElements");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(slideBaseField(slide, "m_xmlData")));
    Atom objects = get(slide, "objects");
    ASSERT_TRUE(mvmplus::atomIsObject(objects));
    EXPECT_EQ(length(get(objects, "stageobjects")), 5u);
    EXPECT_EQ(number(get(slide, "timeline"), "duration"), 20000);
    EXPECT_EQ(text(at(slide, "presenterref.id")), "host");
    EXPECT_EQ(text(at(slide, "importlayers.0.id")), "shared1");
    EXPECT_EQ(text(at(slide, "audiolib.0.id")), "narration");
    // The layer needs no request of its own: the slide's call has already read the layer's objects
    // and timeline.
    Atom layer = at(slide, "slidelayers.0");
    EXPECT_EQ(text(at(layer, "objects.stageobjects.0.id")), "helpText") << "the layer read its own contents";
    EXPECT_EQ(number(get(layer, "timeline"), "duration"), 5000);
    EXPECT_EQ(slideBaseField(layer, "m_bElementsParsed"), mvmplus::trueAtom);
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(slideBaseField(layer, "m_xmlData"))) << "a layer keeps its element";

    call(slide, "ParseXMLElements");
    // Compares the object itself, not its contents, so reading the same XML again into a new
    // object would fail here.
    EXPECT_EQ(get(slide, "objects"), objects) << "a second call changes nothing";
    EXPECT_EQ(at(slide, "slidelayers.0"), layer);

    // A shared layer reads its contents at once whatever the version.
    EXPECT_EQ(slideBaseField(at(older, "sharedlayers.0"), "m_bElementsParsed"), mvmplus::trueAtom);
}

TEST_F(CourseContent, AFailingDeferredReadingIsNotRetriedAndKeepsWhatWasRead)
{
    // Read for its side effect alone: it sets the shared version to 1, so the slide in the next
    // line puts off its contents.
    read(N::qdContent, "<content qxversion='1'/>");
    // The timeline stands before the faulty objects element, so it is already read when the error
    // comes.
    Atom slide = read(N::qdSlide, "<slide><timeline duration='7'/><objects><bogus/></objects></slide>");
    Atom argv[1] = { slide };
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->callObjectAtom(get(slide, "ParseXMLElements"), 0, argv); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1007);
    EXPECT_EQ(number(get(slide, "timeline"), "duration"), 7);
    // The second call throws nothing although the objects were never read: after a failed attempt
    // the slide counts as done, and the timeline from the first attempt stays.
    EXPECT_EQ(thrownBy([&] { toplevel->callObjectAtom(get(slide, "ParseXMLElements"), 0, argv); }), nullptr);

    // Slide transitions replace the animations and name the animation shown.
    read(N::qdContent, "<content qxversion='2'/>");
    // At version 2 the slide reads at once, without a request. The three animations give way to
    // the two transitions, and showanimationid changes from 'x' to 't1', the id of the first
    // transition.
    Atom transitions = read(N::qdSlide,
        "<slide showanimationid='x'><animations><a/><b/><c/></animations>"
        "<slidetransition id='t1'/><slidetransition id='t2'/></slide>");
    EXPECT_EQ(length(get(transitions, "animations")), 2u);
    EXPECT_EQ(text(at(transitions, "animations.1.nodeName")), "slidetransition");
    EXPECT_EQ(text(get(transitions, "showanimationid")), "t1");
    // No slide element: nothing to read, ever.
    Atom empty = read(N::qdSlide, nullptr);
    EXPECT_EQ(get(empty, "enableseek"), mvmplus::falseAtom);
    // Must return without an error even though there is no element to read from.
    call(empty, "ParseXMLElements");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(empty, "timeline")));
}

TEST_F(CourseContent, TheRootSetsTheDataVersionBeforeItsChildrenAndReadsItsAttributesByTheirRules)
{
    struct Case {
        const char* xml;
        double version;
        int32_t lessonduration;
        bool debugmode;
    };
    // The first case cuts 12.9 to 12 and takes 'True' as false. In the others a missing version
    // gives 0 and one that is not a number gives NaN, while lessonduration, being a whole number,
    // falls back to 0 for 'abc'.
    const Case cases[] = {
        { "<content qxversion='1.2' lessonduration='12.9' debugmode='True'/>", 1.2, 12, false },
        { "<content lessonduration='abc' debugmode='true'/>", 0, 0, true },
        { "<content qxversion='x'/>", std::nan(""), 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Atom root = read(N::qdContent, c.xml);
        // NaN is not equal to itself, so this case needs a test of its own.
        if (std::isnan(c.version)) {
            EXPECT_TRUE(std::isnan(version()));
        } else {
            EXPECT_DOUBLE_EQ(version(), c.version);
        }
        EXPECT_EQ(number(root, "lessonduration"), c.lessonduration);
        EXPECT_EQ(get(root, "debugmode"), c.debugmode ? mvmplus::trueAtom : mvmplus::falseAtom);
        EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(root, "scenes")));
    }
    // Constructed without an element it leaves the version alone; a failing child leaves the
    // version set all the same.
    read(N::qdContent, "<content qxversion='3'/>");
    // The version set by the line before must survive, so 3 is still expected.
    read(N::qdContent, nullptr);
    EXPECT_EQ(version(), 3);
    // The text inside scenes makes the child reading fail, yet the version is already 5
    // afterwards. Slides depend on that order, as they consult the version while they are being
    // read.
    EXPECT_EQ(typeErrorReading(N::qdContent, "<content qxversion='5'><scenes>text</scenes></content>"), 1009);
    EXPECT_EQ(version(), 5);
}

TEST_F(CourseContent, QuizzesMergeTheirSlideReferencesAndReadNumbersAndFlagsByTheirRules)
{
    // The first quiz spreads its references over two sliderefs elements, with one and then two
    // children. They become one list of three in document order, whatever the children are called.
    Atom quiz = read(N::qdContent,
        "<content><quizzes><quiz passpercent='80.5' issurvey='True'><sliderefs><a id='1'/></sliderefs>"
        "<sliderefs><b id='2'/><c id='3'/></sliderefs></quiz><quiz passpercent='abc'><sliderefs/></quiz>"
        "</quizzes></content>");
    Atom first = at(quiz, "quizzes.0");
    EXPECT_EQ(number(first, "passpercent"), 80);
    // 'True' with a capital reads as false, as with the other flags that need the exact text
    // 'true'.
    EXPECT_EQ(get(first, "issurvey"), mvmplus::falseAtom);
    ASSERT_EQ(length(get(first, "sliderefs")), 3u);
    EXPECT_EQ(text(at(first, "sliderefs.0.id")), "1");
    EXPECT_EQ(text(at(first, "sliderefs.2.id")), "3");
    Atom second = at(quiz, "quizzes.1");
    EXPECT_EQ(number(second, "passpercent"), 0);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(second, "sliderefs"))) << "an empty list is null";
}

TEST_F(CourseContent, AnswersReadTheirEvaluationStatementsThroughTheirOwnMaps)
{
    // The three statements get three classes, chosen by element name, and keep their order. The
    // equals has no ignorecase attribute, so that flag reads as false.
    Atom evaluate = read(N::qdEvaluate, "<evaluate><pair choiceid='c'/><other/><equals choiceid='d'/></evaluate>");
    EXPECT_EQ(kinds(get(evaluate, "evalstatements"),
                  { N::qdEvalStatementPair, N::qdEvalStatementOther, N::qdEvalStatementEquals }),
        (test::Kinds { { N::qdEvalStatementPair, "pair" }, { N::qdEvalStatementOther, "other" },
            { N::qdEvalStatementEquals, "equals" } }));
    EXPECT_EQ(get(at(evaluate, "evalstatements.2"), "ignorecase"), mvmplus::falseAtom);

    Atom nand = read(N::qdEvaluate, "<evaluate><condition><nand><compare/></nand></condition></evaluate>");
    Atom condition = at(nand, "evalstatements.0");
    EXPECT_TRUE(isA(condition, N::qdEvalStatementCondition));
    EXPECT_EQ(kinds(get(condition, "conditionstatements"), { N::qdNand }), (test::Kinds { { N::qdNand, "nand" } }));
    // A condition inside an evaluation accepts fewer statements than a trigger's condition:
    // containstext is valid in the latter and fails here with the same error as an unknown name.
    for (const char* statement : { "containstext", "hasslidetext", "bogus" }) {
        std::string xml = std::string("<evaluate><condition><") + statement + "/></condition></evaluate>";
        EXPECT_EQ(typeErrorReading(N::qdEvaluate, xml.c_str()), 1007) << statement;
    }
    EXPECT_EQ(typeErrorReading(N::qdEvaluate, "<evaluate><bogus/></evaluate>"), 1007);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(read(N::qdEvaluate, "<evaluate/>"), "evalstatements")));

    // Number reading stops at the first character that does not fit, so '10pts' gives 10. The
    // second response_definition is empty, which shows that a later one does not replace the
    // first.
    Atom interaction = read(N::qdInteraction,
        "<interaction maxpoints='10pts'><response_definition><actions><show/></actions></response_definition>"
        "<response_definition/></interaction>");
    EXPECT_EQ(number(interaction, "maxpoints"), 10);
    EXPECT_EQ(length(at(interaction, "response_definition.actions.actions")), 1u) << "the first of two";
}

// Reads sounds and slide-map assets once, at version 1.2, then asks the same records at version 4
// with assets, at version 3 with assets, and at version 4 without a manager.
TEST_F(CourseContent, SoundsAndSlideMapAssetsAnswerByTheAssetRule)
{
    Atom root = readCourse("1.2");
    // The fixture's own asset list serves as the manager's list, so the urls and captions expected
    // below come from its entries 0, 2 and 3.
    Atom assets = get(root, "assetlib");
    Atom sound = read(N::qdAudio, "<audio url='own.mp3' duration='5'/>");
    Atom unlinked = read(N::qdAudio, "<audio assetId='-1' url='own.mp3'/>");
    Atom global = read(N::qdGlobalAudio, "<globalaudio assetId='1' url='theme.mp3'/>");
    // Two urls and an index of -1: the own value is then mobileurl, so "b" is expected and not
    // "a".
    Atom mapAsset = read(N::qdSlideMapAsset, "<asset url='a' mobileurl='b' assetId='-1'/>");
    Atom indexed = read(N::qdSlideMapAsset, "<asset url='a' mobileurl='b' assetId='2'/>");
    // The list has four entries, so index 9 lies past its end.
    Atom beyond = read(N::qdSlideMapAsset, "<asset mobileurl='b' assetId='9'/>");

    useAssets(4, assets);
    EXPECT_EQ(text(get(sound, "url")), "assets/a.png") << "an absent index is the first asset";
    // The duration comes from the asset as well, so 0 is expected although the element says 5. The
    // 5 comes back further down, when the manager is gone.
    EXPECT_EQ(number(sound, "duration"), 0);
    EXPECT_EQ(text(get(unlinked, "url")), "own.mp3");
    EXPECT_EQ(text(get(unlinked, "captions")), "");
    EXPECT_EQ(text(get(global, "url")), "theme.mp3") << "a global sound's index is not read";
    EXPECT_EQ(text(get(mapAsset, "url")), "b");
    EXPECT_EQ(text(get(indexed, "url")), "assets/next-done.png");
    EXPECT_EQ(text(get(beyond, "url")), "b") << "no asset there: the own value, not an error";

    // Below version 4 the urls return to the records' own values, even with a valid index and a
    // manager.
    useAssets(3, assets);
    EXPECT_EQ(text(get(sound, "url")), "own.mp3");
    EXPECT_EQ(text(get(indexed, "url")), "b");
    // Index 3 points at the asset with captions. The sound takes them at version 3 too, where its
    // url would already be its own.
    Atom captioned = read(N::qdAudio, "<audio assetId='3' url='own.mp3'/>");
    EXPECT_EQ(text(get(captioned, "captions")), "intro.vtt") << "captions do not ask the version";
    useAssets(4, mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(sound, "url")), "own.mp3");
    EXPECT_EQ(number(sound, "duration"), 5);

    // These fields are unsigned 32-bit whole numbers: -1 wraps round to 4294967295, 12.5 is cut to
    // 12, and 0x10 is read as hexadecimal and gives 16.
    Atom segment = read(N::qdSpanSegment, "<segment start='-1' duration='12.5' videotime='0x10'/>");
    EXPECT_EQ(number(segment, "start"), 4294967295.0);
    EXPECT_EQ(number(segment, "duration"), 12);
    EXPECT_EQ(number(segment, "videotime"), 16);
    Atom playlist = at(root, "audioplaylists.0");
    EXPECT_EQ(length(get(playlist, "slideids")), 3u);
    EXPECT_EQ(text(at(playlist, "slideids.2")), "q1");
}

} // namespace
} // namespace tapestry
