// Xlib stays in this file: its macros (Status, None, Bool ...) would clash with the project's names.
#include "tests/support/VirtualDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The C library's list of the test process's own variables: Xvfb gets it unchanged, a
// WindowProgram gets an edited copy.
extern char** environ;

namespace tapestry::testing {

namespace {

::Display* connectionOf(void* connection) { return static_cast<::Display*>(connection); }

// An X error (a window gone while it is looked at) is answered by the call that caused it.
int ignoreXError(::Display*, XErrorEvent*) { return 0; }

// posix_spawnp takes pointers to writable characters, hence the copies, which have to live until
// the call returns. `words` needs at least one entry, the program, which is found through PATH.
// The caller owns the child and has to reap it; a failed start gives -1.
pid_t spawn(const std::vector<std::string>& words, char** environment, posix_spawn_file_actions_t* actions)
{
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environment) != 0)
        return -1;
    return pid;
}

std::string titleOf(::Display* display, ::Window window)
{
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return "";
    std::string title = name;
    XFree(name);
    return title;
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (condition())
            return true;
        // The time is checked after the condition, so even a wait of 0 ms tests it once, and a
        // sleep that runs past the deadline is followed by one last test.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

VirtualDisplay::VirtualDisplay(int32_t width, int32_t height)
{
    // Xvfb writes the number of the display it took, once it accepts connections, to -displayfd.
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child keeps just the write end, whose number it gets as an argument. That descriptor
    // survives the exec because ::pipe sets no close-on-exec flag.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    m_server = spawn({ "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                         std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp" },
        environ, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    std::string number;
    pollfd waiting { ready[0], POLLIN, 0 };
    char c;
    // Each byte may take 20 seconds. The parent has closed its own write end, so a server that
    // exits early shows up here as end of file instead of a full wait.
    while (m_server > 0 && ::poll(&waiting, 1, 20000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    ::close(ready[0]);
    // m_connection stays null then, but m_server may be set, and the destructor still ends that
    // process.
    if (number.empty())
        return;
    m_name = ":" + number;
    // Xlib's default handler ends the process on an error, so this one has to be in place before a
    // window is queried. It applies to the whole test process.
    XSetErrorHandler(ignoreXError);
    m_connection = XOpenDisplay(m_name.c_str());
}

VirtualDisplay::~VirtualDisplay()
{
    // The connection goes first: once the server is gone, Xlib would meet a broken connection,
    // which by default ends the process.
    if (m_connection)
        XCloseDisplay(connectionOf(m_connection));
    if (m_server > 0) {
        ::kill(m_server, SIGTERM);
        ::waitpid(m_server, nullptr, 0);
    }
}

// Each poll lists the root window's direct children afresh, so a window that appears or gets its
// title later is still found. Windows deeper in the tree, such as those a window manager puts into
// a frame, are not searched.
unsigned long VirtualDisplay::waitForWindow(const std::string& title, std::chrono::milliseconds within)
{
    if (!m_connection)
        return 0;
    ::Display* display = connectionOf(m_connection);
    ::Window found = 0;
    waitUntil(
        [&] {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
                return false;
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                // A window can vanish between the listing and these queries. The call then fails,
                // ignoreXError lets the error pass, and the loop goes on to the next child.
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
                    && titleOf(display, children[i]) == title)
                    found = children[i];
            }
            if (children)
                XFree(children);
            return found != 0;
        },
        within);
    return found;
}

VirtualDisplay::Geometry VirtualDisplay::geometry(unsigned long window)
{
    Geometry geometry;
    XWindowAttributes attributes;
    if (m_connection && XGetWindowAttributes(connectionOf(m_connection), window, &attributes))
        geometry = { attributes.x, attributes.y, attributes.width, attributes.height };
    return geometry;
}

images::Rgba VirtualDisplay::pixels(unsigned long window)
{
    images::Rgba image;
    const Geometry size = geometry(window);
    // geometry() gives zeros for a window it cannot query and also without a connection, so the
    // connection used below is not null.
    if (size.width <= 0 || size.height <= 0)
        return image;
    XImage* shot = XGetImage(
        connectionOf(m_connection), window, 0, 0, unsigned(size.width), unsigned(size.height), AllPlanes, ZPixmap);
    if (!shot)
        return image;
    image.width = size.width;
    image.height = size.height;
    image.pixels.reserve(size_t(size.width) * size_t(size.height) * 4);
    for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
            // The masks tell where each colour sits: with a red mask of 0xFF0000 the shift is 16,
            // so the pixel 0x336699 gives red 0x33.
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.pixels.insert(image.pixels.end(),
                { uint8_t((pixel & shot->red_mask) >> __builtin_ctzl(shot->red_mask)),
                    uint8_t((pixel & shot->green_mask) >> __builtin_ctzl(shot->green_mask)),
                    uint8_t((pixel & shot->blue_mask) >> __builtin_ctzl(shot->blue_mask)), 255 });
        }
    }
    XDestroyImage(shot);
    return image;
}

