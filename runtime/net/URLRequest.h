#pragma once

#include <functional>
#include <string>

namespace tapestry {

// A request for a URL as the load-permission check sees it: the URL, the completion called with the
// decision, and the two parties it concerns (the movie that asks and the movie or load it is about),
// kept as opaque handles for the completion.
class URLRequest {
public:
    using Completion = std::function<void(URLRequest& request, bool allowed)>;

    void init(const char* url, Completion completion);
    const std::string& url() const { return m_url; }
    void setParties(void* requester, void* subject)
    {
        m_requester = requester;
        m_subject = subject;
    }
    void* requester() const { return m_requester; }
    void* subject() const { return m_subject; }

    // Decides whether the load may go on and calls the completion with the answer. Every load is
    // allowed, at once.
    void checkLoadAllowed();

private:
    std::string m_url;
    Completion m_completion;
    void* m_requester = nullptr;
    void* m_subject = nullptr;
};

} // namespace tapestry
