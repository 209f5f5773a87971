// The tapestry program: opens an application bundle (a folder with Info.plist and the application's
// content), starts the runtime and enters the VM with the bundle's root movie.

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/triggers/DebugTrace.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/app/UrlOpener.h"
#include "platform/host/audio/AudioQueueMicrophone.h"
#include "platform/host/audio/SdlAudioQueue.h"
#include "platform/host/audio/VoiceProcessing.h"
#include "platform/host/audio/WavFileSink.h"
#include "platform/host/gl/EglDevice.h"
#include "platform/host/gl/EglPlatformSurface.h"
#include "platform/host/net/CurlTransferSettings.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/host/window/SdlBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/app/ProgramAlertHost.h"
#include "platform/ios/app/StatementLog.h"
#include "platform/ios/app/TapScript.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/view/IosViewClient.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "samples/library/SampleLibrary.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef TAPESTRY_SAMPLE_BUNDLE
#define TAPESTRY_SAMPLE_BUNDLE "samples/Sample.app"
#endif
#ifndef TAPESTRY_SAMPLE_SOURCE_BUNDLE
#define TAPESTRY_SAMPLE_SOURCE_BUNDLE "samples/Sample.app"
#endif

namespace {

// The most frames one run writes.
constexpr long kMaxFrames = 100000;

const char* const kUsageLine
    = "usage: tapestry [--headless] [--pad | --phone] [--frames N --out DIR] [--open URL] [BUNDLE]\n"
      "                [--render software|cpu|gpu] [--script FILE] [--wav FILE] [--statements FILE]\n"
      "                [--debug-host HOST] [--synthetic-camera]\n";

// The device a run pretends to be, as --help describes it.
std::string describeDevice(const tapestry::DeviceProfile& device)
{
    char text[120];
    std::snprintf(text, sizeof text, "%g x %g points at %g pixels a point", device.widthPoints, device.heightPoints,
        device.scale);
    return text;
}

// Where this program is: its own file, or the name it was started by when that cannot be read.
std::string programPath(const char* startedAs)
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(startedAs) : self.string();
}

