#include "engine/RecordPipe.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "codec/ECC.h"
#include "engine/File_obj.h"

namespace ferrolite {
namespace {

// The smallest write the background writer makes of a continuous stretch, image and sub-channel
// each: far fewer calls into the file system than one per chunk, in whole pages.
constexpr std::size_t kMinWrite = 256 * 1024;
// Room for the gathered blocks of kMinWrite, the tail of a page and a chunk's blocks.
constexpr std::size_t kSubchannelGather = kMinWrite + 16 * 1024;
// The carried tail of an image write: less than a page.
constexpr std::size_t kImageCarry = 4096;
// Chunk buffers: a write's worth of chunks gathered for the image, and as many for the reader to
// fill meanwhile. Memory stays at these whatever the disc's size.
constexpr std::size_t kPoolBuffers = 12;
// Buffers the image may hold before it writes what it has (many small batches, as gap sensing
// hands over, would otherwise hold them all).
constexpr std::size_t kMaxHeldBuffers = kPoolBuffers / 2;
constexpr std::size_t kMaxPieces = IOV_MAX / 2;
// A drive that has gone slow (retries on a damaged area) leaves what is gathered in memory no
// longer than this: the resume point and the map follow the files.
constexpr platform::Millis kIdleFlush{250};

constexpr std::int64_t kSectorBytes = static_cast<std::int64_t>(kSectorSize);
constexpr std::int64_t kBlockBytes = static_cast<std::int64_t>(kSubchannelSize);

}  // namespace

RecordPipe::RecordPipe(const Files& files, TWriteTiming timing, platform::Clock& clock)
    : timing_(timing),
      recordSize_(files.recordSize),
      blocks_(files.subchannel >= 0),
      image_(files.image, files.imageName, kImageCarry),
      subchannel_(files.subchannel, files.subchannelName, timing == TWriteTiming::Background ? kSubchannelGather : 0) {
  if (timing_ == TWriteTiming::Immediate) return;
  pool_.resize(kPoolBuffers);
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    pool_[i].resize(static_cast<std::size_t>(kBufferRecords) * recordSize_);
    free_.push_back(i);
  }
  work_ = std::make_unique<platform::Event>(clock, "image writer work");
  space_ = std::make_unique<platform::Event>(clock, "image writer space");
  drained_ = std::make_unique<platform::Event>(clock, "image writer drained");
  thread_ = platform::Thread(clock, platform::ThreadPriority::Normal, "image writer", [this] { Run(); });
}

RecordPipe::~RecordPipe() {
  if (!thread_.Joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_->Set();
  // What was handed over is written first: a serial writer would have written it already. A
  // failure here has nobody left to tell: every path that reports one syncs before it gets here.
  thread_.Join();
}

void RecordPipe::SetObserver(std::function<void(const TWrittenRecords&)> observer) {
  const std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::optional<std::int32_t> RecordPipe::FailedFrom() const {
  const std::lock_guard lock(mutex_);
  return failedFrom_;
}

void RecordPipe::Submit(const TRecordBatch& batch, std::span<const std::uint8_t> records) {
  if (batch.count < 1 || batch.count > kBufferRecords || batch.blocksFrom < 0 ||
      records.size() / recordSize_ < static_cast<std::size_t>(batch.count))
    ThrowFileWriteError(image_.Name(), EINVAL);
  const std::size_t bytes = static_cast<std::size_t>(batch.count) * recordSize_;
  if (timing_ == TWriteTiming::Immediate) {
    {
      const std::lock_guard lock(mutex_);
      failedFrom_.reset();
    }
    const Queued queued{batch, kNone, ++nextSeq_};
    try {
      Process(queued, records.first(bytes));
    } catch (const std::exception&) {
      Fail(batch.first);
      ThrowPendingFailure();
    }
    return;
  }
  bool failed = false;
  {
    const std::lock_guard lock(mutex_);
    failed = error_ != nullptr;
  }
  // The failure is thrown once the writer has dropped everything handed over after it.
  if (failed) Sync();
  const std::size_t buffer = AcquireBuffer();
  std::memcpy(pool_[buffer].data(), records.data(), bytes);
  {
    const std::lock_guard lock(mutex_);
    // A failure the writer met meanwhile keeps its place until it has been thrown; this batch is
    // dropped with the others after it.
    if (!error_) failedFrom_.reset();
    queue_.push_back({batch, buffer, ++nextSeq_});
  }
  work_->Set();
}

void RecordPipe::Sync() {
  if (timing_ == TWriteTiming::Background) {
    {
      const std::lock_guard lock(mutex_);
      flushWanted_ = true;
      drained_->Reset();
    }
    work_->Set();
    drained_->Wait(platform::kInfinite);
  }
  ThrowPendingFailure();
}

void RecordPipe::ThrowPendingFailure() {
  std::exception_ptr error;
  {
    const std::lock_guard lock(mutex_);
    error = std::exchange(error_, nullptr);
    failed_ = false;
  }
  if (error) std::rethrow_exception(error);
}

std::size_t RecordPipe::AcquireBuffer() {
  for (;;) {
    bool failed = false;
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        const std::size_t buffer = free_.back();
        free_.pop_back();
        return buffer;
      }
      failed = error_ != nullptr;
      if (!failed) space_->Reset();
    }
    if (failed) Sync();  // throws the failure
    space_->Wait(platform::kInfinite);
  }
}

