// The engine object base: identity, dotted references with their traces, properties, typed values,
// property polling, listener bookkeeping and action groups.

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds a small tree of engine objects for each test and calls their methods by name, checking
// both what comes back and what is logged. Containers are display objects and leaves are
// non-visual ones, so the same request can be compared on both kinds. Reading traces() also
// empties the log, so each expected list covers just the calls made since the previous read. That
// makes the order of calls, and the bare traces() calls that discard lines, part of what the tests
// check.
class Objects : public test::TriggerTest {
protected:
    Objects()
    {
        makeCourse();
        // Containers are display objects; the leaves are the non-visual engine object, whose bodies
        // the display twin shares.
        root = object(handler, "<object id='root'/>");
        // The only variable in the tree sits on group1, so a test reaches it from root as
        // "group1.score" and from button2 as "_parent.score". Its value 4 is read back in the
        // typed value table.
        group = object(
            root, "<object id='group1'><variables><v name='score' type='number' value='4'/></variables></object>");
        button = object(group, "<object id='button2'/>", N::qxObject);
        other = object(root, "<object id='x'/>", N::qxObject);
    }
    // A failed lookup gives null whichever flag is passed; bError decides only whether the logged
    // line starts with ERROR or WARNING.
    Atom lookup(Atom from, const char* ref, bool bError = true)
    {
        return call(from, "GetObjectByReference", { stringAtom(ref), mvmplus::booleanAtom(bError) });
    }
    Atom root, group, button, other;
};

TEST_F(Objects, ReferencesResolveOneSegmentAtATime)
{
    // The table holds pointers to the fixture's atoms, which the constructor has already filled.
    // As an example, "_parent._parent.x" from button2 steps to group1, then root, then root's
    // child x.
    const std::tuple<Atom*, const char*, Atom*> cases[]
        = { { &button, "_parent", &group }, { &button, "_parent._parent.x", &other }, { &button, "", &button },
              { &button, "_this", &button }, { &root, "_this.group1.button2", &button }, { &root, "group1", &group },
              { &button, "_player.root.x", &other }, { &button, "_player", &handler } };
    for (auto [from, ref, to] : cases)
        EXPECT_EQ(lookup(*from, ref), *to) << ref;
    // The absolute id starts at root although root's parent is the handler: the player contributes
    // no segment.
    EXPECT_EQ(text(get(button, "AbsoluteId")), "root.group1.button2");
    EXPECT_EQ(text(call(button, "toString")), "qxobject:root.group1.button2");
    // Proves that the successful lookups logged nothing, and leaves the log empty for the failures
    // that follow.
    EXPECT_TRUE(traces().empty());

    // When the first segment fails, the message quotes the whole reference and names the starting
    // object as the scope.
    EXPECT_EQ(lookup(root, "nobody.button2"), mvmplus::nullObjectAtom);
    // Here group1 resolves first, so the message names only the remaining segment 'nobody' and
    // gives root.group1 as the scope.
    EXPECT_EQ(lookup(root, "group1.nobody", false), mvmplus::nullObjectAtom);
    EXPECT_EQ(lookup(root, "_invalid"), mvmplus::nullObjectAtom);
    EXPECT_EQ(lookup(button, "nobody"), mvmplus::nullObjectAtom);
    EXPECT_EQ(lookup(button, "nobody", false), mvmplus::nullObjectAtom);
    // The containers here are display objects, which write their own lines; the non-visual engine
    // object tags its lines with its method.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object 'nobody.button2' does not exist in this scope: root",
            "WARNING: The object 'nobody' does not exist in this scope: root.group1",
            "ERROR: The object '_invalid' does not exist in this scope: root",
            "ERROR: The object 'nobody' does not exist in this scope: root.group1.button2 : "
            "qxObject::GetObjectByReference",
            "WARNING: The object 'nobody' does not exist in this scope: root.group1.button2 : "
            "qxObject::GetObjectByReference 3" }));
}

