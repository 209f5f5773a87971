/*
 * Answers questions about the running application: which code may use a right, who the application
 * is, and where its URLs and folders lie. Identity answers are read from the application object at
 * each call, so they follow its current state, and are empty or null without one. Both URL
 * conversions first test the prefix, then lower the scheme, then let UrlResolution::pathUnderRoot
 * produce the path or refuse it. The application id also gates the storage folder: while it is
 * invalid, storageRoot is empty and "app-storage:" URLs have no file URL.
 */
#include "platform/ios/runtime/AppServicesHooks.h"

#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/NativeApplicationObject.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace tapestry {

namespace {

constexpr size_t kMaxApplicationIdBytes = 212;
constexpr const char* kApplicationIdCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";

// The URL with its scheme in lower case ("APP:/x" → "app:/x").
std::string lowerScheme(const std::string& url)
{
    // Only the text before the first ':' changes, so the path keeps its case; without a ':' the
    // whole text is lowered.
    std::string out = url;
    for (size_t i = 0; i < out.size() && out[i] != ':'; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

// Expects a lowered URL that matchesAppUrl has accepted: whatever does not begin with "app:" is
// taken to be "app-storage".
const char* schemeOf(const std::string& lowered) { return lowered.compare(0, 4, "app:") == 0 ? "app" : "app-storage"; }

} // namespace

bool AppServicesHooks::isValidApplicationId(const char* id)
{
    if (!id || !*id)
        return false;
    size_t length = std::strlen(id);
    return length <= kMaxApplicationIdBytes && std::strspn(id, kApplicationIdCharacters) == length;
}

bool AppServicesHooks::isValidPublisherId(const char* id)
{
    if (!id || !*id)
        return true;
    // The length test comes first, so id + 40 stays inside the text. The span of hexadecimal
    // digits stops at the '.', which is why 40 is enough for it.
    return std::strlen(id) == 42 && std::strspn(id, "0123456789ABCDEFabcdef") >= 40 && std::strcmp(id + 40, ".1") == 0;
}

int32_t AppServicesHooks::applicationKeyLength(const char* applicationId, const char* publisherId)
{
    // The application id is checked first, so when both ids are bad the answer is -1, not -2.
    if (!isValidApplicationId(applicationId))
        return kInvalidApplicationId;
    if (!isValidPublisherId(publisherId))
        return kInvalidPublisherId;
    return kKeyNotAvailable;
}

bool AppServicesHooks::matchesAppUrl(const std::string& url)
{
    // 13 is the length of "app-storage:/", the longer prefix, so a long URL is not copied whole.
    // "app:" without the slash does not match.
    std::string lowered = lowerScheme(url.substr(0, std::min<size_t>(url.size(), 13)));
    return lowered.compare(0, 5, "app:/") == 0 || lowered.compare(0, 13, "app-storage:/") == 0;
}

AppServicesHooks::AppServicesHooks(NativeApplicationObject* application, const SecurityContext* applicationContext,
    std::string applicationRoot, std::string supportRoot)
    : m_application(application)
    , m_applicationContext(applicationContext)
    , m_applicationRoot(std::move(applicationRoot))
    , m_supportRoot(std::move(supportRoot))
{
    // "/a/b//" becomes "/a/b", so the joins below add a single separator. A lone "/" is kept.
    while (m_supportRoot.size() > 1 && m_supportRoot.back() == '/')
        m_supportRoot.pop_back();
}

std::string AppServicesHooks::storageRoot() const
{
    std::string id = applicationId();
    if (m_supportRoot.empty() || !isValidApplicationId(id.c_str()))
        return {};
    return m_supportRoot + "/" + id + "/Local Store";
}

std::optional<std::string> AppServicesHooks::checkRight(const std::string& right, const SecurityContext* code) const
{
    // Runtime code holds every right, application code the application rights.
    if (PrivilegeHook::allows(right.c_str(), code))
        return std::nullopt;
    // With the trust flag on, the governing origins are compared, not the context pointers, so
    // another context of the same origin passes too. A null on either side fails the check.
    if (m_trustApplicationContext && code && m_applicationContext
        && code->governingOrigin() == m_applicationContext->governingOrigin())
        return std::nullopt;
    return right;
}

std::string AppServicesHooks::applicationId() const
{
    return m_application ? m_application->applicationId() : std::string();
}

std::string AppServicesHooks::applicationVersion() const
{
    return m_application ? m_application->applicationVersion() : std::string();
}

std::string AppServicesHooks::publisherId() const
{
    return m_application ? m_application->publisherId() : std::string();
}

std::optional<std::string> AppServicesHooks::applicationDirectoryPath() const
{
    FileObject* directory = m_application ? m_application->applicationDirectory() : nullptr;
    if (!directory)
        return std::nullopt;
    return directory->nativePath();
}

std::optional<std::string> AppServicesHooks::applicationKey() const
{
    std::string id = applicationId();
    std::string publisher = publisherId();
    // Only a positive length would lead to a key.
    if (applicationKeyLength(id.c_str(), publisher.c_str()) <= 0)
        return std::nullopt;
    return std::nullopt;
}

std::string AppServicesHooks::runtimeSupportFolder() const
{
    std::filesystem::path folder = std::filesystem::path(m_supportRoot) / "Vexor" / "ORB";
    // The normalising works on the text alone and does not look at the disk, so the folder need
    // not exist.
    std::string normal = folder.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::optional<std::string> AppServicesHooks::appUrlToFileUrl(const std::string& url) const
{
    if (!matchesAppUrl(url))
        return std::nullopt;
    std::string lowered = lowerScheme(url);
    const char* scheme = schemeOf(lowered);
    // The fourth character tells the schemes apart: '-' in "app-storage", the closing NUL in
    // "app".
    std::string root = scheme[3] == '-' ? storageRoot() : m_applicationRoot;
    std::string path;
    // An empty root means the folder is unknown and is refused here; resolveAgainstAppUrl passes
    // an empty root on purpose, to get a path without a folder in front.
    if (root.empty() || !UrlResolution::pathUnderRoot(lowered, scheme, root, path))
        return std::nullopt;
    // A '#' or '?' in a file name would otherwise be read as the start of a fragment or query.
    return "file://" + percentEscape(path, "#?");
}

std::optional<std::string> AppServicesHooks::resolveAgainstAppUrl(
    const std::string& relative, const std::string& base) const
{
    // A ':' anywhere in the reference refuses it, even one inside its query.
    if (!matchesAppUrl(base) || relative.find(':') != std::string::npos)
        return std::nullopt;
    std::string lowered = lowerScheme(base);
    // With base "app:/a/b.txt", "c.png?x=1" keeps "app:/a/" and gives "app:/a/c.png?x=1", while
    // "/c.png" keeps only "app:" and gives "app:/c.png". Both searches succeed because the base is
    // known to hold ":/".
    size_t cut = relative.starts_with("/") ? lowered.find(':') : lowered.rfind('/');
    std::string prefix = lowered.substr(0, cut + 1);
    // The query is taken off before the path is resolved, so slashes and dots in it are not
    // treated as path parts; it is put back unchanged at the end.
    size_t queryStart = relative.find('?');
    std::string query = queryStart == std::string::npos ? std::string() : relative.substr(queryStart);
    std::string reference = relative.substr(0, queryStart);
    const char* scheme = schemeOf(lowered);
    std::string path;
    if (!UrlResolution::pathUnderRoot(prefix + reference, scheme, "", path))
        return std::nullopt;
    if (path.empty())
        path = "/";
    return std::string(scheme) + ":" + path + query;
}

} // namespace tapestry
