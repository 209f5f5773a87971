#pragma once

namespace tapestry {

class HttpHeaders;

// The receiver of loaded cross-domain policy files.
class PolicyFileManager {
public:
    virtual ~PolicyFileManager() = default;
    // A finished policy-file load: the final and the requested URL, whether it succeeded, the text
    // (NUL-terminated, empty on failure) and the response headers.
    virtual void takePolicyFile(
        const char* finalUrl, const char* requestedUrl, bool success, const char* text, const HttpHeaders& headers)
        = 0;
};

} // namespace tapestry
