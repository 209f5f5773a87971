// The xAPI activity definitions: read in the package format's namespace, and their JSON forms, which
// validate against a JSON schema transcribed from the public xAPI rules of the Activity object.

#include "generated/courseplayer/model/Ids/qdActivity.h"
#include "generated/courseplayer/model/Ids/qdChoiceComponent.h"
#include "generated/courseplayer/model/Ids/qdCorrectResponsePatterns.h"
#include "generated/courseplayer/model/Ids/qdLangString.h"
#include "generated/courseplayer/model/Ids/qdTincan.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Checks that activity records are read from elements in this namespace and that their JSON forms
// come out as expected. `readIn` wraps a fragment in one namespaced element and reads it as a
// record of the class asked for, while `fixture` reads a whole document from disk. `json` and
// `stringify` then turn a record into an object and that object into a string to compare. The last
// test writes such strings to temporary files and has a Python script judge them against a schema,
// so it depends on a Unix shell and `/usr/bin/python3`.
constexpr const char* kNamespace = "http://projecttincan.com/tincan.xsd";

class Tincan : public test::CourseModelTest {
protected:
    // A record of class `number` from an element in the package namespace.
    Atom readIn(uint32_t number, std::string element, const std::string& inner, const std::string& attributes = "")
    {
        // The `xmlns` on the outer element is inherited by unprefixed children, so `inner` needs
        // no prefixes. The pieces are joined without escaping, so special characters in text or
        // attribute values must arrive already escaped.
        std::string xml
            = "<" + element + " xmlns='" + kNamespace + "' " + attributes + ">" + inner + "</" + element + ">";
        return read(number, xml.c_str());
    }
    Atom json(Atom record)
    {
        // The count given to the call leaves out the receiver: 0 arguments, with the record itself
        // in slot 0.
        Atom argv[1] = { record };
        return toplevel->callObjectAtom(get(record, "GetJSONObject"), 0, argv);
    }
    std::string stringify(Atom value)
    {
        mvmplus::ClassClosure* jsonClass = toplevel->builtinClass(mvmplus::kClassJSON);
        // `stringify` is looked up on the JSON class itself, so the class is the receiver in slot
        // 0 and the one counted argument sits in slot 1.
        Atom argv[2] = { jsonClass->toAtom(), value };
        return text(toplevel->callObjectAtom(get(jsonClass->toAtom(), "stringify"), 1, argv));
    }
    Atom fixture()
    {
        std::ifstream file(TAPESTRY_TINCAN_FIXTURE);
        std::stringstream text;
        text << file.rdbuf();
        std::string xml = text.str();
        // Cuts everything through the end of the XML declaration, so the fixture file has to begin
        // with one.
        xml.erase(0, xml.find("?>") + 2);
        return read(N::qdTincan, xml.c_str());
    }
};

TEST_F(Tincan, TheFixtureReadsInThePackageNamespaceAndIgnoresASecondActivitiesElement)
{
    Atom document = fixture();
    // The outer `activities` is the record of the element; the list is the property of the same
    // name inside it.
    Atom activities = get(get(document, "activities"), "activities");
    ASSERT_EQ(length(activities), 3u);
    Atom course = item(activities, 0);
    EXPECT_EQ(text(get(course, "id")), "http://example.com/fire-safety");
    EXPECT_EQ(stringify(json(get(course, "name"))), "{\"und\":\"Course\"}");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(course, "interactionType")));
    EXPECT_EQ(text(get(get(course, "launch"), "text")), "index.html");
    Atom form = json(course);
    EXPECT_EQ(text(get(form, "id")), "http://example.com/fire-safety");
    EXPECT_EQ(text(get(form, "objectType")), "Activity");
    Atom courseDefinition = get(form, "definition");
    EXPECT_EQ(stringify(get(courseDefinition, "name")), "{\"und\":\"Course\"}");
    EXPECT_EQ(stringify(get(courseDefinition, "description")), "{\"en-US\":\"Fire safety basics\"}");
    EXPECT_EQ(text(get(courseDefinition, "type")), "http://adlnet.gov/expapi/activities/course");
    // These two checks demand undefined itself, so a null stored in the definition would fail
    // them, unlike the looser check on the record above.
    EXPECT_EQ(get(courseDefinition, "interactionType"), mvmplus::undefinedAtom);
    EXPECT_EQ(get(courseDefinition, "launch"), mvmplus::undefinedAtom);

    Atom question = item(activities, 1);
    EXPECT_EQ(text(get(question, "interactionType")), "choice");
    Atom definition = get(json(question), "definition");
    // The two parts form one string inside a one-element array, not an array of two answers.
    EXPECT_EQ(stringify(get(definition, "correctResponsesPattern")), "[\"a[,]b\"]");
    Atom choices = get(definition, "choices");
    ASSERT_EQ(length(choices), 2u);
    EXPECT_EQ(stringify(get(item(choices, 0), "description")), "{\"en-US\":\"Water\"}");
    EXPECT_EQ(stringify(item(choices, 1)), "{\"id\":\"b\"}") << "a component without a description leaves it out";

    Atom steps = get(json(item(activities, 2)), "definition");
    EXPECT_TRUE(mvmplus::atomIsObject(get(steps, "steps")));
    EXPECT_EQ(get(steps, "choices"), mvmplus::undefinedAtom) << "an empty choices element";
    EXPECT_EQ(get(steps, "correctResponsesPattern"), mvmplus::undefinedAtom) << "a patterns element without parts";

    // Elements in no namespace are not found.
    Atom plain = read(N::qdTincan, "<tincan><activities><activity id='x'/></activities></tincan>");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(plain, "activities")));
}

