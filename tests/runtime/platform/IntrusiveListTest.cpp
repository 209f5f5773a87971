/*
 * Exercises a doubly linked list whose links sit in a node inside the listed object, with the node
 * chosen by a member pointer in the list's type. The tests fill a list, change it, and read it
 * back as a string of one-letter names, forwards by range-for and backwards through last() and
 * previous(). A node holds its object in at most one list at a time, so an object must be removed
 * or taken before it joins another list through the same node. Lists built on different nodes of
 * one object do not affect each other.
 */
#include "runtime/platform/IntrusiveList.h"

#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

// An object that can be in two lists at once, through two nodes.
struct Listed {
    explicit Listed(std::string name)
        : name(std::move(name))
    {
    }
    std::string name;
    IntrusiveListNode<Listed> node;
    IntrusiveListNode<Listed> otherNode;
};

using DoubleList = IntrusiveList<Listed, &Listed::node>;
using OtherList = IntrusiveList<Listed, &Listed::otherNode>;

// Being a template, it reads both DoubleList and OtherList. An empty list gives an empty string.
template <typename List> std::string listNames(const List& list)
{
    std::string text;
    for (Listed* item : list)
        text += item->name;
    return text;
}

// Follows the backward links from the last object until previous() gives null. Compared with the
// forward walk, it shows a wrong back link that listNames cannot notice.
std::string backwardNames(const DoubleList& list)
{
    std::string text;
    for (Listed* item = list.last(); item; item = DoubleList::previous(item))
        text += item->name;
    return text;
}

TEST(IntrusiveList, KeepsTheOrderOfPushesAtEitherEnd)
{
    Listed a("a"), b("b"), c("c");
    DoubleList list;
    EXPECT_TRUE(list.isEmpty());
    list.pushBack(&b);
    list.pushFront(&a);
    list.pushBack(&c);
    EXPECT_EQ(listNames(list), "abc");
    EXPECT_EQ(backwardNames(list), "cba");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(b.node.isLinked());
    list.clear();
    // clear() unlinks the objects too, rather than just emptying the list's two ends.
    EXPECT_FALSE(b.node.isLinked());
}

TEST(IntrusiveList, RemovesFromAnyPlaceAndKeepsBothEndsRight)
{
    struct Case {
        const char* removed;
        const char* forwards;
        const char* backwards;
    };
    // The rows remove the head, a middle object, the tail, both ends, and then everything from the
    // front and from the back. For "ad" the list goes from abcd to bcd to bc, so both ends have
    // moved.
    const Case cases[] = {
        { "a", "bcd", "dcb" },
        { "b", "acd", "dca" },
        { "d", "abc", "cba" },
        { "ad", "bc", "cb" },
        { "abcd", "", "" },
        { "dcba", "", "" },
    };
    for (const Case& c : cases) {
        // The third object is cc because c already names the case of the loop.
        Listed a("a"), b("b"), cc("c"), d("d");
        Listed* byName[] = { &a, &b, &cc, &d };
        DoubleList list;
        for (Listed* item : byName)
            list.pushBack(item);
        for (const char* name = c.removed; *name; ++name) {
            // The letter gives the index: 'c' - 'a' is 2, which is &cc. The names in a row must
            // therefore stay within a to d.
            Listed* item = byName[*name - 'a'];
            list.remove(item);
            EXPECT_FALSE(item->node.isLinked());
            EXPECT_FALSE(list.contains(item));
        }
        EXPECT_EQ(listNames(list), c.forwards) << c.removed;
        EXPECT_EQ(backwardNames(list), c.backwards) << c.removed;
        EXPECT_EQ(list.isEmpty(), !*c.forwards);
        // A removed object can join a list again.
        list.pushFront(byName[c.removed[0] - 'a']);
        EXPECT_EQ(list.first(), byName[c.removed[0] - 'a']);
        list.clear();
    }
}

TEST(IntrusiveList, AnObjectKnowsWhichListHoldsIt)
{
    Listed a("a");
    DoubleList first;
    DoubleList second;
    first.pushBack(&a);
    EXPECT_TRUE(first.contains(&a));
    EXPECT_FALSE(second.contains(&a));
    // takeFirst() also unlinks the object, which is what lets the second list accept it below. On
    // an empty list it gives null.
    EXPECT_EQ(first.takeFirst(), &a);
    EXPECT_EQ(first.takeFirst(), nullptr);
    second.pushBack(&a);
    EXPECT_TRUE(second.contains(&a));
    second.clear();
}

TEST(IntrusiveList, AWalkMayRemoveTheObjectItStandsOn)
{
    Listed items[] = { Listed("a"), Listed("b"), Listed("c"), Listed("d"), Listed("e") };
    DoubleList list;
    for (Listed& item : items)
        list.pushBack(&item);
    for (Listed* item = list.first(); item;) {
        // The successor is read before the removal, because a removed object's node no longer
        // leads to the rest of the list.
        Listed* next = DoubleList::next(item);
        if (item->name != "c")
            list.remove(item);
        item = next;
    }
    EXPECT_EQ(listNames(list), "c");
    list.clear();
}

TEST(IntrusiveList, AnObjectLinksIntoTwoListsThroughTwoNodes)
{
    Listed a("a"), b("b");
    DoubleList list;
    OtherList other;
    list.pushBack(&a);
    list.pushBack(&b);
    other.pushFront(&a);
    other.pushFront(&b);
    EXPECT_EQ(listNames(list), "ab");
    EXPECT_EQ(listNames(other), "ba");
    list.remove(&a);
    // Removing through one node leaves the other list whole, a included.
    EXPECT_EQ(listNames(other), "ba");
    EXPECT_TRUE(a.otherNode.isLinked());
    EXPECT_FALSE(a.node.isLinked());
    list.clear();
    other.clear();
}

#ifndef NDEBUG
// Built only without NDEBUG, since the double link is caught by an assertion.
TEST(IntrusiveListDeathTest, LinkingAnObjectTwiceAsserts)
{
    // The threadsafe style runs the test binary anew for the child process instead of going on
    // from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Listed a("a");
            DoubleList first;
            DoubleList second;
            first.pushBack(&a);
            second.pushBack(&a);
        },
        "linked into a list twice");
    // Joining the same list a second time is refused just like joining another one.
    EXPECT_DEATH(
        {
            Listed a("a");
            DoubleList list;
            list.pushBack(&a);
            list.pushFront(&a);
        },
        "linked into a list twice");
}
#endif

} // namespace
} // namespace tapestry
