// The camera interface over the synthetic camera: a picture is its next frame top row first; a
// recording is an FLV file of Sorenson pictures in the picture folder, with the default
// microphone's sound as Nellymoser when there are microphones; without a device the interface is
// unavailable.
#include "platform/host/capture/HostCameraInterface.h"
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/foundation/platform/PictureFolder.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/media/Microphone.h"
#include "tests/support/ToneMicrophone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tapestry {
namespace {

// Keeps the one answer of a launch.
class Answer final : public MediaPickerClient {
public:
    void pickedPicture(PickedPicture got) override
    {
        // Every callback stores its answer through finish, so a waiting test sees either no answer
        // or a complete one.
        finish([&] {
            kind = "picture";
            picture = std::move(got);
        });
    }
    void pickedFile(const std::string& u, const std::string& type, const std::string& path) override
    {
        finish([&] {
            kind = "file";
            url = u;
            mediaType = type;
            relativePath = path;
        });
    }
    void pickCancelled() override
    {
        finish([&] { kind = "cancel"; });
    }
    void pickFailed(Failure f) override
    {
        finish([&] {
            kind = "failure";
            failure = f;
        });
    }
    // Gives false when no answer came within 20 seconds. Testing kind, which is empty until an
    // answer is stored, also catches an answer that arrived before the wait began.
    bool wait()
    {
        std::unique_lock<std::mutex> held(lock);
        return done.wait_for(held, std::chrono::seconds(20), [this] { return !kind.empty(); });
    }

    std::string kind;
    PickedPicture picture;
    std::string url;
    std::string mediaType;
    std::string relativePath;
    // Starts as a different failure from the one the last test expects, so that test cannot pass
    // on the initial value.
    Failure failure = kIoError;

private:
    // Runs the setter with the lock held. A waiter cannot look at kind until the lock is released,
    // so setting kind before the other fields does no harm.
    template <typename Set> void finish(Set set)
    {
        std::lock_guard<std::mutex> guard(lock);
        set();
        done.notify_all();
    }
    std::mutex lock;
    std::condition_variable done;
};

// The microphones of the tests: one device hearing a square tone.
std::shared_ptr<test::OneMicrophone> toneMicrophones()
{
    auto microphones = std::make_shared<test::OneMicrophone>("tone");
    microphones->makePlainRecorder
        = [](CoreMicrophone& device) -> PlatformMicrophone* { return new test::ToneRecorder(&device); };
    return microphones;
}

// An FLV file's tags: type, time and data.
struct FlvTag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> data;
};

// A file that cannot be opened gives an empty vector, which is why callers check the size before
// they index into it.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tags of the file, each followed by its size (an empty list when the file is malformed).
std::vector<FlvTag> flvTags(const std::vector<uint8_t>& file)
{
    std::vector<FlvTag> tags;
    // Skips the nine-byte FLV header and the four-byte size field that stands before the first
    // tag.
    size_t at = 13;
    while (at + 11 <= file.size()) {
        // The body's size is a 24-bit number, high byte first, and does not include the 11-byte
        // tag header.
        const uint32_t size = uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        // The time's low 24 bits come first and its top eight bits follow in byte 7. Bytes 4 to 7
        // of 00 07 C0 00 therefore mean 1,984 ms.
        const uint32_t time
            = uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 | file[at + 6];
        // The body and its four-byte trailer must both fit before the trailer is read, or the
        // reads below would run past the file's end.
        if (at + 11 + size + 4 > file.size())
            return {};
        const uint32_t trailer = uint32_t(file[at + 11 + size]) << 24 | uint32_t(file[at + 12 + size]) << 16
            | uint32_t(file[at + 13 + size]) << 8 | file[at + 14 + size];
        // The trailer counts the tag header and body but not itself: a 65-byte body has the
        // trailer 76, and the next tag starts 80 bytes on.
        if (trailer != 11 + size)
            return {};
        tags.push_back({ file[at], time,
            std::vector<uint8_t>(file.begin() + long(at + 11), file.begin() + long(at + 11 + size)) });
        at += 11 + size + 4;
    }
    // Left-over bytes too few for a tag header also make the file malformed. A file with no tags
    // gives an empty list too, so callers need only check for that.
    return at == file.size() ? tags : std::vector<FlvTag> {};
}

