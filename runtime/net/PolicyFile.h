#pragma once

#include "runtime/net/IpAddress.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class PolicyPermission;
class PolicyFetch;
class SocketPolicyConnection;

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
    MetaPolicyRecord socketPolicy;
    PolicyFile* master = nullptr;
    // The address the site's socket policy server was last reached at (kind none until then).
    IpAddress socketServer;
};

// Where the policy messages go: level 0 success, 2 warning, 3 error, the message number and up to
// three arguments.
class PolicyLog {
public:
    virtual ~PolicyLog() = default;
    virtual void policyMessage(int32_t level, int32_t id, const std::vector<std::string>& arguments) = 0;
};

// Ports a socket grant opens: any port, or low to high inclusive.
struct PortRange {
    bool any = false;
    int32_t low = 0;
    int32_t high = 0;
};

// One grant of a policy file: the requester domain ("*", "*.suffix", a host name or an address), whether
// requesters not loaded over https are let in, for header grants the header patterns, and for socket
// policy files the ports it opens.
struct PolicyGrant {
    std::string domain;
    bool insecureAllowed = true;
    std::vector<std::string> headers;
    std::vector<PortRange> ports;
};

// A cross-domain policy file of a URL location or of a socket policy server ("xmlsocket://host:port" or
// "tlssocket://host:port"): where it was asked for and where it came from, the folder (or the host's
// socket directories) it governs, its fetch state and the requests waiting on it, and its two grant
// lists. A socket file speaks for the ports its grants name; the one of port 843 is the host's master.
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
    // insecure requesters in count; every header name must match one of a header grant's patterns. A
    // port (0: not a socket request) is granted only by a socket file whose grant names it, and below
    // 1024 only by a file served from a port below 1024.
    bool grants(int32_t list, const std::string& requesterDomain, bool requireSecure,
        const std::vector<std::string>& headerNames, int32_t port = 0) const;
    // Whether the file governs the target URL (the target lies in its folder or below).
    bool covers(const std::string& targetUrl) const;
    // Applies an "X-Permitted-Cross-Domain-Policies" value to the site's meta-policy; true when the
    // value refuses this response ("none-this-response").
    bool applyHeaderMetaPolicy(const std::string& value);
    // Applies a site-control element's "permitted-cross-domain-policies" value (null: absent).
    void applySiteControl(const char* value);
    // Whether a valid file counts under its site's meta-policy; one that does not becomes rejected.
    bool acceptByMetaPolicy();
    // 4 for a socket file; 1 "http:", 2 "https:", 3 "ftp:", else 0 (by the final URL once loaded, the
    // requested before).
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
    bool isSocket() const { return m_socket; }
    // Socket files: fetched over "tlssocket://", the host (numeric hosts canonical) and the port.
    bool isTls() const { return m_tls; }
    const std::string& host() const { return m_host; }
    int32_t port() const { return m_port; }
    const std::string& tlsDirectory() const { return m_tlsDirectory; }

    int32_t state = kCreated;
    bool declared = false;
    // Made for a net stream's request: loaded by the net stream's loader (PolicyFetch's net-stream
    // reading).
    bool alternativeLoader = false;
    // The response's content type up to its first ';'.
    std::string contentType;
    // The player clock when the load failed.
    int64_t failureTime = 0;
    // Requests waiting for the file, in arrival order, and the files that wait for it as their master.
    std::deque<PolicyPermission*> waiting;
    std::deque<PolicyFile*> dependants;
    // The running load, when there is one.
    std::unique_ptr<PolicyFetch> fetch;
    // Socket files: the running exchange with the policy server, when its clock started, whether the
    // 3 s limit applies (files not declared) and ran out, and why a reply was refused (1 too big, 2 not
    // a policy file).
    SocketPolicyConnection* connection = nullptr;
    int32_t fetchStartMs = 0;
    bool timeoutArmed = false;
    bool timedOut = false;
    int32_t fetchResult = 0;
    // Socket files: the policy server's address (kind none until known) and whether the player's
    // address-trust rule accepts it (loopback and link-local addresses need no trust).
    IpAddress serverAddress;
    bool serverAddressTrusted = false;
    // A socket file fetched over "xmlsocket://" named "tls-required": it is not valid itself, and its
    // manager asks the same server over "tlssocket://".
    bool tlsRequired = false;

private:
    bool addGrant(int32_t list, const char* domain, const char* secure, const char* headers, const char* toPorts);
    void log(int32_t level, int32_t id, const std::vector<std::string>& arguments) const;

    PolicyOrigin* m_origin;
    PolicyLog* m_log;
    std::string m_requestedUrl;
    std::string m_finalUrl;
    std::string m_directory;
    bool m_master = false;
    bool m_socket = false;
    bool m_tls = false;
    std::string m_host;
    int32_t m_port = 0;
    std::string m_tlsDirectory;
    std::vector<PolicyGrant> m_accessGrants;
    std::vector<PolicyGrant> m_headerGrants;
};

// The folder a policy URL governs: the URL up to its last '/' before the query or fragment (escaped
// '.' and '/' decoded first); a URL without one gets '/' in place of the query mark, or at its end.
std::string policyDirectoryOf(const std::string& url);
// The policy location for a target: kind 0 the site's root file ("/crossdomain.xml"), kind 1 the socket
// master of the target's host ("tlssocket://" for a "tlssocket://" target, else "xmlsocket://", then
// host ":843"), kind 2 the URL itself, kind 3 "http://" + host + "/crossdomain.xml". A URL without "://"
// stays as it is for kind 0.
std::string policyLocationFor(const std::string& url, int32_t kind);
// A name a grant may hold: a letter or '-' somewhere, no ':', no "..", not starting with '.' or '[',
// not ending with '.' or ']'.
bool isPolicyHostName(const std::string& text);
// A "headers" attribute: "*", or comma-separated names of printable characters without space, '*',
// ',' and ':', each optionally ending in '*' (a prefix); false when malformed.
bool parsePolicyHeaderList(const std::string& text, std::vector<std::string>& patterns);
// A "to-ports" attribute of a socket file served from policyPort: "*", or comma-separated ports and
// "low-high" ranges. From a policy port of 1024 or above a range reaching 1024 starts there, and items
// below 1024 or out of range are dropped (each passed to dropped); false when malformed or nothing
// is left.
bool parsePolicyPortList(const std::string& text, int32_t policyPort, std::vector<PortRange>& ranges,
    std::vector<std::string>* dropped = nullptr);
// "xmlsocket://host:port" and "tlssocket://host:port" (scheme case ignored, leading white space
// allowed, nothing after the port, port 1-65535): the host (numeric hosts canonical, others must be
// policy host names) and the port.
bool parseXmlSocketUrl(const std::string& url, std::string& host, int32_t& port);
bool parseTlsSocketUrl(const std::string& url, std::string& host, int32_t& port);
// Whether the start of a socket policy reply can still be a policy file: false once its first element
// (after a byte-order mark, declarations and DOCTYPEs) is not "cross-domain-policy".
bool looksLikePolicyFile(const std::string& text);
// The site a URL belongs to for policy purposes: "scheme://host[:port]" (lower-case scheme and host,
// numeric hosts canonical, default ports dropped); empty for a URL without "://".
std::string policyOriginKey(const std::string& url);

} // namespace tapestry
