// The RTMP connection against real servers on loopback, started and stopped by each test: nginx
// with its RTMP module (a "vod" application playing files that ffmpeg makes, a "live" application
// relaying what is published) and stunnel taking TLS in front of it. What our client receives is
// compared packet for packet with what ffmpeg's own client reads of the same stream.

#include "tests/support/NginxRtmp.h"
#include "runtime/net/PlatformHttpClient.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"
#include "runtime/rtmp/RtmpConnection.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/rtmp/RtmpPlayback.h"
#include "tests/runtime/rtmp/RtmpSession.h"
#include "tests/support/TinyProxy.h"
#include "tests/support/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace mvmplus {
namespace {

using tapestry::test::NginxRtmp;
using test::PlayedStream;
using test::RtmpSession;

#define SKIP_WITHOUT_NGINX()                                                                                           \
    do {                                                                                                               \
        if (!NginxRtmp::available())                                                                                   \
            GTEST_SKIP() << "nginx with its RTMP module is not installed (scripts/setup installs it)";                 \
        if (!test::ffmpegSpeaksRtmp())                                                                                 \
            GTEST_SKIP() << "no ffmpeg with RTMP";                                                                     \
    } while (0)

// The connections the server on the port has accepted and keeps (its side of each, from the
// kernel's table of TCP sockets).
int serverConnections(int port)
{
    FILE* table = std::fopen("/proc/net/tcp", "r");
    if (!table)
        return 0;
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    int count = 0;
    char line[512];
    while (std::fgets(line, sizeof(line), table)) {
        // "sl local remote state ...": a local address ending in the port, state 01 (established).
        char local[64], remote[64], state[8];
        if (std::sscanf(line, "%*s %63s %63s %7s", local, remote, state) != 3 || std::strcmp(state, "01") != 0)
            continue;
        const size_t length = std::strlen(local);
        if (length >= std::strlen(wanted) && std::strcmp(local + length - std::strlen(wanted), wanted) == 0)
            ++count;
    }
    std::fclose(table);
    return count;
}

std::vector<int16_t> eventsOf(RtmpSession& session, uint32_t streamId)
{
    std::vector<int16_t> events;
    for (const auto& control : session.controls()) {
        if (control.streamId == streamId)
            events.push_back(control.event);
    }
    return events;
}

// A recorded file of the vod folder, in both containers nginx plays, reaches our client as the
// packets ffmpeg's client reads of it, with the server's statuses and data messages and the
// stream's User Control events: begin, recorded, then the end of the stream.
TEST(NginxRtmp, PlaysRecordedFilesAsFfmpegsClientReadsThem)
{
    SKIP_WITHOUT_NGINX();
    NginxRtmp server;
    ASSERT_GT(server.port(), 0) << "nginx did not start";
    for (const char* file : { "clip.flv", "clip.mp4" }) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(test::makeClip(server.vodFolder() / file, 2)) << "ffmpeg cannot make the file";
        const std::string name = std::string(file).ends_with(".mp4") ? std::string("mp4:") + file : file;

        tbgc::test::GCFixture f;
        RtmpSession session(f.gc);
        ASSERT_TRUE(session.open(server.url("vod"))) << ::testing::PrintToString(session.statuses);
        const uint32_t id = session.createStream();
        ASSERT_GT(id, 0u);
        session.setBufferLength(60000);
        session.streamCommand("play", { RtmpSession::string(name) });
        PlayedStream played = test::receiveUntilEnd(session, id);
        ASSERT_TRUE(played.ended) << "no end of the stream; statuses " << ::testing::PrintToString(played.statuses);

        using Texts = std::vector<std::string>;
        EXPECT_EQ(played.statuses, (Texts { "NetStream.Play.Start", "NetStream.Play.Stop" }));
        EXPECT_EQ(played.dataNames, (Texts { "|RtmpSampleAccess", "onMetaData", "onPlayStatus" }));
        EXPECT_EQ(eventsOf(session, id), (std::vector<int16_t> { 0, 4, 1 })) << "begin, recorded, end of stream";

        const std::string url = server.url("vod") + "/" + name;
        EXPECT_EQ(played.videoHashes, test::ffmpegPacketHashes(url, "v")) << "video packets";
        EXPECT_EQ(played.audioHashes, test::ffmpegPacketHashes(url, "a")) << "audio packets";
        EXPECT_EQ(played.videoHashes.size(), 20u) << "ten pictures a second";
        EXPECT_FALSE(session.sessionCore()->rtmp()->closeReason());
    }
}

