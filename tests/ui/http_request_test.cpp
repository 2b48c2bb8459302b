// The request reader: what it takes, what it refuses and at which byte, fed
// whole and byte by byte (a request arrives in pieces of any size).
#include <gtest/gtest.h>

#include <string>

#include "ui/http_request.h"

namespace korvane::ui {
namespace {

// What both feeders return, so one loop can run the same expectations over either way of delivery.
// The status tells how reading ended, and the count where it ended.
struct Fed {
  RequestReader::Status status;
  std::size_t used;  // of all the bytes given
};

Fed feed_whole(RequestReader &reader, const std::string &bytes) {
  std::size_t used = 0;
  const RequestReader::Status status = reader.feed(bytes.data(), bytes.size(), used);
  return {status, used};
}

// Hands over one byte per call, so each token and line end is split across calls and the reader
// has to keep its place between them. Bytes after the first status other than `more` are not
// offered.
Fed feed_bytewise(RequestReader &reader, const std::string &bytes) {
  std::size_t total = 0;
  for (char c : bytes) {
    std::size_t used = 0;
    // `total` holds only the earlier bytes, so this call's share is added here. For the 27-byte
    // request "no body" below, 26 bytes are already counted and the last adds 1.
    if (reader.feed(&c, 1, used) != RequestReader::Status::more) return {reader.status(), total + used};
    total += used;
  }
  // Reached when the bytes run out with the reader still wanting more, and at once for an empty
  // string.
  return {reader.status(), total};
}

// Ends after the Host line without the blank line that closes a head, so each use must append its
// own headers and then "\r\n".
const std::string kHead = "POST /api/start?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n";

TEST(RequestReaderTest, TakesARequestWithItsBodyAndNothingAfterIt) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string body;
  };
  // In the chunked case the sizes are hexadecimal: 3 takes `{"s` and C takes the next 12 bytes,
  // which makes a body of 15. The extension after the semicolon and the trailer must not show up
  // in it.
  const Case cases[] = {
      {"no body", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"a length", kHead + "Content-Length: 5\r\n\r\n{\"a\":", "{\"a\":"},
      {"bare line feeds", "POST / HTTP/1.0\nhost: h\ncontent-length: 2\n\n{}", "{}"},
      {"chunked, with an extension and a trailer",
       kHead + "Transfer-Encoding: chunked\r\n\r\n3;name=x\r\n{\"s\r\nC\r\n\":\"KV-0001\"}\r\n0\r\nX-Trailer: 1\r\n\r\n",
       "{\"s\":\"KV-0001\"}"},
      {"blank lines before it", "\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
  };
  // The start of a next request on the same connection. Counting even one byte of it as used would
  // make `used` differ from the case's size.
  const std::string after = "GET /next HTTP/1.1\r\n";
  for (const Case &c : cases) {
    for (auto feed : {feed_whole, feed_bytewise}) {
      // A reader carries its state from call to call, so each way of feeding starts with a new
      // one.
      RequestReader reader;
      const Fed fed = feed(reader, c.bytes + after);
      ASSERT_EQ(fed.status, RequestReader::Status::done) << c.what << ": " << reader.refusal_message();
      EXPECT_EQ(fed.used, c.bytes.size()) << c.what;
      EXPECT_EQ(reader.request().body, c.body) << c.what;
    }
  }
  RequestReader reader;
  feed_whole(reader, kHead + "Content-Length: 0\r\nX-Korvane-Token:   abc \r\n\r\n");
  EXPECT_EQ(reader.request().method, "POST");
  EXPECT_EQ(reader.request().path, "/api/start");
  EXPECT_EQ(reader.request().target, "/api/start?x=1");
  // Looked up in lower case although sent in mixed case, and the blanks around the value are gone.
  // A header that was not sent, such as origin below, reads as an empty string.
  EXPECT_EQ(reader.request().header("x-korvane-token"), "abc");
  EXPECT_EQ(reader.request().header("host"), "127.0.0.1:8080");
  EXPECT_EQ(reader.request().header("origin"), "");
}

// Each refusal comes as soon as the bytes show it, without reading further:
// `within` is how far into the request it may come at most.
TEST(RequestReaderTest, RefusesAtTheLimitWhateverFollows) {
  // In order: 1024 bytes of head, 10 header lines, 64 bytes of body. The sizes and `within` bounds
  // below are worked out from these, so change them together.
  const RequestLimits limits{1024, 10, 64};
  const std::string endless_header_lines = [] {
    std::string text = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 1000; ++i) text += "X-" + std::to_string(i) + ": a\r\n";
    return text;
  }();
  std::string short_lines = "GET / HTTP/1.1\r\n";
  // Eleven lines of 6 bytes after a 16-byte request line come to 82 bytes, far below the head's
  // size, so only the count of lines can refuse them.
  for (int i = 0; i < 11; ++i) short_lines += "A: b\r\n";
  struct Case {
    const char *what;
    std::string bytes;
    int status;
    std::size_t within;
  };
  // Sizes sit just past a limit: 65 as a length, or 41 as a chunk size, which is hexadecimal for
  // 65. The 26-digit length exceeds 64 bits, so it must be refused rather than wrap to a small
  // number. Strings holding a NUL are given their length (26 and 13), since construction from a
  // plain literal would stop at the NUL and drop the rest.
  const Case cases[] = {
      {"a head over its size", endless_header_lines, 431, 1025},
      {"one endless line", "GET / HTTP/1.1\r\nX: " + std::string(100000, 'a'), 431, 1025},
      {"too many header lines", short_lines, 431, 16 + 11 * 6},
      {"a length over the body's", kHead + "Content-Length: 65\r\n\r\n" + std::string(65, 'x'), 413,
       kHead.size() + 22},
      {"a length of many digits", kHead + "Content-Length: 99999999999999999999999999\r\n\r\n", 413, kHead.size() + 46},
      {"a chunk over the body's", kHead + "Transfer-Encoding: chunked\r\n\r\n41\r\n" + std::string(65, 'x'), 413,
       kHead.size() + 32 + 4},
      {"chunks that add up over it",
       kHead + "Transfer-Encoding: chunked\r\n\r\n" + [] {
         std::string chunks;
         // Each chunk is 6 bytes on the wire and carries one byte of body, so 64 of them fit and
         // the 65th goes over. A check of single chunks alone would let them all through.
         for (int i = 0; i < 100; ++i) chunks += "1\r\nx\r\n";
         return chunks;
       }(),
       413, kHead.size() + 32 + 65 * 6},
      {"an endless chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n" + std::string(10000, '0'), 400,
       kHead.size() + 32 + 257},
      // A trailer counts with the head; the last chunk's size line does not.
      {"an endless trailer", kHead + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(10000, 'a'), 431,
       1025 + 3},
      {"a chunk without its line end", kHead + "Transfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n", 400,
       kHead.size() + 32 + 7},
      {"a chunk size that is no number", kHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, 1024},
      {"another encoding", kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, 1024},
      {"a length and chunks", kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400, 1024},
      {"two lengths", kHead + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", 400, 1024},
      {"a length that is no number", kHead + "Content-Length: -1\r\n\r\n", 400, 1024},
      {"two Hosts", kHead + "Host: evil.example\r\n\r\n", 400, 1024},
      {"a folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400, 1024},
      {"a header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400, 1024},
      {"a space in a header's name", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400, 1024},
      {"a control character in a value", std::string("GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n"), 400, 1024},
      {"a NUL in a value", std::string("GET / HTTP/1.1\r\nX: a\0z\r\n\r\n", 26), 400, 1024},
      {"a carriage return in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400, 1024},
      {"no version", "GET /\r\n\r\n", 400, 1024},
      {"another version", "GET / HTTP/2.0\r\n\r\n", 400, 1024},
      {"a target that is no path", "GET http://evil.example/ HTTP/1.1\r\n\r\n", 400, 1024},
      {"a target with a control character", "GET /\x7f HTTP/1.1\r\n\r\n", 400, 1024},
      {"three spaces", "GET / x HTTP/1.1\r\n\r\n", 400, 1024},
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), 400, 1024},
  };
  for (const Case &c : cases) {
    for (auto feed : {feed_whole, feed_bytewise}) {
      RequestReader reader(limits);
      const Fed fed = feed(reader, c.bytes);
      ASSERT_EQ(fed.status, RequestReader::Status::refused) << c.what;
      EXPECT_EQ(reader.refusal(), c.status) << c.what << ": " << reader.refusal_message();
      // Holds for the whole feed too: given 100000 bytes in one call, the reader must still report
      // a stop near the limit.
      EXPECT_LE(fed.used, c.within) << c.what;
      EXPECT_FALSE(reader.refusal_message().empty()) << c.what;
    }
  }
}

// The wish to continue counts only while a body is outstanding. With two bytes announced the
// reader stays at `more` and reports it; without a length or chunks there is nothing to wait for,
// so the same Expect header must not raise it.
TEST(RequestReaderTest, SaysWhenTheClientWaitsForContinue) {
  RequestReader reader;
  ASSERT_EQ(feed_whole(reader, kHead + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n").status,
            RequestReader::Status::more);
  EXPECT_TRUE(reader.wants_continue());
  RequestReader without_body;
  feed_whole(without_body, kHead + "Expect: 100-continue\r\n\r\n");
  EXPECT_FALSE(without_body.wants_continue());
}

}  // namespace
}  // namespace korvane::ui
