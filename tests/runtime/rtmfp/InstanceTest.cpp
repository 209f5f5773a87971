/*
 * Pins down how an RtmfpInstance behaves with the clock, the random bytes and the job queue under
 * the test's control. The fixture scripts the random bytes the constructor draws and starts the
 * clock at 500, so secrets and times can be compared with fixed numbers. Tests then move
 * platform.clock, call runTimers, runTurn or flushInterface by hand, and look at what the instance
 * reports back to the platform. Nothing advances by itself, so a deferred effect shows up just
 * after the matching call.
 */
#include "TestPlatform.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/Session.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

namespace tapestry {
namespace {

// Random bytes from a script of byte values, one value filling each request, then the real source.
class ScriptedRandomAdapter : public CryptoAdapter {
public:
    ScriptedRandomAdapter()
        : CryptoAdapter(false, nullptr, nullptr)
    {
    }
    bool randomBytes(void* buffer, uint32_t length) override
    {
        // Checked before the script, so a failing draw uses up no scripted value.
        if (failing)
            return false;
        if (script.empty())
            return CryptoAdapter::randomBytes(buffer, length);
        // One entry fills the whole request whatever its length, so a test can recognise a draw
        // from its first or its last byte.
        std::memset(buffer, script.front(), length);
        script.pop_front();
        return true;
    }
    std::deque<uint8_t> script;
    bool failing = false;
};

// An empty counted object, enough to stand as a job where just its lifetime matters.
class Recorded : public RefCountedObject { };

class InstanceTest : public test::InstanceTestBase<ScriptedRandomAdapter> {
protected:
    void prepareAdapter(ScriptedRandomAdapter* adapter) override
    {
        // Must be in place before the instance is constructed, since the constructor makes both
        // draws. After these two the script is empty and later draws are truly random unless a
        // test refills it.
        adapter->script = { 0x11, 0x22 }; // the secret, then the cookie suffix
        platform.clock = 500;
    }
};

TEST_F(InstanceTest, ConstructionDrawsSecretsAndSetsDefaults)
{
    EXPECT_EQ(instance->secret()[0], 0x11);
    EXPECT_EQ(instance->secret()[RtmfpInstance::kSecretSize - 1], 0x11);
    EXPECT_EQ(instance->cookieSuffix()[RtmfpInstance::kCookieSuffixSize - 1], 0x22);
    // One less than the starting clock of 500, though nothing has been sent yet.
    EXPECT_EQ(instance->lastSend(), 499);
    EXPECT_EQ(instance->noProgressLimit(), 120000);
    EXPECT_EQ(instance->idleLimit(), 300000);
    EXPECT_EQ(instance->nearCloseDuration(), 90000);
    EXPECT_EQ(instance->keepalivePeriod(), 3600000);
    EXPECT_EQ(instance->helloMode(), 1);
    EXPECT_TRUE(instance->acceptsRedirects());

    instance->setKeepalivePeriod(20000);
    instance->setNoProgressLimit(5000);
    EXPECT_EQ(instance->keepalivePeriod(), 20000);
    EXPECT_EQ(instance->noProgressLimit(), 5000);
    // Zero does not mean "no limit" here: it brings the default back.
    instance->setKeepalivePeriod(0);
    instance->setNoProgressLimit(0);
    EXPECT_EQ(instance->keepalivePeriod(), 3600000);
    EXPECT_EQ(instance->noProgressLimit(), 120000);

    // The seconds counter counts its timer's turns; a late loop skips the missed ones.
    for (int32_t clock : { 1500, 2500, 9000 }) {
        platform.clock = clock;
        instance->runTimers();
    }
    // The clock went from 500 to 9000, which is 8.5 seconds, but the timer had three turns, so the
    // count is 3.
    EXPECT_EQ(instance->seconds(), 3u);
}

TEST_F(InstanceTest, MissingCollaboratorsOrRandomBytesStopTheProcess)
{
    // EXPECT_DEATH runs each construction in a child process, so this test's own instance
    // survives. The empty pattern accepts whatever the dying process prints.
    EXPECT_DEATH(new RtmfpInstance(nullptr, &listener, crypto, &codec), "");
    EXPECT_DEATH(new RtmfpInstance(&platform, nullptr, crypto, &codec), "");
    EXPECT_DEATH(new RtmfpInstance(&platform, &listener, nullptr, &codec), "");
    EXPECT_DEATH(new RtmfpInstance(&platform, &listener, crypto, nullptr), "");
    // Set after the null cases, so those four deaths come from the missing argument and not from
    // the random source.
    crypto->failing = true;
    EXPECT_DEATH(new RtmfpInstance(&platform, &listener, crypto, &codec), "");
}

TEST_F(InstanceTest, ARegisteredTagIsDrawnAgain)
{
    Session* first = instance->newSession();
    Session* second = instance->newSession();
    uint8_t tagA[16], tagB[16];
    // The first tag takes one 0xAA. The second draws 0xAA twice, finds it registered both times,
    // and settles on 0xBB. The script being empty afterwards proves that exactly four draws were
    // made.
    crypto->script = { 0xAA, 0xAA, 0xAA, 0xBB };
    ASSERT_TRUE(instance->newUniqueTag(first, tagA));
    EXPECT_EQ(tagA[0], 0xAA);
    ASSERT_TRUE(instance->newUniqueTag(second, tagB));
    EXPECT_EQ(tagB[15], 0xBB);
    EXPECT_TRUE(crypto->script.empty());
    EXPECT_EQ(instance->findTag(tagA, 16), first);
    EXPECT_EQ(instance->findTag(tagB, 16), second);
    // The length is part of the match, so a 15-byte prefix of a registered tag finds nothing.
    EXPECT_EQ(instance->findTag(tagB, 15), nullptr);

    // Only the session registered under a tag removes it.
    instance->unregisterTag(second, tagA);
    EXPECT_EQ(instance->findTag(tagA, 16), first);
    instance->unregisterTag(first, tagA);
    EXPECT_EQ(instance->findTag(tagA, 16), nullptr);

    crypto->failing = true;
    EXPECT_FALSE(instance->newUniqueTag(first, tagA));
    // Random bytes work again, so the next refusal can come just from the instance being closed.
    crypto->failing = false;
    instance->close(0);
    EXPECT_FALSE(instance->newUniqueTag(first, tagA));
    releaseObject(first);
    releaseObject(second);
}

TEST_F(InstanceTest, ClosingWithNoSessionReportsClosedOnTheNextTurn)
{
    instance->close(0);
    EXPECT_TRUE(instance->isClosing());
    EXPECT_EQ(platform.closedReports, 0);
    // Neither a second close nor an explicit check may queue another report: the next turn has one
    // job and the one after it none.
    instance->close(0);
    instance->checkClosed();
    EXPECT_EQ(platform.runTurn(instance), 1);
    EXPECT_EQ(platform.closedReports, 1);
    EXPECT_EQ(platform.runTurn(instance), 0);
}

TEST_F(InstanceTest, KeptJobsLiveUntilTheirRetireStep)
{
    auto* job = new Recorded();
    // Kinds without a step of their own: the job is only carried.
    constexpr int32_t kCarried = 20;
    // The third argument asks the instance to keep the job. Posting the same object twice queues
    // two jobs but counts as one kept object.
    instance->post(kCarried, job, true, 7);
    instance->post(kCarried + 1, job, true, 0); // kept once
    EXPECT_EQ(instance->keptJobs(), 1);
    ASSERT_EQ(platform.jobs.size(), 2u);
    EXPECT_EQ(platform.jobs[0].argument, 7);
    platform.runTurn(instance);
    // The retire step is itself posted, so the job stays kept until a turn runs it. The turn
    // before ran both carried jobs without retiring anything.
    instance->post(RtmfpInstance::kRetireJob, job, false, 0);
    releaseObject(job);
    EXPECT_EQ(instance->keptJobs(), 1);
    platform.runTurn(instance);
    EXPECT_EQ(instance->keptJobs(), 0);
}

// Sends one packet per opportunity from a budget.
class BudgetSession : public SendingSession {
public:
    explicit BudgetSession(int budget)
        : m_budget(budget)
    {
    }
    int onSendOpportunity(int32_t, int32_t, int32_t) override
    {
        // A budget of 2 answers kSentMore twice and kNothingMore from then on, which gives a test
        // a known number of successful flushes.
        if (m_budget == 0)
            return kNothingMore;
        --m_budget;
        return kSentMore;
    }

private:
    int m_budget;
};

TEST_F(InstanceTest, SocketsServeTheirSessionsAndRecordTheSendTime)
{
    int32_t v4 = instance->addSocket(1);
    int32_t v6 = instance->addSocket(2);
    // Socket ids are handed out by the instance and differ from the argument: registering 1 gives
    // id 2 and registering 2 gives id 3.
    EXPECT_EQ(v4, 2);
    EXPECT_EQ(v6, 3);
    EXPECT_TRUE(instance->hasSocket(v6));
    EXPECT_FALSE(instance->hasSocket(4));
    EXPECT_FALSE(instance->hasSocket(0));
    BudgetSession session(2);
    EXPECT_FALSE(instance->serveSocket(9, &session, 3));
    ASSERT_TRUE(instance->serveSocket(v6, &session, 3));
    // The platform is told 2, the value v6 was registered with, and not its socket id 3.
    EXPECT_EQ(platform.pending, std::vector<int32_t>({ 2 }));
    platform.clock = 800;
    EXPECT_TRUE(instance->flushInterface(v6));
    EXPECT_EQ(instance->lastSend(), 800);
    EXPECT_TRUE(instance->flushInterface(v6));
    platform.clock = 900;
    EXPECT_FALSE(instance->flushInterface(v6)); // nothing more: idle, no send
    EXPECT_EQ(instance->lastSend(), 800);
    EXPECT_FALSE(instance->flushInterface(v4));
    EXPECT_FALSE(instance->flushInterface(7));
}

void ipv4(NetAddress& address, uint8_t last, uint16_t port)
{
    uint8_t raw[NetAddress::kStorage] = {};
    raw[1] = NetAddress::kIPv4;
    // The port is stored high byte first: 40000 is 0x9C40, so the bytes are 0x9C and 0x40.
    raw[2] = static_cast<uint8_t>(port >> 8);
    raw[3] = static_cast<uint8_t>(port);
    raw[4] = 127;
    raw[7] = last;
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_TRUE(address.assign(raw));
}

TEST_F(InstanceTest, CookiesStayValidForTheirSlotAndTheNext)
{
    NetAddress peer, other;
    ipv4(peer, 1, 40000);
    ipv4(other, 2, 40000);
    // Slots are 75 of the instance's seconds.
    auto advanceSeconds = [this](int n) {
        for (int i = 0; i < n; ++i) {
            // One timer turn per second is needed, because a single jump of 75 seconds would add
            // just one to the counter.
            platform.clock += 1000;
            instance->runTimers();
        }
    };
    uint8_t issued[kCookieSize], forOther[kCookieSize];
    ASSERT_TRUE(instance->makeCookie(peer, 0, issued));
    ASSERT_TRUE(instance->makeCookie(other, 0, forOther));
    EXPECT_EQ(instance->checkCookie(issued, kCookieSize, peer), RtmfpInstance::kCurrentCookie);
    // A cookie made for another address is stale and not foreign: it carries this instance's
    // suffix but does not fit the peer.
    EXPECT_EQ(instance->checkCookie(forOther, kCookieSize, peer), RtmfpInstance::kStaleCookie);
    advanceSeconds(75);
    EXPECT_EQ(instance->seconds(), 75u);
    EXPECT_EQ(instance->checkCookie(issued, kCookieSize, peer), RtmfpInstance::kCurrentCookie);
    // Issued at second 0 in slot 0, the cookie still passes at 75 in slot 1. At 150 slot 2 begins
    // and it is stale.
    advanceSeconds(75);
    EXPECT_EQ(instance->checkCookie(issued, kCookieSize, peer), RtmfpInstance::kStaleCookie);

    // Not of this instance's making: another suffix, or another length.
    uint8_t foreign[kCookieSize];
    std::memcpy(foreign, issued, kCookieSize);
    // The last byte belongs to the suffix, so flipping one bit there is enough to make the cookie
    // foreign.
    foreign[kCookieSize - 1] ^= 1;
    EXPECT_EQ(instance->checkCookie(foreign, kCookieSize, peer), RtmfpInstance::kForeignCookie);
    EXPECT_EQ(instance->checkCookie(issued, kCookieSize - 1, peer), RtmfpInstance::kForeignCookie);
    EXPECT_EQ(instance->checkCookie(nullptr, 0, peer), RtmfpInstance::kForeignCookie);
}

TEST_F(InstanceTest, FinishedPacketsCarryTheInstanceClock)
{
    PacketState& packet = instance->packet();
    ASSERT_TRUE(packet.beginPacket(0, true));
    ASSERT_TRUE(packet.beginChunk(0x30));
    ASSERT_TRUE(packet.appendToChunk("ab", 2));
    // The clock moves after the chunk is written, so 1000 (4000 ms in units of 4 ms) shows that
    // the time is taken on finishing. The starting clock of 500 would have given 125.
    platform.clock = 4000; // timestamp 1000
    ASSERT_TRUE(instance->finishPacket(nullptr, 0));
    EXPECT_FALSE(packet.isOpen());
    ASSERT_EQ(packet.receive(packet.datagram(), packet.datagramLength(), crypto, nullptr), PacketState::kReady);
    EXPECT_EQ(packet.receivedTimestamp(), 1000);
}

} // namespace
} // namespace tapestry
