// Objects of the older model and their clip peers are traced exactly: what an object keeps in its
// own members survives a collection that reaches it only through the object, and a word that is no
// collected member keeps nothing alive.

#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::ClassicFixture;

StringRep16* looseText(tbgc::GC* gc)
{
    const char16_t text[] = u"held";
    return StringRep16::create(gc, text, 4, false);
}

// An object of version 8 content, which only tracing reclaims.
ScriptObject* tracedOnlyObject(ClassicFixture& f)
{
    f.player.contextVersion = 8;
    ScriptObject* object = f.player.object();
    f.player.contextVersion = 0;
    return object;
}

// Stores one value into the object (or its peer) and answers what only that store holds.
struct Row {
    const char* name;
    bool peer;
    const void* (*store)(ClassicFixture& f, ScriptObject* object);
    bool survives;
};

const Row kRows[] = {
    { "the prototype link", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            ScriptObject* proto = f.player.object();
            o->setProtoLink(proto);
            return proto;
        },
        true },
    { "the parent's handle", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            ScriptObjectHandle* handle = f.player.object()->getHandle();
            o->setParentHandle(handle);
            return handle;
        },
        true },
    // A handle is a weak reference: its pointer back to its object keeps the object nothing (the
    // objects of content up to version 8 go by tracing alone).
    { "the object behind the parent's handle", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            ScriptObject* parent = tracedOnlyObject(f);
            o->setParentHandle(parent->getHandle());
            return parent;
        },
        false },
    { "the object behind a clip reference in a member", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            ScriptObject* target = tracedOnlyObject(f);
            MemberSlot* slot = o->appendSlot(f.player.name("m"), 0);
            slot->value = ScriptAtom::fromPointer(target->getHandle(), ScriptAtom::kMovieClip);
            return target;
        },
        false },
    { "the handle of a clip reference in a member", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            ScriptObjectHandle* handle = f.player.object()->getHandle();
            MemberSlot* slot = o->appendSlot(f.player.name("m"), 0);
            slot->value = ScriptAtom::fromPointer(handle, ScriptAtom::kMovieClip);
            return handle;
        },
        true },
    // A member's extended name record (made by an attribute above the slot word's two bits).
    { "a member's name in its extended name record", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            MemberSlot* slot = o->appendSlot(f.player.name("m"), 0);
            addSlotAttributes(f.fixture.gc, o->slots(), *slot, kHiddenUpTo6);
            StringRep16* text = looseText(f.fixture.gc);
            setSlotName(f.fixture.gc, o->slots(), *slot, text);
            return text;
        },
        true },
    { "the cached class name", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            StringRep16* text = looseText(f.fixture.gc);
            o->setClassNameCache(ScriptAtom::fromPointer(text, ScriptAtom::kString));
            return text;
        },
        true },
    { "the own auxiliary record", false,
        [](ClassicFixture&, ScriptObject* o) -> const void* {
            o->setClassWord(7);
            return &o->auxData();
        },
        true },
    { "a native string in the auxiliary record", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            StringRep16* text = looseText(f.fixture.gc);
            o->setNativeObject(text);
            return text;
        },
        true },
    { "the property records of the auxiliary record", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            auto* holder = new (f.fixture.gc) PropertyRecordHolder();
            o->setPropertyRecords(holder);
            return holder;
        },
        true },
    { "the text field name of the auxiliary record", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            StringRep16* text = looseText(f.fixture.gc);
            o->setTextFieldName(ScriptAtom::fromPointer(text, ScriptAtom::kString));
            return text;
        },
        true },
    { "the second handle of the auxiliary record", false,
        [](ClassicFixture&, ScriptObject* o) -> const void* { return o->getSecondHandle(); }, true },
    // The class and sound words of a sound's auxiliary record sit side by side in one machine word.
    { "two integer words of the auxiliary record over a block's address", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            void* block = tbgc::gcAlloc(f.fixture.gc, 32);
            const auto address = reinterpret_cast<uint64_t>(block);
            o->setKind(ScriptObject::kSound);
            o->setClassWord(static_cast<int32_t>(static_cast<uint32_t>(address)));
            o->setSoundWord(static_cast<int32_t>(static_cast<uint32_t>(address >> 32)));
            return block;
        },
        false },
    { "a member's value in the slots", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            StringRep16* text = looseText(f.fixture.gc);
            MemberSlot* slot = o->appendSlot(f.player.name("m"), 0);
            slot->value.storeWithBarrier(f.fixture.gc, o->slots(), ScriptAtom::fromPointer(text, ScriptAtom::kString));
            return text;
        },
        true },
    { "the peer's display object", true,
        [](ClassicFixture& f, ScriptObject*) -> const void* { return tbgc::gcAlloc(f.fixture.gc, 32); }, true },
    // Integers and the special values hold no pointer, whatever their bits.
    { "an integer whose bits are a block's address", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            void* block = tbgc::gcAlloc(f.fixture.gc, 32);
            o->setClassNameCache(ScriptAtom::fromBits(reinterpret_cast<uintptr_t>(block)));
            return block;
        },
        false },
    { "a special value over a block's address", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            void* block = tbgc::gcAlloc(f.fixture.gc, 32);
            MemberSlot* slot = o->appendSlot(f.player.name("m"), 0);
            slot->value = ScriptAtom::fromPointer(block, ScriptAtom::kSpecial);
            return block;
        },
        false },
    // Security contexts are the player's: a collected block whose address sits there is not held.
    { "a security context word", false,
        [](ClassicFixture& f, ScriptObject* o) -> const void* {
            void* block = tbgc::gcAlloc(f.fixture.gc, 32);
            o->setOwnSecurityContext(static_cast<SecurityContext*>(block));
            return block;
        },
        false },
};

TEST(ScriptObjectTracing, AMemberHeldOnlyByItsObjectSurvivesACollection)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ClassicFixture f;
        void* displayObject = nullptr;
        [&] {
            ScriptObject* object = nullptr;
            if (row.peer) {
                displayObject = const_cast<void*>(row.store(f, nullptr));
                object = clipPeerOf(f.player, displayObject, true);
            } else {
                object = f.player.object();
                object->incrementRef();
                f.fixture.rooted[0] = object;
                f.fixture.rooted[1] = tbgc::gcGetWeakRef(row.store(f, object));
            }
            if (row.peer)
                f.fixture.rooted[1] = tbgc::gcGetWeakRef(displayObject);
        }();
        displayObject = nullptr;
        tbgc::test::clearStackBelow();
        f.fixture.collectWithoutStack();
        auto* weak = static_cast<tbgc::GCWeakRef*>(f.fixture.rooted[1]);
        EXPECT_EQ(weak->get() != nullptr, row.survives);
    }
}

} // namespace
} // namespace tapestry
