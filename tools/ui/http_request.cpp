/*
 * Turns the bytes of an HTTP/1.x request, in pieces of whatever size they arrive, into a method,
 * target, headers and body, or into a refusal with a status and message. Body bytes are taken in
 * blocks; the rest is collected into lines, each handled by the part being read. The part moves
 * from the head to a body of known length, or goes round chunk size, data and end until a zero
 * size leads to the trailer. Once the status is done or refused, no further byte is taken.
 */
#include "ui/http_request.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "util/text.h"

namespace korvane::ui {

using util::lower;

namespace {

constexpr std::size_t kChunkLineBytes = 256;  // a chunk's size and its extensions

// RFC 9110's token characters: a method or a header's name.
bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(const std::string &text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(c); });
}

// A header's value: visible characters, blanks and tabs, nothing else (no
// CR, LF or NUL that could end or split it further on).
bool is_field_value(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // test; as it is, UTF-8 text passes.
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || u >= 0x20 ? u != 0x7f : false;
  });
}

std::string trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Names are compared exactly and stored in lower case, so ask in lower case. The first of repeated
// headers wins, and a missing one looks the same as an empty one.
const std::string &Request::header(const std::string &name) const {
  static const std::string none;
  for (const auto &[key, value] : headers) {
    if (key == name) return value;
  }
  return none;
}

// The status set here is what ends the loop in feed, which ignores the value that end_of_line
// returns.
RequestReader::Status RequestReader::refuse(int status, std::string message) {
  refusal_ = status;
  refusal_message_ = std::move(message);
  return status_ = Status::refused;
}

RequestReader::Status RequestReader::too_large() {
  return refuse(413, "the body is over " + std::to_string(limits_.body_bytes) + " bytes");
}

// `used` tells the caller how much of `data` was taken; bytes after the request's end, such as the
// next request on the connection, are not counted.
RequestReader::Status RequestReader::feed(const char *data, std::size_t size, std::size_t &used) {
  used = 0;
  while (used < size && status_ == Status::more) {
    if (part_ == Part::body || part_ == Part::chunk_data) {
      // Never zero: both parts are entered only with body_left_ above 0 and left when it reaches
      // 0, so the loop always moves on.
      const std::size_t take = std::min(body_left_, size - used);
      request_.body.append(data + used, take);
      used += take;
      body_left_ -= take;
      if (body_left_ == 0) {
        if (part_ == Part::body) return status_ = Status::done;
        part_ = Part::chunk_end;
      }
      continue;
    }
    const char c = data[used++];
    if (c != '\n') {
      line_ += c;
      const bool in_head = part_ == Part::head || part_ == Part::trailer;
      // Tested on each byte of a line, so one that never ends cannot grow past the limit. Trailer
      // lines count on top of the head's size.
      if (in_head && head_size_ + line_.size() > limits_.head_bytes) {
        return refuse(431, "the request's headers are too large");
      }
      if (!in_head && line_.size() > kChunkLineBytes) return refuse(400, "a chunk's size line is too long");
      continue;
    }
    std::string line = std::move(line_);
    line_.clear();
    if (part_ == Part::head || part_ == Part::trailer) head_size_ += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    end_of_line(std::move(line));
  }
  return status_;
}

RequestReader::Status RequestReader::end_of_line(std::string line) {
  switch (part_) {
    case Part::head:
      if (line.empty()) {
        // Blank lines before the request line are skipped (RFC 9112, 2.2).
        return request_.method.empty() ? status_ : head_done();
      }
      return head_line(line);
    case Part::chunk_size: return chunk_size_line(line);
    case Part::chunk_end:
      if (!line.empty()) return refuse(400, "a chunk does not end where its size says");
      part_ = Part::chunk_size;
      return status_;
    case Part::trailer:
      if (line.empty()) return status_ = Status::done;
      // Trailer lines share the headers' limit: with 100 allowed and 98 headers, the third trailer
      // line is refused.
      if (request_.headers.size() + ++trailer_lines_ > limits_.header_lines) {
        return refuse(431, "the request has too many header lines");
      }
      return status_;  // a trailer's fields are not used
    case Part::body:
    case Part::chunk_data: break;
  }
  return status_;
}

