// The scripted half of the file classes: File's path text, URL forms, relative resolution, the flags
// and redline that travel from a directory to the Files derived from it, the application's special
// directories and the argument checks; FileReference's and FileStream's constructors; FileMode,
// StorageVolume and StorageVolumeInfo (no volume enumeration on this platform).

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/File.h"
#include "generated/api/ApiLibrary/FileFilter.h"
#include "generated/api/ApiLibrary/FileMode.h"
#include "generated/api/ApiLibrary/FileReference.h"
#include "generated/api/ApiLibrary/FileReferenceList.h"
#include "generated/api/ApiLibrary/FileStream.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FileReference.h"
#include "generated/api/ApiLibrary/Objects/StorageVolume.h"
#include "generated/api/ApiLibrary/StorageVolume.h"
#include "generated/api/ApiLibrary/StorageVolumeInfo.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/FileReferenceObject.h"
#include "runtime/api/natives/FileStreamScriptObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/services/FilePaths.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus::api::compiled {

using events::storeRef;
using tapestry::FileClass;
using tapestry::FileReferenceObject;
using tapestry::takeFileResult;
namespace FilePaths = tapestry::FilePaths;

namespace {

constexpr uint32_t kProgrammatic = tapestry::FileObject::kPermissionProgrammatic;
constexpr uint32_t kLocalStore = tapestry::FileObject::kPermissionLocalStore;
constexpr uint32_t kAppResource = tapestry::FileObject::kPermissionAppResource;

String* fileScriptText(BaseObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

[[noreturn]] void raiseFileScriptError(
    BaseObject* self, uint32_t errorClass, int32_t id, std::initializer_list<const char*> texts = {})
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(errorClass, id, texts);
}

FileClass* fileClassOf(BaseObject* self)
{
    return static_cast<FileClass*>(tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::File));
}

// The array's elements as strings (null: none).
std::vector<std::string> filePieces(BaseObject* self, ArrayObject* components)
{
    std::vector<std::string> pieces;
    if (!components)
        return pieces;
    uint32_t count = components->getLength();
    for (uint32_t i = 0; i < count; ++i)
        pieces.push_back(utf8Text(atomToString(self->core(), components->getUintProperty(i))));
    return pieces;
}

FileReferenceObject* newScriptFile(
    BaseObject* self, const std::string* path = nullptr, uint32_t flags = 0, uint32_t redline = 0)
{
    return FileReferenceObject::newFile(self, path, flags, redline);
}

// A File with the record's path, flags and redline.
FileReferenceObject* fileWithRecord(BaseObject* self, const tapestry::FileObject& record)
{
    FileReferenceObject* file = newScriptFile(self);
    if (record.hasPath())
        file->record().setFileInfo(
            record.nativePath(), static_cast<int32_t>(FilePaths::scriptFlags(record)), record.redline());
    return file;
}

void checkFileAccess(FileReferenceObject* file) { native::File_static__checkAccessFor(fileClassOf(file), file); }

// A cached directory path: computed once, kept in its class slot.
template <typename Compute> String* cachedDirectoryPath(String*& slot, Compute&& compute)
{
    if (!slot)
        storeRef(slot, compute());
    return slot;
}

String* normalizedDirectoryPath(FileClass* cls, String* path)
{
    return fileScriptText(cls, FilePaths::normalizePath(path ? utf8Text(path) : std::string()));
}

String* appResourceDirectoryPath(FileClass* cls)
{
    return cachedDirectoryPath(cls->m_slots.m_appResourceDirectoryPath,
        [&] { return normalizedDirectoryPath(cls, native::File_static_initAppResourceDir(cls)); });
}