// The text of --help, with each {NAME} replaced by its value.
std::string helpText(const char* startedAs)
{
    const tapestry::DeviceProfile pad = tapestry::DeviceProfile::pad();
    char example[120];
    std::snprintf(example, sizeof example, "at %g pixels a point a 320 x 240 stage gives %g x %g", pad.scale,
        320 * pad.scale, 240 * pad.scale);
    std::string text = std::string(kUsageLine) + R"(
Plays the root movie of an application bundle (a folder with an Info.plist that names the
movie) in a window, as a touch device would show it.

  BUNDLE      the bundle to open; without one, the sample bundle the build wrote:
              {BUNDLE}
  --pad       pretend to be a pad: {PAD} (the default)
  --phone     pretend to be a phone: {PHONE}
  --headless  run without a window or a sound device, on a virtual clock of 30 frames a
              second (frame N is the stage at (N - 1)/30 s); without --frames the run ends
              once the root movie has started, which checks that the bundle opens and its
              movie starts. A run in a window without a sound device plays its sounds
              silently on the clock ("no sound device: sound is off")
  --frames N --out DIR
              write frames 1 to N of the stage as DIR/frame-1.png .. DIR/frame-N.png, then
              exit (N from 1 to {MAX}; DIR is made when missing). A frame has the device's
              pixels: the stage's size in points times the pixels a point, so
              {EXAMPLE} pixel files
  --render software|cpu|gpu
              show the stage through OpenGL ES (an off-screen EGL context): software
              uploads the software-drawn stage and draws it as one quad, cpu composites it
              through a staging texture, gpu draws it with the GPU renderer, which does not
              yet apply filters or 3-D projections, nor draw video planes or Stage3D layers;
              frames are then read back from what was presented
  --script FILE
              headless with --frames: input from FILE, one line each ("#" starts a
              comment), acted on once frame FRAME is written, frames in increasing order:
                tap FRAME X Y          the finger down at (X, Y), up after the next frame
                drag FRAME X1 Y1 X2 Y2 STEPS
                                       down at (X1, Y1), moved to (X2, Y2) over the next
                                       STEPS frames, up after the frame after them
                type FRAME TEXT        types TEXT (the rest of the line)
                key FRAME NAME         presses the key NAME, one of
                                       {KEYS}
                alert FRAME BUTTON     answers the next alert with its button BUTTON (0 the
                                       first, 1 the second), at frame FRAME when it comes
                                       earlier
              X and Y are pixels of the frames the run writes, from their top left,
              whatever the window's shape. Alerts are written to the standard error with
              the caption pressed; without an alert line left, an alert is answered with
              its first button. A script that cannot be read or used ends the run with
              status 2
  --wav FILE  headless: the run's sound, as mixed, into FILE (WAV, 44.1 kHz 16-bit
              stereo, from the root movie's first frame on the virtual clock)
  --statements FILE
              the xAPI statements the course sends to its record store, one JSON
              text a line, in the order they leave
  --debug-host HOST
              the host a remote debugger is reached at when the player asks for one (its
              prompt's answer: the window's alerts have no text field); with the debug
              settings of a movie the player connects there
  --synthetic-camera
              list a synthetic camera (moving colour bars) as the device's first camera,
              before the machine's V4L2 cameras
  --open URL  open the application with URL, as another app opens it with a link of its
              custom scheme: the URL is the launch request the application receives. The
              course player bundle the build wrote, which opens when --open is given
              without a BUNDLE:
              {PLAYER}
              plays a course folder of your own with --open FOLDER, --open file://FOLDER
              or --open "brttapestry://?path=/some/folder/course/" (the folder holds the
              course's meta.xml); its sample course is
              {COURSE}
              A course that reports to a record store (tincan=true&endpoint=...) needs an
              https:// endpoint: the learner's authorization goes with every request
  -h, --help  print this text

The data folder (course library, downloads, logs) is $XDG_DATA_HOME/tapestry, by default
~/.local/share/tapestry; "make run" uses build/samples/data, whose library lists the sample
courses, so a plain run starts with an empty library.

The program (the build writes it as build/platform/ios/app/tapestry):
  {PROGRAM}
)";
    const std::pair<const char*, std::string> values[] = {
        { "{BUNDLE}", TAPESTRY_SAMPLE_BUNDLE },
        { "{PLAYER}", TAPESTRY_COURSE_PLAYER_BUNDLE },
        { "{COURSE}", TAPESTRY_SAMPLE_COURSE },
        { "{PAD}", describeDevice(pad) },
        { "{PHONE}", describeDevice(tapestry::DeviceProfile::phone()) },
        { "{MAX}", std::to_string(kMaxFrames) },
        { "{EXAMPLE}", example },
        { "{PROGRAM}", programPath(startedAs) },
        { "{KEYS}", tapestry::scriptKeyNameList() },
    };
    for (const auto& [name, value] : values)
        text.replace(text.find(name), std::strlen(name), value);
    return text;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "tapestry: %s\n", message.c_str());
    return 1;
}

struct Options {
    std::string bundle = TAPESTRY_SAMPLE_BUNDLE;
    bool bundleGiven = false;
    bool headless = false;
    bool phone = false;
    std::string frames;
    std::string out;
    int32_t frameCount = 0;
    // The URL the application is opened with (--open).
    std::string openUrl;
    bool openGiven = false;
    // The display the stage is shown through (--render): empty for the memory display.
    std::string render;
    // The tap script (--script), the sound file (--wav) and the statement log (--statements).
    std::string script;
    std::string wav;
    std::string statements;
    // The answer of the debugger's host prompt (--debug-host).
    std::string debugHost;
    // The synthetic camera as the device's camera (--synthetic-camera).
    bool syntheticCamera = false;
};

// The exit status of a tap script that cannot be read or used.
constexpr int kBadScriptStatus = 2;