RequestReader::Status RequestReader::head_line(const std::string &line) {
  // An empty method means that the request line is still to come; once it is set, each line is
  // read as a header.
  if (request_.method.empty()) {
    const size_t first = line.find(' ');
    // Exactly two spaces are allowed: "GET /a HTTP/1.1" splits at 3 and 6.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) {
      return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    }
    request_.method = line.substr(0, first);
    request_.target = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (!is_token(request_.method) || request_.target.empty() || request_.target.front() != '/' ||
        !is_field_value(request_.target) || request_.target.find_first_of(" \t") != std::string::npos ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
      return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    }
    request_.path = request_.target.substr(0, request_.target.find('?'));
    return status_;
  }
  if (request_.headers.size() >= limits_.header_lines) return refuse(431, "the request has too many header lines");
  const size_t colon = line.find(':');
  if (colon == std::string::npos || !is_token(line.substr(0, colon))) {
    return refuse(400, "a header line is not NAME: VALUE");  // a folded line too (it begins with a blank)
  }
  const std::string value = trimmed(line.substr(colon + 1));
  if (!is_field_value(value)) return refuse(400, "a header's value has a control character");
  request_.headers.emplace_back(lower(line.substr(0, colon)), value);
  return status_;
}

RequestReader::Status RequestReader::head_done() {
  std::size_t hosts = 0;
  std::string length;
  for (const auto &[name, value] : request_.headers) {
    if (name == "host") ++hosts;
    if (name == "content-length") {
      // Repeated lengths pass only when their text is the same, so 5 and 05 are refused; otherwise
      // the body's end would be in doubt.
      if (!length.empty() && value != length) return refuse(400, "the request gives two lengths");
      length = value;
    }
  }
  if (hosts > 1) return refuse(400, "the request names more than one Host");
  const std::string encoding = lower(request_.header("transfer-encoding"));
  const bool chunked = !encoding.empty();
  if (chunked && encoding != "chunked") return refuse(501, "a body is taken as is or chunked, nothing else");
  if (chunked && !length.empty()) return refuse(400, "the request gives a length and a chunked body");
  if (!length.empty()) {
    if (length.find_first_not_of("0123456789") != std::string::npos) return refuse(400, "the length is no number");
    body_left_ = 0;
    for (char digit : length) {
      body_left_ = body_left_ * 10 + static_cast<std::size_t>(digit - '0');
      // Tested after each digit, so a long number is refused as soon as it passes the limit: with
      // a limit of 100, 1234 stops at 123.
      if (body_left_ > limits_.body_bytes) return too_large();
    }
  }
  const bool body_follows = chunked || body_left_ > 0;
  // Only a request with a body still to come can want the interim answer; without one it is
  // already done.
  wants_continue_ = body_follows && lower(request_.header("expect")) == "100-continue";
  if (chunked) {
    part_ = Part::chunk_size;
  } else if (body_left_ > 0) {
    part_ = Part::body;
  } else {
    return status_ = Status::done;
  }
  return status_;
}

RequestReader::Status RequestReader::chunk_size_line(const std::string &line) {
  const std::string size = trimmed(line.substr(0, line.find(';')));  // extensions are not used
  if (size.empty() || size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return refuse(400, "a chunk's size is no hexadecimal number");
  }
  std::size_t bytes = 0;
  for (char digit : size) {
    // For "1a" this gives 1, then 1 * 16 + 10 = 26.
    bytes = bytes * 16 + static_cast<std::size_t>(std::isdigit(static_cast<unsigned char>(digit))
                                                      ? digit - '0'
                                                      : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10);
    // The body so far is added in, so that many small chunks cannot together pass the limit.
    if (request_.body.size() + bytes > limits_.body_bytes) return too_large();
  }
  if (bytes == 0) {
    part_ = Part::trailer;
  } else {
    body_left_ = bytes;
    part_ = Part::chunk_data;
  }
  return status_;
}

}  // namespace korvane::ui
