// Status accumulation: the first driver status of a sequence, then the bitwise
// OR of every following one. Every call of the sequence is made whatever the
// earlier statuses were; the result is 0 only if every status was 0.
#ifndef KORVANE_FRAME_STATUS_H
#define KORVANE_FRAME_STATUS_H

#include <korvane/korvane.h>

namespace korvane {

class StatusAccumulator {
 public:
  // Starting from 0, OR-ing in the first status leaves exactly that status.
  void add(KvLong status) { value_ |= status; }
  KvLong value() const { return value_; }

 private:
  KvLong value_ = 0;
};

}  // namespace korvane

#endif
