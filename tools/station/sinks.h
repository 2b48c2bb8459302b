// Where a finished run's record goes: an ordered list of sinks, each handed
// the record in turn. The outbox comes first, so that the record is on the
// station's disk before anything slow happens; then the --json file, the
// JUnit file and the results database, which sends what the outbox holds.
// The operator's page is told last, with the run counted (station/session.h).
#ifndef KORVANE_TOOLS_STATION_SINKS_H
#define KORVANE_TOOLS_STATION_SINKS_H

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "output/output_file.h"
#include "result/report.h"
#include "store/outbox.h"
#include "store/store_link.h"

namespace korvane::station {

using output::OutputFile;
using result::Report;

struct FinishedRun {
  const Report &report;
  const std::string &record;  // the run's record, JSON
  // False for a handset the retest rule refused: it has no test results.
  bool tested = true;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Before each run: false, said on `err`, when the sink could not take its
  // record (an output file that cannot be created).
  virtual bool prepare(std::ostream &err) {
    (void)err;
    return true;
  }
  // The run's record; false, said on `err`, when it is not kept as asked.
  virtual bool take(const FinishedRun &run, std::ostream &err) = 0;
};

// Prints what happened to the records; false when one is neither stored nor
// waiting in the outbox.
bool tell(const store::Delivery &delivery, std::ostream &err);

// The outbox (--outbox, or the default one with --db). Without a database
// (a station without a client) the record stays there.
class OutboxSink : public RecordSink {
 public:
  OutboxSink(std::string folder, bool database_follows)
      : folder_(std::move(folder)), database_follows_(database_follows), waiting_(folder_) {}
  bool take(const FinishedRun &run, std::ostream &err) override;
  // What keeping the last record did (the database sink sends it on).
  const std::optional<store::Delivery> &kept() const { return kept_; }
  // The last record as read, unless it is no run record.
  const std::optional<store::RunRecord> &run() const { return run_; }
  // The last record is in the folder, and nothing else waits there: known
  // from the count kept, without listing the folder.
  bool nothing_else_waits() const { return nothing_else_waits_; }
  const std::string &folder() const { return folder_; }
  // The records waiting in the folder; throws std::filesystem::filesystem_error.
  int waiting() { return waiting_.count(); }
  // The database sink sends what waits: `send` does, and returns what happened.
  store::Delivery send(const std::function<store::Delivery()> &send);

 private:
  std::string folder_;
  bool database_follows_;
  std::optional<store::Delivery> kept_;
  std::optional<store::RunRecord> run_;
  bool nothing_else_waits_ = false;
  store::WaitingCount waiting_;
};

// A file of the run's results, opened under a temporary name before the run
// and put in place once written: the record (--json) or JUnit XML (--junit).
// "-" is standard output.
class OutputFileSink : public RecordSink {
 public:
  using Write = std::function<void(const FinishedRun &run, std::ostream &out)>;
  // A sink of test results (JUnit) writes nothing for a handset not tested.
  OutputFileSink(std::string path, std::ostream &standard_output, Write write, bool test_results)
      : path_(std::move(path)), standard_output_(standard_output), write_(std::move(write)),
        test_results_(test_results) {}
  bool prepare(std::ostream &err) override;
  bool take(const FinishedRun &run, std::ostream &err) override;

 private:
  std::string path_;
  std::ostream &standard_output_;
  Write write_;
  bool test_results_;
  std::optional<OutputFile> file_;
};

// The results database, through the session's one link: sends what waits in
// the outbox, this run's record among it.
class DatabaseSink : public RecordSink {
 public:
  DatabaseSink(store::StoreLink &link, OutboxSink &outbox) : link_(link), outbox_(outbox) {}
  bool take(const FinishedRun &run, std::ostream &err) override;

 private:
  store::StoreLink &link_;
  OutboxSink &outbox_;
};

}  // namespace korvane::station

#endif
