// Windows TUN: the Wintun driver through its library "wintun.dll", loaded at run time from the
// program's folder (or System32) with our own declarations of the few functions used. A session's
// packets live in ring buffers shared with the driver; Receive waits on the driver's read event
// together with an event of ours that Interrupt sets.
// The order of the Windows headers matters.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "common/wide_text.h"
#include "desktop/tun/device.h"
#include "platform/system_error_text.h"

namespace tervane::tun {

namespace {

using AdapterHandle = void*;
using SessionHandle = void*;
using CreateAdapterFn = AdapterHandle(WINAPI*)(const wchar_t* name, const wchar_t* tunnelType,
                                               const GUID* requestedGuid);
using CloseAdapterFn = void(WINAPI*)(AdapterHandle adapter);
using GetAdapterLuidFn = void(WINAPI*)(AdapterHandle adapter, NET_LUID* luid);
using StartSessionFn = SessionHandle(WINAPI*)(AdapterHandle adapter, DWORD capacity);
using EndSessionFn = void(WINAPI*)(SessionHandle session);
using GetReadWaitEventFn = HANDLE(WINAPI*)(SessionHandle session);
using ReceivePacketFn = BYTE*(WINAPI*)(SessionHandle session, DWORD* size);
using ReleaseReceivePacketFn = void(WINAPI*)(SessionHandle session, const BYTE* packet);
using AllocateSendPacketFn = BYTE*(WINAPI*)(SessionHandle session, DWORD size);
using SendPacketFn = void(WINAPI*)(SessionHandle session, const BYTE* packet);

// 4 MiB rings: a power of two within the driver's 128 KiB..64 MiB.
constexpr DWORD kRingCapacity = 4 * 1024 * 1024;

// The code comes in as an argument so that callers can save GetLastError before cleanup calls
// overwrite it.
Failure SystemFailure(std::string_view what, DWORD error) {
  return Failure(std::string(what) + ": " + SystemErrorText(error));
}

// Copies share one library reference, so only the last holder may free it: OpenTun when it fails,
// otherwise the device in Close.
struct Wintun {
  HMODULE library = nullptr;
  CreateAdapterFn createAdapter = nullptr;
  CloseAdapterFn closeAdapter = nullptr;
  GetAdapterLuidFn getAdapterLuid = nullptr;
  StartSessionFn startSession = nullptr;
  EndSessionFn endSession = nullptr;
  GetReadWaitEventFn getReadWaitEvent = nullptr;
  ReceivePacketFn receivePacket = nullptr;
  ReleaseReceivePacketFn releaseReceivePacket = nullptr;
  AllocateSendPacketFn allocateSendPacket = nullptr;
  SendPacketFn sendPacket = nullptr;
};

// Fn is deduced from the member passed in. The cast checks nothing, so that member's declared type
// must match the DLL's function.
template <class Fn>
bool Bind(HMODULE library, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return out != nullptr;
}

Result<Wintun> LoadWintun() {
  Wintun api;
  // Only the program's own folder and System32: never the current directory or PATH.
  api.library = LoadLibraryExW(L"wintun.dll", nullptr,
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!api.library) return SystemFailure("load wintun.dll", GetLastError());
  // The chain stops at the first missing function and leaves the later pointers null, so a table
  // is returned only when every one was found.
  const bool complete = Bind(api.library, "WintunCreateAdapter", api.createAdapter) &&
                        Bind(api.library, "WintunCloseAdapter", api.closeAdapter) &&
                        Bind(api.library, "WintunGetAdapterLUID", api.getAdapterLuid) &&
                        Bind(api.library, "WintunStartSession", api.startSession) &&
                        Bind(api.library, "WintunEndSession", api.endSession) &&
                        Bind(api.library, "WintunGetReadWaitEvent", api.getReadWaitEvent) &&
                        Bind(api.library, "WintunReceivePacket", api.receivePacket) &&
                        Bind(api.library, "WintunReleaseReceivePacket", api.releaseReceivePacket) &&
                        Bind(api.library, "WintunAllocateSendPacket", api.allocateSendPacket) &&
                        Bind(api.library, "WintunSendPacket", api.sendPacket);
  if (!complete) {
    FreeLibrary(api.library);
    return Failure("wintun.dll lacks the functions this program needs");
  }
  return api;
}

// Sets the IPv4 and IPv6 MTU of the adapter.
Fault SetMtu(const NET_LUID& luid, int mtu) {
  // IPv4 and IPv6 keep separate interface rows. A failed update ends the loop at once, and OpenTun
  // then closes the adapter.
  for (const ADDRESS_FAMILY family : {ADDRESS_FAMILY{AF_INET}, ADDRESS_FAMILY{AF_INET6}}) {
    MIB_IPINTERFACE_ROW row;
    InitializeIpInterfaceEntry(&row);
    row.Family = family;
    row.InterfaceLuid = luid;
    // Reading the row first fills in the current settings, so the update below changes the MTU and
    // leaves the rest as it was.
    if (GetIpInterfaceEntry(&row) != NO_ERROR) continue;  // that family is not enabled
    row.NlMtu = static_cast<ULONG>(mtu);
    row.SitePrefixLength = 0;  // must be 0 for IPv4 rows on update; ignored for IPv6
    if (const DWORD error = SetIpInterfaceEntry(&row); error != NO_ERROR) {
      return SystemFailure("set MTU", error);
    }
  }
  return std::nullopt;
}

// Owns the session, the adapter, the interrupt event and the library. Receive and Send hold the
// lock shared and may overlap; Close takes it exclusively, so nothing is freed while a packet is
// being copied.
class WintunDevice final : public TunDevice {
 public:
  // The interrupt event is manual-reset and starts unset. Once set it stays set, so an Interrupt
  // that comes just before the wait still ends it.
  WintunDevice(Wintun api, AdapterHandle adapter, SessionHandle session, std::string name)
      : api_(api),
        adapter_(adapter),
        session_(session),
        readEvent_(api.getReadWaitEvent(session)),
        interrupt_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        name_(std::move(name)) {}
  ~WintunDevice() override { Close(); }

