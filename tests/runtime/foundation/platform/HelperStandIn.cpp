// A stand-in helper program for the tests of runHelperProcess and of the decoders that run helpers:
// it behaves well or badly as its arguments say.
//   echo           copies its input to its output
//   reply FILE     reads its input to the end, then writes the file's bytes
//   allocate N FILE  allocates and touches N MiB (exit status 3 when it cannot), then as reply
//   exit N         ends with status N without reading its input
//   chatter        writes a line to its standard error, then as echo
//   abort          aborts
//   hang           sleeps without reading or writing
//   linger         closes its output, then sleeps
//   spin           burns processor time
//   flood          writes without end
//   serve          answers frames (a 32-bit little-endian length, then that many bytes) until its
//                  input ends: a frame starting "abort" aborts, "hang" hangs, "exit" ends with
//                  status 3, "allocate" allocates and touches 512 MiB (status 3 when it cannot),
//                  "short" answers with a length longer than what follows and ends, "pid" is
//                  answered with the process id in text; any other frame comes back as it is
// Built without the sanitizers: their address-space reservations do not fit under a memory limit.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void writeAll(const char* data, size_t length)
{
    while (length) {
        ssize_t wrote = write(1, data, length);
        if (wrote <= 0)
            std::exit(4);
        data += wrote;
        length -= static_cast<size_t>(wrote);
    }
}

void echo()
{
    char buffer[65536];
    ssize_t got;
    while ((got = read(0, buffer, sizeof buffer)) > 0)
        writeAll(buffer, static_cast<size_t>(got));
}

int reply(const char* path)
{
    char buffer[65536];
    while (read(0, buffer, sizeof buffer) > 0) { }
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    writeAll(bytes.data(), bytes.size());
    return 0;
}

bool readExactly(char* into, size_t length)
{
    while (length) {
        ssize_t got = read(0, into, length);
        if (got <= 0)
            return false;
        into += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

void writeFrame(const char* data, uint32_t length)
{
    unsigned char word[4] = { static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24) };
    writeAll(reinterpret_cast<const char*>(word), 4);
    writeAll(data, length);
}

int serve()
{
    for (;;) {
        unsigned char word[4];
        if (!readExactly(reinterpret_cast<char*>(word), 4))
            return 0;
        uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
        std::vector<char> frame(length);
        if (!readExactly(frame.data(), length))
            return 6;
        std::string text(frame.begin(), frame.end());
        if (text.rfind("abort", 0) == 0)
            std::abort();
        if (text.rfind("hang", 0) == 0) {
            for (;;)
                sleep(1000);
        }
        if (text.rfind("exit", 0) == 0)
            return 3;
        if (text.rfind("allocate", 0) == 0) {
            size_t bytes = size_t { 512 } << 20;
            auto* block = static_cast<char*>(std::malloc(bytes));
            if (!block)
                return 3;
            std::memset(block, 1, bytes);
            std::free(block);
        }
        if (text.rfind("short", 0) == 0) {
            writeAll("\x10\0\0\0ab", 6);
            return 0;
        }
        if (text.rfind("pid", 0) == 0)
            text = std::to_string(getpid());
        writeFrame(text.data(), static_cast<uint32_t>(text.size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "echo")) {
        echo();
        return 0;
    }
    if (!std::strcmp(mode, "reply") && argc > 2)
        return reply(argv[2]);
    if (!std::strcmp(mode, "allocate") && argc > 3) {
        size_t bytes = std::strtoull(argv[2], nullptr, 10) << 20;
        auto* block = static_cast<char*>(std::malloc(bytes));
        if (!block)
            return 3;
        std::memset(block, 1, bytes);
        int status = reply(argv[3]);
        return block[bytes - 1] == 1 ? status : 5;
    }
    if (!std::strcmp(mode, "exit") && argc > 2)
        return std::atoi(argv[2]);
    if (!std::strcmp(mode, "chatter")) {
        std::fputs("stand-in chatter\n", stderr);
        echo();
        return 0;
    }
    if (!std::strcmp(mode, "abort"))
        std::abort();
    if (!std::strcmp(mode, "hang") || !std::strcmp(mode, "linger")) {
        if (mode[0] == 'l')
            close(1);
        for (;;)
            sleep(1000);
    }
    if (!std::strcmp(mode, "spin")) {
        volatile unsigned long turns = 0;
        for (;;)
            turns = turns + 1;
    }
    if (!std::strcmp(mode, "serve"))
        return serve();
    if (!std::strcmp(mode, "flood")) {
        std::vector<char> block(65536, 'x');
        for (;;)
            writeAll(block.data(), block.size());
    }
    return 2;
}