TEST_F(Objects, ScopeWordsReachThePlayerVariablesAndTheCurrentSlide)
{
    // The slide hangs off the handler, outside root's tree, so button2 cannot reach the shape by a
    // plain child name; "_currentSlide" has to lead there.
    Atom slide = object(handler, "<object id='slide1'/>");
    Atom shape = object(slide, "<object id='shape'/>");
    EXPECT_EQ(lookup(button, "_currentSlide.shape"), mvmplus::nullObjectAtom) << "no window yet";
    // A plain object with a CurrentSlide property is enough of a window here, because the scope
    // word is resolved through the handler's m_oWindowManager at each lookup.
    Atom window = plainObject();
    set(window, "CurrentSlide", slide);
    set(handler, "m_oWindowManager", windowManager(window));
    // Drops whatever the early lookup logged, so that the final list holds only the lines about
    // destroyed objects.
    traces();
    EXPECT_EQ(lookup(button, "_currentSlide.shape"), shape);
    // This object gets no data, so its id comes from the last argument, and LMSId below shows the
    // same text.
    Atom vars = make(N::qxObject,
        { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("_playerVars") });
    set(handler, "m_oPlayerVars", vars);
    EXPECT_EQ(lookup(button, "_playerVars"), vars);
    EXPECT_EQ(text(get(vars, "ObjectType")), "qxobject");
    EXPECT_EQ(text(get(vars, "LMSId")), "_playerVars");
    // Destroying the shape also detaches it: the slide no longer finds it by name. The line logged
    // by that miss is thrown away before the next check.
    call(shape, "Destroy");
    EXPECT_EQ(lookup(slide, "shape"), mvmplus::nullObjectAtom);
    traces();
    // A destroyed object still resolves to itself instead of null, but the call is logged as an
    // error. The shape and button2 show this for both kinds of object, and only the non-visual one
    // adds its class name to the method.
    EXPECT_EQ(lookup(shape, ""), shape);
    call(button, "Destroy");
    EXPECT_EQ(lookup(button, "_this"), button);
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The object has already been destroyed: slide1.shape - GetObjectByReference",
            "ERROR: The object has already been destroyed: root.group1.button2 - qxObject::GetObjectByReference" }));
}

TEST_F(Objects, PropertiesVariablesAndTypedValuesSplitAtTheLastDot)
{
    // Everything before the last dot is an object reference and the rest is the property, so this
    // reads m_strId on the object "group1.button2".
    EXPECT_EQ(text(call(root, "GetProperty", { stringAtom("group1.button2.m_strId") })), "button2");
    EXPECT_EQ(call(root, "GetProperty", { stringAtom("nosuch") }), mvmplus::nullObjectAtom);
    // The value is written through the field name and read back through the LMSId accessor, which
    // shows that both share one stored value.
    call(root, "SetProperty", { stringAtom("group1.m_strLMSId"), stringAtom("lms") });
    EXPECT_EQ(text(get(group, "LMSId")), "lms");
    EXPECT_EQ(text(call(root, "GetPropertyType", { stringAtom("m_nSkewX") })), "number");
    EXPECT_EQ(text(call(root, "GetPropertyType", { stringAtom("m_strId") })), "string");
    EXPECT_EQ(text(call(root, "GetPropertyType", { stringAtom("m_oVariableManager") })), "object");
    EXPECT_EQ(text(call(root, "GetPropertyType", { stringAtom("nosuch") })), "") << "a display object's";
    EXPECT_EQ(text(call(button, "GetPropertyType", { stringAtom("nosuch") })), "undefined");
    EXPECT_EQ(call(button, "GetProperty", { stringAtom("nosuch") }), mvmplus::nullObjectAtom);
    // Only the two GetProperty misses appear. Asking for the type of a missing property is silent
    // on both kinds of object, though the display object and the non-visual one answer
    // differently.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The property 'nosuch' does not exist in this object: root",
            "ERROR: The property 'nosuch' does not exist in this object: root.group1.button2 - "
            "qxObject::GetProperty" }));

    // GetVariable does follow a dotted path: from button2, "_parent" leads to group1, where score
    // is found.
    EXPECT_EQ(text(get(call(button, "GetVariable", { stringAtom("_parent.score"), mvmplus::trueAtom }), "AbsoluteId")),
        "root.group1.score");
    // VariableExists treats the whole text as one name, so it answers false even though
    // GetVariable can reach the same variable by path.
    EXPECT_EQ(call(root, "VariableExists", { stringAtom("group1.score") }), mvmplus::falseAtom) << "no dotted names";
    // Results are compared in text form, which lets NaN and null sit in the same table as ordinary
    // values.
    struct Case {
        const char* type;
        const char* value;
        const char* result;
    };
    // The boolean test is case sensitive, so "TRUE" is false. For " 0x1A " the blanks are ignored
    // and the hex digits give 1 * 16 + 10 = 26. A param gives null here, as no action group call
    // supplies one.
    const Case values[] = { { "boolean", "TRUE", "false" }, { "boolean", "true", "true" }, { "number", "abc", "NaN" },
        { "number", "", "0" }, { "number", " 0x1A ", "26" }, { "string", "abc", "abc" }, { "var", "group1.score", "4" },
        { "var", "nosuch", "null" }, { "property", "m_strId", "root" }, { "param", "x", "null" } };
    for (const Case& c : values)
        EXPECT_EQ(text(call(root, "GetValue", { stringAtom(c.type), stringAtom(c.value) })), c.result) << c.type;
    EXPECT_EQ(text(call(button, "GetValue", { stringAtom("var"), stringAtom("nosuch") })), "null");
    // Each line comes from an unknown variable. Text that is not a number and a param without a
    // value give their results without logging.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The variable 'nosuch' does not exist in this scope: root",
            "ERROR: The variable 'nosuch' does not exist in this scope: root.group1.button2 - "
            "qxObject::GetVariable" }));
}

