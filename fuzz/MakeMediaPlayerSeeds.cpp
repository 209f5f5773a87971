// Writes the seeds of the media player fuzzer into a folder: small files ffmpeg makes from its test
// pattern and a tone (an MP4 and an FLV with H.264 and AAC, an MP4 without sound, an MPEG-TS, and an
// MPEG-TS whose pictures change size halfway). Nothing is written for a file ffmpeg cannot make.
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string video = "-f lavfi -i testsrc=size=32x24:rate=5 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=8000 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5 -bf 0 ";
    const struct {
        const char* name;
        std::string arguments;
    } seeds[] = {
        { "clip.mp4", video + audio + "-t 1 " + h264 + "-c:a aac -b:a 16k" },
        { "clip.flv", video + audio + "-t 1 " + h264 + "-c:a aac -b:a 16k" },
        { "silent.mp4", video + "-t 1 " + h264 },
        { "clip.ts", video + "-t 1 " + h264 },
    };
    for (const auto& seed : seeds) {
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + seed.arguments + " "
            + (folder / seed.name).string() + " 2>/dev/null";
        (void)std::system(command.c_str());
    }
    // Two streams of different picture sizes, one after the other in one transport stream.
    const std::string halves[2] = { (folder / "first-half.ts").string(), (folder / "second-half.ts").string() };
    const std::string resized = "ffmpeg -nostdin -hide_banner -loglevel error -y " + video + "-t 1 " + h264
        + "-f mpegts " + halves[0] + " 2>/dev/null && ffmpeg -nostdin -hide_banner -loglevel error -y "
        + "-f lavfi -i testsrc=size=16x12:rate=5 -t 1 -output_ts_offset 1 " + h264 + "-f mpegts " + halves[1]
        + " 2>/dev/null && cat " + halves[0] + " " + halves[1] + " > " + (folder / "resized.ts").string();
    (void)std::system(resized.c_str());
    std::filesystem::remove(halves[0]);
    std::filesystem::remove(halves[1]);
    return 0;
}