// Checks that the options which need a headless run (--script also --frames) have one. Returns -1
// to go on, or the exit status.
int checkHeadlessOptions(const Options& options)
{
    if (!options.script.empty() && (!options.headless || options.frameCount == 0))
        return fail("--script needs --headless and --frames N --out DIR: taps come after frames");
    if (!options.wav.empty() && !options.headless)
        return fail("--wav needs --headless (a run in a window plays its sound)");
    return -1;
}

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

// The sound output of a windowed run: the mixer plays through an audio queue output of eight
// buffers over SDL audio, whose callback pulls the queued buffers; what it plays is the far end of
// the voice unit's echo canceller. Without a sound device the frame tick mixes into a buffer sink,
// so sounds play silently on the player's clock and complete.
tapestry::SoundOutput* sdlAudioOutput(tapestry::CTGlobals&)
{
    if (!tapestry::SdlAudioQueue::deviceOpens()) {
        std::fprintf(stderr, "tapestry: no sound device: sound is off\n");
        return tapestry::MixerSoundOutput::withBufferSink().release();
    }
    auto* output = new tapestry::MixerSoundOutput(
        [](tapestry::SoundMix& mix) {
            return std::make_unique<tapestry::AudioQueueSoundDevice>(mix, std::make_unique<tapestry::SdlAudioQueue>());
        },
        false);
    output->mix().setOutputTap(&tapestry::VoiceFarEndTap::instance());
    return output;
}

// The sound output of a headless run: the frame tick mixes into a buffer sink.
tapestry::SoundOutput* bufferSinkOutput(tapestry::CTGlobals&)
{
    return tapestry::MixerSoundOutput::withBufferSink().release();
}

// The sound file of a headless run with --wav; it outlives the runtime's sound output.
tapestry::WavFileSink* s_wavSink = nullptr;

// The sound output of a headless run with --wav: the frame tick mixes into the sound file.
tapestry::SoundOutput* wavSinkOutput(tapestry::CTGlobals&)
{
    return new tapestry::MixerSoundOutput([](tapestry::SoundMix& mix) { return s_wavSink->device(mix); }, true);
}

// An application bundle as the program opens it: its folder, Info.plist and executable name.
struct Bundle {
    std::filesystem::path folder;
    tapestry::InfoDictionary info;
    std::string executable;
};

// Reads the bundle at path. The bundle and its Info.plist are read with status values, never
// exceptions: every problem with them ends in one line and status 1. Returns -1 to go on, or the
// exit status.
int readBundle(const std::string& path, Bundle& bundle)
{
    std::error_code error;
    bundle.folder = std::filesystem::weakly_canonical(path, error);
    if (error || !std::filesystem::is_directory(bundle.folder, error))
        return fail("no bundle folder at " + path);
    tapestry::Result<tapestry::InfoDictionary> info
        = tapestry::readInfoPropertyList((bundle.folder / "Info.plist").string());
    if (!info)
        return fail(info.error().message);
    bundle.info = info.releaseValue();
    bundle.executable = bundle.folder.stem().string();
    if (const tapestry::InfoValue* value = bundle.info.find("CFBundleExecutable");
        value && value->kind == tapestry::InfoValue::Kind::String && !value->text.empty())
        bundle.executable = value->text;
    return -1;
}

// The file the bundle's root movie is read from, or empty when its content is not a file under the
// bundle (a URL, or a path leaving the folder, which the runtime reports).
std::filesystem::path rootMoviePath(const Bundle& bundle, const tapestry::DeviceProfile& device)
{
    tapestry::CTAppDescriptor descriptor(bundle.folder.string(), bundle.executable, bundle.info, device);
    const std::string& content = descriptor.initialWindowContent();
    std::string path;
    if (content.compare(0, 7, "http://") == 0
        || !tapestry::ORBRuntime::appUrlPath(bundle.folder.string(), "app:/" + content, path))
        return {};
    return path;
}

bool isMissing(const std::filesystem::path& path)
{
    std::error_code error;
    return !path.empty()
        && std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found;
}

