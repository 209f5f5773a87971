#include "runtime/render/codecs/JpegXrHelperCall.h"

#include "runtime/foundation/platform/HelperProcess.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/render/codecs/jxrhelper/JpegXrHelperProtocol.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace tapestry {

namespace {

constexpr const char* kHelperName = "tapestry-jxr-helper";

// The helper's program, libraries and jxrlib's tables fit in the base address space; a run adds
// twice its request. A header read takes milliseconds.
constexpr uint64_t kBaseAddressSpace = 256ull << 20;
constexpr uint32_t kBaseTimeoutMs = 5000;

std::mutex& settingsLock()
{
    static std::mutex lock;
    return lock;
}

// The serving helper, shared by every call in turn; left running at exit (it ends when its input
// closes with this process).
std::mutex& residentLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<ResidentHelper>& resident()
{
    static auto* helper = new std::unique_ptr<ResidentHelper>();
    return *helper;
}

JpegXrHelperSettings defaultSettings()
{
    JpegXrHelperSettings settings;
    if (const char* program = std::getenv("TAPESTRY_JXR_HELPER"); program && *program) {
        settings.program = program;
    } else {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            settings.program = (self.parent_path() / kHelperName).string();
    }
    const char* show = std::getenv("TAPESTRY_JXR_HELPER_STDERR");
    settings.showErrors = show && *show && std::strcmp(show, "0") != 0;
    return settings;
}

JpegXrHelperSettings& currentSettings()
{
    static JpegXrHelperSettings settings = defaultSettings();
    return settings;
}

} // namespace

JpegXrHelperSettings JpegXrHelperCall::settings()
{
    std::lock_guard<std::mutex> guard(settingsLock());
    return currentSettings();
}

void JpegXrHelperCall::setSettings(const JpegXrHelperSettings& settings)
{
    std::lock_guard<std::mutex> guard(settingsLock());
    currentSettings() = settings;
}

std::vector<uint8_t> JpegXrHelperCall::newRequest(
    JpegXrHelperMode mode, uint32_t first, uint32_t second, uint32_t payloadLength)
{
    std::vector<uint8_t> request(kJpegXrRequestHeaderSize + size_t { payloadLength });
    std::memcpy(request.data(), kJpegXrRequestMagic, 4);
    putJpegXrWord(request.data() + 4, static_cast<uint32_t>(mode));
    putJpegXrWord(request.data() + 8, first);
    putJpegXrWord(request.data() + 12, second);
    putJpegXrWord(request.data() + 16, payloadLength);
    return request;
}

std::vector<uint8_t> JpegXrHelperCall::run(const std::vector<uint8_t>& request, const Extent& extent)
{
    JpegXrHelperSettings current = settings();
    HelperProcessRequest call;
    call.program = current.program;
    call.arguments = current.arguments;
    call.showErrors = current.showErrors;
    call.input = request;
    HelperProcessLimits& limits = call.limits;
    limits.addressSpaceBytes = kBaseAddressSpace + 2 * uint64_t { request.size() } + extent.addressSpaceBytes;
    limits.wallClockMs = current.timeoutMs ? current.timeoutMs : kBaseTimeoutMs + extent.wallClockMs;
    limits.cpuSeconds = (limits.wallClockMs + 999) / 1000;
    limits.maxOutputBytes = kJpegXrReplyHeaderSize + extent.maxOutputBytes;

    auto replyOf = [](HelperOutput& result) -> std::vector<uint8_t> {
        if (!result)
            return {};
        std::vector<uint8_t>& reply = *result;
        if (reply.size() < kJpegXrReplyHeaderSize || std::memcmp(reply.data(), kJpegXrReplyMagic, 4) != 0)
            return {};
        return std::move(reply);
    };
    // The helper itself (stand-ins take arguments) serves one request after another from one
    // process, while no other call has it; a request it fails (it ends, and is started again on the
    // next) is run once more in a process of its own, as every request runs without it, so that
    // one that fits its limits in a fresh process is not failed by what earlier requests left; one
    // that ran out of time is not run again.
    if (current.arguments.empty() && !current.program.empty()) {
        std::unique_lock<std::mutex> hold(residentLock(), std::try_to_lock);
        if (hold.owns_lock()) {
            std::unique_ptr<ResidentHelper>& helper = resident();
            if (!helper || helper->program() != current.program || helper->showErrors() != current.showErrors)
                helper = std::make_unique<ResidentHelper>(
                    current.program, std::vector<std::string> { "--serve" }, current.showErrors);
            HelperOutput served = helper->call(request, limits);
            if (served)
                return replyOf(served);
            if (served.error().status == HelperProcessStatus::TimedOut)
                return {};
        }
    }
    HelperOutput result = runHelperProcess(call);
    return replyOf(result);
}

uint32_t JpegXrHelperCall::serverStarts()
{
    std::lock_guard<std::mutex> hold(residentLock());
    return resident() ? resident()->starts() : 0;
}

} // namespace tapestry
