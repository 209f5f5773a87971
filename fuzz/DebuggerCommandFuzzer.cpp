// libFuzzer target: a debugger that sends anything. The input's first byte sets the size of the
// chunks the rest arrives in; the frame reader cuts the chunks into command records, and each record
// is read by its command's layout (in narrow and wide mode) with its typed values parsed, then
// handled by an agent's command switch (a movie with a module and a breakpoint listed, an inspector
// that answers for a script engine; no connection, so replies are composed and dropped). Every input
// must end in records and overruns, never a crash, a hang or an allocation that the input's length
// does not pay for (a frame's length word is the peer's: oversized frames are skipped unbuffered).
#include "runtime/telemetry/DebuggerMovie.h"
#include "runtime/telemetry/DebuggerSocket.h"
#include "runtime/telemetry/DebuggerWire.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

double numberText(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void readRecord(const unsigned char* record, int32_t size)
{
    for (bool wide : { false, true }) {
        tapestry::DebuggerCommandArgs args = tapestry::readDebuggerCommand(record, size_t(size), wide);
        tapestry::parseDebuggerValue(args.typeName, args.valueText, true, numberText);
        tapestry::parseDebuggerValue(args.rightTypeName, args.rightValueText, false, numberText);
        for (const auto& argument : args.callArguments)
            tapestry::parseDebuggerValue(argument.first, argument.second, true, numberText);
    }
}

// An engine's answers, shaped as the engines write them.
class RecordingInspector final : public tapestry::DebuggerInspector {
public:
    bool isVm() const override { return true; }
    void getFrame(tapestry::DataRecorder& out, int32_t depth) override { out.putInt(uint32_t(depth)); }
    void getMember(tapestry::DataRecorder& out, uint32_t objectId, const std::string& name, uint32_t flags) override
    {
        tapestry::putVariableHead(out, objectId, name.c_str(), tapestry::DebuggerValueType::Undefined, flags);
    }
    void setMember(
        uint32_t, const std::string& name, const std::string& typeName, const std::string& valueText) override
    {
        tapestry::parseDebuggerValue(typeName, valueText, false, numberText);
        (void)name;
    }
    WatchResult setWatch(uint32_t, const std::string&, uint32_t flags, uint16_t tag) override
    {
        return { (flags & 1) == 0, uint16_t(flags), tag };
    }
};

class FuzzedAgent final : public tapestry::PlayerDebugger {
public:
    FuzzedAgent()
    {
        auto movie = std::make_shared<tapestry::DebuggerMovie>();
        tapestry::DebuggerModule module;
        module.module = nextModuleId();
        module.name = "Main";
        movie->addModule(module);
        movie->setBreakpoint({ module.module, 3 });
        addMovie(movie);
        setInspector(&m_inspector);
    }
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }
    void handle(const unsigned char* record, int32_t size) { handleCommand(record, size_t(size)); }

private:
    RecordingInspector m_inspector;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0]) + 1;
    tapestry::DebuggerFrameReader reader;
    FuzzedAgent agent;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t count = size - at < chunk ? size - at : chunk;
        reader.append(data + at, int32_t(count), [&agent](const unsigned char* record, int32_t length) {
            readRecord(record, length);
            agent.handle(record, length);
        });
    }
    return 0;
}