TEST_F(Objects, IdsComeFromTheDataTheArgumentAndTheLmsProperty)
{
    // The data carries the id 'd' and no separate LMS id, so both properties read "d".
    Atom made = make(N::qxObject,
        { handler, mvmplus::nullObjectAtom, hold(read(N::qdObject, "<object id='d'/>")), mvmplus::trueAtom,
            stringAtom("") });
    EXPECT_EQ(text(get(made, "Id")), "d");
    EXPECT_EQ(text(get(made, "LMSId")), "d");
    // The data is the same as before, but the id given as an argument wins over the one in the
    // data.
    Atom renamed = make(N::qxObject,
        { handler, mvmplus::nullObjectAtom, hold(read(N::qdObject, "<object id='d'/>")), mvmplus::trueAtom,
            stringAtom("given") });
    EXPECT_EQ(text(get(renamed, "Id")), "given");
    EXPECT_EQ(get(renamed, "Active"), mvmplus::trueAtom);
}

TEST_F(Objects, WatchedPropertiesNotifyOnLooseChangesAtTheNextFrame)
{
    // Three watches are declared: one valid, one on a property that x lacks and one on an object
    // that does not exist. The first and third share a property name, which matters once that
    // property changes.
    Atom watcher = object(root,
        "<object id='w'><events><onpropchanged objref='_parent.x' propname='m_dataObject'><actions><exe_actiongroup "
        "id='show'/></actions>"
        "</onpropchanged><onpropchanged objref='_parent.x' propname='nosuch'/><onpropchanged objref='gone' "
        "propname='m_dataObject'/></events></object>");
    // Bad watches are reported as the object is created, before any frame. A missing object costs
    // two lines, one from the lookup and one from the failed registration.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The property 'nosuch' does not exist in the object root.x",
            "ERROR: The object 'gone' does not exist in this scope: root.w",
            "ERROR: Unable to add property listener: m_dataObject" }));
    set(other, "m_dataObject", num(1));
    enterFrame();
    // Every entry of the property is looked at: the one whose object is gone says so.
    const Strings notified { ran("show", "root.w"), "ERROR: The object 'gone' does not exist in this scope: root.w" };
    EXPECT_EQ(traces(), notified) << "from the data object to 1";
    set(other, "m_dataObject", stringAtom("1"));
    enterFrame();
    EXPECT_TRUE(traces().empty()) << "1 and \"1\" are loosely equal";
    set(other, "m_dataObject", num(2));
    set(other, "m_dataObject", stringAtom("1"));
    // Polling compares the value at this frame with the one last seen, so the 2 set in between is
    // never noticed.
    enterFrame();
    EXPECT_TRUE(traces().empty()) << "changed and changed back between two frames";
    set(other, "m_dataObject", num(2));
    EXPECT_TRUE(traces().empty()) << "nothing before the frame";
    // Runs the check at once instead of waiting for a frame. It also records the new value, so the
    // next frame has nothing left to report.
    call(other, "UpdatePropertyListeners");
    EXPECT_EQ(traces(), notified);
    enterFrame();
    EXPECT_TRUE(traces().empty());
    (void)watcher;
}

