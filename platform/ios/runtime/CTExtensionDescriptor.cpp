/*
 * Loads an extension descriptor into memory and turns it into an id and a list of platform
 * entries. initWithContentsOfFile reads the bytes and hands them to parse, which walks the
 * scanner's tokens while a stack of open element names tells where each text belongs. Broken
 * nesting or a wrong root gives null instead of a partial descriptor, while unknown elements are
 * passed over.
 */
#include "platform/ios/runtime/CTExtensionDescriptor.h"

#include "runtime/foundation/platform/RegularFile.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/xml/XmlScanner.h"
#include "runtime/vm/core/MvmCore.h"

#include <unistd.h>

namespace tapestry {

namespace {

} // namespace

std::unique_ptr<CTExtensionDescriptor> CTExtensionDescriptor::initWithContentsOfFile(
    mvmplus::MvmCore* core, const std::string& path)
{
    Result<OpenedRegularFile, RegularFileRefusal> opened = openRegularFile(path.c_str(), kMaxFileSize);
    if (!opened)
        return nullptr;
    OpenedRegularFile file = *opened;
    std::string text(static_cast<size_t>(file.size), '\0');
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on from done. End of file or an
    // error ends it, and the resize below drops the zero bytes that were never filled.
    while (done < text.size()) {
        ssize_t got = ::read(file.fd, text.data() + done, text.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(file.fd);
    text.resize(done);
    return parse(core, text);
}

std::unique_ptr<CTExtensionDescriptor> CTExtensionDescriptor::parse(mvmplus::MvmCore* core, const std::string& text)
{
    if (!core)
        return nullptr;
    mvmplus::String* source = core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    if (!source)
        return nullptr;
    auto descriptor = std::make_unique<CTExtensionDescriptor>();
    mvmplus::XmlScanner scanner(core, source);
    scanner.setIgnoreWhitespace(true);
    scanner.setTrimText(true);
    mvmplus::XmlScanToken token(core->gc());
    // The open elements, innermost last.
    std::vector<std::string> open;
    CTExtensionPlatform* platform = nullptr;
    bool sawRoot = false;
    // Text of one element that arrives in several pieces (around a comment, say) is joined.
    bool textContinues = false;
    for (;;) {
        int32_t result = scanner.nextToken(token);
        if (result == mvmplus::kXmlScanEnd)
            break;
        if (result != mvmplus::kXmlScanToken)
            return nullptr;
        if (token.kind == mvmplus::kXmlTokenElement) {
            textContinues = false;
            std::string name = mvmplus::utf8Text(token.text);
            // The scanner reports a closing tag as an element whose name starts with '/'. It must
            // match the innermost open element, or the nesting is broken.
            if (name.starts_with("/")) {
                if (open.empty() || open.back() != name.substr(1))
                    return nullptr;
                if (open.back() == "platform")
                    platform = nullptr;
                open.pop_back();
                continue;
            }
            if (open.empty()) {
                // Only one top-level element is accepted, and it must be named extension.
                if (sawRoot || name != "extension")
                    return nullptr;
                sawRoot = true;
            }
            // Depth 2 means directly inside extension and platforms. The pointer taken here is
            // valid only until the next emplace_back, which needs depth 2 again and so comes after
            // this entry has ended.
            if (name == "platform" && open.size() == 2 && open.back() == "platforms") {
                descriptor->m_platforms.emplace_back();
                platform = &descriptor->m_platforms.back();
                uint32_t index = 0;
                mvmplus::String* attribute = nullptr;
                mvmplus::String* value = nullptr;
                while (mvmplus::XmlScanner::nextAttribute(token, index, attribute, value)) {
                    if (mvmplus::utf8Text(attribute) == "name")
                        platform->platformName = mvmplus::utf8Text(value);
                }
            }
            if (platform && name == "applicationDeployment")
                platform->extIsAppDeployed = true;
            if (platform && name == "deviceDeployment")
                platform->extIsAppDeployed = false;
            // An empty element has no closing tag to pop it, so it is never pushed, and an empty
            // platform entry has to end here.
            if (!token.empty)
                open.push_back(name);
            else if (name == "platform")
                platform = nullptr;
            continue;
        }
        if (token.kind != mvmplus::kXmlTokenText || open.empty())
            continue;
        std::string value = mvmplus::utf8Text(token.text);
        const std::string& element = open.back();
        // Only element tags reset the flag, so "lib" and "ext.a" split by a comment join to
        // "libext.a", while text that follows a child element replaces what came before it.
        bool joined = textContinues;
        textContinues = true;
        auto store = [joined, &value](std::string& field) { field = joined ? field + value : value; };
        if (open.size() == 2 && element == "id") {
            store(descriptor->m_extensionId);
        } else if (platform && element == "nativeLibrary") {
            // No depth is checked here, so the name is found at any level inside the platform
            // entry, under either kind of deployment element.
            store(platform->nativeLibrary);
        } else if (platform && element == "initializer") {
            store(platform->initializerName);
        } else if (platform && element == "finalizer") {
            // The optional is set only when text arrives, so an entry without a finalizer stays
            // distinct from one that names it.
            std::string finalizer = platform->finalizerName.value_or("");
            store(finalizer);
            platform->finalizerName = finalizer;
        }
    }
    // Catches input that ends without a root or with elements still open.
    if (!sawRoot || !open.empty())
        return nullptr;
    return descriptor;
}

} // namespace tapestry
