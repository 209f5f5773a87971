#pragma once

#include <cstdint>

namespace tapestry::fonts {

// The error word: a caller-owned int32 that every engine operation reports into. 0 means no error;
// a code packs site << 16 | module << 8 | class, and the first error written stays.
enum FontErrorClass : int32_t {
    kErrorAllocation = 1,
    kErrorStackOrIndex = 2,
    kErrorInvalidArgument = 3,
    kErrorUnsupported = 4,
    kErrorMissingTable = 5,
    kErrorOutOfRange = 6,
    kErrorMalformed = 7,
    kErrorOutputGrowth = 14,
    kErrorEngineLimit = 15,
    kErrorPlatform = 16,
    kErrorNumericRange = 17,
};

// The components that detect errors.
enum FontErrorModule : int32_t {
    kModuleTable = 2,
    kModuleBase = 4,
    kModuleCmap = 5,
    kModuleFace = 6,
    kModuleMemorySource = 10,
    kModuleGlyphLocations = 15,
    kModuleHead = 16,
    kModuleMetricsHeader = 17,
    kModuleAdvances = 18,
    kModuleKern = 19,
    kModuleLayout = 20,
    kModuleVorg = 26,
    kModuleDynArray = 43,
    kModuleCffRequests = 46,
    kModuleScanConverter = 47,
    kModuleRenderer = 49,
    kModuleTrueTypeRequests = 52,
    kModuleName = 74,
};

constexpr int32_t fontErrorCode(int32_t site, int32_t module, int32_t errorClass)
{
    return static_cast<int32_t>(
        (static_cast<uint32_t>(site) << 16) | (static_cast<uint32_t>(module) << 8) | static_cast<uint32_t>(errorClass));
}

constexpr int32_t fontErrorClass(int32_t code) { return code & 0xFF; }
constexpr int32_t fontErrorModule(int32_t code) { return (code >> 8) & 0xFF; }

// Stores the code only while the word holds no error: the first error of a chain is the one reported.
inline void setFontError(int32_t& errorWord, int32_t code)
{
    if (errorWord == 0)
        errorWord = code;
}

inline void setFontError(int32_t& errorWord, int32_t site, int32_t module, int32_t errorClass)
{
    setFontError(errorWord, fontErrorCode(site, module, errorClass));
}

// Font tags: four characters, the first in the most significant byte.
constexpr uint32_t fontTag(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24)
        | (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16)
        | (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8)
        | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

} // namespace tapestry::fonts
