#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class SObject;
struct StaticGlyphRunInfo;

// Read and selection access to the static text of one container: the characters of its static-text
// children joined into one string, one run per child, the runs ordered by tab index. The snapshot
// keeps no reference to the container: it records the path from a root node to it (depths, or
// instance names for the older model) and finds it again at every call, so that it goes inert
// once the container is gone. Ranges are clamped to the text; a snapshot without characters
// answers at once (empty text, false, -1). Main thread only.
class TextSnapshot {
public:
    // The deepest path a snapshot records.
    static constexpr int32_t kMaxPathLength = 32;

    // A snapshot of container (a sprite, a loaded movie's root or the stage root), its path taken
    // from root; null when the container is of another kind, has no timeline, does not lie below
    // root, lies more than 32 levels below it, or a child's text cannot be read.
    static std::unique_ptr<TextSnapshot> create(SObject* container, bool byName, SObject* root);
    // Clears the selection of every run's node while the container can still be found (nothing
    // when playerShuttingDown).
    void destroy(bool playerShuttingDown);
    ~TextSnapshot();
    TextSnapshot(const TextSnapshot&) = delete;
    TextSnapshot& operator=(const TextSnapshot&) = delete;

    // The container found again along the path, or null.
    SObject* resolveContainer() const;
    // The node of a run in the container, or null.
    SObject* runNode(SObject* container, int32_t run) const;

    int32_t charCount() const { return m_charCount; }
    int32_t runCount() const { return static_cast<int32_t>(m_runs.size()); }
    const std::u16string& text() const { return m_text; }

    // Selects or deselects the characters [start, end]; the answer of the last run touched.
    bool setSelected(int32_t start, int32_t end, bool select);
    // Whether any character of [start, end] is selected.
    bool getSelected(int32_t start, int32_t end) const;
    // The characters [start, end]: from the joined text, or with includeLineEndings from the nodes
    // with "\n" at line ends and between runs.
    std::u16string getText(int32_t start, int32_t end, bool includeLineEndings) const;
    // Every selected character in run order.
    std::u16string getSelectedText(bool includeLineEndings) const;
    // The index of the character under the point (pixels of the container), or with a non-zero
    // maxDistance (pixels) the nearest one within it; -1 for none.
    int32_t hitTestTextNearPos(double x, double y, double maxDistance) const;
    // The first index at or after start where the pattern occurs in the joined text; -1 for none, an
    // empty pattern or text, or a start outside the text.
    int32_t findText(int32_t start, const std::u16string& pattern, bool caseSensitive) const;
    // Every run's node draws its selection in the colour (0xAARRGGBB).
    void setSelectColor(uint32_t color);
    // The run information of the characters [start, end], run by run; an empty list once the
    // container is gone. False when a run's node cannot give it.
    bool getTextRunInfo(int32_t start, int32_t end, std::vector<StaticGlyphRunInfo>& out) const;

private:
    struct Run {
        int32_t count = 0;
        int32_t depth = 0;
        int32_t tabIndex = 0;
        std::string name;
    };
    // One covered part of a range: a run and its local characters [first, last].
    struct Part {
        int32_t run;
        int32_t first;
        int32_t last;
    };

    TextSnapshot(SObject* root, bool byName);
    bool build(SObject* container);
    // The parts [start, end] covers after clamping; false when the range cannot be walked (no
    // container, no characters).
    bool coveredParts(int32_t start, int32_t end, SObject*& container, std::vector<Part>& parts) const;

    SObject* m_root;
    bool m_byName;
    // Root side first.
    std::vector<int32_t> m_pathDepths;
    std::vector<std::string> m_pathNames;
    int32_t m_charCount = 0;
    std::vector<Run> m_runs;
    std::u16string m_text;
};

} // namespace tapestry
