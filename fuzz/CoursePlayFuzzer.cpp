// libFuzzer target: a whole course played headless as the tapestry program plays it. The input is
// a mutated copy of the sample course's own files, split at NUL bytes: its data XML, its frame XML,
// its description (meta.xml) and a resume text (CourseFileParts; a part the input does not reach
// keeps the sample's file, an empty resume text stores none). Each input gets a fresh copy of the
// sample course with those files in place, a fresh data root (the resume text in the device's
// store of the project, as a course that resumes finds it), a fresh collector heap and runtime; the
// course player bundle is opened with the course's launch URL and plays a bounded number of frames
// on the virtual clock, with a tap on the frame's Next button on the way. Every input must end in
// the player's own errors and traces: no crash, no sanitizer report, no hang.
#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/library/LocalStorage.h"
#include "courseplayer/triggers/DebugTrace.h"
#include "fuzz/CourseFuzzSupport.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/vm/core/AotInfoRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tapestry::fuzz::CourseFileParts;

// Enough frames for the first slide to come in and the tap on Next to be handled.
constexpr int32_t kPlayFrames = 48;
// The tap on Next, in milliseconds of the virtual clock.
constexpr int32_t kNextTapMs = 500;
// The project whose store a resume text goes into: the sample course's.
constexpr const char* kProjectId = "tapestry-sample-1";

tapestry::SoundOutput* coursePlaySoundSink(tapestry::CTGlobals&)
{
    return tapestry::MixerSoundOutput::withBufferSink().release();
}

// Per-input files go to memory when the machine has a memory file system.
fs::path scratchFolder()
{
    std::error_code error;
    fs::path shm = "/dev/shm";
    fs::path base = fs::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
    return base / ("tapestry-course-play-" + std::to_string(::getpid()));
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The UTF-8 text of UTF-16 units (a lone surrogate written as its three bytes, as the store's
// writer does).
std::string utf8Of(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The store file of the project holding the resume text under "resume", as the device's store
// writes it: one record text ("resume", the string type and the escaped text), in pieces of at
// most 65535 bytes, each after its 2-byte big-endian length. The input's bytes are taken as
// Latin-1 units, so that every byte sequence is a text.
std::string resumeStore(const std::string& resume)
{
    std::u16string text(resume.begin(), resume.end());
    for (char16_t& unit : text)
        unit = static_cast<unsigned char>(unit);
    std::u16string record = u"resume^%^0^%^" + tapestry::course::escapeStoreText(text);
    std::string file;
    for (const std::u16string& piece : tapestry::course::storeRecordPieces(record, 65535)) {
        std::string bytes = utf8Of(piece);
        file += char(bytes.size() >> 8);
        file += char(bytes.size() & 0xFF);
        file += bytes;
    }
    return file;
}

// The course folder and data root of one input.
bool prepareCourse(const CourseFileParts& input, const fs::path& root)
{
    std::error_code error;
    fs::remove_all(root, error);
    fs::path course = root / "course";
    const fs::path documents = root / "data" / "tapestry" / "Documents" / "LocalData";
    fs::create_directories(documents, error);
    fs::copy(TAPESTRY_SAMPLE_COURSE, course, fs::copy_options::recursive, error);
    if (error)
        return false;
    for (size_t i = 0; i < CourseFileParts::kCount; ++i) {
        if (!input.given[i])
            continue;
        if (CourseFileParts::kPaths[i])
            writeFile(course / CourseFileParts::kPaths[i], input.parts[i]);
        else if (!input.parts[i].empty())
            writeFile(documents / (std::string(kProjectId) + ".dat"), resumeStore(input.parts[i]));
    }
    return true;
}

// A tap of the stage's point on the pad's window (the stage across the window's width, centred
// from top to bottom).
void scriptTap(tapestry::HeadlessBackend& backend, int32_t atMs, double stageX, double stageY)
{
    const tapestry::DeviceProfile pad = tapestry::DeviceProfile::pad();
    const double scale = pad.widthPoints / 1024;
    for (auto [phase, at] :
        { std::pair { tapestry::HostTouch::Phase::Began, atMs }, { tapestry::HostTouch::Phase::Ended, atMs + 100 } }) {
        tapestry::HostTouch touch;
        touch.phase = phase;
        touch.x = stageX * scale;
        touch.y = (pad.heightPoints - 768 * scale) / 2 + stageY * scale;
        backend.script(at, tapestry::HostInput::touchInput(1, touch));
    }
}

// The course player bundle opened with the course's launch URL, played headless.
void playCourse(const fs::path& root)
{
    using namespace tapestry;
    Result<InfoDictionary> info = readInfoPropertyList(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/Info.plist");
    if (!info.ok())
        __builtin_trap();
    // A pad of a quarter pixel a point: the layout of the pad's points with a sixteenth of a
    // double-density pad's pixels to paint and write.
    DeviceProfile pad = DeviceProfile::pad();
    pad.scale = 0.25;
    pad.dpi = 33;
    CTAppDescriptor::setActiveDescriptor(
        std::make_unique<CTAppDescriptor>(TAPESTRY_COURSE_PLAYER_BUNDLE, "CoursePlayer", info.releaseValue(), pad));
    tbgc::GCHeap::init(HostAppDelegate::heapConfig());
    {
        RunLoop loop;
        HeadlessBackend backend { loop };
        ORBRuntime::Platform platform;
        platform.soundOutput = &coursePlaySoundSink;
        ORBRuntime runtime(platform);
        scriptTap(backend, kNextTapMs, 975, 744);
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        options.framesToWrite = kPlayFrames;
        options.framesFolder = (root / "frames").string();
        fs::create_directories(options.framesFolder);
        HostAppDelegate app(backend, runtime, *CTAppDescriptor::activeDescriptor(), options);
        app.openURL("brttapestry://?path=" + (root / "course").string() + "/", std::nullopt, std::nullopt);
        // A failed run is the player's own error (an alert, a load error, a trace); only what would
        // crash or hang is a finding.
        app.run();
    }
    tbgc::GCHeap::destroy();
    CTAppDescriptor::setActiveDescriptor(nullptr);
}

mvmplus::AotInfoRecord* s_compiledBlocks[1] = { nullptr };
mvmplus::AotRecordTable s_compiledTable { 1, s_compiledBlocks };

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_compiledBlocks[0] = tapestry::coursePlayerAbcRecord();
    mvmplus::setReferencedAbcTable(&s_compiledTable);
    // The course's traces are the expected answers to bad input; they are not written out.
    tapestry::course::setTraceSink([](const std::string&) {});
    tapestry::zorutils::setHost({});
    tapestry::setExtensionSymbolTable(tapestry::zorutils::linkedEntryPoints());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path root = scratchFolder();
    if (!prepareCourse(CourseFileParts::split(data, size), root))
        __builtin_trap();
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    playCourse(root);
    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
