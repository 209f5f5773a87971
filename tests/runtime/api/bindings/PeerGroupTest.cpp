// The peer-group classes: GroupSpecifier's text exactly as scripts build it, read back by the flow
// library's specifier parser; its digest and random natives; NetGroup's instance ids and the index
// check its object ranges pass before the native half; groups of several connections over a
// rendezvous on loopback, whose events reach scripts.

#include "generated/api/ApiLibrary/GroupSpecifier.h"
#include "generated/api/ApiLibrary/Ids/GroupSpecifier.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetGroup.h"
#include "generated/api/ApiLibrary/Ids/NetGroupInfo.h"
#include "generated/api/ApiLibrary/Ids/NetGroupReceiveMode.h"
#include "generated/api/ApiLibrary/Ids/NetGroupReplicationStrategy.h"
#include "generated/api/ApiLibrary/Ids/NetGroupSendMode.h"
#include "generated/api/ApiLibrary/Ids/NetGroupSendResult.h"
#include "generated/api/ApiLibrary/Ids/NetStreamAppendBytesAction.h"
#include "generated/api/ApiLibrary/Ids/NetStreamMulticastInfo.h"
#include "generated/api/ApiLibrary/Ids/NetStreamPlayTransitions.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/GroupspecObject.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/api/natives/NetGroupObject.h"
#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/rtmfp/GroupSpecifier.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/RtmfpRendezvous.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

class PeerGroups : public test::PlayerCoreTest {
protected:
    // The code that runs is a movie of this version.
    void runAsVersion(int32_t version)
    {
        // A context made by hand from this origin stands for the running movie, and its version
        // decides which specifier format is written.
        origin.kind = 2;
        origin.url.set("http://a.example/");
        // On a second call the assignment frees the earlier context while the player may still
        // have it as current. The setCurrent that follows has to come before any script runs.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://a.example/a.mov", version, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // The player is told to forget the context before it is freed. The player itself lives in the
    // base class and is still there at this point.
    ~PeerGroups() override
    {
        player.securityContexts().setCurrent(nullptr);
        context.reset();
    }

    // The new object is held because the tests keep its atom across many later calls, during which
    // the collector may run.
    Atom specifier(const char* name) { return hold(construct(Ids::GroupSpecifier, { stringAtom(name) })); }
    // The result is turned into text whatever its type, so a Boolean reads "true" or "false" and a
    // null reads "null".
    std::string call(Atom receiver, const char* method, const std::vector<Atom>& arguments = {})
    {
        return text(callMethod(receiver, method, arguments));
    }
    std::string encodeAddress(const std::vector<Atom>& arguments)
    {
        return text(callStatic(Ids::GroupSpecifier, "encodeIPMulticastAddressSpec", arguments));
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // The generated static natives take the class object as their receiver, and it has to be of
    // the native class type.
    GroupspecClass* specifierClass() { return static_cast<GroupspecClass*>(toplevel->apiClass(Ids::GroupSpecifier)); }
    // Makes a script ByteArray with the given bytes. The constructor's receiver sits in argv[0]
    // and is not counted, which is why the count is 0 with an array of one; an empty text skips
    // the write.
    mvmplus::ByteArrayObject* byteArray(const std::string& bytes)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        Atom argv[1] = { cls->toAtom() };
        auto* made = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(hold(cls->construct(0, argv))));
        if (!bytes.empty())
            made->buffer().write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        return made;
    }

