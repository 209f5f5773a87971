#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

// The growable little-endian buffer in which every debugger message is composed and in which the
// receiver reassembles frames. Storage comes from the system allocator and belongs to the recorder.
class DataRecorder {
public:
    static constexpr int32_t kInitialCapacity = 1024;
    static constexpr int32_t kGrowthSlack = 8192;

    DataRecorder();
    virtual ~DataRecorder();
    DataRecorder(const DataRecorder&) = delete;
    DataRecorder& operator=(const DataRecorder&) = delete;

    void putByte(uint8_t value);
    void putShort(uint16_t value);
    void putInt(uint32_t value);
    void putLong(uint32_t value) { putInt(value); }
    void putBytes(const void* data, int32_t count);
    // The text and its NUL; a null text is one NUL.
    void putCString(const char* text);
    void putCString(const std::string& text) { putBytes(text.data(), static_cast<int32_t>(text.size())), putByte(0); }
    // An IEEE-754 double as two words, low word first.
    void putDouble(double value);
    // Removes count bytes from the front and moves the rest up.
    void consume(int32_t count);
    // Zeroes the whole storage; the capacity stays.
    void clear();

    unsigned char* data() const { return m_data; }
    int32_t capacity() const { return m_capacity; }
    int32_t length() const { return m_length; }

private:
    void reserveMore(int32_t count);

    unsigned char* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
};

// Commands from the debugger to the player.
enum class DebuggerCommand : uint32_t {
    ZoomIn = 0,
    ZoomOut = 1,
    ZoomReset = 2,
    ShowAll = 3,
    SetQuality = 4,
    TogglePlay = 5,
    ToggleLoop = 6,
    Rewind = 7,
    StepForward = 8,
    StepBack = 9,
    Ignored = 10,
    SetMember = 11,
    SetProperty = 12,
    Exit = 13,
    SetFocus = 14,
    Continue = 15,
    Halt = 16,
    SetBreakpoint = 17,
    RemoveBreakpoint = 18,
    RemoveAllBreakpoints = 19,
    StepOver = 20,
    StepInto = 21,
    StepOut = 22,
    Acknowledge = 23,
    SetSquelch = 24,
    GetMember = 25,
    GetFrame = 26,
    GetOption = 27,
    SetOption = 28,
    SetWatchShort = 29,
    RemoveWatchShort = 30,
    StepContinue = 31,
    GetMovieBytes = 32,
    GetDebugInfoBytes = 33,
    GetMemberWithGetters = 34,
    GetBreakReason = 35,
    GetActions = 36,
    SetActions = 37,
    GetMovieInformation = 38,
    GetConstantPool = 39,
    GetFunctionNames = 40,
    CallFunction = 48,
    SetWatch = 49,
    RemoveWatch = 50,
    BreakOnAllExceptions = 51,
    EvaluateOperator = 52,
    ListIsolates = 53,
    SelectIsolate = 54,
};
constexpr uint32_t kLastDebuggerCommand = 54;

// Messages from the player to the debugger.
enum class DebuggerMessage : uint32_t {
    MenuState = 0,
    PropertyValue = 1,
    PlayerExit = 2,
    ObjectCreated = 3,
    ObjectRemoved = 4,
    Trace = 5,
    TargetNotFound = 6,
    CallDepthLimit = 7,
    WarningKind2 = 8,
    PrototypeChainLimit = 9,
    MemberText = 10,
    MemberDeleted = 11,
    MovieAttribute = 12,
    ObjectPlaced = 13,
    Script = 14,
    BreakpointsWanted = 15,
    StoppedAt = 16,
    Resumed = 17,
    BreakpointsSet = 19,
    ScriptCount = 20,
    ScriptRemoved = 21,
    BreakpointsRemoved = 22,
    NotInStep = 23,
    UrlNotOpened = 24,
    AcknowledgementWanted = 25,
    Version = 26,
    StoppedWithFrames = 27,
    MemberTyped = 28,
    SquelchState = 29,
    MemberReply = 30,
    FrameReply = 31,
    OptionValue = 32,
    WatchReplyShort = 33,
    MovieBytes = 34,
    DebugInfoBytes = 35,
    Exception = 36,
    WarningKind6 = 37,
    WarningKind7 = 38,
    WarningKind8 = 39,
    BreakReason = 40,
    ActionsReply = 41,
    MovieInformation = 42,
    ConstantPool = 43,
    ConsoleError = 44,
    FunctionNames = 45,
    CallResult = 54,
    WatchReply = 55,
    BreakOnAllExceptionsState = 56,
    OperatorResult = 57,
    IsolateCreated = 58,
    IsolateExited = 59,
    IsolateList = 60,
    ActiveIsolate = 61,
    IsolateSwitch = 62,
};

// Type codes of a variable record.
enum class DebuggerValueType : uint16_t {
    Number = 0,
    Boolean = 1,
    String = 2,
    Object = 3,
    MovieClip = 4,
    Null = 5,
    Undefined = 6,
    Namespace = 18,
    ClassMarker = 19,
};

