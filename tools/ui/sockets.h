// The few socket calls the page's server makes, for POSIX and for Winsock:
// a listener, its connections (non-blocking, with TCP_NODELAY so that an
// event goes out when it is written), a poll over them all, and a waker
// that ends a poll from another thread.
#ifndef KORVANE_TOOLS_UI_SOCKETS_H
#define KORVANE_TOOLS_UI_SOCKETS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::ui {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif

// Owns a socket and closes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  ~Socket() { close(); }
  Socket(Socket &&other) noexcept : handle_(other.release()) {}
  Socket &operator=(Socket &&other) noexcept;
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  bool valid() const { return handle_ != kNone; }
  SocketHandle handle() const { return handle_; }
  void close();

  // What receive and send give besides a count of bytes.
  static constexpr long kWouldBlock = -1;
  static constexpr long kFailed = -2;
  // Up to `size` bytes: their count, 0 when the peer has closed, or one of the above.
  long receive(char *data, std::size_t size) const;
  long send(const char *data, std::size_t size) const;
  // Nothing more is sent: the peer reads the end of the response.
  void shutdown_send() const;

 private:
#ifdef _WIN32
  static constexpr SocketHandle kNone = ~SocketHandle{0};  // INVALID_SOCKET
#else
  static constexpr SocketHandle kNone = -1;
#endif
  SocketHandle release();
  SocketHandle handle_ = kNone;
};

// A non-blocking listener on HOST:PORT (PORT 0: a free one), and the port
// it has. Throws std::runtime_error when it cannot be had.
Socket listen_on(const std::string &host, int port, int &bound_port);

// A connection accepted from `listener`, non-blocking, with TCP_NODELAY;
// `peer` and `local` are the two ends' addresses ("192.0.2.7", "::1"; an
// IPv4 client of an IPv6 listener as IPv4).
struct Accepted {
  enum class Result { connection, none, failed } result = Result::none;  // failed: out of descriptors, say
  Socket socket;
  std::string peer;
  std::string local;
};
Accepted accept_from(const Socket &listener);

// Which of `entries` can be read or written, waiting up to `timeout_ms`.
struct PollEntry {
  SocketHandle handle;
  bool want_read;
  bool want_write;
  bool readable = false;  // also at the peer's end or an error: the read says which
  bool writable = false;
};
void poll_sockets(std::vector<PollEntry> &entries, int timeout_ms);

// Ends a poll that watches its socket, from any thread.
class Waker {
 public:
  Waker();  // throws std::runtime_error
  void wake() const;
  void drain() const;  // after the poll that it ended
  SocketHandle handle() const { return socket_.handle(); }

 private:
  Socket socket_;
};

// This machine's name, "" when it has none.
std::string machine_host_name();

}  // namespace korvane::ui

#endif
