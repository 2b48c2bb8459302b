/*
 * Writes a finished run as one JSON object, with the text, number, time and hash helpers around
 * it. write_record puts out the run's own fields, then the station's calibration, then one object
 * per row, straight to the stream. Strings go through json_string, which first repairs them with
 * valid_utf8. Row times are seconds from the start of the run, so started_unix is handed down to
 * turn them into dates. write_record makes no id or hash itself: it prints those already held in
 * RunInfo.
 */
#include "output/record.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace korvane::run {

namespace {

// Shortest of 15 or 17 significant digits that reads back as the same double.
std::string json_number(std::optional<double> value) {
  // JSON has no NaN or infinity, so both become null, like an absent value.
  if (!value || !std::isfinite(*value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", *value);
  // 0.1 stays 0.1, but 0.1 + 0.2 prints as 0.3 with 15 digits, which reads back as another double,
  // so it becomes 0.30000000000000004.
  if (std::strtod(text, nullptr) != *value) std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

template <typename Integer>
std::string json_integer(const std::optional<Integer> &value) {
  return value ? std::to_string(*value) : "null";
}

std::string json_text(const std::optional<std::string> &text) { return text ? json_string(*text) : "null"; }

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 if there is none.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Needs at least one byte; the loop in valid_utf8 ends before the text is empty.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so that no byte past the end is read. E0 80 80 fails here because
  // its second byte is below A0.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Splits seconds since 1970 into a civil UTC date and time (proleptic
// Gregorian calendar), without gmtime, which is not thread-safe everywhere.
struct CivilTime {
  long long year;
  unsigned month, day, hour, minute, second, millisecond;
};

CivilTime civil_time(double unix_seconds) {
  // Rounded before the split, so that a carry reaches every field: 59.9996 s becomes 60000 ms,
  // shown as 00:01:00.000 and not as second 60.
  const long long ms = std::llround(unix_seconds * 1000.0);
  const long long ms_per_day = 86'400'000;
  long long days = ms / ms_per_day;
  long long of_day = ms % ms_per_day;
  // Division truncates toward zero, so a time before 1970 borrows a day: -1 ms becomes day -1 and
  // 86399999 ms, which is 1969-12-31 23:59:59.999.
  if (of_day < 0) {
    of_day += ms_per_day;
    --days;
  }
  // Days to year, month, day: eras of 400 years from 0000-03-01.
  const long long z = days + 719468;
  // An era has 146097 days; taking off 146096 first makes the division round down for a negative
  // z. 1970-01-01 has z 719468, so era 4 and day_of_era 135080.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long day_of_era = z - era * 146097;
  // Leap days are taken out before dividing by 365, with corrections for the centuries and for the
  // last day of the era. For 135080 this is (135080 - 92 + 3) / 365 = 369.
  const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  // Years start in March here, so a leap day comes last and shifts no month. The example gives
  // 135080 - 134774 = 306.
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Each five months from March take 153 days, which this line and the next rely on: (5 * 306 + 2)
  // / 153 = 10, January, and the day is 306 - 306 + 1 = 1.
  const long long month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  const unsigned day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February close a year that began the March before, so the civil year is one
  // higher: 369 + 1600 + 1 = 1970.
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<unsigned>(of_day / 3'600'000),
          static_cast<unsigned>(of_day / 60'000 % 60),
          static_cast<unsigned>(of_day / 1000 % 60),
          static_cast<unsigned>(of_day % 1000)};
}

// row.started and row.elapsed both count from the start of the run, so the duration is their
// difference and the date needs started_unix added.
void write_row(const Row &row, double started_unix, std::ostream &out) {
  out << "{\"step\": " << json_string(row.step) << ", \"line\": " << row.line
      << ", \"band\": " << json_string(row.band) << ", \"name\": " << json_string(row.name)
      << ", \"quantity\": " << json_string(row.quantity) << ", \"pcl\": " << json_integer(row.pcl)
      << ", \"level_dbm\": " << json_number(row.level_dbm) << ", \"value\": " << json_number(row.value)
      << ", \"value_text\": " << json_string(row.value_text) << ", \"unit\": " << json_string(row.unit)
      << ", \"low\": " << json_number(row.low) << ", \"high\": " << json_number(row.high)
      << ", \"result\": " << json_string(verdict_name(row.verdict)) << ", \"status\": " << json_integer(row.status)
      << ", \"note\": " << json_string(row.note) << ", \"started\": " << json_string(utc_iso8601(started_unix + row.started))
      << ", \"duration_s\": " << json_number(row.elapsed - row.started);
  // Rows of other quantities lack both keys, points and point_limits. A sensitivity row without
  // points still gets an empty array.
  if (row.quantity == "sensitivity") {
    out << ", \"points\": [";
    for (std::size_t i = 0; i < row.points.size(); ++i) {
      const SensitivityPoint &p = row.points[i];
      out << (i == 0 ? "" : ", ") << "{\"level_dbm\": " << json_number(p.level_dbm)
          << ", \"class_ib\": " << json_number(p.class_ib) << ", \"class_ii\": " << json_number(p.class_ii)
          << ", \"fer\": " << json_number(p.fer) << "}";
    }
    out << "], \"point_limits\": {\"class_ib\": " << json_number(row.point_class_ib_high)
        << ", \"class_ii\": " << json_number(row.point_class_ii_high)
        << ", \"fer\": " << json_number(row.point_fer_high) << "}";
  }
  out << "}";
}

// The station's calibration (docs/calibration.md): the kind of run, the
// loss file in force with its hash and the losses each step put in force,
// and the golden check the run went by.
void write_station_fields(const RunInfo &info, std::ostream &out) {
  // Writes into the object that write_record has open. The comma at the end is valid only because
  // the rows follow.
  out << "  \"run_kind\": " << json_string(info.run_kind) << ",\n"
      << "  \"losses\": ";
  // Without a loss file the whole value is null, even if info.losses has entries.
  if (!info.loss_file) {
    out << "null";
  } else {
    out << "{\"file\": " << json_string(*info.loss_file) << ", \"sha256\": " << json_text(info.loss_file_sha256)
        << ", \"calibrated\": " << json_text(info.losses_calibrated) << ", \"in_force\": [";
    for (std::size_t i = 0; i < info.losses.size(); ++i) {
      const LossInForce &l = info.losses[i];
      out << (i == 0 ? "" : ", ") << "{\"band\": " << json_string(l.band) << ", \"channel\": " << l.channel
          << ", \"uplink_db\": " << json_number(l.uplink_db) << ", \"downlink_db\": " << json_number(l.downlink_db)
          << ", \"attn_in_db\": " << json_number(l.attn_in_db) << ", \"attn_out_db\": " << json_number(l.attn_out_db)
          << "}";
    }
    out << "]}";
  }
  out << ",\n  \"golden_check\": " << json_text(info.golden_check) << ",\n";
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      // Only one byte is dropped, so good text after a broken sequence survives: E2 82 41 becomes
      // two U+FFFD and then A.
      text.remove_prefix(1);
    } else {
      valid.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return valid;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : valid_utf8(text)) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // sequences would be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// 1.5 gives 1970-01-01T00:00:01.500Z. The milliseconds are written even when they are zero.
std::string utc_iso8601(double unix_seconds) {
  const CivilTime t = civil_time(unix_seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return text;
}

std::string new_run_id() {
  std::random_device source;
  std::string id;
  for (int word = 0; word < 4; ++word) {
    char hex[9];
    // Padding keeps leading zeros, so four words of 32 bits always make 32 digits.
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(source() & 0xFFFFFFFFu));
    id += hex;
  }
  return id;
}

// Hashes the bytes held in memory and returns 64 lowercase hex digits. Empty input is valid:
// padding alone fills one block.
std::string sha256_hex(std::string_view bytes) {
  static constexpr std::array<std::uint32_t, 64> k{
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // n must be 1 to 31: a shift by 32 is undefined for this type.
  const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

  // The message, a 1 bit, zeros to 56 bytes mod 64, and its length in bits (big-endian).
  std::string message(bytes);
  // Counted from the input, not from the padded message.
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  // Completes the last block: 3 bytes are padded to 56 and end at 64, while 56 bytes no longer fit
  // in one block and end at 128.
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>((bits >> shift) & 0xFF);

  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      // Words are big-endian: 61 62 63 80 becomes 0x61626380. The cast stops a byte from 0x80 up
      // from being sign-extended over the bytes before it.
      for (int b = 0; b < 4; ++b) w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + 4 * i + b]);
    }
    // Each later word mixes four earlier ones, so they must be filled in rising order. Sums wrap
    // modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // A copy: h keeps the state from before this block, to which the result is added below.
    auto [a, b, c, d, e, f, g, hh] = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // Shifted from the last variable to the first, so that each takes its neighbour's old value;
      // t1 and t2 are computed before any of them changes.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> added{a, b, c, d, e, f, g, hh};
    // The sum is the starting state of the next block, so blocks cannot be hashed out of order.
    for (int i = 0; i < 8; ++i) h[i] += added[i];
  }
  std::string hex;
  for (const std::uint32_t word : h) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(word));
    hex += text;
  }
  return hex;
}