    // Declared before the context, which is given its address, so that it is destroyed after it.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

// A specifier is "G:" and hex text made of options: a length, a type byte, then the value, with
// the length counting type and value. 027f02 is type 7f with value 2, 040e616263 is type 0e with
// "abc", and 00 ends the list.
TEST_F(PeerGroups, NewerMoviesWriteVersionTwoAndTheFlagsInOrder)
{
    runAsVersion(18);
    Atom spec = specifier("abc");
    for (const char* flag : { "multicastEnabled", "postingEnabled", "serverChannelEnabled" })
        set(spec, flag, mvmplus::trueAtom);
    EXPECT_EQ(call(spec, "toString"), "G:027f0201010103010c040e61626300");
    // The flags read back as Booleans, for one that was set and one that never was.
    EXPECT_EQ(text(get(spec, "postingEnabled")), "true");
    EXPECT_EQ(text(get(spec, "routingEnabled")), "false");
    set(spec, "postingEnabled", mvmplus::falseAtom);
    // Clearing the flag removes its option, 0103, altogether rather than writing it with a zero;
    // the other two keep their places.
    EXPECT_EQ(call(spec, "toString"), "G:027f020101010c040e61626300");

    // Version 17 is the last on the old side of the change: the same name is written without the
    // 027f02 in front.
    runAsVersion(17);
    EXPECT_EQ(call(specifier("abc"), "toString"), "G:040e61626300");
}

TEST_F(PeerGroups, VersionTagAndPasswordFields)
{
    runAsVersion(10);
    // Long names test the length field, which has seven bits to a byte with the high bit set on
    // all but the last. 200 name bytes and the type make 201, which is 1 * 128 + 73 and so is
    // written 81 49.
    Atom spec = specifier(std::string(200, 'n').c_str());
    // The length counts the type byte too: 199 name bytes make 200.
    std::string nameHex;
    for (int i = 0; i < 199; ++i)
        nameHex += "6e";
    // The prepared text covers 199 bytes, so one more "6e" stands for the last letter of the 200.
    EXPECT_EQ(call(spec, "toString"), "G:81490e" + nameHex + "6e00");
    EXPECT_EQ(call(specifier(std::string(199, 'n').c_str()), "toString"), "G:81480e" + nameHex + "00");
    // 126 name bytes and the type make 127, or 7f, the largest length that fits in one byte.
    EXPECT_EQ(call(specifier(std::string(126, 'n').c_str()), "toString").substr(0, 6), "G:7f0e");

    spec = specifier("g");
    // Values below 1 are raised to 1 without an error, and the property reads back the corrected
    // value.
    for (int32_t version : { 0, -5 }) {
        set(spec, "minGroupspecVersion", mvmplus::integerAtom(version));
        EXPECT_EQ(number(spec, "minGroupspecVersion"), 1);
        EXPECT_EQ(call(spec, "toString"), "G:020e6700") << "version 1 writes no 7f option";
    }
    set(spec, "minGroupspecVersion", mvmplus::integerAtom(2));
    EXPECT_EQ(call(spec, "toString"), "G:027f02020e6700");
    set(spec, "minGroupspecVersion", mvmplus::integerAtom(1));

    callMethod(spec, "setPublishPassword", { stringAtom("pw"), stringAtom("salt") });
    const std::string publishHash = call(spec, "groupspecWithoutAuthorizations");
    // The length 25 is 37 in decimal: one type byte, four bytes of salt and 32 of digest.
    EXPECT_EQ(publishHash.substr(0, 6), "G:2505") << "4 salt bytes and 32 digest bytes after the type";
    // 73616c74 is "salt" in ASCII: the salt travels in the open, as it must for a reader to be
    // able to check a password against the digest.
    EXPECT_EQ(publishHash.substr(6, 8), "73616c74");
    // Type 15 carries the password itself: 03 counts the type and the two letters 70 77, "pw".
    EXPECT_EQ(call(spec, "authorizations"), "03157077");
    callMethod(spec, "setPublishPassword", { stringAtom(""), stringAtom("salt") });
    EXPECT_EQ(call(spec, "toString"), "G:020e6700") << "an empty password clears both publish fields";

    callMethod(spec, "setPostingPassword", { stringAtom("x") });
    // The posting password has a type of its own, 17, with 78 for "x". Only this one is left,
    // since the publish password was cleared just before.
    EXPECT_EQ(call(spec, "authorizations"), "021778");
    EXPECT_EQ(call(spec, "toString"), call(spec, "groupspecWithAuthorizations"));
    // The form without authorizations can be handed to members who may not post, so the password's
    // option must not appear in it.
    EXPECT_EQ(call(spec, "groupspecWithoutAuthorizations").find("021778"), std::string::npos);

    // An empty name is refused in the constructor, so no specifier without a name comes into
    // being.
    mvmplus::Exception* thrown = thrownBy([&] { construct(Ids::GroupSpecifier, { stringAtom("") }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(messageOf(thrown), "Name can not be empty");
}

TEST_F(PeerGroups, MulticastAddressesAndBootstrapPeers)
{
    const struct {
        std::vector<const char*> arguments;
        int32_t port;
        const char* option;
    } cases[] = {
        { { "224.0.0.255" }, 30000, "070ae00000ff7530" },
        { { "[224.0.0.255]:30000" }, -1, "070ae00000ff7530" },
        { { "[FF0E::1]:8080" }, -1, "130aff0e00000000000000000000000000011f90" },
        { { "::ffff:192.0.2.1" }, 80, "130a00000000000000000000ffffc00002010050" },
        { { "233.252.0.1", "192.0.2.9" }, 5000, "0b0ae9fc00011388c0000209" },
    };
    for (const auto& c : cases) {
        // A port written in the address text is used when the argument is null, as in the second
        // and third rows.
        std::vector<Atom> arguments
            = { stringAtom(c.arguments[0]), c.port < 0 ? mvmplus::nullObjectAtom : mvmplus::integerAtom(c.port) };
        if (c.arguments.size() > 1)
            arguments.push_back(stringAtom(c.arguments[1]));
        EXPECT_EQ(encodeAddress(arguments), c.option) << c.arguments[0];
    }

    // The first fault decides the class: text that is no address, or has no port anywhere, gives
    // an ArgumentError, while a well-formed number that is too big gives a RangeError. 256 and
    // 65536 are each one past the largest allowed value.
    const struct {
        const char* address;
        int32_t port;
        uint32_t errorClass;
        const char* message;
    } errors[] = {
        { "nowhere", 80, mvmplus::kClassArgumentError, "Invalid address" },
        { "224.0.0.1", -1, mvmplus::kClassArgumentError, "Invalid address" }, // no port at all
        { "224.0.0.256", 80, mvmplus::kClassRangeError, "" }, { "224.0.0.1", 65536, mvmplus::kClassRangeError, "" },
        { "1::2::3", 80, mvmplus::kClassArgumentError, "Invalid address" }, // falls back to IPv4
    };
    // Long texts are read in one pass.
    const std::string digits(200000, '7');
    const std::string longTexts[] = { digits + ".1.2.3", digits, "::" + digits, std::string(100000, ':') };
    for (const std::string& longText : longTexts) {
        mvmplus::Exception* thrown = thrownBy([&] {
            encodeAddress({ stringAtom(longText.c_str()), mvmplus::integerAtom(80) });
        });
        // Which of the two errors comes is left open; what counts is that the parser ends and
        // refuses the text.
        EXPECT_TRUE(
            isBuiltinError(thrown, mvmplus::kClassRangeError) || isBuiltinError(thrown, mvmplus::kClassArgumentError));
    }
    runAsVersion(10);
    Atom spec = specifier("m");
    // All the refused addresses go to one specifier, so a part left behind by any of them would
    // show in the text afterwards.
    for (const auto& e : errors) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(spec, "addIPMulticastAddress",
                { stringAtom(e.address), e.port < 0 ? mvmplus::nullObjectAtom : mvmplus::integerAtom(e.port) });
        });
        EXPECT_TRUE(isBuiltinError(thrown, e.errorClass)) << e.address;
        EXPECT_EQ(messageOf(thrown), e.message) << e.address;
    }
    EXPECT_EQ(call(spec, "toString"), "G:020e6d00") << "a failed address appends nothing";

    callMethod(spec, "addBootstrapPeer", { stringAtom("aa") });
    callMethod(spec, "addIPMulticastAddress", { stringAtom("224.0.0.255"), mvmplus::integerAtom(30000) });
    callMethod(spec, "addBootstrapPeer", { stringAtom("bb") });
    // Calls were made in the order peer, address, peer, yet the address comes first and the peers
    // follow in their own order. Both lists stand after the 00 that closes the first part; 020baa
    // is type 0b with the one byte aa.
    EXPECT_EQ(call(spec, "toString"), "G:020e6d00070ae00000ff7530020baa020bbb");
    callMethod(spec, "clearBootstrapPeers");
    callMethod(spec, "clearIPMulticastAddresses");
    EXPECT_EQ(call(spec, "toString"), "G:020e6d00");
}

// Scripts write the text with one piece of code and the flow library reads it with another. A
// change to the format on either side has to keep this round trip intact.
TEST_F(PeerGroups, TheFlowLibraryReadsBackWhatScriptsWrite)
{
    runAsVersion(20);
    Atom spec = specifier("course room");
    for (const char* flag : { "routingEnabled", "multicastEnabled", "objectReplicationEnabled", "postingEnabled",
             "serverChannelEnabled", "ipMulticastMemberUpdatesEnabled" })
        set(spec, flag, mvmplus::trueAtom);
    callMethod(spec, "setPublishPassword", { stringAtom("publisher") });
    callMethod(spec, "setPostingPassword", { stringAtom("poster"), stringAtom("pepper") });
    callMethod(spec, "addIPMulticastAddress",
        { stringAtom("233.252.0.1"), mvmplus::integerAtom(5000), stringAtom("192.0.2.9") });
    callMethod(spec, "addIPMulticastAddress", { stringAtom("[FF0E::1]:8080") });
    // A peer ID is 64 hex digits, which stands for 32 bytes.
    const std::string peer(64, 'c');
    callMethod(spec, "addBootstrapPeer", { stringAtom(peer.c_str()) });
    callMethod(spec, "makeUnique");

    const std::string full = call(spec, "groupspecWithAuthorizations");
    ParsedGroupSpecifier parsed;
    ASSERT_TRUE(parsed.parse(full)) << full;
    // The movie's version, 20, is above the 18 at which version two starts to be written.
    EXPECT_EQ(parsed.version, 2u);
    EXPECT_TRUE(parsed.routingEnabled && parsed.multicastEnabled && parsed.objectReplicationEnabled
        && parsed.postingEnabled && parsed.serverChannelEnabled && parsed.ipMulticastMemberUpdatesEnabled);
    EXPECT_FALSE(parsed.peerToPeerDisabled);
    // The parsed salt and password together must reproduce the parsed digest. One password was set
    // without a salt and the other with one, so both ways are covered.
    EXPECT_TRUE(checkGroupPassword(true, parsed.publishSalt, parsed.publishDigest, parsed.publishPassword));
    EXPECT_TRUE(checkGroupPassword(true, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword));
    ASSERT_EQ(parsed.multicastAddresses.size(), 2u);
    // The addresses keep the order in which they were added: the first is the one with a source,
    // the second the IPv6 one with its port in the text.
    EXPECT_TRUE(parsed.multicastAddresses[0]->sourceAddress());
    EXPECT_EQ(parsed.multicastAddresses[1]->groupAddress()->port(), 8080);
    EXPECT_EQ(parsed.bootstrapPeers.size(), 1u);
    // The kind is 1 for this specifier and 2 once peerToPeerDisabled is set further down.
    EXPECT_EQ(groupSpecifierKind(full), 1);

    // Without the authorizations the group is the same and no password comes with it.
    const std::string bare = call(spec, "groupspecWithoutAuthorizations");
    ParsedGroupSpecifier withoutPasswords;
    ASSERT_TRUE(withoutPasswords.parse(bare));
    EXPECT_FALSE(withoutPasswords.publishPassword || withoutPasswords.postingPassword);
    // The salt and digest are still in the text, so the check has something to compare with. It
    // fails for want of a password.
    EXPECT_FALSE(checkGroupPassword(
        true, withoutPasswords.postingSalt, withoutPasswords.postingDigest, withoutPasswords.postingPassword));
    // The two ids are compared byte by byte: members with and without the passwords must end up in
    // the same group.
    uint8_t a[32], b[32];
    ASSERT_TRUE(groupIdOf(full, parsed, a) && groupIdOf(bare, withoutPasswords, b));
    EXPECT_EQ(std::memcmp(a, b, 32), 0);

    set(spec, "peerToPeerDisabled", mvmplus::trueAtom);
    EXPECT_EQ(groupSpecifierKind(call(spec, "toString")), 2);
    callMethod(spec, "makeUnique");
    ParsedGroupSpecifier other;
    ASSERT_TRUE(other.parse(call(spec, "toString")));
    uint8_t c[32];
    ASSERT_TRUE(groupIdOf(call(spec, "toString"), other, c));
    EXPECT_NE(std::memcmp(a, c, 32), 0) << "another unique name is another group";
}

// The natives are called directly here, beneath the script methods that use them.
TEST_F(PeerGroups, DigestAndRandomNatives)
{
    using namespace mvmplus::api::native;
    // The well-known SHA-256 digest of empty input, in lower-case hex, so an empty array is a
    // valid argument.
    EXPECT_EQ(text(GroupSpecifier_static_calcSHA256Digest(specifierClass(), byteArray(""))),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    mvmplus::ByteArrayObject* abc = byteArray("abc");
    // With the position at the end, a digest that started from there would cover no bytes and
    // equal the one above.
    abc->buffer().setPosition(3);
    EXPECT_EQ(text(GroupSpecifier_static_calcSHA256Digest(specifierClass(), abc)),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        << "the whole array, whatever its position";
    // 32 bytes is the most that can be asked for. One more gives null, without an exception, while
    // zero gives an empty text, so the two cases can be told apart.
    EXPECT_EQ(GroupSpecifier_static_GetCryptoRandomString(specifierClass(), 33), nullptr);
    EXPECT_EQ(text(GroupSpecifier_static_GetCryptoRandomString(specifierClass(), 0)), "");
    std::string random = text(GroupSpecifier_static_GetCryptoRandomString(specifierClass(), 32));
    // Each byte becomes two hex digits, so 32 bytes make 64 characters.
    EXPECT_EQ(random.size(), 64u);
    EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(random, text(GroupSpecifier_static_GetCryptoRandomString(specifierClass(), 32)));
}

TEST_F(PeerGroups, NetGroupIdsFollowEachOtherAndIndicesAreCheckedFirst)
{
    // The creator makes bare instances, so the range check and the numbering can be tested without
    // a connection.
    mvmplus::ClassClosure* groups = toplevel->apiClass(Ids::NetGroup);
    // Made without their constructors: no group stands behind them.
    Atom first = hold(groups->instanceCreator()(groups)->toAtom());
    Atom second = hold(groups->instanceCreator()(groups)->toAtom());
    auto idOf = [](Atom group) { return static_cast<NetGroupObject*>(mvmplus::atomObject(group))->instanceId; };
    // The mask lets the expectation hold when the counter passes the largest id and starts again.
    EXPECT_EQ(idOf(second), (idOf(first) + 1) & kLargestNetGroupId);

    // This is 2^53 + 2, the next double after 2^53: 2^53 + 1 has no double of its own and would
    // round to a value in range. The third row uses 2^53 itself, which is still accepted.
    const double kTooLarge = 9007199254740994.0;
    const struct {
        const char* method;
        double start;
        double end;
        bool inRange;
    } cases[] = {
        { "addHaveObjects", -1, 5, false }, { "removeHaveObjects", 0, kTooLarge, false },
        { "addWantObjects", 9007199254740992.0, 9007199254740992.0, true },
        { "removeWantObjects", 20, 10, true }, // the two are not compared
    };
    for (const auto& c : cases) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(first, c.method,
                { hold(mvmplus::numberAtom(core.get(), c.start)), hold(mvmplus::numberAtom(core.get(), c.end)) });
        });
        // The two outcomes show the order of the checks: an index out of range is refused before
        // anyone asks whether there is a group.
        if (c.inRange) {
            // The command reaches the native half, which finds no group.
            EXPECT_EQ(errorIdOf(thrown), kErrorNetStreamInvalid) << c.method;
        } else {
            ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassRangeError)) << c.method;
            EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorIndexOutOfBounds) << c.method;
        }
    }
}