// What ffprobe says of the file's streams of one kind ("" without ffprobe).
std::string probe(const std::string& path, const char* stream)
{
    if (::access("/usr/bin/ffprobe", X_OK) != 0)
        return {};
    // Prints one line for the stream: the codec, the sample rate for sound only, and the number of
    // packets. Error messages are merged in, so a complaint about the file makes the comparison
    // fail.
    const std::string command = std::string("/usr/bin/ffprobe -v error -count_packets -select_streams ") + stream
        + " -show_entries stream=codec_name,sample_rate,nb_read_packets -of csv=p=0 '" + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class HostCameraInterfaceTest : public ::testing::Test {
protected:
    // The data root is a global setting, so the old one is kept and put back by the destructor.
    // Removing the folder there lets the next test start without earlier recordings.
    HostCameraInterfaceTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-camera-ui-" + std::to_string(::getpid()));
        previous = dataRoot();
        setDataRoot(root.string());
    }
    ~HostCameraInterfaceTest() override
    {
        setDataRoot(previous);
        std::filesystem::remove_all(root);
    }
    std::shared_ptr<CameraDeviceManager> devices(bool withCamera)
    {
        // The flag is captured by value because the manager keeps the function and may scan after
        // this call has returned. An empty list stands for a system without a camera.
        return std::make_shared<CameraDeviceManager>([withCamera] {
            std::vector<std::unique_ptr<CaptureSource>> list;
            if (withCamera)
                list.push_back(std::make_unique<SyntheticCameraSource>());
            return list;
        });
    }
    std::filesystem::path root;
    std::string previous;
};

TEST_F(HostCameraInterfaceTest, CameraCaptureThreadTakesAPictureOfTheNextFrameTopRowFirst)
{
    HostCameraInterface cameraInterface(devices(true));
    ASSERT_TRUE(cameraInterface.hasCamera());
    auto answer = std::make_shared<Answer>();
    cameraInterface.launchCamera("image", answer);
    // The launch reports through the client, so nothing in the answer may be read before this wait
    // succeeds.
    ASSERT_TRUE(answer->wait());
    ASSERT_EQ(answer->kind, "picture");
    ASSERT_EQ(answer->picture.width, 1280);
    ASSERT_EQ(answer->picture.height, 720);
    // Checks the first, an inner and the last row. The pattern counts rows from the bottom, so
    // picture row 300 must equal pattern row 419; a picture left upside down would fail.
    for (int32_t y : { 0, 300, 719 }) {
        uint32_t word;
        std::memcpy(&word, answer->picture.pixels.data() + (size_t(y) * 1280 + 10) * 4, 4);
        EXPECT_EQ(word, SyntheticCameraSource::patternPixel(0, 10, 719 - y, 1280)) << y;
    }
}

TEST_F(HostCameraInterfaceTest, CameraCaptureThreadRecordsAnFlvOfSorensonPicturesInThePictureFolder)
{
    HostCameraInterface cameraInterface(devices(true));
    auto answer = std::make_shared<Answer>();
    cameraInterface.launchCamera("video", answer);
    ASSERT_TRUE(answer->wait());
    ASSERT_EQ(answer->kind, "file");
    EXPECT_EQ(answer->mediaType, "video");
    // The relative path is counted from the picture folder, while the URL holds the full path.
    EXPECT_EQ(answer->relativePath, "VID_0001.flv");
    const std::string path = pictureFolder() + "/VID_0001.flv";
    EXPECT_EQ(answer->url, "file://" + path);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read or write the recording.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::vector<uint8_t> file = readFile(path);
    ASSERT_GT(file.size(), 13u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "FLV");
    // In the header's flag byte bit 0 stands for video and bit 2 for sound, so a recording with
    // both has 0x05.
    EXPECT_EQ(file[4], 0x01) << "video only";
    // The tags: video (9), their first byte a Sorenson key frame first.
    const std::vector<FlvTag> tags = flvTags(file);
    ASSERT_FALSE(tags.empty()) << "a well-formed file";
    for (size_t i = 0; i < tags.size(); ++i) {
        ASSERT_EQ(tags[i].type, 9);
        ASSERT_FALSE(tags[i].data.empty());
        // The high four bits give the kind of frame, 1 for a key frame, and the low four the
        // codec, 2 for Sorenson. The first picture must be a key frame because a decoder has
        // nothing earlier to build on; for later ones only the codec is fixed.
        if (i == 0)
            EXPECT_EQ(tags[i].data[0], 0x12);
        else
            EXPECT_EQ(tags[i].data[0] & 0x0F, 2);
    }
    EXPECT_GE(tags.size(), 10u);
    // A reader of such files reads every picture as a Sorenson packet.
    const std::string video = probe(path, "v:0");
    // Without the tool the test prints a note and still passes on the checks above.
    if (video.empty())
        std::printf("ffprobe is not installed: the recording was not decoded\n");
    else
        EXPECT_EQ(video, "flv1," + std::to_string(tags.size()) + "\n");
}

