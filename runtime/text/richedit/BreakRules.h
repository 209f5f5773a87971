#pragma once

#include <cstdint>

namespace tapestry {

// Line-break tests of the classic text field (kinsoku rules for CJK text). Language codes: 0 none,
// 1 Latin, 2 Japanese, 3 Korean, 4 Simplified Chinese, 5 Traditional Chinese.

// A space or hyphen-minus: where a word ends for breaks, word selection and word-wise keys.
inline bool isSpaceOrHyphen(uint16_t u) { return u == 32 || u == 45; }

// Below 0x0500, in 0x0530-0x05FF or in 0x1E00-0x22FF.
bool isSimpleUnit(uint16_t unit);
// The Shift-JIS rules apply only on a system with a double-byte code page; this platform's code page
// is single-byte, so a break is allowed exactly after a space or hyphen-minus.
bool canBreakMultibyte(uint16_t ch, uint16_t next, bool sjisFont);
bool canBreakUnicode(uint16_t ch, uint16_t next);
// The combined test of content versions 6 to 9.
bool canBreakBetweenCompat(uint16_t ch, uint16_t next, int32_t languageCode, bool sjisFont);
// The test of content version 8 and later's paragraph wrap.
bool canBreakBetween(uint16_t ch, uint16_t next, int32_t languageCode);

} // namespace tapestry
