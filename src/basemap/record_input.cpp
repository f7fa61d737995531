// Reading the record files on two threads and counting them in order.
#include "basemap/record_input.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane::basemap {
namespace {

// One file's place in the pipeline.
struct Job {
  std::unique_ptr<FileRecords> records;
  std::exception_ptr error;
  bool done = false;
};

// At most this many files read ahead of the one being counted: memory holds the
// records of a few files at a time.
constexpr std::size_t kAhead = 2;

}  // namespace

void ReadRecordFile(const std::string& path, records::RecordSink& sink) { records::ReadRecords(path, sink); }

Cooccurrence CountRecordFiles(const std::vector<std::string>& files, const Vocabulary& vocabulary,
                              const FileProgress& progress) {
  // Job j is file files.size() - 1 - j: the last file first.
  std::vector<Job> jobs(files.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next job to start
  std::size_t counted = 0;  // jobs counted so far
  bool stop = false;

  auto work = [&] {
    for (;;) {
      std::size_t j = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= jobs.size() || next < counted + kAhead; });
        if (stop || next >= jobs.size()) return;
        j = next++;
      }
      auto records = std::make_unique<FileRecords>(vocabulary);
      std::exception_ptr error;
      try {
        ReadRecordFile(files[files.size() - 1 - j], *records);
      } catch (...) {
        error = std::current_exception();
        records.reset();
      }
      std::lock_guard lock(mutex);
      jobs[j].records = std::move(records);
      jobs[j].error = error;
      jobs[j].done = true;
      changed.notify_all();
    }
  };

  RecordCounter counter(vocabulary.size());
  std::exception_ptr failure;
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < std::min<std::size_t>(2, files.size()); ++t) threads.emplace_back(work);
    for (std::size_t j = 0; j < jobs.size() && !failure; ++j) {
      std::unique_ptr<FileRecords> records;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return jobs[j].done; });
        failure = jobs[j].error;
        records = std::move(jobs[j].records);
      }
      if (records) {
        counter.AddFileBackwards(*records);
        if (progress) progress(files[files.size() - 1 - j], records->records());
      }
      std::lock_guard lock(mutex);
      counted = j + 1;
      if (failure) stop = true;
      changed.notify_all();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return std::move(counter.result());
}

}  // namespace korvane::basemap