// Three stages of a connection give three errors: null, made but not connected, and connected
// without a server. The order matters to scripts that tell the cases apart by the error id.
TEST_F(PeerGroups, NetGroupsJoinOnlyOverConnectedPeerConnections)
{
    // The smallest useful specifier, the name "g" and the end marker, so that the text is not what
    // causes the refusals.
    Atom spec = stringAtom("G:020e6700");
    mvmplus::Exception* thrown = thrownBy([&] { construct(Ids::NetGroup, { mvmplus::nullObjectAtom, spec }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);

    Atom connection = hold(construct(Ids::NetConnection));
    thrown = thrownBy([&] { construct(Ids::NetGroup, { connection, spec }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), kErrorNetConnectionNotConnected);

    // A connection to no server carries no peer groups.
    callMethod(connection, "connect", { mvmplus::nullStringAtom });
    thrown = thrownBy([&] { construct(Ids::NetGroup, { connection, spec }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), kErrorConnectionFailed);
}

// A group over a serverless RTMFP connection: the commands reach the group through the connection's
// host and answer in their texts; once the connection closed they raise 2126.
TEST_F(PeerGroups, CommandsReachTheGroupThroughTheConnectionsHost)
{
    Atom connection = hold(construct(Ids::NetConnection));
    callMethod(connection, "connect", { stringAtom("rtmfp:") });
    // Looked up after connect, and required, because the loop below has to drive it by hand.
    ScriptStreamEngine* engine = ScriptStreamEngine::of(core.get());
    ASSERT_NE(engine, nullptr);
    auto isConnected = [&] {
        return mvmplus::atomIsBoolean(toplevel->getPublicProperty(connection, "connected"))
            && toplevel->getPublicProperty(connection, "connected") == mvmplus::trueAtom;
    };
    // The connection is made over several services of the engine. The loop allows 2500 rounds of 2
    // ms, at least five seconds, and leaves as soon as the property turns true.
    for (int i = 0; i < 2500 && !isConnected(); ++i) {
        engine->service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(isConnected());

    // Routing and object replication, no posting.
    Atom group = hold(construct(Ids::NetGroup, { connection, stringAtom("G:01000102020e6700") }));
    // A second object with the same specifier over the same connection, used below to tell the
    // state of the shared group from the state of one script object.
    Atom secondGroup = hold(construct(Ids::NetGroup, { connection, stringAtom("G:01000102020e6700") }));
    // Hides the fixture's get inside this test and returns text instead of an atom.
    auto get = [&](Atom object, const char* name) { return text(toplevel->getPublicProperty(object, name)); };
    EXPECT_EQ(get(group, "receiveMode"), "exact");
    set(group, "receiveMode", stringAtom("NEAREST"));
    // The values are compared with their case. An unknown one is ignored: the old mode stays and
    // the setter raises nothing.
    EXPECT_EQ(get(group, "receiveMode"), "exact");
    set(group, "receiveMode", stringAtom("nearest"));
    EXPECT_EQ(get(group, "receiveMode"), "nearest");
    EXPECT_EQ(get(secondGroup, "receiveMode"), "nearest"); // one group behind both
    EXPECT_EQ(get(group, "replicationStrategy"), "lowestFirst");
    set(group, "replicationStrategy", stringAtom("rarest"));
    // "rarest" is not a strategy, the name being "rarestFirst", so the default stays in force.
    EXPECT_EQ(get(group, "replicationStrategy"), "lowestFirst");
    EXPECT_EQ(get(group, "neighborCount"), "0");
    // The estimate counts this member itself, which is why it is 1 with no neighbours.
    EXPECT_EQ(get(group, "estimatedMemberCount"), "1");
    EXPECT_EQ(get(group, "localCoverageFrom").size(), 64u);
    // "allneighbors" is not a known send mode, and the answer is a result text, not an exception.
    // The next call is well formed and fails only because there is nobody to send to.
    EXPECT_EQ(call(group, "sendToNeighbor", { stringAtom("hi"), stringAtom("allneighbors") }), "error");
    EXPECT_EQ(call(group, "sendToAllNeighbors", { stringAtom("hi") }), "no route"); // no neighbour to take it
    EXPECT_EQ(call(group, "post", { stringAtom("hi") }), "null"); // posting is not enabled
    // With posting the message id is the digest of the message's encoding: equal posts, equal ids.
    Atom posting = hold(construct(Ids::NetGroup, { connection, stringAtom("G:0103020e6800") }));
    std::string first = call(posting, "post", { stringAtom("hi") });
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(call(posting, "post", { stringAtom("hi") }), first);
    std::string other = call(posting, "post", { stringAtom("ho") });
    EXPECT_EQ(other.size(), 64u);
    EXPECT_NE(other, first);
    // A peer ID of the right form is turned into a group address of the same length. Text that is
    // not a peer ID gives an empty string rather than an error.
    EXPECT_EQ(call(group, "convertPeerIDToGroupAddress", { stringAtom(std::string(64, 'a').c_str()) }).size(), 64u);
    EXPECT_EQ(call(group, "convertPeerIDToGroupAddress", { stringAtom("zz") }), "");
    EXPECT_EQ(call(group, "addNeighbor", { stringAtom(std::string(64, 'a').c_str()) }), "false"); // no server
    Atom info = toplevel->getPublicProperty(group, "info");
    // Nothing has gone over the wire, so the eight rates are zero and the text shows their names
    // and order alone.
    EXPECT_EQ(call(info, "toString"),
        "postingSendDataBytesPerSecond=0 postingSendControlBytesPerSecond=0 postingReceiveDataBytesPerSecond=0 "
        "postingReceiveControlBytesPerSecond=0 routingSendBytesPerSecond=0 routingReceiveBytesPerSecond=0 "
        "objectReplicationSendBytesPerSecond=0 objectReplicationReceiveBytesPerSecond=0");
    // The record keeps its values in order; the constants read as the modes and results the group takes.
    Atom made = hold(construct(Ids::NetGroupInfo,
        { mvmplus::integerAtom(1), mvmplus::integerAtom(2), mvmplus::integerAtom(3), mvmplus::integerAtom(4),
            mvmplus::integerAtom(5), mvmplus::integerAtom(6), mvmplus::integerAtom(7),
            hold(mvmplus::numberAtom(core.get(), 0.5)) }));
    // The arguments are numbered so that each value tells its place: the fifth is the routing send
    // rate. The last is 0.5 to show that a rate keeps its fraction.
    EXPECT_EQ(get(made, "routingSendBytesPerSecond"), "5");
    EXPECT_EQ(get(made, "objectReplicationReceiveBytesPerSecond"), "0.5");
    // The constants are read from the class objects, the way a script would read a static
    // property.
    const struct {
        uint32_t cls;
        const char* name;
        const char* value;
    } constants[] = {
        { Ids::NetGroupReceiveMode, "NEAREST", "nearest" },
        { Ids::NetGroupSendMode, "NEXT_DECREASING", "nextDecreasing" },
        { Ids::NetGroupSendResult, "NO_ROUTE", "no route" },
        { Ids::NetGroupReplicationStrategy, "RAREST_FIRST", "rarestFirst" },
        { Ids::NetStreamAppendBytesAction, "RESET_SEEK", "resetSeek" },
        { Ids::NetStreamPlayTransitions, "APPEND_AND_WAIT", "appendAndWait" },
    };
    for (const auto& c : constants)
        EXPECT_EQ(text(toplevel->getPublicProperty(toplevel->apiClass(c.cls)->toAtom(), c.name)), c.value) << c.name;
    // A stream's multicast figures print in their order.
    std::vector<Atom> values;
    // Each value equals its position, so two figures exchanged in the constructor or in the text
    // would show at once.
    for (int i = 1; i <= 19; ++i)
        values.push_back(mvmplus::integerAtom(i));
    Atom figures = hold(construct(Ids::NetStreamMulticastInfo, values));
    EXPECT_EQ(get(figures, "fragmentsReceivedFromIPMulticast"), "19");
    std::string line = call(figures, "toString");
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(line.rfind("sendDataBytesPerSecond=1 sendControlBytesPerSecond=2 ", 0), 0u) << line;
    EXPECT_NE(line.find(" bytesReceivedFromIPMulticast=18 fragmentsReceivedFromIPMulticast=19"), std::string::npos)
        << line;
    // A closed group, and a group whose connection closed, raise 2126.
    callMethod(secondGroup, "close");
    // Closing the object is enough to cut it off, while the connection it was joined over is still
    // open.
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->getPublicProperty(secondGroup, "receiveMode"); });
    EXPECT_EQ(errorIdOf(thrown), kErrorNetConnectionNotConnected);
    callMethod(connection, "close");
    thrown = thrownBy([&] { toplevel->getPublicProperty(group, "receiveMode"); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(thrown), kErrorNetConnectionNotConnected);
    // A second property is tried because each getter has to make the check for itself.
    thrown = thrownBy([&] { toplevel->getPublicProperty(group, "localCoverageTo"); });
    EXPECT_EQ(errorIdOf(thrown), kErrorNetConnectionNotConnected);
}

// Three connections to a rendezvous on loopback, each with a NetGroup of one specifier: each
// connection hears its group's join naming the group, the groups become neighbours, a post from one
// reaches each other member once with its message and id, and a closing group is told on its
// connection: at once, once its own handler that closed it returned, or, for every group joined
// over a connection that closes, before the connection's own close.
TEST_F(PeerGroups, MembersOverARendezvousBecomeNeighboursAndHearEachPostOnce)
{
    // Declared first, so it is destroyed last, after the other locals that depend on its address
    // and sessions.
    test::RtmfpRendezvous rendezvous;
    ASSERT_TRUE(rendezvous.running());
    // Found on the first service after the connections are made, then kept.
    ScriptStreamEngine* engine = nullptr;
    // What each member's listeners have heard. The listeners hold pointers to these records, so
    // the array must neither move nor end before they have fired for the last time.
    struct Member {
        Atom connection = mvmplus::undefinedAtom;
        Atom group = mvmplus::undefinedAtom;
        std::vector<std::string> connectionCodes;
        bool namedItsGroup = false;
        // A set, because being told twice of one neighbour must not count as having two.
        std::set<std::string> neighbors;
        std::vector<std::string> posts;
        std::vector<std::string> postIds;
        // Set: the group closes from its own handler of the first post.
        bool closeOnPost = false;
        // Shows whether the connection had already been told of the close while the group's own
        // handler was still running.
        bool closedBeforeHandlerReturned = false;
        Atom extraGroup = mvmplus::undefinedAtom;
        // Kept in order and with repeats, so the checks can tell a notice that came twice or out
        // of turn.
        std::vector<Atom> closedGroups;
    };
    constexpr int kMembers = 3;
    Member members[kMembers];
    auto listen = [&](Atom target, test::NativeFunction::Body body) {
        static_cast<EventDispatcherObject*>(mvmplus::atomObject(target))
            ->addEventListener(
                string("netStatus"), mvmplus::atomObject(nativeFunction(std::move(body))), false, 0, false);
    };
    // Runs the engine until the condition holds or the rounds are used up. The condition is asked
    // once more at the end, so what the last round brought still counts.
    auto service = [&](const std::function<bool()>& done, int rounds) {
        for (int i = 0; i < rounds && !done(); ++i) {
            if (!engine)
                engine = ScriptStreamEngine::of(core.get());
            if (engine)
                engine->service();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    for (Member& member : members) {
        member.connection = hold(construct(Ids::NetConnection));
        Member* self = &member;
        // argv[0] is the receiver and argv[1] the event. The listener stays on the connection for
        // the whole test and hears both the connection's own events and those about its groups.
        listen(member.connection, [this, self](int32_t, Atom* argv) {
            Atom info = get(argv[1], "info");
            std::string code = text(get(info, "code"));
            self->connectionCodes.push_back(code);
            // Compares atoms, so the event has to carry the very object the script made, not
            // another one for the same group. Until member.group is assigned nothing can match.
            if (code.rfind("NetGroup.", 0) == 0 && get(info, "group") == self->group)
                self->namedItsGroup = true;
            if (code == "NetGroup.Connect.Closed")
                self->closedGroups.push_back(get(info, "group"));
            return mvmplus::undefinedAtom;
        });
        callMethod(member.connection, "connect", { stringAtom(rendezvous.url().c_str()) });
    }
    auto heard = [](const Member& member, const char* code) {
        return std::find(member.connectionCodes.begin(), member.connectionCodes.end(), code)
            != member.connectionCodes.end();
    };
    auto all = [&](const std::function<bool(const Member&)>& test) {
        return std::all_of(std::begin(members), std::end(members), test);
    };
    // All three must be connected before a group is made, since joining over an unconnected
    // connection raises an error.
    ASSERT_TRUE(
        service([&] { return all([&](const Member& m) { return heard(m, "NetConnection.Connect.Success"); }); }, 5000));

    // Posting and routing open to everyone.
    for (Member& member : members) {
        member.group = hold(construct(Ids::NetGroup, { member.connection, stringAtom("G:0103020e6800") }));
        Member* self = &member;
        // Neighbours and posts are reported to the group object, whereas joining and closing are
        // reported to the connection.
        listen(member.group, [this, self](int32_t, Atom* argv) {
            Atom info = get(argv[1], "info");
            std::string code = text(get(info, "code"));
            if (code == "NetGroup.Neighbor.Connect")
                self->neighbors.insert(text(get(info, "peerID")));
            else if (code == "NetGroup.Posting.Notify") {
                self->posts.push_back(text(get(info, "message")));
                self->postIds.push_back(text(get(info, "messageID")));
                if (self->closeOnPost) {
                    // Closed twice on purpose: the second call must raise nothing and must not
                    // lead to a second notice.
                    callMethod(self->group, "close");
                    callMethod(self->group, "close");
                    self->closedBeforeHandlerReturned = !self->closedGroups.empty();
                }
            }
            return mvmplus::undefinedAtom;
        });
    }
    // The last connection joins the group twice; it closes with both still joined.
    members[2].extraGroup = hold(construct(Ids::NetGroup, { members[2].connection, stringAtom("G:0103020e6800") }));
    // Set after the groups are made but before anything is posted, so the first post is the one
    // that triggers the close.
    members[1].closeOnPost = true;
    ASSERT_TRUE(
        service([&] { return all([&](const Member& m) { return heard(m, "NetGroup.Connect.Success"); }); }, 2000));
    for (const Member& member : members)
        EXPECT_TRUE(member.namedItsGroup);

    std::string ids[kMembers];
    for (int i = 0; i < kMembers; ++i)
        ids[i] = text(get(members[i].connection, "nearID"));
    // Each later member adds the ones before it.
    for (int i = 1; i < kMembers; ++i) {
        for (int j = 0; j < i; ++j)
            EXPECT_EQ(call(members[i].group, "addNeighbor", { stringAtom(ids[j].c_str()) }), "true");
    }
    ASSERT_TRUE(
        service([&] { return all([&](const Member& m) { return m.neighbors.size() == kMembers - 1; }); }, 10000))
        << members[0].neighbors.size() << " " << members[1].neighbors.size() << " " << members[2].neighbors.size();
    for (int i = 0; i < kMembers; ++i) {
        for (int j = 0; j < kMembers; ++j) {
            if (i != j) {
                EXPECT_EQ(members[i].neighbors.count(ids[j]), 1u) << i << " hears of " << j;
            }
        }
        EXPECT_EQ(text(get(members[i].group, "neighborCount")), "2");
    }

    std::string id = call(members[0].group, "post", { stringAtom("hello") });
    ASSERT_EQ(id.size(), 64u);
    ASSERT_TRUE(service([&] { return !members[1].posts.empty() && !members[2].posts.empty(); }, 5000));
    // Whatever a second path still carries comes meanwhile.
    service([] { return false; }, 250);
    // The member that posts does not hear its own message.
    EXPECT_TRUE(members[0].posts.empty());
    for (int i = 1; i < kMembers; ++i) {
        // Comparing whole lists checks the number as well as the content: a message that arrived
        // over two paths would make the list longer.
        EXPECT_EQ(members[i].posts, std::vector<std::string>({ "hello" })) << i;
        // The id given to the sender is the one the receivers see, so a script can match the two.
        EXPECT_EQ(members[i].postIds, std::vector<std::string>({ id })) << i;
    }

    // The group closed from its own handler was told once that handler returned, once.
    EXPECT_FALSE(members[1].closedBeforeHandlerReturned);
    // One notice for two calls of close, and it names the object that was closed.
    EXPECT_EQ(members[1].closedGroups, std::vector<Atom>({ members[1].group }));
    mvmplus::Exception* thrown = thrownBy([&] { toplevel->getPublicProperty(members[1].group, "receiveMode"); });
    EXPECT_EQ(errorIdOf(thrown), kErrorNetConnectionNotConnected);

    // Closing tells the connection first; what the group would still hear is not delivered.
    members[0].namedItsGroup = false;
    callMethod(members[0].group, "close");
    // The engine is not serviced between the close and this check, so the notice must have been
    // delivered within the call.
    EXPECT_EQ(members[0].connectionCodes.back(), "NetGroup.Connect.Closed");
    EXPECT_TRUE(members[0].namedItsGroup);
    EXPECT_EQ(members[0].closedGroups, std::vector<Atom>({ members[0].group }));
    // The rendezvous stays until every session closed (a host whose peer went would wait out the
    // near-close time).
    std::vector<tapestry::RtmfpHost*> hosts;
    // The hosts are collected while the connections are open, because they are reached through the
    // connection's peer; they are watched after the close.
    for (Member& member : members) {
        auto* object = static_cast<NetConnectionObject*>(mvmplus::atomObject(member.connection));
        hosts.push_back(&object->peer->core()->rtmfp()->host());
    }
    // The connection whose groups are still joined closes first, while its neighbours' hosts run.
    for (int i : { 2, 0, 1 })
        callMethod(members[i].connection, "close");
    // The result is not tested here. If a close never arrives, the checks on the codes below fail
    // and show what was heard instead.
    service([&] { return all([&](const Member& m) { return heard(m, "NetConnection.Connect.Closed"); }); }, 2000);
    // The groups still joined over a closing connection were told in the order they joined, before
    // the connection's close; the groups closed before are not told again.
    EXPECT_EQ(members[2].closedGroups, std::vector<Atom>({ members[2].group, members[2].extraGroup }));
    // Taking the last three entries needs at least three: stepping back past the start of the
    // vector would be undefined.
    ASSERT_GE(members[2].connectionCodes.size(), 3u);
    std::vector<std::string> last(members[2].connectionCodes.end() - 3, members[2].connectionCodes.end());
    EXPECT_EQ(last,
        std::vector<std::string>(
            { "NetGroup.Connect.Closed", "NetGroup.Connect.Closed", "NetConnection.Connect.Closed" }));
    // Members 0 and 1 had closed their groups earlier, so their connections report only their own
    // end and the lists stay at one entry.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(members[i].closedGroups.size(), 1u) << i;
        EXPECT_EQ(members[i].connectionCodes.back(), "NetConnection.Connect.Closed") << i;
    }
    // The extra group was never closed by a call of its own; the end of its connection has put it
    // in the same state.
    thrown = thrownBy([&] { toplevel->getPublicProperty(members[2].extraGroup, "receiveMode"); });
    EXPECT_EQ(errorIdOf(thrown), kErrorNetConnectionNotConnected);
    // The loop only sleeps and does not service the engine, so each host has to finish closing on
    // its own. Up to ten seconds or more are allowed for each before the rendezvous goes.
    for (tapestry::RtmfpHost* host : hosts) {
        for (int i = 0; i < 10000 && host->state() != tapestry::RtmfpHost::kClosed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(host->state(), tapestry::RtmfpHost::kClosed);
    }
}

} // namespace
} // namespace tapestry
