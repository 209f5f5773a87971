#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class PolicyPermission;
class PolicyFetch;

// Meta-policy values: which of a site's policy files count.
enum MetaPolicy : int32_t {
    kMetaPolicyUnset = 0,
    kMetaPolicyAll = 1,
    kMetaPolicyByContentType = 2,
    kMetaPolicyByFtpFilename = 3,
    kMetaPolicyMasterOnly = 4,
    kMetaPolicyNone = 5,
};
// Where a meta-policy came from.
enum MetaPolicySource : int32_t {
    kMetaSourceUnset = 0,
    kMetaSourceNoHeaders = 1,
    kMetaSourceDefault = 2,
    kMetaSourceContentType = 3,
    kMetaSourceHeader = 4,
    kMetaSourceSiteControl = 5,
};
// The name of a meta-policy value, "" outside 1-5.
const char* metaPolicyName(int32_t value);

struct MetaPolicyRecord {
    int32_t value = kMetaPolicyUnset;
    int32_t source = kMetaSourceUnset;
    bool isSet() const { return source != kMetaSourceUnset; }
};

class PolicyFile;

// A site that policy files speak for ("scheme://host[:port]"): its meta-policy for URL policy files
// and the root file that decides it.
struct PolicyOrigin {
    std::string authority;
    MetaPolicyRecord urlPolicy;
    PolicyFile* master = nullptr;
};

// Where the policy messages go: level 0 success, 2 warning, 3 error, the message number and up to
// three arguments.
class PolicyLog {
public:
    virtual ~PolicyLog() = default;
    virtual void policyMessage(int32_t level, int32_t id, const std::vector<std::string>& arguments) = 0;
};

// One grant of a policy file: the requester domain ("*", "*.suffix", a host name or an address), whether
// requesters not loaded over https are let in, and for header grants the header patterns.
struct PolicyGrant {
    std::string domain;
    bool insecureAllowed = true;
    std::vector<std::string> headers;
};

// A cross-domain policy file of a URL location: where it was asked for and where it came from, the
// folder it governs, its fetch state and the requests waiting on it, and its two grant lists.
class PolicyFile {
public:
    enum State : int32_t {
        kCreated = 0,
        kFetching = 1, // also: valid, waiting for its site's root file
        kFailed = 2,
        kRejected = 3,
        kDuplicate = 4,
        kValidSocket = 5,
        kValid = 6,
    };
    enum List : int32_t { kAccessGrants = 0, kHeaderGrants = 1 };

    PolicyFile(PolicyOrigin* origin, std::string requestedUrl, bool declared, PolicyLog* log);
    ~PolicyFile();
    PolicyFile(const PolicyFile&) = delete;
    PolicyFile& operator=(const PolicyFile&) = delete;

    // Parses a whole policy document: fills the grant lists and applies its site-control. False when
    // the document is not a valid policy file (the grant lists are then empty).
    bool parse(const std::string& text);
    // Whether a grant of the list lets the requester domain in: with requireSecure only grants that let
    // insecure requesters in count; every header name must match one of a header grant's patterns.
    bool grants(int32_t list, const std::string& requesterDomain, bool requireSecure,
        const std::vector<std::string>& headerNames) const;
    // Whether the file governs the target URL (the target lies in its folder or below).
    bool covers(const std::string& targetUrl) const;
    // Applies an "X-Permitted-Cross-Domain-Policies" value to the site's meta-policy; true when the
    // value refuses this response ("none-this-response").
    bool applyHeaderMetaPolicy(const std::string& value);
    // Applies a site-control element's "permitted-cross-domain-policies" value (null: absent).
    void applySiteControl(const char* value);
    // Whether a valid file counts under its site's meta-policy; one that does not becomes rejected.
    bool acceptByMetaPolicy();
    // 1 "http:", 2 "https:", 3 "ftp:", else 0 (by the final URL once loaded, the requested before).
    int32_t schemeKind() const;
    // Takes the URL a load ended at: the folder and the master flag follow it.
    void setFinalUrl(const std::string& url);

    bool isPending() const { return state == kCreated || state == kFetching || state == kValidSocket; }
    bool isMaster() const { return m_master; }
    const std::string& requestedUrl() const { return m_requestedUrl; }
    const std::string& finalUrl() const { return m_finalUrl; }
    const std::string& directory() const { return m_directory; }
    const std::vector<PolicyGrant>& grantList(int32_t list) const
    {
        return list == kHeaderGrants ? m_headerGrants : m_accessGrants;
    }
    PolicyOrigin* origin() const { return m_origin; }

    int32_t state = kCreated;
    bool declared = false;
    // The response's content type up to its first ';'.
    std::string contentType;
    // The player clock when the load failed.
    int64_t failureTime = 0;
    // Requests waiting for the file, in arrival order, and the files that wait for it as their master.
    std::deque<PolicyPermission*> waiting;
    std::deque<PolicyFile*> dependants;
    // The running load, when there is one.
    std::unique_ptr<PolicyFetch> fetch;

private:
    bool addGrant(int32_t list, const char* domain, const char* secure, const char* headers);
    void log(int32_t level, int32_t id, const std::vector<std::string>& arguments) const;

    PolicyOrigin* m_origin;
    PolicyLog* m_log;
    std::string m_requestedUrl;
    std::string m_finalUrl;
    std::string m_directory;
    bool m_master = false;
    std::vector<PolicyGrant> m_accessGrants;
    std::vector<PolicyGrant> m_headerGrants;
};

// The folder a policy URL governs: the URL up to its last '/' before the query or fragment (escaped
// '.' and '/' decoded first); a URL without one gets '/' in place of the query mark, or at its end.
std::string policyDirectoryOf(const std::string& url);
// The policy location for a target: kind 0 the site's root file ("/crossdomain.xml"), kind 2 the URL
// itself, kind 3 "http://" + host + "/crossdomain.xml". A URL without "://" stays as it is for kind 0.
std::string policyLocationFor(const std::string& url, int32_t kind);
// A name a grant may hold: a letter or '-' somewhere, no ':', no "..", not starting with '.' or '[',
// not ending with '.' or ']'.
bool isPolicyHostName(const std::string& text);
// A "headers" attribute: "*", or comma-separated names of printable characters without space, '*',
// ',' and ':', each optionally ending in '*' (a prefix); false when malformed.
bool parsePolicyHeaderList(const std::string& text, std::vector<std::string>& patterns);
// The site a URL belongs to for policy purposes: "scheme://host[:port]" (lower-case scheme and host,
// numeric hosts canonical, default ports dropped); empty for a URL without "://".
std::string policyOriginKey(const std::string& url);

} // namespace tapestry