String* appStorageDirectoryPath(FileClass* cls)
{
    String* data = cachedDirectoryPath(cls->m_slots.m_appDataDirectoryPath, [&] {
        std::string path = utf8Text(native::File_static_initAppDataDirRoot(cls)) + "/"
            + utf8Text(native::File_static__getAppId(cls));
        std::string publisher = utf8Text(native::File_static__getPubId(cls));
        if (!publisher.empty())
            path += "." + publisher;
        return fileScriptText(cls, FilePaths::normalizePath(path));
    });
    return cachedDirectoryPath(cls->m_slots.m_appStorageDirectoryPath,
        [&] { return fileScriptText(cls, FilePaths::normalizePath(utf8Text(data) + "/Local Store")); });
}

FileReferenceObject* directoryFile(BaseObject* self, String* path, uint32_t flags, uint32_t redline = 0)
{
    std::string text = utf8Text(path);
    return newScriptFile(self, &text, flags, redline);
}

} // namespace

// ---- FileFilter and FileReferenceList ----

void FileFilter_classInit(tapestry::FileFilterClass*, MethodEnv*) { }

void FileFilter_constructor(
    tapestry::FileFilterObject* self, String* description, String* extension, String* macType, MethodEnv*)
{
    native::FileFilter_description_set(self, description);
    native::FileFilter_extension_set(self, extension);
    native::FileFilter_macType_set(self, macType);
}

void FileReferenceList_classInit(tapestry::FileReferenceListClass*, MethodEnv*) { }

void FileReferenceList_constructor(tapestry::FileReferenceListObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
}

// ---- FileReference ----

void FileReference_classInit(tapestry::FileReferenceClass* self, MethodEnv*)
{
    self->m_slots.kInvalidParamError = 2004;
    self->m_slots.kNullPointerError = 2007;
    self->m_slots.kInvalidCallError = 2037;
    self->m_slots.kLocalSecurityError = 2028;
}

void FileReference_constructor(FileReferenceObject* self, MethodEnv*) { native::EventDispatcher_ctor(self, nullptr); }

String* FileReference_extension_get(FileReferenceObject* self, MethodEnv*)
{
    String* name = native::FileReference_name_get(self);
    if (!name || name->length() == 0)
        return nullptr;
    std::string text = utf8Text(name);
    size_t dot = text.rfind('.');
    return dot == std::string::npos ? nullptr : fileScriptText(self, text.substr(dot + 1));
}

namespace {

ByteArrayObject* newFileByteArray(BaseObject* self)
{
    ClassClosure* cls = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { cls->toAtom() };
    return static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
}

// ArgumentError with the message "data" and id 0.
[[noreturn]] void throwSaveDataError(BaseObject* self)
{
    ClassClosure* cls = self->toplevel()->builtinClass(kClassArgumentError);
    Atom argv[3] = { cls->toAtom(), stringAtom(self->core()->internConstantString("data")), intAtom(self->core(), 0) };
    self->core()->throwAtom(cls->construct(2, argv));
}

} // namespace

void FileReference_load(FileReferenceObject* self, MethodEnv*)
{
    native::FileReference__load(self, newFileByteArray(self));
}

void FileReference_save(FileReferenceObject* self, Atom data, String* defaultFileName, MethodEnv*)
{
    native::FileReference_static__ensureIsRootPlayer(static_cast<tapestry::FileReferenceClass*>(
        tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::FileReference)));
    ByteArrayObject* bytes = newFileByteArray(self);
    if (atomIsNullOrUndefined(data))
        throwSaveDataError(self);
    Toplevel* top = self->toplevel();
    auto* source = atomIsObject(data) ? dynamic_cast<ByteArrayObject*>(atomObject(data)) : nullptr;
    if (atomIsString(data)) {
        bytes->buffer().writeUTFBytes(atomString(data));
    } else if (top->builtinClass(kClassXML)->isInstance(data)) {
        bytes->buffer().writeUTFBytes(atomToString(self->core(), events::callPublic(self, data, "toXMLString")));
    } else if (source) {
        bytes->buffer().writeByteArray(source->buffer(), 0, 0);
    } else {
        ExceptionFrame frame(self->core());
        try {
            bytes->buffer().writeUTFBytes(atomToString(self->core(), data));
            frame.endTryFrame();
        } catch (Exception* exception) {
            frame.beginCatchFrame();
            // An Error of any class becomes the data error; any other thrown value goes on as it is.
            if (top->builtinClass(kClassError)->isInstance(exception->atom()))
                throwSaveDataError(self);
            self->core()->throwAtom(exception->atom());
        }
    }
    bytes->buffer().setPosition(0);
    native::FileReference__save(self, bytes, defaultFileName ? defaultFileName : self->core()->emptyString());
}