// With microphones the recording carries two seconds of the default microphone's sound as 8 kHz
// Nellymoser packets, interleaved with the pictures in time order.
TEST_F(HostCameraInterfaceTest, ARecordingCarriesTheDefaultMicrophonesSoundAsNellymoser)
{
    auto microphones = toneMicrophones();
    HostCameraInterface cameraInterface(devices(true), microphones);
    auto answer = std::make_shared<Answer>();
    cameraInterface.launchCamera("video", answer);
    ASSERT_TRUE(answer->wait());
    ASSERT_EQ(answer->kind, "file");
    const std::string path = pictureFolder() + "/" + answer->relativePath;
    const std::vector<uint8_t> file = readFile(path);
    ASSERT_GT(file.size(), 13u);
    EXPECT_EQ(file[4], 0x05) << "sound and video";
    const std::vector<FlvTag> tags = flvTags(file);
    ASSERT_FALSE(tags.empty()) << "a well-formed file";
    int32_t sound = 0;
    int32_t video = 0;
    uint32_t last = 0;
    for (const FlvTag& tag : tags) {
        // Equal times are allowed, since a sound packet and a picture may fall on the same
        // millisecond.
        EXPECT_GE(tag.time, last) << "tags in time order";
        last = tag.time;
        if (tag.type == 8) {
            // One byte for the sound format and one 64-byte Nellymoser block.
            ASSERT_EQ(tag.data.size(), 65u);
            EXPECT_EQ(tag.data[0], 0x52) << "Nellymoser 8 kHz, 16-bit mono";
            // 256 samples at 8 kHz last 32 ms, so the times follow from the packet's number alone:
            // the last one, number 62, starts at 1,984 ms.
            EXPECT_EQ(tag.time, uint32_t(sound) * 32) << "256 samples a packet";
            ++sound;
        } else {
            EXPECT_EQ(tag.type, 9);
            ++video;
        }
    }
    // Two seconds of sound: 63 packets of 32 ms.
    EXPECT_EQ(sound, 63);
    EXPECT_GE(video, 10);
    const std::string audio = probe(path, "a:0");
    if (audio.empty())
        std::printf("ffprobe is not installed: the recording was not decoded\n");
    else
        EXPECT_EQ(audio, "nellymoser,8000,63\n");
}

// Without microphones, or while the shared voice unit is what records, the recording is video only.
TEST_F(HostCameraInterfaceTest, WhileTheVoiceUnitRecordsARecordingHasNoSound)
{
    auto microphones = toneMicrophones();
    // Both kinds of recorder can be made here, so a missing sound track comes from the choice not
    // to record and not from the lack of a recorder.
    microphones->makeSharedRecorder
        = [](CoreMicrophone& device) -> PlatformMicrophone* { return new test::ToneRecorder(&device); };
    microphones->lowestApiLevel = 55;
    microphones->enhanced.enhanced = true;
    // The counter is static and the recorders of other tests may have raised it, so it is cleared
    // before the launch.
    test::ToneRecorder::reads = 0;
    HostCameraInterface cameraInterface(devices(true), microphones);
    auto answer = std::make_shared<Answer>();
    cameraInterface.launchCamera("video", answer);
    ASSERT_TRUE(answer->wait());
    ASSERT_EQ(answer->kind, "file");
    const std::vector<uint8_t> file = readFile(pictureFolder() + "/" + answer->relativePath);
    ASSERT_GT(file.size(), 13u);
    EXPECT_EQ(file[4], 0x01);
    for (const FlvTag& tag : flvTags(file))
        EXPECT_EQ(tag.type, 9);
    // Zero reads show more than a missing sound track: no samples were taken from the recorder and
    // then thrown away.
    EXPECT_EQ(test::ToneRecorder::reads.load(), 0) << "the voice unit was left alone";
}

TEST_F(HostCameraInterfaceTest, WithoutADeviceTheInterfaceIsUnavailable)
{
    HostCameraInterface cameraInterface(devices(false));
    EXPECT_FALSE(cameraInterface.hasCamera());
    auto answer = std::make_shared<Answer>();
    cameraInterface.launchCamera("image", answer);
    // Even without a device the launch answers its client, so a caller is not left waiting.
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->kind, "failure");
    EXPECT_EQ(answer->failure, MediaPickerClient::kUnavailable);
}

} // namespace
} // namespace tapestry
