#pragma once

#include "runtime/vm/base/Atom.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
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
            "<?xml version='1.0' encoding='UTF-8'?><meta><project id='" + id
                + "' courseid='fire-safety' thumburl='thumb.jpg' title='" + title + "' lumendata='" + lumenData
                + "' mobiledata='course_content/course.xml.gz'><application xmlversion='" + xmlVersion
                + "'/></project></meta>");
        writeText("thumb.jpg", "a thumbnail");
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

// The course folder as its server offers it: a loopback HTTP server that answers GET "/course/NAME"
// with the folder's file NAME (404 when there is none), started and stopped with the object.
class CourseServer {
public:
    explicit CourseServer(const CourseFolder& folder)
        : m_folder(folder.path())
        , m_server([this](const HttpRequestSeen& request) { return answer(request); })
    {
    }
    // The course's URL on the server, with a closing "/".
    std::string url() const { return m_server.url("/course/"); }
    // The server's root URL ("http://127.0.0.1:PORT/"): other folders on it are missing.
    std::string root() const { return m_server.url("/"); }
    size_t requests(const std::string& name) const
    {
        size_t seen = 0;
        for (const HttpRequestSeen& request : m_server.requests())
            seen += request.target == "/course/" + name;
        return seen;
    }
    // Holds back the answer to GET "/course/NAME" until release(NAME): the request is received and
    // counted at once, its reply waits (30 s at most, or until the server stops).
    void hold(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(m_heldLock);
        m_held[name] = std::make_shared<std::atomic<bool>>(false);
    }
    void release(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(m_heldLock);
        auto found = m_held.find(name);
        if (found == m_held.end())
            return;
        found->second->store(true);
        m_held.erase(found);
    }

private:
    HttpReply answer(const HttpRequestSeen& request) const
    {
        const std::string prefix = "/course/";
        std::string name = request.target.rfind(prefix, 0) == 0 ? request.target.substr(prefix.size()) : "";
        HttpReply reply = fileReply(name);
        std::lock_guard<std::mutex> guard(m_heldLock);
        auto found = m_held.find(name);
        if (!name.empty() && found != m_held.end()) {
            std::shared_ptr<std::atomic<bool>> released = found->second;
            reply.pauseAfter = 0;
            reply.pauseMs = 30000;
            reply.resumeWhen = [released] { return released->load(); };
        }
        return reply;
    }
    HttpReply fileReply(const std::string& name) const
    {
        if (name.empty() || name.find("..") != std::string::npos)
            return HttpReply::make(404, "missing");
        std::ifstream in(m_folder / name, std::ios::binary);
        if (!in)
            return HttpReply::make(404, "missing");
        return HttpReply::make(200, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }

    std::filesystem::path m_folder;
    mutable std::mutex m_heldLock;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> m_held;
    // Last, so that the server's threads stop before the held answers go.
    LoopbackHttpServer m_server;
};

// A small course's data: one scene with its entry slide, the frame data path and, when given, a
// resume element.
inline std::string courseData(const std::string& resume = "", const std::string& frameData = "frame_content/frame.xml")
{
    return "<content qxversion='3' tincan_version='1.0' projectid='P-1' courseid='fire-safety' entrypoint='sc.s1'>"
           "<display framedata='"
        + frameData
        + "' width='1024' height='768'/><scenes><scene id='sc' startingslide='s1'><slides>"
          "<slide id='s1' title='One' width='1024' height='768'><timeline duration='1000'/></slide>"
          "</slides></scene></scenes>"
        + resume + "</content>";
}

} // namespace tapestry::test
