// Writes the seeds of course_play_fuzzer from a sample course folder (the first argument after the
// corpus folder): the course's data XML, frame XML and description as they are, with no resume
// text; and the same course resuming from the device's store (a resume element in the data) with
// resume texts of a course that had seen its first slides.
#include "fuzz/CourseFuzzSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using tapestry::fuzz::CourseFileParts;

bool readCourseFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void writeSeed(const fs::path& folder, const char* name, const std::string (&parts)[CourseFileParts::kCount])
{
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    std::string joined = CourseFileParts::join(parts);
    out.write(joined.data(), static_cast<std::streamsize>(joined.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER SAMPLE_COURSE_FOLDER\n", argv[0]);
        return 2;
    }
    fs::path folder = argv[1];
    fs::path course = argv[2];
    fs::create_directories(folder);
    std::string parts[CourseFileParts::kCount];
    for (size_t i = 0; i < CourseFileParts::kCount; ++i) {
        if (CourseFileParts::kPaths[i] && !readCourseFile(course / CourseFileParts::kPaths[i], parts[i])) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], (course / CourseFileParts::kPaths[i]).c_str());
            return 1;
        }
    }
    writeSeed(folder, "sample", parts);

    // The course resumes from the device's store: its resume element right inside the content.
    std::string& data = parts[0];
    size_t content = data.find("<content");
    size_t end = content == std::string::npos ? content : data.find('>', content);
    if (end == std::string::npos) {
        std::fprintf(stderr, "%s: the data XML has no content element\n", argv[0]);
        return 1;
    }
    data.insert(end + 1, "\n  <resume lumenresume=\"true\" prompt=\"false\" slideid=\"s1\"/>");
    const char* texts[][2] = { { "sample-resume-empty", "16000000" },
        { "sample-resume-slides", "2f26102011Ii1001210a0111001210a11110111304129081701010065" } };
    for (auto [name, text] : texts) {
        parts[3] = text;
        writeSeed(folder, name, parts);
    }
    return 0;
}
