#pragma once

#include <cstdint>

namespace tbgc {

namespace guardcookies {
extern uint32_t g_listCookie;
extern uint32_t g_bitmapCookie;
} // namespace guardcookies

// The per-process cookies of the guarded integers, set by GCHeap::init and cleared at teardown.
// Read inline: every guarded access tests its check word against them.
inline uint32_t listCookie() { return guardcookies::g_listCookie; }
inline uint32_t bitmapCookie() { return guardcookies::g_bitmapCookie; }

} // namespace tbgc