// ---- File: class state, construction, path forms ----

void File_classInit(FileClass* self, MethodEnv*)
{
    auto& slots = self->m_slots;
    slots.kFilePermissionUpload = tapestry::FileObject::kPermissionUpload;
    slots.kFilePermissionProgrammatic = kProgrammatic;
    slots.kFilePermissionLocalStore = kLocalStore;
    slots.kFilePermissionTemp = tapestry::FileObject::kPermissionTemp;
    slots.kFilePermissionAppResource = kAppResource;
    slots.kInvalidCallError = 2037;
    slots.kNullPointerError = 2007;
    slots.kInvalidParamError = 2004;
    slots.kFileBadPathName = 3000;
    slots.kFileAccessDenied = 3001;
    slots.kFileDoesNotExist = 3003;
    slots.ensureappStorageDir = 1;
    String* separator = native::File_static_initSeparator(self);
    storeRef(slots._separator, separator);
    storeRef(slots._lineEnding, self->core()->internConstantString(separator->equalsLatin1("\\") ? "\r\n" : "\n"));
    storeRef(slots._systemCharset, native::File_static_initSystemCharset(self));
}

void File_constructor(FileReferenceObject* self, String* path, MethodEnv* env)
{
    FileReference_constructor(self, env);
    if (!path)
        return;
    if (FilePaths::pathIsUrl(utf8Text(path)))
        File_url_set(self, path, env);
    else
        File_nativePath_set(self, path, env);
}

String* File_nativePath_get(FileReferenceObject* self, MethodEnv*)
{
    FileClass* cls = fileClassOf(self);
    native::File_static__checkPathAccessFor(cls, self);
    return native::File_static__getNativePath(cls, self);
}

void File_nativePath_set(FileReferenceObject* self, String* path, MethodEnv*)
{
    native::File_static__checkAccessFor(fileClassOf(self), nullptr);
    std::optional<std::string> text;
    if (path)
        text = utf8Text(path);
    takeFileResult(self, FilePaths::setNativePath(self->record(), text ? &*text : nullptr));
}

String* File_url_get(FileReferenceObject* self, MethodEnv* env)
{
    checkFileAccess(self);
    FileClass* cls = fileClassOf(self);
    FilePaths::UrlRoots roots;
    roots.files = &tapestry::threadFileSystem();
    FileReferenceObject* base = nullptr;
    if (self->record().flags() & kLocalStore)
        base = File_static_applicationStorageDirectory_get(cls, env);
    else if (self->record().flags() & kAppResource)
        base = File_static_applicationDirectory_get(cls, env);
    roots.applicationStorageDirectory = base ? &base->record() : nullptr;
    roots.applicationDirectory = base ? &base->record() : nullptr;
    return fileScriptText(self, takeFileResult(self, FilePaths::url(self->record(), roots)));
}

void File_url_set(FileReferenceObject* self, String* value, MethodEnv* env)
{
    if (!value)
        raiseFileScriptError(self, kClassArgumentError, kErrorNullParameter, { "url" });
    std::string text = utf8Text(value);
    FileClass* cls = fileClassOf(self);
    FilePaths::UrlRoots roots;
    roots.files = &tapestry::threadFileSystem();
    // Only the root the scheme names is read, once the text passed its checks (the storage directory
    // is made on its first read).
    roots.readApplicationStorageDirectory
        = [&] { return &File_static_applicationStorageDirectory_get(cls, env)->record(); };
    roots.readApplicationDirectory = [&] { return &File_static_applicationDirectory_get(cls, env)->record(); };
    takeFileResult(self, FilePaths::setUrl(self->record(), text, roots));
}

