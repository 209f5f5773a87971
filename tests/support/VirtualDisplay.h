#pragma once

// A virtual X server for tests of the program's window (Xvfb, which scripts/setup installs): started
// on a display number it picks itself, stopped with the object. On it a test does what a user does:
// it finds a window by its title, clicks in it through the X server's test extension (xdotool),
// looks at its pixels, and closes it as a window manager's close button does (the window's
// WM_DELETE_WINDOW message). A program for the display runs beside the test as a child process
// (WindowProgram), its output kept in files the test reads as it goes.

#include "tools/images/ImageFiles.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tapestry::testing {

class VirtualDisplay {
public:
    // A screen of width x height pixels, 24 bits deep. running() is false when Xvfb did not start.
    VirtualDisplay(int32_t width, int32_t height);
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();

    bool running() const { return m_connection != nullptr; }
    // The display's name for DISPLAY (":N").
    const std::string& name() const { return m_name; }

    struct Geometry {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    // The first mapped top-level window whose title is `title`, once there is one; 0 when none came
    // within the time.
    unsigned long waitForWindow(const std::string& title, std::chrono::milliseconds within);
    Geometry geometry(unsigned long window);
    // The window's pixels as they are on the screen (opaque RGBA); empty when it cannot be read.
    images::Rgba pixels(unsigned long window);
    // A press of the first mouse button at the window's pixel (x, y), released 100 ms later, through
    // the X server's test extension; false when xdotool failed.
    bool click(unsigned long window, int32_t x, int32_t y);
    // Asks the window to close, as a window manager does; false when the message could not be sent.
    bool close(unsigned long window);

private:
    pid_t m_server = -1;
    std::string m_name;
    void* m_connection = nullptr;
};

// A program run beside the test: its words, the test's environment with the variables of `set` set
// and those of `unset` removed, its standard output and error in files of the output folder.
class WindowProgram {
public:
    struct Environment {
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
    };
    WindowProgram(const std::vector<std::string>& words, const Environment& environment,
        const std::filesystem::path& outputFolder);
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;
    // Ends the program when it still runs (SIGKILL).
    ~WindowProgram();

    bool started() const { return m_pid > 0; }
    // What the program wrote to its standard error so far.
    std::string errors() const;
    // Waits until the program has written a line that contains `text` to its standard error (from the
    // byte `from` on); the offset just past that line, or npos when it did not come within the time or
    // the program ended first.
    size_t waitForError(const std::string& text, std::chrono::milliseconds within, size_t from = 0);
    // Waits for the program to end; its exit status, or -1 when it was ended by a signal or did not
    // end within the time.
    int32_t waitForExit(std::chrono::milliseconds within);

private:
    bool ended();
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_ended = false;
    std::filesystem::path m_errors;
};

// Polls `condition` every 100 ms until it holds or the time is up; whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within);

} // namespace tapestry::testing
