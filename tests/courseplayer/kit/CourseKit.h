#pragma once

#include "runtime/vm/base/Atom.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tapestry::test {

// The course test kit's course folder: a published course written to a fresh folder outside the
// repository (meta.xml, the course data file gzip-compressed as published, and the content folder),
// removed again when the folder goes.
class CourseFolder {
public:
    CourseFolder()
    {
        std::random_device seed;
        m_path = std::filesystem::temp_directory_path()
            / ("tapestry-course-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(m_path / "course_content");
    }
    ~CourseFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CourseFolder(const CourseFolder&) = delete;
    CourseFolder& operator=(const CourseFolder&) = delete;

    // The folder as a course URL: its path with a closing "/".
    std::string url() const { return m_path.string() + "/"; }
    std::filesystem::path path() const { return m_path; }

    // meta.xml naming the course data file "course_content/course.xml.gz".
    void writeMeta(const std::string& id = "P-1", const std::string& title = "Fire Safety",
        const std::string& lumenData = "course_content/course.xml", const std::string& xmlVersion = "4.0")
    {
        writeText("meta.xml",
            "<?xml version='1.0' encoding='UTF-8'?><meta><project id='" + id + "' courseid='fire-safety' title='"
                + title + "' lumendata='" + lumenData
                + "' mobiledata='course_content/course.xml.gz'><application xmlversion='" + xmlVersion
                + "'/></project></meta>");
    }
    // The course data, gzip-compressed.
    void writeData(const std::string& xml)
    {
        std::string file = (m_path / "course_content" / "course.xml.gz").string();
        gzFile out = gzopen(file.c_str(), "wb");
        gzwrite(out, xml.data(), static_cast<unsigned>(xml.size()));
        gzclose(out);
    }
    void writeText(const std::string& name, const std::string& text)
    {
        std::ofstream(m_path / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path m_path;
};

// A small course's data: its entry slide, the frame data path and, when given, a resume element.
inline std::string courseData(const std::string& resume = "", const std::string& frameData = "frame_content/frame.xml")
{
    return "<content qxversion='3' tincan_version='1.0' projectid='P-1' courseid='fire-safety' entrypoint='s1'>"
           "<display framedata='"
        + frameData + "' width='1024' height='768'/>" + resume + "</content>";
}

} // namespace tapestry::test