FileReferenceObject* File_parent_get(FileReferenceObject* self, MethodEnv*)
{
    std::unique_ptr<tapestry::FileObject> parent = takeFileResult(self, FilePaths::parent(self->record()));
    return parent ? fileWithRecord(self, *parent) : nullptr;
}

FileReferenceObject* File_resolvePath(FileReferenceObject* self, String* path, MethodEnv*)
{
    std::optional<std::string> text;
    if (path)
        text = utf8Text(path);
    std::unique_ptr<tapestry::FileObject> resolved
        = takeFileResult(self, FilePaths::resolvePath(self->record(), text ? &*text : nullptr));
    return fileWithRecord(self, *resolved);
}

FileReferenceObject* File_resolveComponents(
    FileReferenceObject* self, ArrayObject* components, FileReferenceObject* target, bool keepRoot, MethodEnv*)
{
    std::vector<std::string> pieces = filePieces(self, components);
    if (!target)
        target = newScriptFile(self);
    takeFileResult(self, FilePaths::resolveComponents(self->record(), pieces, target->record(), keepRoot));
    return target;
}

String* File_getRelativePath(FileReferenceObject* self, FileReferenceObject* ref, bool useDotDot, MethodEnv*)
{
    if (!ref)
        raiseFileScriptError(self, kClassArgumentError, kErrorNullParameter, { "ref" });
    checkFileAccess(self);
    checkFileAccess(ref);
    std::optional<std::string> relative
        = takeFileResult(self, FilePaths::getRelativePath(self->record(), &ref->record(), useDotDot));
    return relative ? fileScriptText(self, *relative) : nullptr;
}

void File_canonicalize(FileReferenceObject* self, MethodEnv*)
{
    FileClass* cls = fileClassOf(self);
    native::File_static__checkPathAccessFor(cls, self);
    std::string canonical = utf8Text(native::File__getCanonicalPath(self));
    std::string normal = FilePaths::normalizePath(canonical);
    uint32_t flags = FilePaths::scriptFlags(self->record());
    auto redline = static_cast<uint32_t>(self->record().redline());
    if (redline != 0
        && !FilePaths::pathHasPrefix(normal, canonical.substr(0, std::min<size_t>(redline, canonical.size())))) {
        flags = kProgrammatic;
        redline = 0;
    }
    self->record().setFileInfo(normal, static_cast<int32_t>(flags), static_cast<int32_t>(redline));
}

FileReferenceObject* File_clone(FileReferenceObject* self, MethodEnv*)
{
    if (self->record().hasPath() && !self->record().nativePath().empty())
        return fileWithRecord(self, self->record());
    return newScriptFile(self);
}

void File_setFileInfo(FileReferenceObject* self, String* path, uint32_t flags, uint32_t redline, MethodEnv*)
{
    if (!path)
        raiseFileScriptError(self, kClassArgumentError, kErrorNullParameter, { "path" });
    FilePaths::setFileInfo(self->record(), utf8Text(path), flags, redline);
}

FileReferenceObject* File_static_getFile(
    FileClass* self, String* path, uint32_t flags, uint32_t redline, MethodEnv* env)
{
    FileReferenceObject* file = newScriptFile(self);
    File_setFileInfo(file, path, flags, redline, env);
    return file;
}

// ---- kind tests, cancel ----

bool File_exists_get(FileReferenceObject* self, MethodEnv*) { return native::File__exists(self); }
bool File_isHidden_get(FileReferenceObject* self, MethodEnv*) { return native::File__isHidden(self); }
bool File_isDirectory_get(FileReferenceObject* self, MethodEnv*) { return native::File__isDirectory(self); }
bool File_isPackage_get(FileReferenceObject* self, MethodEnv*) { return native::File__isPackage(self); }
bool File_isSymbolicLink_get(FileReferenceObject* self, MethodEnv*) { return native::File__isSymbolicLink(self); }
void File_cancel(FileReferenceObject* self, MethodEnv*) { native::File__cancel(self); }

