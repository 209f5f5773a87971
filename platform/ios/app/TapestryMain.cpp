// The tapestry program: opens an application bundle (a folder with Info.plist and the application's
// content), starts the runtime and enters the VM with the bundle's root movie.

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/app/UrlOpener.h"
#include "platform/host/audio/SdlAudioDevice.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/host/window/SdlBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "samples/library/SampleLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef TAPESTRY_SAMPLE_BUNDLE
#define TAPESTRY_SAMPLE_BUNDLE "samples/Sample.app"
#endif

namespace {

const char* const kUsage = "usage: tapestry [--headless] [--pad | --phone] [--frames N --out DIR] [BUNDLE]\n"
                           "  --frames N --out DIR  write frames 1 to N of the stage as DIR/frame-1.png ..\n"
                           "                        DIR/frame-N.png, then exit (N from 1 to 100000)\n";

// The most frames one run writes.
constexpr long kMaxFrames = 100000;

int fail(const std::string& message)
{
    std::fprintf(stderr, "tapestry: %s\n", message.c_str());
    return 1;
}

struct Options {
    std::string bundle = TAPESTRY_SAMPLE_BUNDLE;
    bool headless = false;
    bool phone = false;
    std::string frames;
    std::string out;
    int32_t frameCount = 0;
};

// Checks --frames and --out: both or neither, N a whole number from 1 to kMaxFrames, DIR a folder
// that exists (or can be made) and can be written. Returns -1 to go on, or the exit status.
int checkFrameOptions(Options& options)
{
    if (options.frames.empty() && options.out.empty())
        return -1;
    if (options.out.empty())
        return fail("--frames needs --out DIR");
    if (options.frames.empty())
        return fail("--out needs --frames N");
    char* end = nullptr;
    errno = 0;
    long count = std::strtol(options.frames.c_str(), &end, 10);
    if (errno != 0 || end == options.frames.c_str() || *end != '\0' || count < 1 || count > kMaxFrames)
        return fail("--frames " + options.frames + ": the frame count must be a whole number from 1 to "
            + std::to_string(kMaxFrames));
    options.frameCount = static_cast<int32_t>(count);
    std::error_code error;
    std::filesystem::create_directories(options.out, error);
    if (error)
        return fail("cannot make the folder " + options.out + ": " + error.message());
    if (!std::filesystem::is_directory(options.out, error))
        return fail(options.out + " is not a folder");
    if (::access(options.out.c_str(), W_OK | X_OK) != 0)
        return fail("cannot write into " + options.out + ": " + std::strerror(errno));
    return -1;
}

// The sound output of a windowed run: the mixer plays through SDL audio, whose callback pulls the
// buffers.
tapestry::SoundOutput* sdlAudioOutput(tapestry::CTGlobals&)
{
    return new tapestry::MixerSoundOutput(
        [](tapestry::SoundMix& mix) { return std::make_unique<tapestry::SdlAudioDevice>(mix); }, false);
}

// The sound output of a headless run: the frame tick mixes into a buffer sink.
tapestry::SoundOutput* bufferSinkOutput(tapestry::CTGlobals&)
{
    return tapestry::MixerSoundOutput::withBufferSink().release();
}

// Parses the command line; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, Options& options)
{
    bool bundleGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--phone" || arg == "--pad") {
            options.phone = arg == "--phone";
        } else if (arg == "--frames" || arg == "--out") {
            if (i + 1 >= argc)
                return fail(arg + " needs a value");
            (arg == "--frames" ? options.frames : options.out) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fputs(kUsage, stderr);
            return fail("unknown option " + arg);
        } else if (bundleGiven) {
            return fail("only one bundle can be opened");
        } else {
            options.bundle = arg;
            bundleGiven = true;
        }
    }
    return checkFrameOptions(options);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = parse(argc, argv, options); status >= 0)
        return status;

    // The bundle and its Info.plist are read with status values, never exceptions: every problem
    // with them ends in one line and status 1.
    std::error_code error;
    std::filesystem::path bundle = std::filesystem::weakly_canonical(options.bundle, error);
    if (error || !std::filesystem::is_directory(bundle, error))
        return fail("no bundle folder at " + options.bundle);

    tapestry::Result<tapestry::InfoDictionary> info = tapestry::readInfoPropertyList((bundle / "Info.plist").string());
    if (!info)
        return fail(info.error().message);
    std::string executable = bundle.stem().string();
    if (const tapestry::InfoValue* value = info->find("CFBundleExecutable");
        value && value->kind == tapestry::InfoValue::Kind::String && !value->text.empty())
        executable = value->text;
    // The backend first: a headless run's virtual clock must stand before anything reads the time.
    tapestry::RunLoop loop;
    std::unique_ptr<tapestry::HostBackend> backend;
    tapestry::setSoundOutputFactory(options.headless ? &bufferSinkOutput : &sdlAudioOutput);
    if (options.headless) {
        backend = std::make_unique<tapestry::HeadlessBackend>(loop);
    } else {
        tapestry::Result<std::unique_ptr<tapestry::SdlBackend>> made = tapestry::SdlBackend::create(loop);
        if (!made)
            return fail(made.error().message + "; run with --headless to go on without a window");
        backend = made.releaseValue();
    }

    tapestry::DeviceProfile device = options.phone ? tapestry::DeviceProfile::phone() : tapestry::DeviceProfile::pad();
    tapestry::CTAppDescriptor::setActiveDescriptor(
        std::make_unique<tapestry::CTAppDescriptor>(bundle.string(), executable, info.releaseValue(), device));
    tapestry::CTAppDescriptor& descriptor = *tapestry::CTAppDescriptor::activeDescriptor();

    // The compiled-in script blocks that movies may name: the sample movie's library.
    tapestry::installSampleLibrary();
    tbgc::GCHeap::init(tapestry::HostAppDelegate::heapConfig());
    int status = 0;
    {
        tapestry::ORBRuntime runtime;
        tapestry::HostAppDelegate::Options appOptions;
        appOptions.currentDirectory = std::filesystem::current_path(error).string();
        // A run without a window that writes no frames has nothing to do once the VM is entered.
        appOptions.endAfterEntering = options.headless && options.frameCount == 0;
        appOptions.framesToWrite = options.frameCount;
        appOptions.framesFolder = options.out;
        appOptions.processArguments.assign(argv, argv + argc);
        tapestry::HostAppDelegate app(*backend, runtime, descriptor, appOptions);
        // Outside URLs go to the configured opener; alerts are written to the standard error.
        tapestry::UrlOpener opener = tapestry::UrlOpener::fromEnvironment();
        app.setPlayerSetUp([opener](tapestry::CTPlayer& player) {
            player.setUrlOpener([opener](const std::string& url) {
                tapestry::Status opened = opener.open(url);
                if (!opened)
                    std::fprintf(
                        stderr, "tapestry: %s was not opened: %s\n", url.c_str(), opened.error().message.c_str());
                return opened.ok();
            });
            player.setAlertPresenter(
                [](const std::string& title, const std::string& message, const std::vector<std::string>&) {
                    std::fprintf(stderr, "tapestry: alert: %s: %s\n", title.c_str(), message.c_str());
                });
        });
        status = app.run();
        if (!app.failure().empty())
            fail(app.failure());
    }
    backend.reset();
    tbgc::GCHeap::destroy();
    tapestry::CTAppDescriptor::setActiveDescriptor(nullptr);
    return status;
}
