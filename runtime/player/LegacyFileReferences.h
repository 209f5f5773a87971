#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class CorePlayer;
class ScriptObject;
struct NativeCallInfo;

// A file filter of the older model's type lists: a description, the extensions and a Mac type
// (empty when the list uses none).
struct LegacyFileFilter {
    std::string description;
    std::string extension;
    std::string macType;
};

// The filters of a type list: an array of 1 to 1023 objects, each with a non-empty "description"
// and "extension"; when the first has a non-empty "macType" every one needs one, otherwise none may
// have one. Any other value, or an entry that breaks a rule, refuses the list (false).
bool readLegacyFileTypeList(ClassicPlayer& player, ScriptObject* list, std::vector<LegacyFileFilter>& filters);

// The older model's FileReference and FileReferenceList (class 2205) over the player's file
// reference manager. A file reference is an object of kind 45 whose native data keeps its request;
// its results are broadcast from it ("onSelect", "onCancel", "onOpen", "onProgress", "onComplete",
// "onUploadCompleteData", "onHTTPError", "onIOError", "onSecurityError") with the object first, and
// a list's choice goes to the list ("onSelect" or "onCancel"). Methods: 200 the constructor, 0
// `browse` (type list), 1 `upload` (URL, field name, test flag), 2 `download` (URL, default name), 3
// `cancel`, the property getters 300 name, 301 type, 303 size, 304 modificationDate, 305
// creationDate, 307 creator, 309 postData (310 its setter), and 100 the list's `browse`. Every call
// first passes the administrator's transfer settings and the local-content restriction (false when
// refused); uploads go through the navigation check and the player's load permission.
// The dates are new Date objects of the file's times; the creator reads null (files here carry no
// creator code).
class LegacyFileReferences {
public:
    LegacyFileReferences(CorePlayer& player, ClassicPlayer& classic);
    ~LegacyFileReferences();
    LegacyFileReferences(const LegacyFileReferences&) = delete;
    LegacyFileReferences& operator=(const LegacyFileReferences&) = delete;

    void routine(NativeCallInfo* info);

    // The request of a file reference object (null for any other value), for its tests' chosen
    // files: the manager's dialogs choose nothing on this platform.
    class Reference;
    Reference* referenceOf(ScriptObject* object) const;
    static void chooseFile(Reference* reference, const std::string& path);

private:
    class List;
    void construct(ScriptObject* self);
    void makeReference(ScriptObject* object);
    void browse(NativeCallInfo* info, Reference& reference);
    void upload(NativeCallInfo* info, Reference& reference);
    void download(NativeCallInfo* info, Reference& reference);
    void browseList(NativeCallInfo* info, ScriptObject* list);
    void property(NativeCallInfo* info, Reference& reference);
    // Whether the caller passes the transfer settings for the kinds asked (1 upload, 2 download).
    bool transfersAllowed(int32_t kinds) const;
    bool mayBrowse() const;
    // No type list, or one readLegacyFileTypeList accepts.
    bool typeListAccepted(NativeCallInfo* info) const;

    CorePlayer& m_player;
    ClassicPlayer& m_classic;
    std::vector<List*> m_lists;
};

} // namespace tapestry