TEST_F(Objects, AListenerIsRegisteredOnceAndRemovedOnce)
{
    Atom target = newHeldDispatcher()->toAtom();
    // Highlight serves only as a function to register; no event is dispatched in this test, so it
    // is not run as a listener.
    Atom listener = get(other, "Highlight");
    // The two rounds differ only in the last argument, 0 and then 1, and still count as one
    // registration: target, event type and listener identify it.
    for (int i = 0; i < 2; ++i)
        call(other, "AddListener", { target, stringAtom("ping"), listener, num(i) });
    EXPECT_EQ(number(other, "m_nListenerCount"), 1);
    EXPECT_EQ(call(target, "hasEventListener", { stringAtom("ping") }), mvmplus::trueAtom);
    call(other, "AddListener", { target, stringAtom("pong"), listener });
    EXPECT_EQ(number(other, "m_nListenerCount"), 2);
    // The second round finds nothing to remove and must leave the count alone; otherwise it would
    // fall from 1 to 0 while "pong" is still registered.
    for (int i = 0; i < 2; ++i)
        call(other, "RemoveListener", { target, stringAtom("ping"), listener });
    EXPECT_EQ(number(other, "m_nListenerCount"), 1);
    EXPECT_EQ(call(target, "hasEventListener", { stringAtom("ping") }), mvmplus::falseAtom);
    // A null target is ignored. With "pong" still counted, only the next call raises the count,
    // from 1 to 2; had the null one been counted, it would be 3.
    call(other, "AddListener", { mvmplus::nullObjectAtom, stringAtom("ping"), listener });
    call(other, "AddListener", { target, stringAtom("ping"), listener });
    EXPECT_EQ(number(other, "m_nListenerCount"), 2) << "a removed registration can be made again";
}

TEST_F(Objects, ActionGroupsAreFoundByIdTheFirstOfSeveralWinning)
{
    // The two groups named 'two' hold one and two actions, so a length of 1 below shows that the
    // first was chosen.
    Atom o = object(root,
        "<object id='g'><actiongroups><a id='one'><actions><exe_actiongroup id='show'/></actions></a><a "
        "id='two'><actions><exe_actiongroup id='hide'/>"
        "</actions></a><a id='two'><actions><exe_actiongroup id='show'/><exe_actiongroup "
        "id='show'/></actions></a></actiongroups></object>");
    EXPECT_EQ(call(o, "ActionGroupExists", { stringAtom("one") }), mvmplus::trueAtom);
    // Asking whether a group exists logs nothing; the line about 'three' comes from
    // GetActionGroupActions.
    EXPECT_EQ(call(o, "ActionGroupExists", { stringAtom("three") }), mvmplus::falseAtom);
    EXPECT_EQ(length(call(o, "GetActionGroupActions", { stringAtom("two") })), 1u);
    EXPECT_EQ(call(o, "GetActionGroupActions", { stringAtom("three") }), mvmplus::nullObjectAtom);
    // The search stays on the object itself: root does not find 'one', although its child g has
    // it.
    EXPECT_EQ(call(root, "GetActionGroupActions", { stringAtom("one") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(),
        (Strings { "WARNING: There are multiple actiongroups with the id \"two\" in root.g",
            "ERROR: The actiongroup 'three' does not exist in this scope: root.g",
            "ERROR: The actiongroup 'one' does not exist in this scope: root" }));
}

} // namespace
} // namespace tapestry