// The end of a message on the sample bundle's copy that the build has not written.
std::string sampleNotBuilt()
{
    return std::string(TAPESTRY_SAMPLE_BUNDLE)
        + ", which has not been built; run \"make run\" or build the target sample_bundle";
}

// Before the runtime starts: a bundle whose root movie file is not there at all. The sample bundle
// of the source tree has no movie (the build writes it into its copy), so its built copy is opened
// instead; when that is missing too, the message says how to build it. A bundle without a content
// path of its own is told which default path was tried. Returns -1 to go on, or the exit status.
int checkRootMovie(Bundle& bundle, const tapestry::DeviceProfile& device)
{
    std::filesystem::path movie = rootMoviePath(bundle, device);
    if (!isMissing(movie))
        return -1;
    std::error_code error;
    if (std::filesystem::equivalent(bundle.folder, TAPESTRY_SAMPLE_SOURCE_BUNDLE, error)) {
        const std::filesystem::path builtFolder = TAPESTRY_SAMPLE_BUNDLE;
        Bundle built;
        bool isBuilt = std::filesystem::exists(builtFolder / "Info.plist", error);
        if (isBuilt) {
            if (int status = readBundle(builtFolder.string(), built); status >= 0)
                return status;
            isBuilt = !isMissing(rootMoviePath(built, device));
        }
        if (!isBuilt)
            return fail(bundle.folder.string() + " is the sample bundle's source, which has no root movie "
                + movie.filename().string() + ": the build writes the bundle with its movie to " + sampleNotBuilt());
        std::fprintf(stderr,
            "tapestry: %s is the sample bundle's source, without its root movie: opening the built copy %s\n",
            bundle.folder.c_str(), built.folder.c_str());
        bundle = std::move(built);
        return -1;
    }
    if (std::filesystem::equivalent(bundle.folder, TAPESTRY_SAMPLE_BUNDLE, error))
        return fail("the sample bundle's root movie " + movie.filename().string()
            + " is missing: the build writes it to " + sampleNotBuilt());
    const tapestry::InfoValue* content = bundle.info.find("CTInitialWindowContent");
    if (!content || content->kind != tapestry::InfoValue::Kind::String) {
        tapestry::CTAppDescriptor descriptor(bundle.folder.string(), bundle.executable, bundle.info, device);
        return fail((bundle.folder / "Info.plist").string()
            + " has no CTInitialWindowContent string, so the root movie is the default content path "
            + descriptor.initialWindowContent()
            + " (the bundle folder's name, \"/\", the executable's name and \".swf\") under the bundle: there is no "
            + movie.string());
    }
    return -1;
}

// Whether text begins with a URL scheme ("brttapestry:", "https:", ...).
bool hasUrlScheme(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(colon),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
}

// --open takes a URL of the application's scheme as it is, or a course folder (a path or a file://
// URL), which opens as the link "brttapestry://?path=FOLDER/" does. Returns -1 to go on, or the exit
// status.
int resolveOpenRequest(Options& options)
{
    if (!options.openGiven)
        return -1;
    const std::string given = options.openUrl;
    const bool fileUrl = given.rfind("file://", 0) == 0;
    if (!fileUrl && hasUrlScheme(given))
        return -1;
    const std::string path = fileUrl ? given.substr(7) : given;
    std::error_code error;
    if (path.empty() || !std::filesystem::is_directory(path, error))
        return fail("--open " + given
            + ": neither a URL like \"brttapestry://?path=/some/folder/course/\" nor an existing course folder "
              "(a path or a file:// URL of the folder that holds the course's meta.xml)");
    std::filesystem::path folder = std::filesystem::weakly_canonical(path, error);
    if (error)
        folder = std::filesystem::absolute(path);
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    options.openUrl = "brttapestry://?path=" + text + "/";
    return -1;
}

