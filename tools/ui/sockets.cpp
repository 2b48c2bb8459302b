/*
 * Gives a poll loop its sockets on both POSIX and Winsock, with one set of results for the two.
 * listen_on makes the listener, poll_sockets tells which handles are ready, accept_from takes a
 * connection from a ready listener, and Socket's receive and send keep "try again later" apart
 * from failure. Listener, connections and waker are non-blocking before they are handed out, so a
 * call on one that is not ready returns to the loop. A Waker's handle is polled beside the others:
 * wake makes it readable, and drain must empty it or the next poll ends at once.
 */
#include "ui/sockets.h"

#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // WSAPoll
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korvane::ui {

namespace {

#ifdef _WIN32
constexpr int kSendFlags = 0;
using Length = int;

// Winsock is started once, for the process's whole life.
void start_sockets() {
  // The initializer runs once even when threads arrive together. A failure is kept too: later
  // calls throw again without another WSAStartup.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("the sockets cannot be started (WSAStartup)");
}

bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

void set_nonblocking(SocketHandle handle) {
  u_long on = 1;
  ioctlsocket(handle, FIONBIO, &on);
}
#else
// Without this flag, sending to a peer that has gone raises SIGPIPE, which ends the process by
// default; with it, send fails with EPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
using Length = socklen_t;

void start_sockets() {}

// Reads errno, so it must follow the failed call directly. An interrupted call (EINTR) counts as
// "later": the caller tries again instead of dropping the connection.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void set_nonblocking(SocketHandle handle) {
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL, 0) | O_NONBLOCK);
  fcntl(handle, F_SETFD, FD_CLOEXEC);  // not inherited by the runs korvane-run starts
}
#endif

template <typename T>
void set_option(SocketHandle handle, int level, int name, T value) {
  setsockopt(handle, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

std::string address_text(const sockaddr_storage &address, Length length) {
  char text[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return "";
  }
  std::string result = text;
  if (result.rfind("::ffff:", 0) == 0 && result.find('.') != std::string::npos) result.erase(0, 7);
  return result;
}

}  // namespace

// The socket held so far is closed first; the self-test keeps an object from closing the very
// socket it should keep.
Socket &Socket::operator=(Socket &&other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.release();
  }
  return *this;
}

// Gives the handle up without closing it: the caller owns it now, and this object's destructor
// finds nothing to close.
SocketHandle Socket::release() {
  const SocketHandle handle = handle_;
  handle_ = kNone;
  return handle;
}

void Socket::close() {
  if (!valid()) return;
#ifdef _WIN32
  closesocket(handle_);
#else
  ::close(handle_);
#endif
  // The system may give the same number to a new socket, so a second close must not reach it.
  handle_ = kNone;
}

// `size` must fit in an int, since it is cast to one for both platforms.
long Socket::receive(char *data, std::size_t size) const {
  const auto n = recv(handle_, data, static_cast<int>(size), 0);
  if (n >= 0) return static_cast<long>(n);
  return would_block() ? kWouldBlock : kFailed;
}

// May take fewer bytes than given; the count says how many, and the rest is the caller's to send
// again.
long Socket::send(const char *data, std::size_t size) const {
  const auto n = ::send(handle_, data, static_cast<int>(size), kSendFlags);
  if (n >= 0) return static_cast<long>(n);
  return would_block() ? kWouldBlock : kFailed;
}

void Socket::shutdown_send() const {
#ifdef _WIN32
  shutdown(handle_, SD_SEND);
#else
  shutdown(handle_, SHUT_WR);
#endif
}

// Tries the addresses found for the host in turn and keeps the first that both binds and listens.
// A candidate that fails closes itself at the end of its turn.
Socket listen_on(const std::string &host, int port, int &bound_port) {
  start_sockets();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    throw std::runtime_error(host + " is no address of this machine");
  }
  Socket listener;
  for (const addrinfo *each = found; each && !listener.valid(); each = each->ai_next) {
    Socket candidate(socket(each->ai_family, each->ai_socktype, each->ai_protocol));
    if (!candidate.valid()) continue;
#ifdef _WIN32
    // Windows's SO_REUSEADDR would let another program take the port over.
    set_option(candidate.handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
#else
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    set_option(candidate.handle(), SOL_SOCKET, SO_REUSEADDR, 1);
#endif
    if (each->ai_family == AF_INET6) set_option(candidate.handle(), IPPROTO_IPV6, IPV6_V6ONLY, 0);  // "::": IPv4 too
    // Accepted connections inherit it from the listener (Linux and Windows alike); each sets it again below.
    set_option(candidate.handle(), IPPROTO_TCP, TCP_NODELAY, 1);
    if (bind(candidate.handle(), each->ai_addr, static_cast<Length>(each->ai_addrlen)) == 0 &&
        listen(candidate.handle(), SOMAXCONN) == 0) {
      listener = std::move(candidate);
    }
  }
  // Freed only after the loop, which reads addresses from the list, and before the throw, which
  // would leak it.
  freeaddrinfo(found);
  if (!listener.valid()) throw std::runtime_error("in use, or not an address of this machine");
  sockaddr_storage address{};
  Length length = sizeof address;
  // With port 0 the system chose the port at bind, so the real number is read back from the
  // socket.
  getsockname(listener.handle(), reinterpret_cast<sockaddr *>(&address), &length);
  bound_port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(address).sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port);
  set_nonblocking(listener.handle());
  return listener;
}

