#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tapestry {

class CTGlobals;
class PlatformFileSystem;

// The runtime configuration files of the bundle directory: tb.cfg (developer settings, read only when
// the globals are debug-capable), tbs.cfg (administrator settings) and oem.cfg (device maker settings).
// Each is text with one key and its value per line; keys compare without regard to ASCII case, '#'
// starts a comment, and a key that matches nothing is ignored. A missing or unreadable file leaves the
// settings as they are.

// Handles the key at position `key` of the text.
using ConfigKeyHandler = void (*)(CTGlobals& globals, const char* key, const char* text, size_t length);

// Reads the three files from the bundle directory into the globals' settings, in the order tb.cfg,
// tbs.cfg, oem.cfg (opening the trace log after tb.cfg), then records the directory as the globals'
// bundle path. Nothing is read when the directory is empty.
void readRuntimeConfiguration(CTGlobals& globals, PlatformFileSystem& fs, const std::string& bundleDirectory);
void readDeveloperConfig(CTGlobals& globals, PlatformFileSystem& fs, const std::string& directory);
void readAdminConfig(CTGlobals& globals, PlatformFileSystem& fs, const std::string& directory);
void readOemConfig(CTGlobals& globals, PlatformFileSystem& fs, const std::string& directory);

// Reads the file (as UTF-8: byte-order marks honoured, other 8-bit text read as Mac Roman) and scans it;
// false when it cannot be read.
bool readConfigFile(PlatformFileSystem& fs, const std::string& path, ConfigKeyHandler handler, CTGlobals& globals);
// Calls the handler once for each line that starts (after blanks and other non-letters) with a letter
// and is not a comment. The text must have a zero byte at text[length]; scanning also stops at the
// first zero byte before it.
void scanConfigText(const char* text, size_t length, ConfigKeyHandler handler, CTGlobals& globals);

void applyDeveloperConfigKey(CTGlobals& globals, const char* key, const char* text, size_t length);
void applyAdminConfigKey(CTGlobals& globals, const char* key, const char* text, size_t length);
void applyOemConfigKey(CTGlobals& globals, const char* key, const char* text, size_t length);

// The value parsers, given the position after the key. Each first skips blanks and '='.
// "1", "true" or "yes" at the start (lower case) is true; anything else, and the end of the text, false.
bool parseConfigBool(const char* value, const char* text, size_t length);
// A decimal integer (0 when there is no digit); saturates at the int32_t range.
int32_t parseConfigInt(const char* value, const char* text, size_t length);
// The rest of the line without trailing blanks.
std::string parseConfigString(const char* value, const char* text, size_t length);
// A hexadecimal integer without "0x".
uint32_t parseConfigHex(const char* value, const char* text, size_t length);
// The VM's verbose flags: a true boolean gives every bit, anything else is a list of switch words.
uint32_t parseConfigNumber(const char* value, const char* text, size_t length);

// Heap limit pages for a value in megabytes: 256 pages a megabyte, saturated at the largest page count;
// 0 and negative values give 0 (keep the heap's limit).
uint32_t heapLimitPagesForMegabytes(int32_t megabytes);

} // namespace tapestry
