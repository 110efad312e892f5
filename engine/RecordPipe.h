#pragma once
// The way a dump's records reach its two files: each record's sector goes to the image and its
// sub-channel block (when there is one) to the sub-channel file. Immediately, before the call
// returns; or in the background: a writer thread takes the records from a small pool of chunk
// buffers and gathers them into large page-aligned writes while the caller goes on reading.
// Either way a batch of records counts as written only once both files hold all of it, and batches
// complete in the order they were handed over.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/CoalescingFile.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace ferrolite {

enum class TWriteTiming : std::uint8_t { Immediate, Background };

// What a writer reports of one handed-over batch once both files hold it.
struct TWrittenRecords {
  std::int32_t first = 0;  // the image sector of its first record
  std::int32_t count = 0;
  std::int32_t settled = 0;  // the caller's mark taken when it was handed over
};

// One batch of records and where its parts go.
struct TRecordBatch {
  std::int32_t first = 0;  // the image sector of record 0 (also for blocks only)
  std::int32_t count = 0;  // records
  bool toImage = true;     // false: only the blocks are written
  std::int64_t imagePos = 0;
  std::int32_t blocksFrom = 0;  // records before this one give no block
  std::int64_t subPos = 0;
  bool report = false;  // the observer learns of it
  std::int32_t settled = 0;
};

class RecordPipe {
 public:
  // Records in one pool buffer: a chunk of the copy run.
  static constexpr std::int32_t kBufferRecords = 26;

  struct Files {
    int image = -1;
    std::filesystem::path imageName;
    int subchannel = -1;  // -1: records carry no block
    std::filesystem::path subchannelName;
    std::size_t recordSize = 0;
  };
  RecordPipe(const Files& files, TWriteTiming timing, platform::Clock& clock);
  // Finishes what was handed over, then stops the writer thread.
  ~RecordPipe();
  RecordPipe(const RecordPipe&) = delete;
  RecordPipe& operator=(const RecordPipe&) = delete;

  // Called for every batch with `report` set once both files hold it: on the writer thread in
  // the background, on the caller's thread otherwise.
  void SetObserver(std::function<void(const TWrittenRecords&)> observer);
  // Hands `records` (batch.count records, at most kBufferRecords) over. Throws the failure of an
  // earlier batch (FileWriteError) instead, once; in the background it may wait for a free buffer.
  void Submit(const TRecordBatch& batch, std::span<const std::uint8_t> records);
  // Returns once both files hold every batch handed over; throws a failure not yet thrown.
  void Sync();
  // After a failure: the first sector of the first batch that did not reach both files. Every
  // batch handed over before it did.
  std::optional<std::int32_t> FailedFrom() const;

 private:
  struct Queued {
    TRecordBatch batch;
    std::size_t buffer = 0;
    std::uint64_t seq = 0;
  };
  struct Owed {
    std::uint64_t seq = 0;
    std::int64_t end = 0;        // the byte its part of the file ends before
    std::size_t buffer = kNone;  // the pool buffer the part is read from, until written
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  const TWriteTiming timing_;
  const std::size_t recordSize_;
  const bool blocks_;
  CoalescingFile image_;
  CoalescingFile subchannel_;
  std::vector<std::vector<std::uint8_t>> pool_;

  // Shared between the caller and the writer thread.
  mutable std::mutex mutex_;
  std::deque<Queued> queue_;
  std::vector<std::size_t> free_;
  std::exception_ptr error_;
  std::optional<std::int32_t> failedFrom_;
  bool flushWanted_ = false;
  bool stop_ = false;
  std::function<void(const TWrittenRecords&)> observer_;
  std::uint64_t nextSeq_ = 0;
  std::unique_ptr<platform::Event> work_;     // set: something queued or asked
  std::unique_ptr<platform::Event> space_;    // set: a buffer came free or a failure
  std::unique_ptr<platform::Event> drained_;  // set: a flush asked for is done

  // The writer's own (the caller's, immediately).
  std::deque<Queued> inFlight_;  // handed to the files, not yet complete
  std::deque<Owed> imageOwed_;
  std::deque<Owed> subchannelOwed_;
  std::atomic<bool> failed_{false};  // read by the writer between batches

  platform::Thread thread_;  // last: it runs on the members above

  void Run();
  void Process(const Queued& queued, std::span<const std::uint8_t> records);
  void WriteEverything();
  void Settle();
  void Fail(std::int32_t first);
  void Release(std::size_t buffer);
  std::size_t AcquireBuffer();
  void ThrowPendingFailure();
};

}  // namespace ferrolite