// A source position: a module id and a line. Narrow mode packs both in one word (module in the low 16
// bits, line in the high 16); wide mode sends two words, module first.
struct DebuggerLocation {
    uint32_t module = 0;
    uint32_t line = 0;

    static uint32_t narrowWord(DebuggerLocation location) { return (location.module & 0xffff) | (location.line << 16); }
    static DebuggerLocation fromNarrow(uint32_t word) { return { word & 0xffff, word >> 16 }; }
    bool operator==(const DebuggerLocation&) const = default;
};
void putLocation(DataRecorder& out, DebuggerLocation location, bool wide);

// The head of a variable record (parent id, name, type, flags); the caller appends the type's body.
void putVariableHead(DataRecorder& out, uint32_t parentId, const char* name, DebuggerValueType type, uint32_t flags);

// Writes a whole message: the header (body length, id) and the body, into an empty recorder.
void putFrame(DataRecorder& out, uint32_t id, const void* body, int32_t bodyLength);

// Reads the fields of one received command record (its id word and body). A read past the end yields 0
// or "" and marks the record as overrun; the reader goes on with those values.
class DebuggerCommandReader {
public:
    DebuggerCommandReader(const unsigned char* data, size_t size);

    // The command word; a record too short to hold one reads as 0.
    uint32_t id() const { return m_id; }
    uint8_t readByte();
    uint16_t readShort();
    uint32_t readInt();
    std::string readCString();
    DebuggerLocation readLocation(bool wide);
    // The body still holds something (for the optional trailing fields).
    bool hasMore() const { return m_offset < m_size; }
    size_t remaining() const { return m_size - m_offset; }
    const unsigned char* current() const { return m_data + m_offset; }
    // Skips count bytes (or to the end, marking the overrun).
    void skip(size_t count);
    bool overrun() const { return m_overrun; }

private:
    bool take(size_t count);

    const unsigned char* m_data;
    size_t m_size;
    size_t m_offset = 0;
    uint32_t m_id = 0;
    bool m_overrun = false;
};

// The arguments of one command record, read by the command table's layout. Fields a command does not
// carry stay at their defaults; optional trailing fields keep their defaults when the body ends first.
struct DebuggerCommandArgs {
    // The command word (0 for a record too short to hold one).
    uint32_t id = 0;
    // Ids 10, 41-47 and those above 54 are ignored.
    bool ignored = false;
    // Some field was read past the end of the body (it reads as 0 or "").
    bool overrun = false;

    uint32_t objectId = 0; // 11, 12, 14, 25, 29, 30, 34, 49, 50
    std::string name; // member (11, 25, 29, 30, 34, 49, 50), function (48), option (27, 28), quality (4)
    std::string typeName; // 11, 12, 48 (this), 52 (left)
    std::string valueText; // 11, 12, 28, 48 (this), 52 (left)
    std::string rightTypeName, rightValueText; // 52
    uint16_t propertyIndex = 0; // 12
    uint32_t flags = 0; // 24 (squelch), 25 (request flags, default 2; 34 adds bit 0), 29, 49 (watch), 48 (call)
    uint16_t tag = 0; // 29, 49
    uint32_t depth = 0; // 26, 48
    DebuggerLocation location; // 17, 18
    uint16_t movieIndex = 0; // 32, 33, 36, 37, 38, 39
    uint32_t moduleId = 0, line = 0; // 40
    // The optional byte of 13 and 51: present and its value.
    bool hasSwitch = false;
    uint8_t switchValue = 0;
    uint32_t requestId = 0; // 52
    uint8_t operatorCode = 0; // 52
    uint32_t isolateId = 0; // 54
    // 48: the arguments' type names and value texts, as many as the body holds up to the stated count.
    std::vector<std::pair<std::string, std::string>> callArguments;
};
// Reads the record's fields; wide selects two-word locations.
DebuggerCommandArgs readDebuggerCommand(const unsigned char* record, size_t size, bool wide);

// A typed value of commands 11, 12, 48 and 52, from its type name and value text.
struct DebuggerTypedValue {
    enum class Kind { Undefined, Null, Boolean, Number, String, ObjectId };
    Kind kind = Kind::Undefined;
    double number = 0;
    bool boolean = false;
    std::string text;
    // The bytecode VM's value named by an "object" value (never one with its low three bits zero).
    uint64_t objectId = 0;
};
// The scripting model's conversion of number text ("abc" gives NaN).
using DebuggerNumberText = double (*)(const std::string& text);
// Type names compare ignoring ASCII case; "object" is only known with allowObjectIds (the bytecode
// VM's calls and operators), where the text names an object by its decimal or 0x-hexadecimal value.
// Number text other than "Infinity", "-Infinity" and "NaN" goes through toNumber.
DebuggerTypedValue parseDebuggerValue(
    const std::string& typeName, const std::string& valueText, bool allowObjectIds, DebuggerNumberText toNumber);

} // namespace tapestry
