// Starts a program and prints the milliseconds until the X server maps its window named
// "Corvane", then ends the program. Mapping is seen as the server's MapNotify event, so the time
// has no polling interval in it, and nothing else runs beside the program while it starts.
// Usage: bench_first_window <program> [arguments...]   (DISPLAY names the X server)

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char title[] = "Corvane";

bool isNamedWindow(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_get_property_cookie_t cookie
        = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    return reply && xcb_get_property_value_length(reply.get()) == int(sizeof title - 1)
        && std::memcmp(xcb_get_property_value(reply.get()), title, sizeof title - 1) == 0;
}

void end(pid_t child)
{
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_first_window <program> [arguments...]\n");
        return 2;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server selects the events before the program starts.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    pollfd x { xcb_get_file_descriptor(connection), POLLIN, 0 };
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            std::free(event);
            if (mapped && isNamedWindow(connection, window)) {
                std::printf("%lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
                std::fflush(stdout);
                end(child);
                return 0;
            }
        }
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "lost the X server\n");
            end(child);
            return 1;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before showing a window\n", argv[1]);
            return 1;
        }
        poll(&x, 1, 100);
    }
}
