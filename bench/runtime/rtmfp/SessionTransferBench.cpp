// A bulk transfer between two of our endpoints in one process over loopback UDP sockets: a session
// through the full handshake, then 100 MB in 1,000-byte messages on one send flow to the receive flow
// it opens at the far end, acknowledged, with the congestion window and timers running. Beside it the
// same bytes over a plain UDP socket pair, each packet encrypted with AES-128-CBC and checked with the
// Internet checksum by OpenSSL and a plain loop, sent and received in the same thread, and the same
// bytes in the same messages over a loopback TCP connection, written and read in the same thread
// (the kernel's reliable stream: its acknowledgements, windows and copies, without encryption).
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "tests/runtime/rtmfp/LoopbackHarness.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/tcp.h>
#include <vector>

namespace {

using namespace tapestry;

// Three transports move the same number of payload bytes, each with sender and receiver taking
// turns in a single thread, so neither end may wait for the other inside a call. The session run
// keeps a short queue filled and turns both endpoints until it drains, then checks what arrived.
// The UDP run sends, receives and checks one packet at a time. The TCP run writes until the socket
// takes no more, then reads. The total has to stay a multiple of the message size, since the loops
// count in whole messages and the session check expects exactly 100,000 of them.
constexpr uint64_t kTotalBytes = 100ull * 1000 * 1000;
constexpr size_t kMessage = 1000;
constexpr size_t kQueued = 64;

// The heap belongs to the whole process, so a heap that already exists is kept as it is.
void ensureHeap()
{
    if (tbgc::GCHeap::instance())
        return;
    tbgc::GCHeapConfig config;
    config.hardLimitPages = UINT32_MAX;
    config.softLimitPages = 0;
    tbgc::GCHeap::init(config);
}

void sessionTransfer(benchmark::State& state)
{
    ensureHeap();
    uint64_t packets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto a = std::make_unique<test::LoopbackNode>();
        auto b = std::make_unique<test::LoopbackNode>();
        b->listener.keepMessages = false; // counted only
        // The nodes and the session are made while the timer is paused, so the handshake is not in
        // the measured time.
        SendFlow* flow = test::openLoopbackFlow(*a, *b, 1 << 20, 2);
        if (!flow) {
            state.SkipWithError("no session");
            break;
        }
        // Taken after the handshake, so the packet count covers the transfer alone.
        int sentBefore = a->datagramsSent + b->datagramsSent;
        state.ResumeTiming();

        test::Bytes payload(kMessage, 0x5a);
        uint64_t written = 0;
        // A limit of 120 seconds on the loop clock, so a stalled transfer ends and is reported by
        // the check below.
        int32_t until = test::loopClock() + 120000;
        // Writing the last message is not the end: the turns go on until the flow's queue is
        // empty.
        while ((written < kTotalBytes || flow->queuedFragments() > 0) && test::loopClock() < until) {
            // Tops the queue up to 64 fragments before each turn, so the flow has data to send
            // without holding the whole 100 MB in memory.
            while (written < kTotalBytes && flow->queuedFragments() < static_cast<int32_t>(kQueued)) {
                test::writeMessage(flow, payload);
                written += kMessage;
            }
            a->turn();
            b->turn();
        }
        state.PauseTiming();
        test::RecordedFlow* received = b->listener.flow(0);
        // Both the count and the bytes have to match: 100,000 deliveries and 100,000,000 bytes.
        if (!received || received->deliveries != static_cast<int>(kTotalBytes / kMessage)
            || received->bytes != kTotalBytes)
            state.SkipWithError("transfer incomplete");
        // Datagrams from both ends are counted, so what the receiver sends back is included.
        packets += static_cast<uint64_t>(a->datagramsSent + b->datagramsSent - sentBefore);
        releaseObject(flow);
        a.reset();
        b.reset();
        // The timer has to be running again when the loop takes its next pass, which opens with
        // PauseTiming.
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
    state.counters["packets"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}

// Adds the bytes as big-endian 16-bit words, folds the carries back into the low 16 bits and
// returns the complement.
uint16_t checksum(const uint8_t* bytes, size_t length)
{
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
    if (length & 1)
        sum += bytes[length - 1];
    // One fold can leave a new carry, hence the loop: 0x1FFFF folds to 0x10000, and that to 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void plainUdpAesChecksum(benchmark::State& state)
{
    uint16_t portA = 0, portB = 0;
    int a = test::openLoopbackSocket(&portA);
    int b = test::openLoopbackSocket(&portB);
    sockaddr_in toB = test::toSockaddr(test::LoopbackAddress(portB));
    const uint8_t key[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    EVP_CIPHER_CTX* encryptor = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decryptor = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(encryptor, EVP_aes_128_cbc(), nullptr, key, nullptr);
    EVP_DecryptInit_ex(decryptor, EVP_aes_128_cbc(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(encryptor, 0);
    // With padding on, EVP_DecryptUpdate would hold back the last block, and the checksum over the
    // whole packet would miss it.
    EVP_CIPHER_CTX_set_padding(decryptor, 0);
    // A checksum, the payload and 0xFF padding to whole blocks, as a protected packet carries them.
    std::vector<uint8_t> plain((2 + kMessage + 15) / 16 * 16, 0xFF);
    // A packet is 2 + 1,000 bytes rounded up to 1,008, so 6 bytes of 0xFF stay at the end. On the
    // wire 4 bytes that are not encrypted go in front, 1,012 in all.
    std::vector<uint8_t> wire(plain.size() + 4), back(plain.size());
    uint64_t packets = 0;
    for (auto _ : state) {
        for (uint64_t sent = 0; sent < kTotalBytes; sent += kMessage) {
            // The fill byte is the low byte of the offset, 0, 232, 208 and so on, so successive
            // packets differ. The padding behind the payload is left alone.
            std::fill(plain.begin() + 2, plain.begin() + 2 + kMessage, static_cast<uint8_t>(sent));
            // The sum covers payload and padding, 1,006 bytes, but not its own two bytes, which
            // are stored high byte first.
            uint16_t sum = checksum(plain.data() + 2, plain.size() - 2);
            plain[0] = static_cast<uint8_t>(sum >> 8);
            plain[1] = static_cast<uint8_t>(sum);
            uint8_t iv[16] = {};
            int n = 0;
            // Restarts the chain for each packet and keeps the key. OpenSSL copies the IV, so the
            // array is still zero when the decryptor takes it below.
            EVP_EncryptInit_ex(encryptor, nullptr, nullptr, nullptr, iv);
            EVP_EncryptUpdate(encryptor, wire.data() + 4, &n, plain.data(), static_cast<int>(plain.size()));
            ::sendto(a, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&toB), sizeof(toB));
            // The packet is read back, into the buffer it was sent from, before the next one is
            // made, so one packet at most is under way.
            ssize_t got = -1;
            while (got < 0)
                got = ::recv(b, wire.data(), wire.size(), 0);
            EVP_DecryptInit_ex(decryptor, nullptr, nullptr, nullptr, iv);
            EVP_DecryptUpdate(decryptor, back.data(), &n, wire.data() + 4, static_cast<int>(got - 4));
            uint16_t check = static_cast<uint16_t>(back[0] << 8 | back[1]);
            if (check != checksum(back.data() + 2, back.size() - 2))
                state.SkipWithError("checksum");
            benchmark::DoNotOptimize(back.data());
            ++packets;
        }
    }
    EVP_CIPHER_CTX_free(encryptor);
    EVP_CIPHER_CTX_free(decryptor);
    ::close(a);
    ::close(b);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
    state.counters["packets"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}

// A connected loopback TCP pair, both ends non-blocking; false when the system refuses.
bool tcpPair(int* writer, int* reader)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one; getsockname then writes it into
    // address, which the connect below uses.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return false;
    }
    *writer = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection into the listener's backlog, so connect returns before
    // accept is called and one thread can do both.
    bool ok = *writer >= 0 && ::connect(*writer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    *reader = ok ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    if (*reader < 0) {
        ::close(*writer);
        return false;
    }
    // Without TCP_NODELAY the kernel could hold back a short segment until earlier data is
    // acknowledged.
    int on = 1;
    ::setsockopt(*writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // Done only once the pair is connected: a non-blocking connect would return before it had
    // finished and count as a failure here. On success the caller owns both descriptors and closes
    // them.
    for (int fd : { *writer, *reader })
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void plainTcpStream(benchmark::State& state)
{
    int writer = -1, reader = -1;
    if (!tcpPair(&writer, &reader)) {
        state.SkipWithError("no loopback TCP");
        return;
    }
    test::Bytes payload(kMessage, 0x5a);
    std::vector<uint8_t> in(64 * 1024);
    for (auto _ : state) {
        uint64_t written = 0, read = 0;
        size_t partial = 0; // bytes of the current message already written
        // The pass ends when everything has been read, not when it has been written. Both sockets
        // are non-blocking, because a send that waited for room would wait for a reader in this
        // same thread.
        while (read < kTotalBytes) {
            while (written < kTotalBytes) {
                // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE
                // that would end the process.
                ssize_t n = ::send(writer, payload.data() + partial, kMessage - partial, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                // A send may take part of a message: after 400 of 1,000 bytes the next one offers
                // the remaining 600. No send goes past the end of its message, so written lands
                // exactly on the total.
                partial += static_cast<size_t>(n);
                written += static_cast<uint64_t>(n);
                if (partial == kMessage)
                    partial = 0;
            }
            ssize_t got = ::recv(reader, in.data(), in.size(), 0);
            // A read that finds nothing yet returns EAGAIN and the outer loop tries again; a
            // return of 0 means the writing end has closed.
            if (got > 0) {
                read += static_cast<uint64_t>(got);
                benchmark::DoNotOptimize(in.data());
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                state.SkipWithError("connection lost");
                break;
            }
        }
    }
    ::close(writer);
    ::close(reader);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

// One iteration already moves 100 MB. UseRealTime bases the rates on wall time, so time spent
// waiting counts as well as CPU time.
BENCHMARK(sessionTransfer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plainUdpAesChecksum)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plainTcpStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
