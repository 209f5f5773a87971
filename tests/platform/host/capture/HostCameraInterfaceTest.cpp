// The camera interface over the synthetic camera: a picture is its next frame top row first; a
// recording is an FLV file of Sorenson pictures in the picture folder; without a device the
// interface is unavailable.
#include "platform/host/capture/HostCameraInterface.h"
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/foundation/platform/PictureFolder.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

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
#include <unistd.h>

namespace tapestry {
namespace {

// Keeps the one answer of a launch.
class Answer final : public MediaPickerClient {
public:
    void pickedPicture(PickedPicture got) override
    {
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
    Failure failure = kIoError;

private:
    template <typename Set> void finish(Set set)
    {
        std::lock_guard<std::mutex> guard(lock);
        set();
        done.notify_all();
    }
    std::mutex lock;
    std::condition_variable done;
};

class HostCameraInterfaceTest : public ::testing::Test {
protected:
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
    ASSERT_TRUE(answer->wait());
    ASSERT_EQ(answer->kind, "picture");
    ASSERT_EQ(answer->picture.width, 1280);
    ASSERT_EQ(answer->picture.height, 720);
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
    EXPECT_EQ(answer->relativePath, "VID_0001.flv");
    const std::string path = pictureFolder() + "/VID_0001.flv";
    EXPECT_EQ(answer->url, "file://" + path);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 13u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "FLV");
    EXPECT_EQ(file[4], 0x01) << "video only";
    // The tags: video (9), their first byte a Sorenson key frame first.
    size_t at = 13;
    int32_t tags = 0;
    while (at + 11 <= file.size()) {
        const uint32_t size = uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
        ASSERT_EQ(file[at], 9);
        ASSERT_LE(at + 11 + size + 4, file.size());
        if (tags == 0)
            EXPECT_EQ(file[at + 11], 0x12);
        else
            EXPECT_EQ(file[at + 11] & 0x0F, 2);
        at += 11 + size + 4;
        ++tags;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_GE(tags, 10);
    // A reader of such files reads every picture as a Sorenson packet.
    if (::access("/usr/bin/ffprobe", X_OK) == 0) {
        const std::string command = "/usr/bin/ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                    "stream=codec_name,nb_read_packets -of csv=p=0 '"
            + path + "' 2>&1";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof(buffer), pipe))
                out += buffer;
            ::pclose(pipe);
        }
        EXPECT_EQ(out, "flv1," + std::to_string(tags) + "\n");
    } else {
        std::printf("ffprobe is not installed: the recording was not decoded\n");
    }
}

TEST_F(HostCameraInterfaceTest, WithoutADeviceTheInterfaceIsUnavailable)
{
    HostCameraInterface cameraInterface(devices(false));
    EXPECT_FALSE(cameraInterface.hasCamera());
    auto answer = std::make_shared<Answer>();
    cameraInterface.launchCamera("image", answer);
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->kind, "failure");
    EXPECT_EQ(answer->failure, MediaPickerClient::kUnavailable);
}

} // namespace
} // namespace tapestry
