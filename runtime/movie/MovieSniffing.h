#pragma once

#include <cstdint>

namespace tapestry {

class HttpHeaders;

// The content type under which movies are served; a zlib movie served so is not text-checked and a
// nosniff response of this type may play.
inline constexpr const char* kMovieContentType = "application/x-thunderly-lumen";

// True when the data holds at least 3 bytes beginning with "FWS", "CWS" or "ZWS" (without case).
bool checkMovieHeader(const uint8_t* data, int32_t length);
// True when the response holds a Content-Disposition whose value contains "attachment".
bool isAttachmentResponse(const HttpHeaders& headers);
// True when the response says X-Content-Type-Options: nosniff and holds a Content-Type other than
// the movie type. Without a Content-Type nothing is refused.
bool isRefusedByNosniff(const HttpHeaders& headers);
// 1 when the bytes continue a valid UTF-8 text; state counts the continuation bytes still pending
// and carries over between calls. Lead bytes of up to five continuations are accepted.
bool isValidUtf8Prefix(const uint8_t* bytes, int32_t length, int32_t& state);

} // namespace tapestry
