/*
 * Lets a test drive loading code without a real Loader: the test sets the answers beforehand, runs
 * the code, then checks the counters and lists. Calls only record and have no other effect, so a
 * reported error or a cancel does not change later answers.
 */
#pragma once

#include "runtime/movie/LoaderNative.h"

#include <string>
#include <vector>

namespace tapestry::test {

// A Loader's native object for tests: records the error ids it is asked to report (with the first
// URL), progress, completion and deliveries of content, and answers its settings from public fields.
class RecordingLoader final : public LoaderNative {
public:
    // Goes into the same list as the other errors, under id 2190.
    void refuseAttachment(const char* url) override { record(2190, url); }
    // Lengths add up while the total is replaced: calls with 100 and 50 leave 150 loaded.
    void addBytesLoaded(int32_t length) override { bytesLoaded += length; }
    void setBytesTotal(int32_t total) override { bytesTotal = total; }
    void cancelContent() override { ++cancels; }
    // Shares its list with reportIoError, so a test can tell the two apart only by id.
    void reportError(int32_t id, const char* url, const char*) override { record(id, url); }
    void reportIoError(int32_t id, const char* url) override { record(id, url); }
    void reportComplete() override { ++completions; }
    void markUnloaded() override { unloaded = true; }
    void deliverContent() override { ++deliveries; }

    bool allowsCodeImport() const override { return codeImport; }
    bool raisesErrors() const override { return raises; }
    bool refusesMarkedContent() const override { return refusesMarked; }
    bool blocksOlderModelContent() const override { return blocksOlderModel; }
    bool mayLoad(const char*) const override { return mayLoadContent; }
    int32_t apiCompatibility() const override { return compatibility; }
    double deblocking() const override { return deblockingValue; }

    // Runs parallel to errorUrls: entries at the same index belong to one report.
    std::vector<int32_t> errors;
    std::vector<std::string> errorUrls;
    int32_t bytesLoaded = 0;
    int32_t bytesTotal = 0;
    int cancels = 0;
    int completions = 0;
    bool unloaded = false;
    int deliveries = 0;

    // The defaults let content load and import code, with nothing refused, blocked or raised, so a
    // test sets only what it wants to differ.
    bool codeImport = true;
    bool raises = false;
    bool refusesMarked = false;
    bool blocksOlderModel = false;
    bool mayLoadContent = true;
    int32_t compatibility = 8;
    double deblockingValue = 0;

private:
    void record(int32_t id, const char* url)
    {
        errors.push_back(id);
        // A null URL is kept as an empty string, since std::string cannot be built from null and
        // the lists must stay equally long.
        errorUrls.push_back(url ? url : "");
    }
};

} // namespace tapestry::test
