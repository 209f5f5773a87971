// The net encoder and decoder over a stand-in host (the older model's wrappers are a table of
// values, the owner's encoding a setting), the shared-object update records, and the script-VM
// connection cores with their remoting gateways.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/rtmp/NetCodecHost.h"
#include "runtime/rtmp/VmAmfCodecs.h"
#include "runtime/rtmp/VmNetConnectionCore.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/Namespace.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvmplus::builtin {
namespace {

using Bytes = std::vector<uint8_t>;
using tapestry::ScriptAtom;

// Older-model objects are fake words whose values sit in a table; the shared object's property
// states are a list.
class TestHost final : public NetCodecHost {
public:
    int32_t contentVersion() override { return 10; }
    bool isMovieClip(BaseObject*) override { return false; }
    bool isXmlDocument(BaseObject*) override { return false; }
    Atom newXmlDocument(String* text) override
    {
        ClassClosure* xml = toplevel->builtinClass(ClassNumber::XML);
        Atom argv[2] = { xml->toAtom(), stringAtom(text) };
        return xml->construct(1, argv);
    }
    Atom wrappedValue(const ScriptAtom& value) override
    {
        size_t index = value.bits() >> 3;
        return index < wrapped.size() ? wrapped[index] : undefinedAtom;
    }
    void storeWrapped(ScriptAtom* slot, Atom value) override
    {
        *slot = ScriptAtom::fromBits((wrapped.size() << 3) | ScriptAtom::kObject);
        wrapped.push_back(value);
    }
    void release(ScriptAtom* slot) override
    {
        *slot = ScriptAtom::fromBits(ScriptAtom::kUndefined);
        ++releases;
    }
    int32_t objectEncodingOfOwner(BaseObject*) override { return encoding; }
    uint32_t propertyStateCount(BaseObject*) override { return static_cast<uint32_t>(states.size()); }
    String* propertyStateName(BaseObject*, uint32_t index) override { return states[index].first; }
    int32_t propertyState(BaseObject*, uint32_t index) override { return states[index].second; }
    void setPropertyState(BaseObject*, String* name, int32_t state) override
    {
        for (auto& entry : states)
            if (entry.first->equals(name))
                entry.second = state;
    }
    BaseObject* sharedObjectData(BaseObject*) override { return data; }
    void handleUncaughtException(Exception* exception) override { uncaught.push_back(exception->atom()); }

    // An older-model object word wrapping the value.
    ScriptAtom wrap(Atom value)
    {
        ScriptAtom slot;
        storeWrapped(&slot, value);
        return slot;
    }

    Toplevel* toplevel = nullptr;
    std::vector<Atom> wrapped { undefinedAtom };
    int32_t encoding = 3;
    int releases = 0;
    std::vector<std::pair<String*, int32_t>> states;
    BaseObject* data = nullptr;
    std::vector<Atom> uncaught;
};

class NetCodecTest : public test::StartedLibraryTest {
protected:
    NetCodecTest()
    {
        host.toplevel = toplevel;
        owner = keep(atomObject(newObject()));
    }

    Bytes encoded(AmfCodecRef& codec)
    {
        ByteBuffer& buffer = codec.codec()->buffer();
        return Bytes(buffer.data(), buffer.data() + buffer.length());
    }
    Atom decode(const Bytes& bytes, int32_t encoding, void (Amf0Codec::*operation)(ScriptAtom*))
    {
        host.encoding = encoding;
        AmfCodecRef codec;
        AmfCodecRef::makeDecoder(
            codec, f.gc, owner, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, &host, false);
        ScriptAtom slot;
        (codec.codec()->*operation)(&slot);
        return host.wrappedValue(slot);
    }

