#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class MvmCore;
}

namespace tapestry {

// One platform entry of an extension descriptor.
struct CTExtensionPlatform {
    std::string platformName;
    std::string nativeLibrary;
    std::string initializerName;
    std::optional<std::string> finalizerName;
    // The entry has an applicationDeployment element.
    bool extIsAppDeployed = false;
};

// A native extension's descriptor (extension.xml), read with the VM's XML scanner:
//
//     <extension>
//       <id>com.example.ext</id>
//       <platforms>
//         <platform name="iPhone-ARM">
//           <applicationDeployment>
//             <nativeLibrary>libext.a</nativeLibrary>
//             <initializer>ExtInitializer</initializer>
//             <finalizer>ExtFinalizer</finalizer>
//           </applicationDeployment>
//         </platform>
//       </platforms>
//     </extension>
//
// The platform entries keep document order; an entry's names are read inside its own element.
class CTExtensionDescriptor {
public:
    // The largest descriptor read.
    static constexpr uint64_t kMaxFileSize = 1 << 20;

    // The descriptor of the file: null when it cannot be read (not a regular file, larger than the
    // limit) or is not well-formed markup.
    static std::unique_ptr<CTExtensionDescriptor> initWithContentsOfFile(
        mvmplus::MvmCore* core, const std::string& path);
    // The same for the text of a descriptor.
    static std::unique_ptr<CTExtensionDescriptor> parse(mvmplus::MvmCore* core, const std::string& text);

    const std::string& extensionId() const { return m_extensionId; }
    const std::vector<CTExtensionPlatform>& platformInfoArray() const { return m_platforms; }

private:
    std::string m_extensionId;
    std::vector<CTExtensionPlatform> m_platforms;
};

} // namespace tapestry
