#pragma once

#include "runtime/foundation/containers/LumenString.h"

#include <cstdint>
#include <string>

namespace tapestry {

// The host and port of a URL and the canonical form of numeric hosts. The host ends at '/', ':',
// '?', '#' or the end; a host that starts with '[' runs to its ']'.

// Reads the decimal digits at p as a port, saturating at 99,999,999, and moves p past them; -1 when no
// digit stands at p.
int32_t readUrlPortDigits(const char*& p);
// Reads host and port from text (the part after the scheme's slashes, user information already
// skipped). The port is the decimal number after ':' (-1 when none; saturates at 99,999,999). Returns
// the position after host and port, or null when a '[' is never closed.
const char* extractUrlHost(const char* text, std::string& host, int32_t& port);
// The position after the user information of an authority ("name:password@"): after the last '@'
// that stands before every '/', '?' and '#'; text itself when there is none.
const char* skipUserInfo(const char* text);
// Skips at most two slashes.
const char* skipTwoSlashes(const char* text);
// A ':' occurs and no '[' stands before the first one.
bool hasUrlScheme(const char* text);

// For an "http://", "https://", "ftp://" or "xmlsocket://" URL whose host parses as an address (IPv6
// only in brackets), rewrites the host in canonical form and a port from 0 to 65535 in decimal;
// true when the text changed. Other URLs stay as they are.
bool normalizeUrlHost(std::string& url);
bool normalizeUrlHost(LumenString& url);
// A text with a scheme stays; otherwise "http://" followed by the canonical address when the text
// parses as one (with or without brackets), else by the text.
void normalizeHostOnlyUrl(std::string& text);
void normalizeHostOnlyUrl(LumenString& text);

// Whether the host is a numeric address; canonical receives its canonical text.
bool canonicalNumericHost(const std::string& host, std::string& canonical);
// The same with an IPv6 address's longest run of zero groups written "::" ("[2001:db8::1]").
bool compressedNumericHost(const std::string& host, std::string& compressed);

// The domain of a URL: for "http://", "https://", "ftp://" and "rtmp://" URLs the host (canonical
// when numeric); unless exact, a named host that holds at least two dots besides trailing ones and
// no '%' loses its first label. "xmlsocket://" URLs are read as "http://". Other URLs are their own
// domain.
std::string getUrlDomain(const char* url, bool exact);

// The site key of a URL: for a network URL its host (canonical when numeric), and unless exact its
// last two labels; "xmlsocket://host:port" is keyed as "http://host:port/"; a remote share as
// "http://server/"; any other URL is its own key.
std::string normalizeSocketUrl(const char* url, bool exact);
// A URL starting with one of "http://", "https://", "ftp://", "rtmp://".
bool isNetworkUrl(const char* url);

// "xmlsocket://" or "tlssocket://" (the scheme given) followed by a host (an address, or a name of
// letters, digits, '-', '_' and '.'), ':' and a port from 1 to 65535, optionally a final '/'.
bool parseSocketUrl(const char* url, const char* scheme, std::string& host, int32_t& port);
// Either socket scheme.
bool isSocketUrl(const char* url);

} // namespace tapestry