// What our client publishes to the live application reaches ffmpeg's client and a second session of
// ours, packet for packet.
TEST(NginxRtmp, APublishedStreamReachesFfmpegAndOurOwnPlayer)
{
    SKIP_WITHOUT_NGINX();
    NginxRtmp server;
    ASSERT_GT(server.port(), 0) << "nginx did not start";
    const std::filesystem::path clip = server.folder() / "source.flv";
    ASSERT_TRUE(test::makeClip(clip, 3)) << "ffmpeg cannot make the file";
    const std::vector<test::FlvTag> tags = test::readFlvTags(clip);
    ASSERT_FALSE(tags.empty());

    tbgc::test::GCFixture f;
    // Both readers wait for the stream before it is published.
    RtmpSession reader(f.gc);
    ASSERT_TRUE(reader.open(server.url("live")));
    const uint32_t readerId = reader.createStream();
    ASSERT_GT(readerId, 0u);
    reader.setBufferLength(0);
    reader.streamCommand("play", { RtmpSession::string("x") });
    test::FfmpegReader ffmpeg(server.url("live") + "/x", 2.5);
    ASSERT_TRUE(ffmpeg.started());
    // ffmpeg starts slowly on a loaded machine: it has half a minute to connect.
    for (int wait = 0; wait < 3000 && serverConnections(server.port()) < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(serverConnections(server.port()), 2) << "ffmpeg did not connect";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    RtmpSession publisher(f.gc);
    ASSERT_TRUE(publisher.open(server.url("live")));
    const uint32_t publisherId = publisher.createStream();
    ASSERT_GT(publisherId, 0u);
    ASSERT_TRUE(test::publishLive(publisher, "x")) << "no NetStream.Publish.Start";
    // The tags at their times, as a camera would give them.
    const auto start = std::chrono::steady_clock::now();
    for (const test::FlvTag& tag : tags) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tag.timestamp));
        publisher.send(tag.type, tag.body.data(), uint32_t(tag.body.size()), tag.timestamp);
    }
    publisher.serviceUntil([&] { return publisher.queuedOutgoing() == 0; });

    PlayedStream played = test::receiveFor(reader, readerId, std::chrono::milliseconds(1500));
    const test::PacketHashes expectedVideo = test::tagHashes(tags, 9);
    const test::PacketHashes expectedAudio = test::tagHashes(tags, 8);
    EXPECT_EQ(played.videoHashes, expectedVideo) << "our player";
    EXPECT_EQ(played.audioHashes, expectedAudio) << "our player";
    EXPECT_EQ(eventsOf(reader, readerId).front(), 0) << "stream begin";

    // ffmpeg reads a run of the published pictures (from the first, unless its play came late).
    const test::PacketHashes read = ffmpeg.videoHashes();
    ASSERT_GE(read.size(), 10u) << "ffmpeg read too little: " << ffmpeg.listing().substr(0, 400);
    auto first = std::find(expectedVideo.begin(), expectedVideo.end(), read.front());
    ASSERT_NE(first, expectedVideo.end()) << "ffmpeg's first picture was not published";
    EXPECT_EQ(read, test::PacketHashes(first, first + std::min(ptrdiff_t(read.size()), expectedVideo.end() - first)))
        << "ffmpeg";
}

