#pragma once

#include "runtime/player/PrivilegeHook.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

class NativeApplicationObject;
class SecurityContext;

// The answers only the application can give the VM core: whether code of a sandbox may use an
// application-only API (a right), the application's id, version and publisher id, the file: URL an
// "app:" or "app-storage:" URL stands for and how relative URLs resolve against such a URL, the
// application's directories and its storage key. The runtime object owns it and installs it as the
// VM core's privilege hook. Main thread only.
class AppServicesHooks final : public PrivilegeHook {
public:
    // The answers of the storage key's encoder.
    static constexpr int32_t kInvalidApplicationId = -1;
    static constexpr int32_t kInvalidPublisherId = -2;
    static constexpr int32_t kKeyNotAvailable = -3;

    // An id of 1 to 212 bytes of ASCII letters, digits, '.' and '-'.
    static bool isValidApplicationId(const char* id);
    // Empty, or 42 bytes: 40 hexadecimal digits and ".1".
    static bool isValidPublisherId(const char* id);
    // The storage key encoder's length: -1, -2, or -3 since this platform has no encoder.
    static int32_t applicationKeyLength(const char* applicationId, const char* publisherId);
    // Whether the URL begins with "app:/" or "app-storage:/", in any case.
    static bool matchesAppUrl(const std::string& url);

    // The application object (not owned) gives the id, version and directory; applicationRoot is
    // the folder "app:" names; supportRoot is the user's Application Support folder, where
    // "app-storage:" names the application's "Local Store" folder (under its id).
    AppServicesHooks(NativeApplicationObject* application, const SecurityContext* applicationContext,
        std::string applicationRoot, std::string supportRoot);
    // The folder "app-storage:" names; empty without a valid application id.
    std::string storageRoot() const;

    // Null when code of the context may use the right (runtime code every right, application code the
    // application rights, with the trust flag code of the application's own context too); otherwise the message of the
    // SecurityError it gets, which is the right's name.
    std::optional<std::string> checkRight(const std::string& right, const SecurityContext* codeContext) const;
    // The VM core's question: whether code of the context holds the right.
    bool allows(const char* privilege, const SecurityContext* context) const override
    {
        return privilege && !checkRight(privilege, context);
    }
    // The id (a missing one is reported by the application object), version and publisher id.
    std::string applicationId() const;
    std::string applicationVersion() const;
    std::string publisherId() const;
    // The native path of the application directory; null without one.
    std::optional<std::string> applicationDirectoryPath() const;
    // The application's storage key: null (no key encoder here).
    std::optional<std::string> applicationKey() const;
    // The runtime's folder under Application Support ("Vexor/ORB"), normalised.
    std::string runtimeSupportFolder() const;
    // The file: URL of an "app:" or "app-storage:" URL; null for any other URL or one that would leave
    // its folder.
    std::optional<std::string> appUrlToFileUrl(const std::string& url) const;
    // A relative reference (no ':') against an "app:" or "app-storage:" base: an absolute path takes the
    // base's scheme, another the base's folder; the path normalised and the reference's query kept.
    // Null otherwise, and for a result that would leave the folder.
    std::optional<std::string> resolveAgainstAppUrl(const std::string& relative, const std::string& base) const;

    // Code of the application object's own context then passes every right check.
    void setTrustApplicationContext(bool trust) { m_trustApplicationContext = trust; }
    bool trustApplicationContext() const { return m_trustApplicationContext; }

private:
    NativeApplicationObject* m_application;
    const SecurityContext* m_applicationContext;
    std::string m_applicationRoot;
    std::string m_supportRoot;
    bool m_trustApplicationContext = false;
};

} // namespace tapestry