// Parses the command line; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, Options& options)
{
    std::string device;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(helpText(argv[0]).c_str(), stdout);
            return 0;
        }
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--synthetic-camera") {
            options.syntheticCamera = true;
        } else if (arg == "--phone" || arg == "--pad") {
            if (!device.empty() && device != arg)
                return fail(device + " and " + arg + " cannot be given together: a run is one device");
            device = arg;
            options.phone = arg == "--phone";
        } else if (arg == "--open") {
            if (i + 1 >= argc)
                return fail(arg + " needs a URL");
            options.openUrl = argv[++i];
            options.openGiven = true;
        } else if (arg == "--render") {
            if (i + 1 >= argc)
                return fail(arg + " needs software, cpu or gpu");
            options.render = argv[++i];
            if (options.render != "software" && options.render != "cpu" && options.render != "gpu")
                return fail("--render " + options.render + ": the display is software, cpu or gpu");
        } else if (arg == "--script" || arg == "--wav" || arg == "--statements") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return fail(arg + " needs a file");
            (arg == "--script" ? options.script : arg == "--wav" ? options.wav : options.statements) = argv[++i];
        } else if (arg == "--debug-host") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return fail(arg + " needs a host name or address");
            options.debugHost = argv[++i];
        } else if (arg == "--frames" || arg == "--out") {
            if (i + 1 >= argc)
                return fail(arg + " needs a value");
            (arg == "--frames" ? options.frames : options.out) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fputs(kUsageLine, stderr);
            return fail("unknown option " + arg + " (tapestry --help explains the options)");
        } else if (options.bundleGiven) {
            return fail("only one bundle can be opened");
        } else {
            options.bundle = arg;
            options.bundleGiven = true;
        }
    }
    // Opening with a URL without a bundle plays it in the course player.
    if (options.openGiven && !options.bundleGiven)
        options.bundle = TAPESTRY_COURSE_PLAYER_BUNDLE;
    if (int status = resolveOpenRequest(options); status >= 0)
        return status;
    if (int status = checkFrameOptions(options); status >= 0)
        return status;
    return checkHeadlessOptions(options);
}

// Reads the tap script of --script, when there is one. Returns -1 to go on, or the exit status.
int readTaps(const Options& options, std::vector<tapestry::ScriptedInput>& taps)
{
    if (options.script.empty())
        return -1;
    tapestry::Result<std::vector<tapestry::ScriptedInput>> read
        = tapestry::readTapScript(options.script, { options.frameCount });
    if (!read) {
        fail(read.error().message);
        return kBadScriptStatus;
    }
    taps = read.releaseValue();
    return -1;
}

// The files a headless run writes beside its frames: the sound file (--wav) and the statement log
// (--statements). Both outlive the runtime, whose sound output and transfers write into them.
struct RunRecords {
    std::unique_ptr<tapestry::WavFileSink> wavSink;
    std::unique_ptr<tapestry::StatementLog> statementLog;

    // Opens the files the options name. Returns -1 to go on, or the exit status.
    int open(const Options& options)
    {
        if (!options.wav.empty()) {
            tapestry::Result<std::unique_ptr<tapestry::WavFileSink>> made = tapestry::WavFileSink::create(options.wav);
            if (!made)
                return fail(made.error().message);
            wavSink = made.releaseValue();
            s_wavSink = wavSink.get();
        }
        if (!options.statements.empty()) {
            tapestry::Result<std::unique_ptr<tapestry::StatementLog>> made
                = tapestry::StatementLog::create(options.statements);
            if (!made)
                return fail(made.error().message);
            statementLog = made.releaseValue();
        }
        return -1;
    }

    // What sees the requests the run's transfers send: the statement log, when there is one.
    tapestry::SentRequestObserver sentRequests() const
    {
        if (!statementLog)
            return nullptr;
        tapestry::StatementLog* log = statementLog.get();
        return [log](const tapestry::URLStreamRequest& request, const std::string& method) {
            log->requestSent(request, method);
        };
    }

    // Writes the files' closing sizes once the runtime is gone. Returns the run's exit status.
    int finish(int status)
    {
        for (tapestry::Status written : { wavSink ? wavSink->finish() : tapestry::Status {},
                 statementLog ? statementLog->finish() : tapestry::Status {} })
            if (!written && status == 0)
                status = fail(written.error().message);
        s_wavSink = nullptr;
        return status;
    }
};