// rtmps through stunnel in front of nginx: with proxy type "best" the first attempt is TLS straight
// to the server (without one, rtmps is the HTTP tunnel over TLS, which nginx does not serve); the
// handshake and the connect run over it (the test authority trusted) and a recorded file plays.
TEST(NginxRtmp, RtmpsThroughStunnelConnectsAndPlays)
{
    SKIP_WITHOUT_NGINX();
    if (!tapestry::test::Stunnel::available())
        GTEST_SKIP() << "stunnel4 is not installed (scripts/setup installs it)";
    NginxRtmp server;
    ASSERT_GT(server.port(), 0) << "nginx did not start";
    ASSERT_TRUE(test::makeClip(server.vodFolder() / "clip.flv", 1)) << "ffmpeg cannot make the file";
    tapestry::test::writeTestCertificates(server.folder());
    tapestry::test::Stunnel tunnel(
        server.port(), (server.folder() / "valid.pem").string(), (server.folder() / "valid.key").string());
    ASSERT_GT(tunnel.port(), 0) << "stunnel did not start";
    setenv("SSL_CERT_FILE", (server.folder() / "authority.pem").c_str(), 1);
    {
        tbgc::test::GCFixture f;
        RtmpSession session(f.gc);
        session.proxyType = "best";
        ASSERT_TRUE(session.open("rtmps://localhost:" + std::to_string(tunnel.port()) + "/vod"))
            << ::testing::PrintToString(session.statuses);
        EXPECT_TRUE(session.sessionCore()->rtmp()->transport().usingTls());
        const uint32_t id = session.createStream();
        ASSERT_GT(id, 0u);
        session.setBufferLength(60000);
        session.streamCommand("play", { RtmpSession::string("clip.flv") });
        PlayedStream played = test::receiveUntilEnd(session, id);
        EXPECT_TRUE(played.ended);
        EXPECT_EQ(played.videoHashes.size(), 10u);
        EXPECT_EQ(played.videoHashes, test::ffmpegPacketHashes(server.url("vod") + "/clip.flv", "v"));
    }
    unsetenv("SSL_CERT_FILE");
}

// rtmp through tinyproxy's CONNECT with proxy type "CONNECTOnly": the one attempt goes through the
// host's proxy, and a recorded file plays through the tunnel.
TEST(NginxRtmp, RtmpThroughTinyproxyConnectsAndPlays)
{
    SKIP_WITHOUT_NGINX();
    NginxRtmp server;
    ASSERT_GT(server.port(), 0) << "nginx did not start";
    ASSERT_TRUE(test::makeClip(server.vodFolder() / "clip.flv", 1)) << "ffmpeg cannot make the file";
    tapestry::test::TinyProxy proxy;
    if (proxy.port() == 0)
        GTEST_SKIP() << "tinyproxy did not start (scripts/setup installs it)";
    std::atomic<int> lookups { 0 };
    tapestry::setSystemProxyLookup([&](const std::string&, bool secure, std::string& host, int32_t& port) {
        ++lookups;
        host = "127.0.0.1";
        port = proxy.port();
        return !secure;
    });
    {
        tbgc::test::GCFixture f;
        RtmpSession session(f.gc);
        session.proxyType = "CONNECTOnly";
        ASSERT_TRUE(session.open(server.url("vod"))) << ::testing::PrintToString(session.statuses);
        EXPECT_EQ(lookups.load(), 1) << "one attempt, through the proxy";
        const uint32_t id = session.createStream();
        ASSERT_GT(id, 0u);
        session.setBufferLength(60000);
        session.streamCommand("play", { RtmpSession::string("clip.flv") });
        PlayedStream played = test::receiveUntilEnd(session, id);
        EXPECT_TRUE(played.ended);
        EXPECT_EQ(played.videoHashes, test::ffmpegPacketHashes(server.url("vod") + "/clip.flv", "v"));
    }
    tapestry::setSystemProxyLookup(nullptr);
}

} // namespace
} // namespace mvmplus
