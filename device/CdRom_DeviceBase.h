#pragma once
// The device object of one SCSI unit: its address, its workspace (data area and command blocks),
// the one routine every command passes through (with abort and recovery when the drive stops
// answering), identification, adapter selection and the events through which the engine reports.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "aspi/AspiConnection.h"
#include "aspi/SCSITYPES.h"
#include "platform/Event.h"
#include "platform/EventHook.h"
#include "platform/LockedMemory.h"
#include "platform/Platform.h"

namespace ferrolite {

// Severe faults of the device layer, with their fixed texts.
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown on a copy thread whose job a forced abort gave up, by the first command it tries (or the
// command it was stuck in, once that returns) and by the image writer's guard: it unwinds the
// thread without touching the drive or the files again.
class JobAbandonedError : public std::runtime_error {
 public:
  JobAbandonedError() : std::runtime_error("job abandoned") {}
};

// True on a thread whose job a forced abort gave up (the job control marks its copy thread with
// an AbandonFlagScope): from then on that thread touches neither the drive nor the files.
bool ThreadAbandoned();

// Marks the current thread as running the job whose abandoned flag is `flag`, for its lifetime.
class AbandonFlagScope {
 public:
  explicit AbandonFlagScope(const std::atomic<bool>* flag);
  ~AbandonFlagScope();
  AbandonFlagScope(const AbandonFlagScope&) = delete;
  AbandonFlagScope& operator=(const AbandonFlagScope&) = delete;
};

inline constexpr std::uint8_t kDeviceTypeCdRom = 5;
inline constexpr std::uint8_t kDeviceTypeNone = 32;

class TDeviceType {
  // Ahead of the events, which refer to it.
  platform::HookLock FHooks;

 public:
  static constexpr std::size_t kDataAreaSize = 0x20000;   // 128 KiB handed out by WorkBuffer
  static constexpr std::size_t kWorkspaceSize = 0x20800;  // data area + seven 256-byte block slots
  static constexpr std::int32_t kDefaultTimeoutMs = 10000;

  // Commands go through `aspi`, which must outlive the object. Obtains the workspace; throws
  // DeviceError("Critical : Could not create virtual workspace (reason)").
  TDeviceType(AspiConnection& aspi, const platform::Platform& platform);
  virtual ~TDeviceType();
  TDeviceType(const TDeviceType&) = delete;
  TDeviceType& operator=(const TDeviceType&) = delete;

  // --- events (a missing handler is skipped) -------------------------------------------------
  // Hooked while no worker runs (HandlerChangeRefused otherwise); raised on the issuing thread.
  platform::EventHook<void(TDeviceType&)> OnIdentify{FHooks};
  platform::EventHook<void(TDeviceType&, const std::string& text)> OnStatus{FHooks};
  platform::EventHook<void(TDeviceType&, const std::string& text, std::uint8_t key, std::uint8_t asc,
                           std::uint8_t ascq)>
      OnSenseError{FHooks};
  platform::EventHook<void(TDeviceType&, bool frozen)> OnFreeze{FHooks};
  platform::EventHook<void(TDeviceType&, int msgNo, std::string& text)> OnTranslate{FHooks};
  // The workers of the object (the engine's copy thread and monitor) hold this while they run.
  platform::HookLock& Hooks() { return FHooks; }

  // --- operations -----------------------------------------------------------------------------
  // The block every command of this device is built in. Callers fill data, length, direction,
  // CDB length and CDB, then call ExecuteCommand. A block the service still holds from an
  // abandoned request is never handed out again: it is set aside with its event and a fresh pair
  // takes its place.
  SrbExec& CommandBlock();
  bool ExecuteCommand(SrbExec& srb, bool reportSense);
  void Inquiry();
  virtual void Identify();
  virtual bool LoadMedium(bool ask) = 0;
  std::uint8_t GetDeviceType();
  // The text of the last failed command's sense, or the system's reason when the pass-through
  // call itself failed (the sense then says only that the command was aborted).
  std::string SenseText() const;
  void SetTimeout(std::int32_t ms);
  bool ResetDevice();
  bool StartStopUnit(bool start);
  void SetHostAdapter(std::uint8_t adapter);
  void SetTarget(std::uint8_t target);
  void HostAdapterInquiry();
  // The data area from `offset`, with `clear` bytes zeroed; empty when there is no workspace or
  // the offset lies outside the data area (clear is bounded by the area).
  std::span<std::uint8_t> WorkBuffer(std::size_t offset, std::size_t clear);
  // A buffer owned by the device until FreeBuffer or destruction; throws DeviceError with
  // message 31 when no memory can be had.
  std::uint8_t* AllocBuffer(std::size_t size, bool zero);
  // Throws DeviceError("Unknown buffer is released") for a pointer AllocBuffer did not give.
  bool FreeBuffer(const std::uint8_t* p);
  std::string MessageText(int msgNo, std::string_view englishDefault);

  static std::uint32_t PackAddress(std::uint8_t adapter, std::uint8_t target, bool writer, std::uint8_t lun);
  struct UnpackedAddress {
    std::uint8_t adapter;
    std::uint8_t target;
    std::uint8_t lun;
    bool writer;
  };
  static UnpackedAddress UnpackAddress(std::uint32_t tag);
  // writer < 0 ignores the writer bit; otherwise it must equal (writer != 0).
  static bool MatchAddress(std::uint32_t tag, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, int writer);

  // Asks a running command wait (and, later, a running job) to give up. Any thread may call it.
  void SetStopRequest(bool stop) { FStopRequest.store(stop); }
  bool StopRequest() const { return FStopRequest.load(); }
  void SetBusy(bool busy) { FBusy.store(busy); }
  bool Busy() const { return FBusy.load(); }

  // --- state ----------------------------------------------------------------------------------
  std::uint8_t HostAdapter() const { return FHostAdapter; }
  std::uint8_t Target() const { return FTarget; }
  std::uint8_t Lun() const { return FLun; }
  std::uint8_t SenseKey() const { return FSenseKey; }
  std::uint8_t SenseAsc() const { return FSenseAsc; }
  std::uint8_t SenseAscq() const { return FSenseAscq; }
  std::uint8_t IsoVersion() const { return FIsoVersion; }
  std::uint8_t EcmaVersion() const { return FEcmaVersion; }
  std::uint8_t AnsiVersion() const { return FAnsiVersion; }
  bool Sync() const { return FSync; }
  bool Linked() const { return FLinked; }
  bool Identified() const { return FIdentified; }
  bool TimedOut() const { return FTimedOut; }
  std::uint8_t DeviceType() const { return FDeviceType; }
  const std::string& VendorId() const { return FVendorId; }
  const std::string& ProductId() const { return FProductId; }
  const std::string& ProductRevision() const { return FProductRevision; }
  bool AdapterOk() const { return FAdapterOk; }
  std::uint8_t AdapterCount() const { return FAdapterCount; }
  std::uint8_t AdapterScsiId() const { return FAdapterScsiId; }
  const std::string& ManagerId() const { return FManagerId; }
  const std::string& AdapterId() const { return FAdapterId; }
  std::uint16_t AlignMask() const { return FAlignMask; }
  bool ResidualFlag() const { return FResidualFlag; }
  std::uint8_t MaxTargets() const { return FMaxTargets; }
  std::uint32_t MaxTransfer() const { return FMaxTransfer; }
  std::int32_t Timeout() const { return FTimeout; }
  std::size_t BufferCount() const { return FBuffers.size(); }
  const platform::Platform& GetPlatform() const { return FPlatform; }
  // The pass-through service this device's commands go through.
  AspiConnection& PassThrough() const { return FAspi; }

 protected:
  // Sleeps on the platform clock.
  void Sleep(platform::Millis duration) const;
  // A pause for the drive's mechanics (spin-up, settling): slept on the platform clock, except on
  // a unit whose service says it has none to wait for.
  void MechanicsPause(platform::Millis duration) const;
  // Polls a block that the service answers synchronously until its status leaves 0, for at most
  // the device time-out; true when it did.
  template <class Block>
  bool PollStatus(const Block& block) const;

  AspiConnection& FAspi;
  platform::Platform FPlatform;

  // Workspace: data area plus the command blocks (typed here, beside the data area).
  std::uint8_t* FWorkspace = nullptr;
  SrbHaInquiry FHaInquiryBlock;
  SrbGetDevType FDevTypeBlock;
  std::unique_ptr<SrbExec> FCommandBlock;
  SrbAbort FAbortBlock;
  SrbReset FResetBlock;  // kept with the device so a late reset completion never lands on a stack
  SrbTimeouts FTimeoutBlock;

  std::uint8_t FHostAdapter = 0;
  std::uint8_t FTarget = 0;
  std::uint8_t FLun = 0;
  std::uint8_t FSenseKey = 0;
  std::uint8_t FSenseAsc = 0;
  std::uint8_t FSenseAscq = 0;
  int FSystemError = 0;  // of the last failed command whose pass-through call failed; 0: none
  std::uint8_t FIsoVersion = 0;
  std::uint8_t FEcmaVersion = 0;
  std::uint8_t FAnsiVersion = 0;
  bool FSync = false;
  bool FIdentified = false;
  bool FLinked = false;
  bool FTimedOut = false;
  std::atomic<bool> FStopRequest{false};
  std::atomic<int> FQuietSense{0};  // above 0: failed commands do not raise OnSenseError
  std::uint8_t FDeviceType = 0;
  std::string FVendorId;
  std::string FProductId;
  std::string FProductRevision;
  bool FAdapterOk = false;
  std::uint8_t FAdapterCount = 0;
  std::uint8_t FAdapterScsiId = 0;
  std::string FManagerId;
  std::string FAdapterId;
  std::uint16_t FAlignMask = 0;
  bool FResidualFlag = false;
  std::uint8_t FMaxTargets = 0;
  std::uint32_t FMaxTransfer = 0;
  std::unique_ptr<platform::Event> FEvent;
  std::unique_ptr<platform::Event> FResetEvent;
  std::int32_t FTimeout = kDefaultTimeoutMs;
  std::atomic<bool> FBusy{false};

 private:
  struct BufferModel {
    platform::LockedBuffer memory;
    std::size_t size = 0;
    bool zero = false;
    int model = 0;  // 1 = page memory, 2 = heap (the service library's own buffers do not exist here)
  };
  std::vector<BufferModel> FBuffers;

  // Requests the service still held when they were given up, with their events; kept alive until
  // they end so that the service never writes into freed memory.
  struct Abandoned {
    std::unique_ptr<SrbExec> block;
    std::unique_ptr<platform::Event> event;
  };
  std::vector<Abandoned> FAbandoned;
  bool FCommandSubmitted = false;  // FCommandBlock went to the service and may still be pending
  // Blocks of other owners (the reader's) given up while the service held them, with the event
  // they were sent with: they are not sent again until they end.
  struct AbandonedForeign {
    const SrbExec* block;
    std::unique_ptr<platform::Event> event;
  };
  std::vector<AbandonedForeign> FAbandonedForeign;

  void RetireIfPending();
  bool AbortAndRecover(SrbExec& srb);
};

}  // namespace ferrolite
