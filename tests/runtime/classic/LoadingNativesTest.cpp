/*
 * Drives the native calls that load, send and decode variables, and the one that splits XML into
 * tokens, through a test player. The player records each request and each decoded string instead
 * of the test needing a network, so the tests make a call and then inspect those records and the
 * members set on the objects. Documents depend on the XML prototype, which the fixture has to set
 * up before one is created.
 */
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/XMLNodeRecord.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry {
namespace loading_natives_test {

using test::ClassicFixture;
using test::NativeCallHarness;

constexpr uint32_t kTokenList = 300;
constexpr uint32_t kVariables = 301;
enum Method { kLoad = 0, kSend, kSendAndLoad, kDecode };

struct LoadingFixture : ClassicFixture {
    // The native XML class hands its prototype back through the last argument. The prototype is
    // then given a native toString, which the send calls below rely on to turn a document into its
    // text.
    LoadingFixture()
    {
        // The XML class, whose prototype's toString gives a document's text.
        ScriptObject* prototype = nullptr;
        ScriptAtom documentClass;
        makeNativeClass(&documentClass, player, &xmlClassRoutine, 9, nullptr, &prototype);
        SetMemberByName(getGlobalObject(player, true), "XML", documentClass, 0);
        ScriptAtom toString;
        makeNativeFunction(player, 253, 6, false, &toString);
        SetMemberByName(prototype, "toString", toString, 0);
        xmlPrototype = prototype;
    }
    // The base class is built before the members, so player already exists when the harness takes
    // it.
    NativeCallHarness calls { player };
    ScriptObject* xmlPrototype = nullptr;

    ScriptAtom text(const char* value) { return stringAtom(player, value); }
    // Runs the native constructor on an existing plain object that already has the XML prototype,
    // so the returned object is the same one that was passed in.
    ScriptObject* document(const char* source)
    {
        ScriptObject* self = player.object();
        self->setProto(objectAtom(xmlPrototype), 0);
        calls.construct(253, 9, { text(source) }, self);
        return self;
    }
    std::string textOf(ScriptAtom value) { return value.isUndefined() ? "<undefined>" : player.textOf(value); }
    ScriptAtom member(ScriptObject* object, const char* name)
    {
        ScriptAtom out;
        getMemberOf(player, object, player.name(name), &out);
        return out;
    }
};

TEST(VariablesLoading, RequestsByMethod)
{
    struct Case {
        int32_t method;
        const char* methodName; // the third argument, or null
        bool window;
        const char* url;
        uint32_t bits;
        const char* postData;
    };
    // A GET appends a question mark and the document's text to the URL, even when the URL already
    // holds one, and leaves the post data empty. The method name is matched without regard to
    // case, and PUT or no name at all makes a send a POST. In the bits, 1 goes with GET and 2 with
    // POST. The rows without a window add 0x40, and the two that load into an object add 0xC0.
    const Case cases[] = {
        { kSend, "get", true, "http://h/a?x=1?<a />", 1, "" },
        { kSend, "PUT", true, "http://h/a?x=1", 2, "<a />" },
        { kSend, nullptr, false, "http://h/a?x=1", 2 | 0x40, "<a />" },
        { kSendAndLoad, "GET", false, "http://h/a?x=1?<a />", 1 | 0xC0, "" },
        { kLoad, nullptr, false, "http://h/a?x=1", 0xC0, "" },
    };
    for (const Case& c : cases) {
        LoadingFixture f;
        ScriptObject* doc = f.document("<a/>");
        ScriptObject* target = f.document("");
        std::vector<ScriptAtom> args { f.text("http://h/a?x=1") };
        // The second argument is the receiving object for kSendAndLoad and the window otherwise.
        // An undefined value holds the window's place when a method name follows, so that the name
        // stays third.
        if (c.method == kSendAndLoad)
            args.push_back(objectAtom(target));
        else if (c.methodName || c.window)
            args.push_back(c.window ? f.text("_blank") : ScriptAtom());
        if (c.methodName)
            args.push_back(f.text(c.methodName));
        EXPECT_EQ(f.calls.call(kVariables, c.method, doc, args).bits(), ScriptAtom::kTrue);
        ASSERT_EQ(f.player.requests.size(), 1u) << c.method;
        const LegacyVariablesRequest& request = f.player.requests[0];
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.method, c.bits) << c.method << " " << (c.methodName ? c.methodName : "");
        EXPECT_EQ(request.postData, c.postData);
        EXPECT_EQ(request.hasTargetName, c.window);
        if (c.window) {
            EXPECT_EQ(request.targetName, "_blank");
        }
        // kSendAndLoad delivers to the object passed in, kLoad to the document it was called on,
        // and kSend to none. A receiver is marked as not loaded as soon as the request is made.
        ScriptObject* receiver = c.method == kSendAndLoad ? target : c.method == kLoad ? doc : nullptr;
        EXPECT_EQ(request.target, receiver);
        if (receiver) {
            EXPECT_EQ(f.textOf(f.member(receiver, "loaded")), "false") << "through the document's setter";
            EXPECT_EQ(f.textOf(f.member(receiver, "_bytesLoaded")), "0");
            EXPECT_TRUE(f.member(receiver, "_bytesTotal").isUndefined());
        }
    }
}

TEST(VariablesLoading, PostHeadersAndRefusals)
{
    LoadingFixture f;
    ScriptObject* doc = f.document("<a/>");
    f.player.requests.clear();
    SetMemberByName(doc, "contentType", f.text("multipart/form-data"), 0);
    // The array is flat, with names and values in turn. The content type comes first in the joined
    // headers, X-One follows, and Referer is left out together with its value.
    ScriptObject* headers = f.player.array();
    for (const char* item : { "X-One", "1", "Referer", "r" })
        headers->appendElement(f.text(item), 0);
    SetMemberByName(doc, "_customHeaders", objectAtom(headers), 0);
    f.calls.call(kVariables, kSend, doc, { f.text("http://h/p") });
    ASSERT_EQ(f.player.requests.size(), 1u);
    EXPECT_EQ(f.player.requests[0].headers, "multipart/form-data\r\nX-One: 1");
    EXPECT_TRUE(f.player.requests[0].bodyCheck);

    // No request: a script-function URL, no URL, no target object, a POST from a value that is no object.
    EXPECT_EQ(f.calls.call(kVariables, kLoad, doc, { f.text("  MWFunction:go") }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(f.calls.call(kVariables, kSend, doc, {}).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(f.calls.call(kVariables, kSendAndLoad, doc, { f.text("u"), f.text("x") }).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(f.calls.call(kVariables, kSend, nullptr, { f.text("u") }).bits(), ScriptAtom::kFalse);
    // The count is still 1 from the send above, so none of the four refused calls reached the
    // player.
    EXPECT_EQ(f.player.requests.size(), 1u);
}

TEST(VariablesLoading, DecodeNeedsAPlainOrLoadVarsObject)
{
    LoadingFixture f;
    ScriptObject* vars = f.player.object();
    f.calls.construct(253, 13, {}, vars);
    f.calls.call(kVariables, kDecode, vars, { f.text("a=1&b=2") });
    // Neither this call on an XML document nor the next one without a string reaches the player,
    // so the single record below comes from the first call.
    f.calls.call(kVariables, kDecode, f.document("<a/>"), { f.text("c=3") });
    f.calls.call(kVariables, kDecode, vars, {});
    ASSERT_EQ(f.player.decodedVariables.size(), 1u);
    EXPECT_EQ(f.player.decodedVariables[0].first, vars);
    EXPECT_EQ(f.player.decodedVariables[0].second, "a=1&b=2");
}

TEST(XmlTokenList, TokensAsObjects)
{
    LoadingFixture f;
    ScriptObject* out = f.player.object();
    ScriptAtom result = f.calls.call(kTokenList, 0, nullptr,
        { f.text("<a x=\"1\"/>text"), objectAtom(out), ScriptAtom::fromBits(ScriptAtom::kTrue) });
    // Zero reports success. The tokens are stored on the output object under their index as a
    // name, each with type, value, empty and attrs. A text token gets an attrs object too, with no
    // members.
    EXPECT_EQ(f.textOf(result), "0");
    EXPECT_EQ(f.player.memberNames(out), (std::vector<std::string> { "0", "1" }));
    ScriptObject* tag = objectOf(f.member(out, "0"));
    EXPECT_EQ(f.textOf(f.member(tag, "type")), "1");
    EXPECT_EQ(f.textOf(f.member(tag, "value")), "a");
    EXPECT_EQ(f.textOf(f.member(tag, "empty")), "true");
    EXPECT_EQ(f.textOf(f.member(objectOf(f.member(tag, "attrs")), "x")), "1");
    ScriptObject* text = objectOf(f.member(out, "1"));
    EXPECT_EQ(f.textOf(f.member(text, "type")), "3");
    EXPECT_EQ(f.textOf(f.member(text, "value")), "text");
    EXPECT_EQ(f.textOf(f.member(text, "empty")), "false");
    EXPECT_TRUE(f.player.memberNames(objectOf(f.member(text, "attrs"))).empty());

    // An unclosed CDATA section gives -2 and leaves the output object without members. With the
    // third argument missing the call returns undefined.
    ScriptObject* open = f.player.object();
    EXPECT_EQ(f.textOf(f.calls.call(kTokenList, 0, nullptr,
                  { f.text("<![CDATA[x"), objectAtom(open), ScriptAtom::fromBits(ScriptAtom::kFalse) })),
        "-2");
    EXPECT_TRUE(f.player.memberNames(open).empty());
    EXPECT_TRUE(f.calls.call(kTokenList, 0, nullptr, { f.text("<a/>"), objectAtom(open) }).isUndefined());
}

} // namespace loading_natives_test
} // namespace tapestry