void RecordPipe::Release(std::size_t buffer) {
  if (buffer == kNone) return;
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(buffer);
  }
  space_->Set();
}

void RecordPipe::Run() {
  for (;;) {
    std::deque<Queued> taken;
    bool flush = false;
    bool stop = false;
    {
      const std::lock_guard lock(mutex_);
      // Reset before looking: a batch queued after the look sets it again.
      work_->Reset();
      taken.swap(queue_);
      flush = flushWanted_;
      stop = stop_;
    }
    if (!taken.empty()) {
      for (const Queued& queued : taken) {
        if (failed_) {
          Release(queued.buffer);  // after a failure nothing more is written
          continue;
        }
        try {
          Process(queued,
                  std::span(pool_[queued.buffer]).first(static_cast<std::size_t>(queued.batch.count) * recordSize_));
        } catch (const std::exception&) {
          Fail(queued.batch.first);
        }
      }
      continue;
    }
    if (flush || stop) {
      if (!failed_) {
        try {
          WriteEverything();
        } catch (const std::exception&) {
          Fail(inFlight_.empty() ? 0 : inFlight_.front().batch.first);
        }
      }
      {
        const std::lock_guard lock(mutex_);
        flushWanted_ = false;
      }
      drained_->Set();
      if (stop) return;
      continue;
    }
    const bool gathered = !failed_ && image_.Pending() + subchannel_.Pending() != 0;
    if (work_->Wait(gathered ? kIdleFlush : platform::kInfinite) == platform::WaitResult::TimedOut && gathered) {
      try {
        WriteEverything();
      } catch (const std::exception&) {
        Fail(inFlight_.empty() ? 0 : inFlight_.front().batch.first);
      }
    }
  }
}

