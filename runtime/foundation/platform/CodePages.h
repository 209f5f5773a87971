#pragma once

namespace tapestry {

// UTF-8 to Windows-1252 (the Latin-1 set): bytes below 0xC1 are copied; two-byte sequences led by
// 0xC1-0xC3 become the byte of their value; sequences of the 27 characters that Windows-1252 places
// at 0x80-0x9F become those bytes; any other sequence becomes "?". A new C string from sysAlloc;
// null text gives an empty string.
char* utf8ToWindows1252(const char* text);

} // namespace tapestry
