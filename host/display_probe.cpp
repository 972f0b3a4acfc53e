#include "host/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/stop_signals.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Waits for `events` on the socket until `deadline`; false at the deadline, on an error or
// when a stop signal came.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (pending_stop_signal()) return false;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        return n == 1 && (p.revents & events);
    }
}

// A non-blocking connect finished by the deadline.
bool connect_by(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    if (::connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A local stream socket at `path` (a leading '@' names Linux's abstract namespace).
std::optional<int> connect_local(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@') {
        address.sun_path[0] = '\0';
    } else {
        length += 1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (connect_by(fd, reinterpret_cast<sockaddr*>(&address), length, deadline)) return fd;
    ::close(fd);
    return std::nullopt;
}

std::optional<int> connect_tcp(const std::string& host, int port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return std::nullopt;
    }
    std::optional<int> result;
    for (addrinfo* a = found; a && !result; a = a->ai_next) {
        int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect_by(fd, a->ai_addr, a->ai_addrlen, deadline)) {
            result = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return result;
}

// Sends `request` and waits for the first byte of any answer.
bool answers(int fd, const void* request, std::size_t size, Clock::time_point deadline) {
    const auto* bytes = static_cast<const std::uint8_t*>(request);
    std::size_t sent = 0;
    while (sent < size) {
        if (!wait_for(fd, POLLOUT, deadline)) return false;
        ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    if (!wait_for(fd, POLLIN, deadline)) return false;
    std::uint8_t first;
    return ::recv(fd, &first, 1, 0) == 1;
}

// "[host]:number[.screen]", the host empty or "unix" for the local socket.
DisplayAnswer probe_x(const std::string& name, Clock::time_point deadline) {
    DisplayAnswer none{DisplayServer::none, "the display " + name + " does not answer"};
    std::string spec = name;
    if (auto slash = spec.find('/'); slash != std::string::npos) spec = spec.substr(slash + 1);
    auto colon = spec.rfind(':');
    if (colon == std::string::npos) return {DisplayServer::none, "DISPLAY is not host:number"};
    std::string host = spec.substr(0, colon);
    int number = std::atoi(spec.c_str() + colon + 1);
    std::optional<int> fd;
    if (host.empty() || host == "unix") {
        std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        fd = connect_local("@" + path, deadline);
        if (!fd) fd = connect_local(path, deadline);
    } else {
        fd = connect_tcp(host, 6000 + number, deadline);
    }
    if (!fd) return none;
    Socket socket(*fd);
    // The connection set-up: byte order, protocol 11.0, no authorisation. Any answer (even
    // a refusal for want of one) shows a server that listens.
    const std::uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!answers(socket.fd(), setup, sizeof setup, deadline)) return none;
    return {DisplayServer::x11, ""};
}

DisplayAnswer probe_wayland(const std::string& name, Clock::time_point deadline) {
    DisplayAnswer none{DisplayServer::none, "the Wayland display " + name + " does not answer"};
    std::string path = name;
    if (path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) {
            return {DisplayServer::none, "WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR is not"};
        }
        path = std::string(runtime) + "/" + path;
    }
    std::optional<int> fd = connect_local(path, deadline);
    if (!fd) return none;
    Socket socket(*fd);
    // wl_display (object 1) sync (request 0, 12 bytes) with the new callback object 2.
    const std::uint32_t sync[3] = {1, 12u << 16, 2};
    if (!answers(socket.fd(), sync, sizeof sync, deadline)) return none;
    return {DisplayServer::wayland, ""};
}

const char* setting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

DisplayAnswer probe_display(DisplayServer only, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    const char* x = setting("DISPLAY");
    const char* wayland = setting("WAYLAND_DISPLAY");
    DisplayAnswer answer;
    if (only != DisplayServer::wayland && x) {
        answer = probe_x(x, deadline);
        if (answer.server != DisplayServer::none || only == DisplayServer::x11 || !wayland) {
            return answer;
        }
    }
    if (only != DisplayServer::x11 && wayland) return probe_wayland(wayland, deadline);
    if (only == DisplayServer::x11) return {DisplayServer::none, "DISPLAY is not set"};
    if (only == DisplayServer::wayland) return {DisplayServer::none, "WAYLAND_DISPLAY is not set"};
    return {DisplayServer::none, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"};
}

}  // namespace host