// ---- special directories ----

FileReferenceObject* File_static_userDirectory_get(FileClass* self, MethodEnv*)
{
    return directoryFile(self,
        cachedDirectoryPath(self->m_slots.m_userDirectoryPath,
            [&] { return normalizedDirectoryPath(self, native::File_static_initUserDir(self)); }),
        0);
}

FileReferenceObject* File_static_documentsDirectory_get(FileClass* self, MethodEnv*)
{
    return directoryFile(self,
        cachedDirectoryPath(self->m_slots.m_documentsDirectoryPath,
            [&] { return normalizedDirectoryPath(self, native::File_static_initDocumentsDir(self)); }),
        0);
}

FileReferenceObject* File_static_desktopDirectory_get(FileClass* self, MethodEnv*)
{
    return directoryFile(self,
        cachedDirectoryPath(self->m_slots.m_desktopDirectoryPath,
            [&] { return normalizedDirectoryPath(self, native::File_static_initDesktopDir(self)); }),
        0);
}

FileReferenceObject* File_static_cacheDirectory_get(FileClass* self, MethodEnv*)
{
    return directoryFile(self,
        cachedDirectoryPath(self->m_slots.m_cacheDirectoryPath,
            [&] { return normalizedDirectoryPath(self, native::File_static_initCacheDir(self)); }),
        0);
}

FileReferenceObject* File_static_applicationDirectory_get(FileClass* self, MethodEnv*)
{
    return directoryFile(self, appResourceDirectoryPath(self), kAppResource);
}

FileReferenceObject* File_static_applicationStorageDirectory_get(FileClass* self, MethodEnv*)
{
    FileReferenceObject* file = directoryFile(self, appStorageDirectoryPath(self), kLocalStore);
    if (self->m_slots.ensureappStorageDir) {
        // Made once per process; a failure is not retried on every read.
        self->m_slots.ensureappStorageDir = 0;
        native::File_createDirectory(file);
    }
    return file;
}

FileReferenceObject* File_static_createTempFile(FileClass* self, MethodEnv* env)
{
    String* path = native::File_static__createTempFile(self);
    FileReferenceObject* file = newScriptFile(self);
    File_nativePath_set(file, path, env);
    return file;
}

FileReferenceObject* File_static_createTempDirectory(FileClass* self, MethodEnv* env)
{
    String* path = native::File_static__createTempDirectory(self);
    FileReferenceObject* file = newScriptFile(self);
    File_nativePath_set(file, path, env);
    return file;
}

String* File_static_separator_get(FileClass* self, MethodEnv*) { return self->m_slots._separator; }
String* File_static_lineEnding_get(FileClass* self, MethodEnv*) { return self->m_slots._lineEnding; }

String* File_static_systemCharset_get(FileClass* self, MethodEnv*)
{
    native::File_static__checkAccessFor(self, nullptr);
    return self->m_slots._systemCharset;
}

// ---- static path functions ----

String* File_static_normalizePath(FileClass* self, String* path, ArrayObject* components, bool keepRoot, MethodEnv*)
{
    if (!path)
        raiseFileScriptError(self, kClassTypeError, kErrorNullObjectAccess);
    std::vector<std::string> pieces = filePieces(self, components);
    return fileScriptText(self, FilePaths::normalizePath(utf8Text(path), components ? &pieces : nullptr, keepRoot));
}

bool File_static_pathIsRelative(FileClass* self, String* path, MethodEnv*)
{
    if (!path)
        raiseFileScriptError(self, kClassTypeError, kErrorNullObjectAccess);
    return FilePaths::pathIsRelative(utf8Text(path));
}