// The window system of the run: headless, or an SDL window (drawn through EGL by a GL display).
// Returns -1 to go on, or the exit status.
int openBackend(const Options& options, tapestry::RunLoop& loop, std::unique_ptr<tapestry::HostBackend>& backend)
{
    if (options.headless) {
        backend = std::make_unique<tapestry::HeadlessBackend>(loop);
        return -1;
    }
    tapestry::Result<std::unique_ptr<tapestry::SdlBackend>> made = tapestry::SdlBackend::create(loop);
    if (!made)
        return fail(made.error().message + "; run with --headless to go on without a window");
    std::unique_ptr<tapestry::SdlBackend> sdl = made.releaseValue();
    sdl->setProgramDrawsWithGL(!options.render.empty());
    backend = std::move(sdl);
    return -1;
}

// A GL display (--render): the screen context (software), or the CPU or GPU engine, over one EGL
// context: off-screen without a window; with one, on the main window's surface once the window
// exists (the first GL surface is made after it), off-screen when the window system gives EGL no
// surface.
class GlDisplays {
public:
    GlDisplays(const Options& options, tapestry::HostBackend& backend, const tapestry::DeviceProfile& device)
        : m_options(options)
        , m_backend(backend)
        , m_profile(device)
    {
    }

    // Opens the off-screen context the options ask for. Returns -1 to go on, or the exit status.
    int open()
    {
        if (m_options.render.empty())
            return -1;
        tapestry::Result<std::unique_ptr<tapestry::host::EglDevice>> opened = tapestry::host::EglDevice::open();
        if (!opened)
            return fail("--render " + m_options.render + ": " + opened.error().message);
        m_device = opened.releaseValue();
        m_offer.engineType = m_options.render == "gpu" ? 3 : m_options.render == "cpu" ? 4 : 0;
        m_offer.makeSurface = [this](tapestry::GLSurfaceOwner* owner) { return makeSurface(owner); };
        return -1;
    }

    const tapestry::GLDisplayOffer& offer() const { return m_offer; }
    // The application whose main window the first surface may draw on (null: none any more).
    void setWindowApp(tapestry::HostAppDelegate* app) { m_windowApp = app; }

private:
    std::unique_ptr<tapestry::GLPlatformSurface> makeSurface(tapestry::GLSurfaceOwner* owner)
    {
        if (!m_windowTried && m_windowApp && !m_options.headless) {
            m_windowTried = true;
            openOnWindow();
        }
        tapestry::host::EglDevice& gpu = m_windowDevice ? *m_windowDevice : *m_device;
        return std::make_unique<tapestry::host::EglPlatformSurface>(owner, gpu, m_profile);
    }

    void openOnWindow()
    {
        uintptr_t window = 0;
        void* display = nullptr;
        if (!m_backend.nativeWindow(m_windowApp->mainWindow(), window, display)) {
            std::fprintf(stderr, "tapestry: --render %s draws off-screen: the window system gives EGL no window\n",
                m_options.render.c_str());
            return;
        }
        tapestry::Result<std::unique_ptr<tapestry::host::EglDevice>> onWindow
            = tapestry::host::EglDevice::open(window, display);
        if (onWindow)
            m_windowDevice = onWindow.releaseValue();
        else
            std::fprintf(stderr, "tapestry: --render %s draws off-screen: %s\n", m_options.render.c_str(),
                onWindow.error().message.c_str());
    }

    const Options& m_options;
    tapestry::HostBackend& m_backend;
    const tapestry::DeviceProfile m_profile;
    std::unique_ptr<tapestry::host::EglDevice> m_device;
    std::unique_ptr<tapestry::host::EglDevice> m_windowDevice;
    tapestry::HostAppDelegate* m_windowApp = nullptr;
    bool m_windowTried = false;
    tapestry::GLDisplayOffer m_offer;
};