bool VirtualDisplay::click(unsigned long window, int32_t x, int32_t y)
{
    const std::string command = "DISPLAY=" + m_name + " xdotool mousemove --window " + std::to_string(window) + " "
        + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.1 mouseup 1";
    return std::system(command.c_str()) == 0;
}

bool VirtualDisplay::close(unsigned long window)
{
    if (!m_connection)
        return false;
    ::Display* display = connectionOf(m_connection);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. A true result does not mean that the window has closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    // No reply is awaited, so without the flush the message could stay in Xlib's output buffer.
    XFlush(display);
    return sent;
}

WindowProgram::WindowProgram(
    const std::vector<std::string>& words, const Environment& environment, const std::filesystem::path& outputFolder)
{
    std::filesystem::create_directories(outputFolder);
    m_errors = outputFolder / "stderr.txt";
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        // Names in `set` are dropped here too and appended later, so an old value does not stand
        // beside the new one, and `set` wins over `unset`.
        bool replaced = environment.set.count(name) > 0;
        for (const std::string& unset : environment.unset)
            replaced = replaced || unset == name;
        if (!replaced)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : environment.set)
        variables.push_back(name + "=" + value);
    std::vector<char*> pointers;
    // The pointers are taken once `variables` is complete, because growing it could move the
    // strings and leave them dangling.
    for (std::string& variable : variables)
        pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, 1, (outputFolder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    m_pid = spawn(words, pointers.data(), &actions);
    posix_spawn_file_actions_destroy(&actions);
}

WindowProgram::~WindowProgram()
{
    // ended() reaps a finished child, after which its pid may belong to another process, so the
    // signal is sent only when it returned false.
    if (m_pid > 0 && !ended()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool WindowProgram::ended()
{
    // A child can be reaped once, hence the remembered result. A program that did not start counts
    // as ended, which stops the waits at once; m_ended stays false then, and waitForExit() gives
    // -1.
    if (m_ended || m_pid <= 0)
        return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_ended = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::string WindowProgram::errors() const
{
    std::ifstream in(m_errors, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t WindowProgram::waitForError(const std::string& text, std::chrono::milliseconds within, size_t from)
{
    size_t found = std::string::npos;
    waitUntil(
        [&] {
            // Asked before the file is read: whatever the program wrote before it ended is then in
            // `written`, and its last line is not missed.
            const bool gone = ended();
            const std::string written = errors();
            const size_t at = written.find(text, from);
            // A line counts once its newline is there. With "ready\n" at the start of the file the
            // result is 6, which can be passed as `from` for the next wait.
            const size_t end = at == std::string::npos ? at : written.find('\n', at);
            if (end != std::string::npos)
                found = end + 1;
            return found != std::string::npos || gone;
        },
        within);
    return found;
}

int32_t WindowProgram::waitForExit(std::chrono::milliseconds within)
{
    waitUntil([this] { return ended(); }, within);
    return m_ended ? m_status : -1;
}

} // namespace tapestry::testing