Accepted accept_from(const Socket &listener) {
  Accepted accepted;
  sockaddr_storage peer{};
  Length length = sizeof peer;
  Socket socket(accept(listener.handle(), reinterpret_cast<sockaddr *>(&peer), &length));
  if (!socket.valid()) {
#ifndef _WIN32
    // Returns with the default result, none, so one client that left early does not look like a
    // failing listener.
    if (errno == ECONNABORTED) return accepted;  // gone before it was taken: none
#endif
    accepted.result = would_block() ? Accepted::Result::none : Accepted::Result::failed;
    return accepted;
  }
  // On Linux an accepted socket does not inherit O_NONBLOCK from its listener.
  set_nonblocking(socket.handle());
  set_option(socket.handle(), IPPROTO_TCP, TCP_NODELAY, 1);
  accepted.peer = address_text(peer, length);
  sockaddr_storage local{};
  // accept left the peer address's size here; getsknme needs the whole buffer's size again.
  length = sizeof local;
  getsockname(socket.handle(), reinterpret_cast<sockaddr *>(&local), &length);
  accepted.local = address_text(local, length);
  accepted.socket = std::move(socket);
  accepted.result = Accepted::Result::connection;
  return accepted;
}

// `watched` runs parallel to `entries`: index i is the same socket in both, before and after the
// wait.
void poll_sockets(std::vector<PollEntry> &entries, int timeout_ms) {
#ifdef _WIN32
  std::vector<WSAPOLLFD> watched(entries.size());
#else
  std::vector<pollfd> watched(entries.size());
#endif
  for (std::size_t i = 0; i < entries.size(); ++i) {
    watched[i].fd = entries[i].handle;
    watched[i].events = static_cast<short>((entries[i].want_read ? POLLIN : 0) | (entries[i].want_write ? POLLOUT : 0));
    watched[i].revents = 0;
  }
#ifdef _WIN32
  const int ready = WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), timeout_ms);
  if (ready < 0) throw std::runtime_error("WSAPoll failed: error " + std::to_string(WSAGetLastError()));
#else
  const int ready = ::poll(watched.data(), watched.size(), timeout_ms);
  if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
#endif
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // After a timeout or an interrupted poll this is 0, which also clears the flags an earlier
    // call left in the entries.
    const short events = ready > 0 ? watched[i].revents : 0;
    // Hang-ups and errors are reported unasked, but they show only in a direction the entry wants.
    entries[i].readable = entries[i].want_read && (events & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = entries[i].want_write && (events & (POLLOUT | POLLHUP | POLLERR)) != 0;
  }
}

Waker::Waker() {
  start_sockets();
  // A datagram socket of the loopback address that sends to itself.
  socket_ = Socket(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Length length = sizeof address;
  // The order matters: bind to port 0 gets a free port, getsockname writes it into `address`, and
  // connect then aims the socket at itself. Once connected, it needs no address to send and takes
  // datagrams from itself alone.
  if (!socket_.valid() || bind(socket_.handle(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      getsockname(socket_.handle(), reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      connect(socket_.handle(), reinterpret_cast<sockaddr *>(&address), length) != 0) {
    throw std::runtime_error("the page's server cannot make its waker (a loopback socket)");
  }
  set_nonblocking(socket_.handle());
}

void Waker::wake() const {
  const char byte = 0;
  socket_.send(&byte, 1);  // a full buffer has a wake-up in it already
}

// Each receive takes one datagram, so the loop clears any number of wake-ups. It ends at
// kWouldBlock, and would hang on a blocking socket.
void Waker::drain() const {
  char bytes[64];
  while (socket_.receive(bytes, sizeof bytes) > 0) {
  }
}

std::string machine_host_name() {
  start_sockets();
  // Zeroed and filled to one byte less than its size, so a name cut short still ends in a zero.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace korvane::ui