// What the program links in for the movies it plays: the compiled-in script blocks that movies may
// name (the sample movie's library and the course player library), the course player's debug lines
// (to the standard error, one a line) and the application's own native extension, whose alerts are
// written to the standard error and answered from the script (scriptedAnswers of them), else with
// their first button, and whose system version is the device's. The extension's entry points are
// the application's symbol table; the course player bundle carries its package.
class LinkedContent {
public:
    LinkedContent(const tapestry::DeviceProfile& device, int32_t scriptedAnswers)
        : m_extensionAlerts(stderr, scriptedAnswers)
    {
        mvmplus::setReferencedAbcTable(&m_compiledTable);
        tapestry::course::setTraceSink(
            [](const std::string& line) { std::fprintf(stderr, "tapestry: course: %s\n", line.c_str()); });
        tapestry::zorutils::Host extensionHost;
        extensionHost.alerts = &m_extensionAlerts;
        extensionHost.systemVersion = device.systemVersion;
        tapestry::zorutils::setHost(extensionHost);
        tapestry::setExtensionSymbolTable(tapestry::zorutils::linkedEntryPoints());
    }
    ~LinkedContent() { tapestry::zorutils::setHost({}); }
    LinkedContent(const LinkedContent&) = delete;
    LinkedContent& operator=(const LinkedContent&) = delete;

    tapestry::ProgramAlertHost& extensionAlerts() { return m_extensionAlerts; }

private:
    mvmplus::AotInfoRecord* const m_compiledBlocks[2]
        = { tapestry::sampleLibraryRecord(), tapestry::coursePlayerAbcRecord() };
    const mvmplus::AotRecordTable m_compiledTable { 2, m_compiledBlocks };
    tapestry::ProgramAlertHost m_extensionAlerts;
};

// The alerts a script answers: its alert lines.
int32_t scriptedAlertAnswers(const std::vector<tapestry::ScriptedInput>& taps)
{
    return int32_t(std::count_if(taps.begin(), taps.end(),
        [](const tapestry::ScriptedInput& input) { return input.kind == tapestry::ScriptedInput::Kind::Alert; }));
}

// Outside URLs go to the configured opener; alerts are written to the standard error; the
// debugger's prompts show their alerts as the extension's do, the host prompt answered with
// --debug-host.
void setUpPlayer(tapestry::HostAppDelegate& app, tapestry::AlertHost& alerts, const std::string& debugHost)
{
    tapestry::UrlOpener opener = tapestry::UrlOpener::fromEnvironment();
    app.setPlayerSetUp([opener, &alerts, debugHost](tapestry::CTPlayer& player) {
        player.setDebuggerAlerts(&alerts, debugHost);
        player.setUrlOpener([opener](const std::string& url) {
            tapestry::Status opened = opener.open(url);
            if (!opened)
                std::fprintf(stderr, "tapestry: %s was not opened: %s\n", url.c_str(), opened.error().message.c_str());
            return opened.ok();
        });
        player.setAlertPresenter(
            [](const std::string& title, const std::string& message, const std::vector<std::string>&) {
                std::fprintf(stderr, "tapestry: alert: %s: %s\n", title.c_str(), message.c_str());
            });
    });
}