bool File_static_pathHasPrefix(FileClass* self, String* path, String* prefix, MethodEnv*)
{
    if (!path || !prefix)
        raiseFileScriptError(self, kClassTypeError, kErrorNullObjectAccess);
    return FilePaths::pathHasPrefix(utf8Text(path), utf8Text(prefix));
}

// ---- other members ----

bool File__isInApplicationStorageDirectory(FileReferenceObject* self, MethodEnv*)
{
    FileClass* cls = fileClassOf(self);
    String* path = native::File_static__getNativePathFor(cls, self);
    return path && FilePaths::pathHasPrefix(utf8Text(path), utf8Text(appResourceDirectoryPath(cls)));
}

void File_openWithDefaultApplication(FileReferenceObject* self, MethodEnv* env)
{
    if (File__isInApplicationStorageDirectory(self, env))
        raiseFileScriptError(self, kClassIllegalOperationError, 3000);
    checkFileAccess(self);
    if (native::File__isBlackListed(self))
        raiseFileScriptError(self, kClassIllegalOperationError, 3001);
    if (!native::File__exists(self))
        raiseFileScriptError(self, kClassIOError, 3003);
    native::File__openWithDefaultApplication(self);
}

bool File_downloaded_get(FileReferenceObject* self, MethodEnv*)
{
    checkFileAccess(self);
    return native::File__getDownloadedStatus(self);
}

void File_downloaded_set(FileReferenceObject* self, bool value, MethodEnv*)
{
    checkFileAccess(self);
    native::File__setDownloadedStatus(self, value);
}

// ---- FileMode, FileStream ----

void FileMode_constructor(BaseObject*, MethodEnv*) { }

void FileStream_classInit(tapestry::FileStreamClass*, MethodEnv*) { }

void FileStream_constructor(tapestry::FileStreamScriptObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
}

// ---- storage volumes ----

void StorageVolume_constructor(generated::StorageVolumeObject* self, FileReferenceObject* rootDirPath, String* name,
    bool writable, bool removable, String* drive, String* fileSystemType, MethodEnv*)
{
    auto& slots = self->m_slots;
    storeRef(slots._rootDirectory, rootDirPath);
    storeRef(slots._name, name);
    slots._isWritable = writable;
    slots._isRemovable = removable;
    storeRef(slots._drive, drive);
    storeRef(slots._fileSystemType, fileSystemType);
}

FileReferenceObject* StorageVolume_rootDirectory_get(generated::StorageVolumeObject* self, MethodEnv*)
{
    return self->m_slots._rootDirectory;
}
String* StorageVolume_name_get(generated::StorageVolumeObject* self, MethodEnv*) { return self->m_slots._name; }
bool StorageVolume_isWritable_get(generated::StorageVolumeObject* self, MethodEnv*)
{
    return self->m_slots._isWritable;
}
bool StorageVolume_isRemovable_get(generated::StorageVolumeObject* self, MethodEnv*)
{
    return self->m_slots._isRemovable;
}
String* StorageVolume_drive_get(generated::StorageVolumeObject* self, MethodEnv*) { return self->m_slots._drive; }
String* StorageVolume_fileSystemType_get(generated::StorageVolumeObject* self, MethodEnv*)
{
    return self->m_slots._fileSystemType;
}

void StorageVolumeInfo_constructor(tapestry::EventDispatcherObject* self, MethodEnv*)
{
    native::EventDispatcher_ctor(self, nullptr);
}

bool StorageVolumeInfo_static_isSupported_get(generated::StorageVolumeInfoClass*, MethodEnv*) { return false; }

tapestry::EventDispatcherObject* StorageVolumeInfo_static_storageVolumeInfo_get(
    generated::StorageVolumeInfoClass*, MethodEnv*)
{
    return nullptr;
}

BaseObject* StorageVolumeInfo_getStorageVolumes(tapestry::EventDispatcherObject*, MethodEnv*) { return nullptr; }

} // namespace mvmplus::api::compiled
