#include "station/sinks.h"

#include "sys/stop_requests.h"

namespace korvane::station {

using sys::end_at_once;
using sys::stop_request;

// The messages in one write: an import's thousands of lines would cost a
// system call each on the unbuffered standard error.
bool tell(const store::Delivery &delivery, std::ostream &err) {
  std::string text;
  for (const std::string &message : delivery.messages) text += message + '\n';
  err << text;
  return delivery.ok();
}

bool OutboxSink::take(const FinishedRun &run, std::ostream &err) {
  // Read once, for the outbox and the database; a text that is no record
  // is said so by the outbox.
  try {
    run_ = store::parse_record(run.record);
  } catch (const store::RecordError &) {
    run_.reset();
  }
  nothing_else_waits_ = run_ && waiting_.known() == 0;
  waiting_.own_change([this, &run]() -> std::optional<int> {
    kept_ = run_ ? store::keep_in_outbox(*run_, folder_) : store::keep_in_outbox(run.record, folder_);
    return kept_->kept;
  });
  if (kept_->kept == 0) nothing_else_waits_ = false;
  return database_follows_ || tell(*kept_, err);
}

store::Delivery OutboxSink::send(const std::function<store::Delivery()> &send) {
  store::Delivery delivery;
  // With nothing else waiting, only this run's own file can have left the
  // folder. Otherwise what left it is not told apart from this run's own
  // record sent directly: the folder, listed by the sending anyway, is
  // counted again.
  waiting_.own_change([&]() -> std::optional<int> {
    delivery = send();
    const int gone = delivery.stored + delivery.already_there + delivery.set_aside;
    if (nothing_else_waits_) return -gone;
    if (gone == 0) return 0;
    return std::nullopt;
  });
  return delivery;
}

bool OutputFileSink::prepare(std::ostream &err) {
  if (file_) return true;
  file_.emplace(path_, standard_output_);
  if (file_->ok()) return true;
  err << file_->error() << '\n';
  file_.reset();
  return false;
}

bool OutputFileSink::take(const FinishedRun &run, std::ostream &err) {
  if (!file_ || (test_results_ && !run.tested)) {
    file_.reset();  // never committed: no file, an existing one left as it was
    return true;
  }
  write_(run, file_->stream());
  const bool committed = file_->commit();
  if (!committed) err << file_->error() << '\n';
  file_.reset();
  return committed;
}

bool DatabaseSink::take(const FinishedRun &run, std::ostream &err) {
  // A stop request that insists, or a console being closed, leaves the
  // database for later: the record is on the station's disk already.
  if (end_at_once() && outbox_.kept()->kept > 0) {
    store::Delivery waiting = *outbox_.kept();
    waiting.messages.back() +=
        " (the station is ending at once: the database is not waited for; --flush-outbox sends it)";
    return tell(waiting, err);
  }
  // A stop request that comes while the records are sent leaves the rest
  // waiting; one that stopped the run itself does not keep its record back.
  const bool stopped_before = stop_request() != nullptr;
  auto stop = [stopped_before] { return !stopped_before && stop_request() != nullptr; };
  return tell(outbox_.send([&] {
                if (!outbox_.run()) return store::send_with_outbox(link_, run.record, outbox_.folder(), *outbox_.kept(), stop);
                return store::send_with_outbox(link_, *outbox_.run(), outbox_.folder(), *outbox_.kept(), stop,
                                               outbox_.nothing_else_waits());
              }),
              err);
}

}  // namespace korvane::station