// Runs the application in the runtime until it ends. Returns the exit status.
int runApplication(const Options& options, std::vector<std::string> arguments,
    std::vector<tapestry::ScriptedInput> taps, tapestry::HostBackend& backend, GlDisplays& gl,
    const RunRecords& records, tapestry::ProgramAlertHost& alerts, tapestry::CTAppDescriptor& descriptor)
{
    tapestry::ORBRuntime::Platform platform;
    platform.soundOutput = records.wavSink ? &wavSinkOutput : options.headless ? &bufferSinkOutput : &sdlAudioOutput;
    platform.gl = gl.offer();
    platform.network.sentRequestObserver = records.sentRequests();
    // The microphone over SDL's audio capture (its disk driver reads a file in place of a device).
    platform.microphones = []() -> tapestry::MicrophoneManager* { return tapestry::IOSMicrophoneManager::create(); };
    tapestry::ORBRuntime runtime(platform);
    tapestry::HostAppDelegate::Options appOptions;
    std::error_code error;
    appOptions.currentDirectory = std::filesystem::current_path(error).string();
    // A run without a window that writes no frames has nothing to do once the VM is entered.
    appOptions.endAfterEntering = options.headless && options.frameCount == 0;
    appOptions.framesToWrite = options.frameCount;
    appOptions.syntheticCamera = options.syntheticCamera;
    appOptions.framesFolder = options.out;
    appOptions.taps = std::move(taps);
    appOptions.scriptInFramePixels = true;
    appOptions.answerAlert = [&alerts](int32_t button) { alerts.answer(button); };
    appOptions.processArguments = std::move(arguments);
    tapestry::HostAppDelegate app(backend, runtime, descriptor, appOptions);
    gl.setWindowApp(&app);
    // In a window the extension's alerts are drawn over the stage and answered by the learner.
    if (!options.headless)
        alerts.setPresenter(
            [&app](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                tapestry::AlertHost::Pressed pressed) { app.showAlert(title, message, buttons, std::move(pressed)); });
    // The launch request of an opening with a URL (the launch invoke carries it).
    if (options.openGiven)
        app.openURL(options.openUrl, std::nullopt, std::nullopt);
    setUpPlayer(app, alerts, options.debugHost);
    int status = app.run();
    if (!app.failure().empty())
        fail(app.failure());
    else if (appOptions.endAfterEntering && app.vmEntered())
        std::printf("tapestry: the root movie of %s has started; a headless run without --frames ends here "
                    "(--frames N --out DIR writes frames of the stage as PNG files)\n",
            descriptor.bundlePath().c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = parse(argc, argv, options); status >= 0)
        return status;

    Bundle bundle;
    std::error_code error;
    if (!options.bundleGiven && !std::filesystem::exists(options.bundle, error))
        return fail("the sample bundle that opens without a BUNDLE is written by the build to " + sampleNotBuilt());
    if (int status = readBundle(options.bundle, bundle); status >= 0)
        return status;
    tapestry::DeviceProfile device = options.phone ? tapestry::DeviceProfile::phone() : tapestry::DeviceProfile::pad();
    if (int status = checkRootMovie(bundle, device); status >= 0)
        return status;
    std::vector<tapestry::ScriptedInput> taps;
    if (int status = readTaps(options, taps); status >= 0)
        return status;
    RunRecords records;
    if (int status = records.open(options); status >= 0)
        return status;
    // The backend first: a headless run's virtual clock must stand before anything reads the time.
    tapestry::RunLoop loop;
    std::unique_ptr<tapestry::HostBackend> backend;
    if (int status = openBackend(options, loop, backend); status >= 0)
        return status;
    GlDisplays gl(options, *backend, device);
    if (int status = gl.open(); status >= 0)
        return status;

    tapestry::CTAppDescriptor::setActiveDescriptor(std::make_unique<tapestry::CTAppDescriptor>(
        bundle.folder.string(), bundle.executable, std::move(bundle.info), device));
    tapestry::CTAppDescriptor& descriptor = *tapestry::CTAppDescriptor::activeDescriptor();
    int status = 0;
    {
        LinkedContent linked(device, scriptedAlertAnswers(taps));
        tbgc::GCHeap::init(tapestry::HostAppDelegate::heapConfig());
        status = runApplication(options, std::vector<std::string>(argv, argv + argc), std::move(taps), *backend, gl,
            records, linked.extensionAlerts(), descriptor);
        gl.setWindowApp(nullptr);
        linked.extensionAlerts().setPresenter(nullptr);
        backend.reset();
        // The runtime's sound output is gone with the runtime: the sound file's sizes can be written.
        status = records.finish(status);
    }
    tbgc::GCHeap::destroy();
    tapestry::CTAppDescriptor::setActiveDescriptor(nullptr);
    return status;
}