  std::string Name() const override { return name_; }

  // Wintun has no offloads: every packet is a plain one of at most the MTU.
  Result<std::size_t> Receive(std::span<std::uint8_t> buffer, PacketOffload& offload) override {
    // Held during the wait below too, which is why Close has to interrupt before it asks for the
    // exclusive lock.
    std::shared_lock lock(use_);
    offload = {};
    while (session_ && !interrupted_.load(std::memory_order_acquire)) {
      DWORD size = 0;
      if (BYTE* packet = api_.receivePacket(session_, &size)) {
        // A packet longer than the buffer is cut: 1500 bytes into a buffer of 1400 gives 1400, and
        // the rest is dropped.
        const std::size_t n = std::min<std::size_t>(size, buffer.size());
        std::memcpy(buffer.data(), packet, n);
        // The packet lies in the shared ring, so it goes back only after the copy and must not be
        // touched afterwards.
        api_.releaseReceivePacket(session_, packet);
        return n;
      }
      const DWORD error = GetLastError();
      // The adapter is going away. Callers see the same 0 as after an interrupt or Close.
      if (error == ERROR_HANDLE_EOF) return std::size_t{0};
      if (error != ERROR_NO_MORE_ITEMS) return SystemFailure("read TUN", error);
      // The ring is empty. Whichever event fires, the loop checks the flag again and then retries
      // the ring, so a wake without a packet only leads to another wait.
      const HANDLE events[2] = {readEvent_, interrupt_};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_FAILED) {
        return SystemFailure("wait for TUN", GetLastError());
      }
    }
    return std::size_t{0};
  }

  void Interrupt() override {
    // The flag is stored before the event is set, so a woken Receive finds it true. Nothing clears
    // either one: an interrupted device delivers no more packets, though Send still works.
    interrupted_.store(true, std::memory_order_release);
    if (interrupt_) SetEvent(interrupt_);
  }

  Fault Send(std::span<const std::uint8_t> packet, const PacketOffload&) override {
    std::shared_lock lock(use_);
    if (!session_) return Failure("TUN closed");
    // The slot is reserved inside the driver's ring, and the driver may read it only after
    // sendPacket, so the copy has to come in between.
    BYTE* slot = api_.allocateSendPacket(session_, static_cast<DWORD>(packet.size()));
    if (!slot) return SystemFailure("write TUN", GetLastError());  // ring full: dropped
    std::memcpy(slot, packet.data(), packet.size());
    api_.sendPacket(session_, slot);
    return std::nullopt;
  }

  void Close() override {
    // Without this, a Receive waiting on an idle device would keep its shared lock and the next
    // line would block.
    Interrupt();
    std::unique_lock lock(use_);
    // The order matters: the session runs on the adapter, and both closing functions live in the
    // library, which therefore goes last.
    if (session_) api_.endSession(session_);
    if (adapter_) api_.closeAdapter(adapter_);
    if (interrupt_) CloseHandle(interrupt_);
    if (api_.library) FreeLibrary(api_.library);
    // With the handles null, a second Close, such as the destructor's, frees nothing twice, a
    // later Receive returns 0 and a later Send fails.
    session_ = adapter_ = nullptr;
    interrupt_ = nullptr;
    api_.library = nullptr;
  }

 private:
  std::shared_mutex use_;
  std::atomic<bool> interrupted_{false};
  Wintun api_;
  AdapterHandle adapter_;
  SessionHandle session_;
  // Belongs to the session and ends with it, so Close does not close this handle.
  HANDLE readEvent_;
  HANDLE interrupt_;
  std::string name_;
};

}  // namespace

// Builds up in steps: library, adapter, MTU, session. Each failure undoes the earlier steps in
// reverse order, so a failed call leaves no adapter or library reference behind.
Result<std::shared_ptr<TunDevice>> OpenTun(std::string_view name, int mtu) {
  auto api = LoadWintun();
  if (!api.ok()) return api.failure();
  Wintun wintun = api.value();
  const std::wstring wideName = Widen(name);
  AdapterHandle adapter = wintun.createAdapter(wideName.c_str(), L"Tervane", nullptr);
  if (!adapter) {
    // Saved first, because FreeLibrary may overwrite the thread's last error.
    const DWORD error = GetLastError();
    FreeLibrary(wintun.library);
    return SystemFailure("create Wintun adapter " + std::string(name), error);
  }
  NET_LUID luid{};
  wintun.getAdapterLuid(adapter, &luid);
  if (auto fault = SetMtu(luid, mtu)) {
    wintun.closeAdapter(adapter);
    FreeLibrary(wintun.library);
    return *fault;
  }
  SessionHandle session = wintun.startSession(adapter, kRingCapacity);
  if (!session) {
    const DWORD error = GetLastError();
    wintun.closeAdapter(adapter);
    FreeLibrary(wintun.library);
    return SystemFailure("start Wintun session", error);
  }
  // From here on the device owns the library, adapter and session, and its Close releases them.
  return std::shared_ptr<TunDevice>(
      std::make_shared<WintunDevice>(wintun, adapter, session, std::string(name)));
}

}  // namespace tervane::tun