void RecordPipe::Process(const Queued& queued, std::span<const std::uint8_t> records) {
  const TRecordBatch& b = queued.batch;
  const auto count = static_cast<std::size_t>(b.count);
  if (b.toImage) {
    // A batch elsewhere in the file ends the gathered stretch: it is written first.
    if (!image_.Continues(b.imagePos)) {
      image_.WriteAll();
      Settle();
    }
    if (recordSize_ == kSectorSize) {
      image_.Append(b.imagePos, records.first(count * kSectorSize), TBytesHold::Reference);
    } else {
      // The sectors are taken from between the blocks where they lie: no copy of the chunk's
      // sectors, one piece of the write each.
      for (std::size_t i = 0; i < count; ++i)
        image_.Append(b.imagePos + static_cast<std::int64_t>(i) * kSectorBytes,
                      records.subspan(i * recordSize_, kSectorSize), TBytesHold::Reference);
    }
    imageOwed_.push_back({queued.seq, b.imagePos + static_cast<std::int64_t>(count) * kSectorBytes, queued.buffer});
  }
  const auto from = static_cast<std::size_t>(b.blocksFrom);
  if (blocks_ && from < count) {
    if (!subchannel_.Continues(b.subPos)) {
      subchannel_.WriteAll();
      Settle();
    }
    // Blocks are small: gathered by copy in the background (a large write of them would need more
    // pieces than one call takes), written from where they lie otherwise.
    const TBytesHold hold = timing_ == TWriteTiming::Background ? TBytesHold::Copy : TBytesHold::Reference;
    for (std::size_t i = from; i < count; ++i)
      subchannel_.Append(b.subPos + static_cast<std::int64_t>(i - from) * kBlockBytes,
                         records.subspan(i * recordSize_ + kSectorSize, kSubchannelSize), hold);
    subchannelOwed_.push_back({queued.seq, b.subPos + static_cast<std::int64_t>(count - from) * kBlockBytes, kNone});
  }
  inFlight_.push_back(queued);
  if (!b.toImage) Release(queued.buffer);

  if (timing_ == TWriteTiming::Immediate) {
    WriteEverything();
    return;
  }
  image_.WriteIfLarge(kMinWrite);
  subchannel_.WriteIfLarge(kMinWrite);
  std::size_t held = 0;
  for (const Owed& o : imageOwed_) held += o.buffer != kNone ? 1 : 0;
  if (held >= kMaxHeldBuffers || image_.Pieces() >= kMaxPieces) image_.WriteAll();
  Settle();
}

void RecordPipe::WriteEverything() {
  image_.WriteAll();
  subchannel_.WriteAll();
  Settle();
}

void RecordPipe::Settle() {
  const auto pop = [this](std::deque<Owed>& owed, const CoalescingFile& file) {
    while (!owed.empty() && (file.Pending() == 0 || owed.front().end <= file.Written())) {
      Release(owed.front().buffer);
      owed.pop_front();
    }
  };
  pop(imageOwed_, image_);
  pop(subchannelOwed_, subchannel_);
  // The image holds none of the buffers once what it gathered is written or carried.
  if (!image_.HoldsReferences())
    for (Owed& o : imageOwed_) Release(std::exchange(o.buffer, kNone));

  while (!inFlight_.empty()) {
    const Queued& front = inFlight_.front();
    if (!imageOwed_.empty() && imageOwed_.front().seq <= front.seq) break;
    if (!subchannelOwed_.empty() && subchannelOwed_.front().seq <= front.seq) break;
    const TRecordBatch batch = front.batch;
    inFlight_.pop_front();
    if (!batch.report) continue;
    std::function<void(const TWrittenRecords&)> observer;
    {
      const std::lock_guard lock(mutex_);
      observer = observer_;
    }
    if (observer) observer({batch.first, batch.count, batch.settled});
  }
}

void RecordPipe::Fail(std::int32_t first) {
  std::exception_ptr error = std::current_exception();
  // A serial writer wrote each chunk's sectors and blocks together: the batches the image took in
  // full before the failure still count once their blocks are in as well.
  try {
    subchannel_.WriteAll();
  } catch (const std::exception&) {
    // The same file system failing again; the first failure is the one reported.
  }
  try {
    Settle();
  } catch (const std::exception&) {
    // Only the observer throws here; the failure above is the one reported.
  }
  const std::int32_t from = inFlight_.empty() ? first : inFlight_.front().batch.first;
  image_.Discard();
  subchannel_.Discard();
  for (const Owed& o : imageOwed_) Release(o.buffer);
  imageOwed_.clear();
  subchannelOwed_.clear();
  inFlight_.clear();
  {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    error_ = error;
    failedFrom_ = from;
  }
  if (space_) space_->Set();
}

}  // namespace ferrolite