void write_record(const Report &report, std::ostream &out) {
  const RunInfo &info = report.info;
  out << "{\n"
      << "  \"format\": " << kRecordFormat << ",\n"
      << "  \"id\": " << json_string(info.id) << ",\n"
      << "  \"tool\": " << json_string(kToolName) << ",\n"
      << "  \"tool_version\": " << json_string(info.tool_version) << ",\n"
      << "  \"library_version\": " << json_string(info.library_version) << ",\n"
      << "  \"station\": " << json_string(info.station) << ",\n"
      << "  \"resource\": " << json_string(report.resource) << ",\n"
      << "  \"dry_run\": " << (info.dry_run ? "true" : "false") << ",\n"
      << "  \"plan\": " << json_string(report.plan) << ",\n"
      << "  \"plan_sha256\": " << json_string(info.plan_sha256) << ",\n"
      << "  \"band\": " << json_string(report.band) << ",\n"
      << "  \"imei\": " << json_text(info.imei) << ",\n"
      << "  \"limits_file\": " << json_text(info.limits_file) << ",\n"
      << "  \"started\": " << json_string(utc_iso8601(info.started_unix)) << ",\n"
      << "  \"ended\": " << json_string(utc_iso8601(info.started_unix + report.elapsed)) << ",\n"
      << "  \"duration_s\": " << json_number(report.elapsed) << ",\n"
      << "  \"bench_estimate_s\": " << json_number(info.bench_estimate_s) << ",\n"
      << "  \"verdict\": " << json_string(verdict_name(report.verdict())) << ",\n"
      << "  \"exit_status\": " << report.exit_status() << ",\n";
  write_station_fields(info, out);
  out << "  \"rows\": [";
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    out << (i == 0 ? "\n    " : ",\n    ");
    write_row(report.rows[i], info.started_unix, out);
  }
  // With no rows the array closes on the same line, as [].
  out << (report.rows.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

}  // namespace korvane::run