TEST_F(Tincan, JsonFormsOfTheRecords)
{
    EXPECT_EQ(stringify(json(readIn(N::qdLangString, "name", "Course", "lang='und'"))), "{\"und\":\"Course\"}");
    // Without a `lang` attribute the language is an empty string, which still serves as the key.
    EXPECT_EQ(stringify(json(readIn(N::qdLangString, "name", "Course"))), "{\"\":\"Course\"}");
    struct Case {
        const char* parts;
        const char* pattern;
    };
    // The names of the children do not matter, but their order does: `p`, `q` and `r` give a, b
    // and c. An empty element gives an array holding one empty string here, whereas the activity
    // definition in the fixture test drops the property altogether.
    const Case cases[] = {
        { "<p>a</p><p>b</p>", "[\"a[,]b\"]" },
        { "<p>a</p>", "[\"a\"]" },
        { "<p>a</p><q>b</q><r>c</r>", "[\"a[,]b[,]c\"]" },
        { "", "[\"\"]" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringify(json(readIn(N::qdCorrectResponsePatterns, "correctResponsePatterns", c.parts))), c.pattern)
            << c.parts;
    EXPECT_EQ(text(get(courseClass(N::qdCorrectResponsePatterns)->toAtom(), "RESPONSE_SEPERATOR")), "[,]");

    Atom bare = readIn(N::qdActivity, "activity", "<interactionType></interactionType>", "id='urn:x'");
    EXPECT_EQ(stringify(get(json(bare), "definition")), "{\"type\":\"\"}")
        << "an empty interaction type is left out; the type is there when empty";
    // When a child element occurs twice, the first one counts.
    Atom component = readIn(N::qdChoiceComponent, "component", "<id>one</id><id>two</id>");
    EXPECT_EQ(text(get(component, "id")), "one");
}

TEST_F(Tincan, TheJsonFormsValidateAgainstTheActivitySchema)
{
    Atom activities = get(get(fixture(), "activities"), "activities");
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("tapestry-xapi-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string command = "/usr/bin/python3 " TAPESTRY_VALIDATE_JSON " " TAPESTRY_XAPI_SCHEMA;
    for (uint32_t i = 0; i < length(activities); ++i) {
        std::filesystem::path file = folder / ("activity" + std::to_string(i) + ".json");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the validator opens it.
        std::ofstream(file) << stringify(json(item(activities, i)));
        command += " " + file.string();
    }
    // One run checks all the files, and status 0 is required. A failure here does not end the
    // test, so the folder is still removed below.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The schema does refuse what breaks the rules: a component list without an interaction type.
    std::filesystem::path broken = folder / "broken.json";
    std::ofstream(broken) << "{\"id\":\"urn:x\",\"definition\":{\"choices\":[{\"id\":\"a\"}]}}";
    std::string refused
        = "/usr/bin/python3 " TAPESTRY_VALIDATE_JSON " " TAPESTRY_XAPI_SCHEMA " " + broken.string() + " 2>/dev/null";
    // A validator that cannot start also returns a nonzero status, so this check has meaning only
    // alongside the success above.
    EXPECT_NE(std::system(refused.c_str()), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tapestry
