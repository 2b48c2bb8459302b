// A run record (format 1 and later, which only add fields) read from its JSON
// text into the values the results database keeps in its columns, field by
// field as the record's format lists them (record/record_format.h). The text
// itself is kept too, as received.
#ifndef KORVANE_TOOLS_STORE_RECORD_READER_H
#define KORVANE_TOOLS_STORE_RECORD_READER_H

#include <stdexcept>
#include <string>
#include <vector>

#include "record/record_format.h"

namespace korvane::store {

// The text is not a run record: not JSON, or a field missing or of the wrong type.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record as values: the model of the record's format.
using record::RecordRow;
using record::RunRecord;

// Throws RecordError naming the field at fault ("rows[3].value: not a
// number"). Every field of the format must be there with its type; fields it
// does not have are passed by. The id must be 32 lowercase
// hex digits and `started` a UTC time with milliseconds, since both name the
// record's file in an outbox.
RunRecord parse_record(const std::string &text);

// "2026-12-22T11:16:25.123Z" -> "20261222T111625123Z": sorts as the time does.
std::string compact_time(const std::string &iso_time);

// The texts as a JSON array, as the database keeps a run's earlier IMEIs.
std::string json_array(const std::vector<std::string> &texts);

}  // namespace korvane::store

#endif