    TestHost host;
    BaseObject* owner = nullptr;
};

TEST_F(NetCodecTest, EncoderWritesByTheOwnersEncodingAndKeepsItsTables)
{
    Atom value = object({ { "a", integerAtom(1) } });
    AmfCodecRef codec;
    AmfCodecRef::makeEncoder(codec, f.gc, owner, nullptr, &host, false);
    ScriptAtom holder = host.wrap(value);
    codec.codec()->encodeValue(&holder);
    codec.codec()->encodeValue(&holder);
    EXPECT_EQ(encoded(codec), (Bytes { 0x11, 0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x01, 0x01, 0x11, 0x0A, 0x00 }))
        << "the second value refers to the first across values of one codec";

    host.encoding = 0;
    AmfCodecRef amf0;
    AmfCodecRef::makeEncoder(amf0, f.gc, owner, nullptr, &host, true);
    ScriptAtom number = ScriptAtom::fromBits(8); // an integer: no object, nothing written
    amf0.codec()->encodeValue(&number);
    ScriptAtom arrayHolder = host.wrap(keep(construct(ClassNumber::Array, { integerAtom(1), integerAtom(2) })));
    amf0.codec()->encodeValue(&arrayHolder);
    EXPECT_EQ(encoded(amf0),
        (Bytes { 0x0A, 0, 0, 0, 2, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0 }))
        << "this codec allows strict arrays";

    AmfCodecRef plain;
    AmfCodecRef::makeEncoder(plain, f.gc, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(dynamic_cast<VmAmfEncoder*>(plain.codec()), nullptr) << "no owner: the older model's codec";
}

TEST_F(NetCodecTest, ScriptExceptionsGoToThePlayerAndReleaseTheHolder)
{
    AmfCodecRef codec;
    AmfCodecRef::makeEncoder(codec, f.gc, owner, nullptr, &host, false);
    ScriptAtom holder = host.wrap(core->findPublicNamespace()->toAtom());
    codec.codec()->encodeValue(&holder);
    ASSERT_EQ(host.uncaught.size(), 1u);
    EXPECT_EQ(atomToInt32(get(host.uncaught[0], "errorID")), 2004);
    EXPECT_EQ(host.releases, 1);
    EXPECT_TRUE(holder.isUndefined());

    decode({ 0x0A, 0x0B, 0x01, 0x03 }, 3, &Amf0Codec::decodeValue);
    ASSERT_EQ(host.uncaught.size(), 2u);
    EXPECT_EQ(atomToInt32(get(host.uncaught[1], "errorID")), 2030);
    EXPECT_EQ(host.releases, 2);
}

TEST_F(NetCodecTest, SharedObjectUpdatesAreRecords)
{
    host.data = atomObject(object({ { "a", integerAtom(1) }, { "b", nullObjectAtom },
        { "f", get(toplevel->objectClass()->prototype()->toAtom(), "toString") } }));
    host.states = { { core->internConstantString("a"), 1 }, { core->internConstantString("b"), 1 },
        { core->internConstantString("f"), 1 }, { core->internConstantString("c"), 0 } };
    AmfCodecRef codec;
    AmfCodecRef::makeEncoder(codec, f.gc, owner, nullptr, &host, false);
    EXPECT_TRUE(codec.codec()->encodeChangedProperties(nullptr));
    EXPECT_EQ(encoded(codec),
        (Bytes { 0x03, 0, 0, 0, 6, 0x00, 0x01, 'a', 0x11, 0x04, 0x01, 0x0A, 0, 0, 0, 3, 0x00, 0x01, 'b' }));
    EXPECT_EQ(host.states[0].second, 2);
    EXPECT_EQ(host.states[1].second, 2);
    EXPECT_EQ(host.states[2].second, 1) << "a function value leaves the entry alone";
    EXPECT_FALSE(codec.codec()->encodeChangedProperties(nullptr)) << "nothing changed since";
}

TEST_F(NetCodecTest, DecoderReadsValuesTypedObjectsAndXmlDocuments)
{
    Atom amf3 = decode({ 0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x01, 0x01 }, 3, &Amf0Codec::decodeValue);
    EXPECT_EQ(get(amf3, "a"), integerAtom(1));
    Atom amf0 = decode({ 0x00, 0x40, 0x08, 0, 0, 0, 0, 0, 0 }, 0, &Amf0Codec::decodeValue);
    EXPECT_EQ(atomNumberValue(amf0), 3.0);
    Atom typed = decode(
        { 0x00, 0x03, 'N', 'o', 'p', 0x00, 0x01, 'v', 0x01, 0x01, 0x00, 0x00, 0x09 }, 0, &Amf0Codec::decodeTypedObject);
    EXPECT_EQ(get(typed, "v"), trueAtom) << "an unregistered alias reads as a plain object";
    Atom xml = decode({ 0x00, 0x00, 0x00, 0x04, '<', 'a', '/', '>' }, 0, &Amf0Codec::decodeXmlDocument);
    EXPECT_NE(dynamic_cast<XMLObject*>(atomObject(xml)), nullptr);
}

TEST_F(NetCodecTest, ConnectionCoresLinkAndDetachTheirPeer)
{
    auto* peer = keep(ClassClosure::newNativeInstanceWith<NetConnectionObject>(toplevel->objectClass()));
    auto* connection = new VmNetConnectionCore(f.gc, nullptr, peer);
    EXPECT_EQ(peer->connectionCore, connection);
    EXPECT_EQ(connection->scriptPeer(), peer);
    EXPECT_EQ(connection->objectEncoding(), 3);
    peer->objectEncoding = 0;
    EXPECT_EQ(connection->objectEncoding(), 0);

    std::unique_ptr<RemotingConnection> gateway(connection->createRemotingCall("http://example.test/gateway"));
    auto* vmGateway = dynamic_cast<BridgedRemotingConnection*>(gateway.get());
    ASSERT_NE(vmGateway, nullptr);
    EXPECT_EQ(vmGateway->scriptPeer(), peer);
    EXPECT_EQ(vmGateway->packetVersion(), 0);

    connection->detachPeer();
    EXPECT_EQ(connection->scriptPeer(), nullptr);
    EXPECT_EQ(peer->connectionCore, nullptr);
    peer->objectEncoding = 3;
    EXPECT_EQ(connection->peerObjectEncoding(), 0) << "the encoding the peer had at detach";
    EXPECT_EQ(vmGateway->scriptPeer(), peer) << "the gateway keeps its peer";
    connection->detachPeer();
    delete connection;

    auto* second = new VmNetConnectionCore(f.gc, nullptr, peer);
    delete second;
    EXPECT_EQ(peer->connectionCore, nullptr) << "the destructor detaches";
}

} // namespace
} // namespace mvmplus::builtin
