// URL streams over loopback: a 64 MB body and 1,000 bodies of 1 KB, loaded one after another through
// the platform's provider (its transfer session driven as the network timer drives it, the reports
// drained as the player drains its queue), beside libcurl's own easy transfer loop on the same server
// in the same run. The counters give MB/s and loads per second; the ratio of the two rows is the
// provider's cost.

#include "platform/host/net/CurlURLStreamProvider.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"

#include "tests/support/QueuePlayer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;

constexpr size_t kLargeBody = 64u << 20;
constexpr size_t kSmallBody = 1024;
constexpr int kSmallLoads = 1000;

LoopbackHttpServer& server()
{
    static const HttpReply large = [] {
        HttpReply reply = HttpReply::make(200, std::string(kLargeBody, 'L'));
        reply.keepAlive = true;
        return reply;
    }();
    static const HttpReply small = [] {
        HttpReply reply = HttpReply::make(200, std::string(kSmallBody, 's'));
        reply.keepAlive = true;
        return reply;
    }();
    static LoopbackHttpServer instance(
        [](const HttpRequestSeen& request) { return request.target == "/large" ? large : small; });
    return instance;
}

class CountingClient : public URLStreamCallback {
public:
    bool opened() override { return true; }
    void responseHeaders(const HttpHeaders&, int32_t) override { }
    void expectedLength(int32_t) override { }
    bool urlChanged(const char*) override { return true; }
    void data(const uint8_t*, int32_t length) override { bytes += static_cast<size_t>(length); }
    void complete() override { end(); }
    void failed() override
    {
        ok = false;
        end();
    }
    void end()
    {
        done = true;
        if (transfer)
            transfer->cancel();
    }
    URLStreamTransfer* transfer = nullptr;
    size_t bytes = 0;
    bool done = false;
    bool ok = true;
};

// Loads the URL through the provider; the bytes received.
size_t providerLoad(QueuePlayer& player, const std::string& url)
{
    CountingClient client;
    URLStreamTransfer* transfer = createURLStreamTransfer(&player, &client);
    client.transfer = transfer;
    URLStreamRequest request;
    request.url = url;
    transfer->open(request);
    while (!client.done) {
        CurlURLStreamProvider::service(&player, 10);
        player.drain();
    }
    return client.ok ? client.bytes : 0;
}

size_t countBytes(char*, size_t size, size_t count, void* total)
{
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

// libcurl's own loop: one easy handle (its connection reused), curl_easy_perform per load.
size_t easyLoad(CURL* easy, const std::string& url)
{
    size_t total = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &countBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return curl_easy_perform(easy) == CURLE_OK ? total : 0;
}

void BM_ProviderLargeBody(benchmark::State& state)
{
    ASyncManager registry;
    QueuePlayer player(registry);
    player.transfers = CurlURLStreamProvider::transfers({});
    std::string url = server().url("/large");
    for (auto _ : state) {
        if (providerLoad(player, url) != kLargeBody)
            state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
    registry.cancelAll();
    registry.reapFinished(nullptr);
    CurlURLStreamProvider::releasePlayer(&player);
}
BENCHMARK(BM_ProviderLargeBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlEasyLargeBody(benchmark::State& state)
{
    CURL* easy = curl_easy_init();
    std::string url = server().url("/large");
    for (auto _ : state) {
        if (easyLoad(easy, url) != kLargeBody)
            state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_CurlEasyLargeBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProviderSmallBodies(benchmark::State& state)
{
    ASyncManager registry;
    QueuePlayer player(registry);
    player.transfers = CurlURLStreamProvider::transfers({});
    std::string url = server().url("/small");
    for (auto _ : state) {
        for (int i = 0; i < kSmallLoads; ++i) {
            if (providerLoad(player, url) != kSmallBody)
                state.SkipWithError("short body");
        }
        // The finished providers go as the player's registry reaps them.
        registry.reapFinished(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kSmallLoads);
    registry.cancelAll();
    registry.reapFinished(nullptr);
    CurlURLStreamProvider::releasePlayer(&player);
}
BENCHMARK(BM_ProviderSmallBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlEasySmallBodies(benchmark::State& state)
{
    CURL* easy = curl_easy_init();
    std::string url = server().url("/small");
    for (auto _ : state) {
        for (int i = 0; i < kSmallLoads; ++i) {
            if (easyLoad(easy, url) != kSmallBody)
                state.SkipWithError("short body");
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallLoads);
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_CurlEasySmallBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tapestry
