// One HTTP/1.1 request, read from the bytes as they arrive within bounds
// that hold whatever the client sends: the request line and the headers
// together, the number of header lines, and the body (Content-Length or
// chunked) are cut at their limits and answered with the status that says
// so, before more is read. The page's server reads one request per
// connection; what comes after it is not read.
#ifndef KORVANE_TOOLS_UI_HTTP_REQUEST_H
#define KORVANE_TOOLS_UI_HTTP_REQUEST_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace korvane::ui {

struct RequestLimits {
  std::size_t head_bytes = 16 * 1024;  // the request line and every header line
  std::size_t header_lines = 100;
  std::size_t body_bytes = 4096;  // a start's JSON is a few dozen bytes
};

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to its '?'
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;    // decoded when it was chunked

  // The value of the header `name` (lower case), "" when absent.
  const std::string &header(const std::string &name) const;
};

class RequestReader {
 public:
  enum class Status { more, done, refused };

  explicit RequestReader(RequestLimits limits = {}) : limits_(limits) {}

  // Takes the next bytes; `used` is how many of them belong to the request
  // (fewer than given once it is done or refused).
  Status feed(const char *data, std::size_t size, std::size_t &used);

  Status status() const { return status_; }
  const Request &request() const { return request_; }
  // Once refused: the HTTP status (400, 413, 431, 501) and why.
  int refusal() const { return refusal_; }
  const std::string &refusal_message() const { return refusal_message_; }
  // The head is read and a body is to come with "Expect: 100-continue".
  bool wants_continue() const { return wants_continue_; }

 private:
  enum class Part { head, body, chunk_size, chunk_data, chunk_end, trailer };

  Status refuse(int status, std::string message);
  Status too_large();
  Status end_of_line(std::string line);
  Status head_line(const std::string &line);
  Status head_done();
  Status chunk_size_line(const std::string &line);

  RequestLimits limits_;
  Status status_ = Status::more;
  Part part_ = Part::head;
  Request request_;
  std::string line_;         // the line being read
  std::size_t head_size_ = 0;
  std::size_t trailer_lines_ = 0;
  std::size_t body_left_ = 0;  // of the Content-Length, or of the chunk
  bool wants_continue_ = false;
  int refusal_ = 0;
  std::string refusal_message_;
};

}  // namespace korvane::ui

#endif
