// Windows: a HANDLE with one owner, closed when the owner lets go of it. Both null and
// INVALID_HANDLE_VALUE mean "none", since the Windows functions return either.
#pragma once

#include <windows.h>

#include <utility>

namespace tervane {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Closes the handle held and gives its place to a function that returns a handle through a
  // pointer (CreatePipe).
  HANDLE* Out() {
    Reset();
    return &handle_;
  }
  // Closes the handle held, if any, and holds `handle` instead.
  void Reset(HANDLE handle = nullptr) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tervane
