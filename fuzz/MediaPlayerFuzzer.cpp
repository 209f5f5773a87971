// Fuzzes the system media player over FFmpeg: the bytes become a local file opened through the
// port, which is played on a clock of its own for a few ticks, sought inside and at its duration, and
// closed. The player must settle (ready or failed), answer every call and end its thread; each
// current picture is read whole at the size it reports, beside the natural size and the byte total.
#include "fuzz/ScratchFolder.h"
#include "platform/host/media/FfmpegMediaPlayer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = tapestry::fuzz::scratchFolder("tapestry-media-player-fuzz") + "/input.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    {
        std::unique_ptr<tapestry::SystemMediaPlayer> player = tapestry::createFfmpegMediaPlayer({ path, false });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (player->status() == tapestry::SystemMediaPlayer::ItemStatus::Loading
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (player->status() == tapestry::SystemMediaPlayer::ItemStatus::Ready) {
            player->play();
            uint32_t now = 0;
            for (int32_t tick = 0; tick < 20; ++tick, now += 40) {
                player->tick(now);
                int32_t width = 0, height = 0;
                if (const uint32_t* pixels = player->picture(width, height)) {
                    volatile uint32_t last = pixels[size_t(width) * size_t(height) - 1];
                    (void)last;
                }
                volatile int32_t natural = player->naturalWidth() + player->naturalHeight();
                volatile uint32_t total = player->totalBytes();
                (void)natural;
                (void)total;
                if (tick == 8)
                    player->seek(player->durationMs() / 2);
                if (tick == 12)
                    player->seek(player->durationMs());
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            (void)player->ended();
            (void)player->bufferFull();
        }
    }
    std::remove(path.c_str());
    return 0;
}
