// Tagged-record files from arbitrary bytes: opened with and without a signature, stepped through
// forwards, backwards and by index, each record read, then one record appended and found again.
// Any read past the data, a step that does not move, or a lost append aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/FStorage_obj.h"
#include "util/UniqueFd.h"

namespace {

using ferrolite::TStorefile;

constexpr std::string_view kSignature = "QAR LANGUAGE FILE";

void Require(bool condition) {
  if (!condition) std::abort();
}

// The data as a file in memory, reachable by name.
ferrolite::UniqueFd MemoryFile(std::string_view head, std::span<const std::uint8_t> data) {
  ferrolite::UniqueFd fd{::memfd_create("storefile", MFD_CLOEXEC)};
  Require(fd.Valid());
  Require(::write(fd.Get(), head.data(), head.size()) == static_cast<ssize_t>(head.size()));
  if (!data.empty()) Require(::write(fd.Get(), data.data(), data.size()) == static_cast<ssize_t>(data.size()));
  return fd;
}

void ReadCurrent(TStorefile& store, std::size_t fileSize) {
  const std::int32_t size = store.PeekSize();
  Require(size >= 0 && static_cast<std::size_t>(size) <= fileSize);
  std::vector<std::uint8_t> payload;
  store.ReadBytes(payload, false);
  Require(payload.size() == static_cast<std::size_t>(size));
  std::array<std::uint8_t, 3> small{};
  std::int32_t copied = -1;
  store.ReadBuffer(small, copied, false);
  Require(copied >= 0 && copied <= 3 && copied <= size);
  std::int32_t value = 0;
  store.ReadInteger(value, false);
}

void Exercise(const std::string& path, std::string_view signature, std::span<const std::uint8_t> data,
              std::size_t fileSize) {
  TStorefile store;
  store.SetSignature(signature);
  store.SetFilename(path);
  store.Open();
  if (!store.Opened()) return;
  const std::size_t maxRecords = fileSize / 12;
  Require(store.RecordCount() >= 0 && static_cast<std::size_t>(store.RecordCount()) <= maxRecords);

  std::int32_t records = 0;
  for (store.First(); !store.Eof(); store.Next()) {
    Require(store.RecordNumber() == records && static_cast<std::size_t>(++records) <= maxRecords);
    ReadCurrent(store, fileSize);
  }
  Require(store.RecordCount() <= records);
  for (std::int32_t expected = records - 1; store.RecordNumber() > 0; --expected) {
    store.Prior();
    Require(store.RecordNumber() == expected);
    ReadCurrent(store, fileSize);
  }
  for (std::size_t i = 0; i + 1 < data.size() && i < 64; i += 2) {
    const std::int32_t index = (data[i] << 8 | data[i + 1]) % (records + 2) - 1;
    store.SeekRecord(index);
    if (index >= 0 && index < store.RecordCount()) Require(store.RecordNumber() == index);
    ReadCurrent(store, fileSize);
  }
  store.Last();

  // An append lands behind the last sound record, whatever followed it, and reads back.
  while (!store.Eof()) store.Next();
  Require(store.WriteString(0x1234, "appended") > 0);
  store.Close();
  store.Open();
  Require(store.Opened());
  while (!store.Eof()) store.Next();
  store.Prior();
  std::string text;
  Require(store.ReadString(text, true) == 0x1234 && text == "appended" && store.Eof());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> data(bytes, size);
  for (const std::string_view signature : {kSignature, std::string_view{}}) {
    const ferrolite::UniqueFd file = MemoryFile(signature, data);
    Exercise("/proc/self/fd/" + std::to_string(file.Get()), signature, data, signature.size() + size);
  }
  return 0;
}
