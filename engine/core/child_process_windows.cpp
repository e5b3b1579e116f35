// Child processes on Windows: CreateProcess with only the two pipe ends inherited, placed (while
// still suspended) into a job object that kills it when the engine's handle to the job closes,
// so the child ends with the engine however the engine ends.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "common/wide_text.h"
#include "core/child_process.h"
#include "core/windows_command_line.h"

namespace tervane {

namespace {

std::string SystemText(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(Handle process, Handle job, Handle input, Handle output, std::string text)
      : process_(std::move(process)), job_(std::move(job)) {
    writer_ = std::thread([in = std::move(input), body = std::move(text)]() mutable {
      std::size_t sent = 0;
      while (sent < body.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(body.size() - sent, 1 << 16));
        if (!WriteFile(in.get(), body.data() + sent, chunk, &written, nullptr)) break;
        sent += written;
      }
    });
    reader_ = std::thread([this, out = std::move(output)]() mutable { Collect(out.get()); });
  }

  ~WindowsChild() override {
    End(std::chrono::milliseconds(0));
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
  }

  std::optional<int> ExitCode() override {
    std::lock_guard lock(mu_);
    return ExitCodeLocked();
  }

  // There is no polite stop for a program without a console window: the job is ended.
  Fault End(std::chrono::milliseconds) override {
    std::lock_guard lock(mu_);
    if (ExitCodeLocked()) return std::nullopt;
    if (!TerminateJobObject(job_.get(), 1)) {
      return Failure("结束代理核心进程: " + SystemText(GetLastError()));
    }
    WaitForSingleObject(process_.get(), 5000);
    return std::nullopt;
  }

  std::string Output() override { return output_.Text(ExitCode().has_value()); }

 private:
  std::optional<int> ExitCodeLocked() {
    if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
  }

  void Collect(HANDLE output) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output_.Append(buffer, got);
    }
    output_.Finish();
  }

  Handle process_;
  Handle job_;
  std::mutex mu_;

  CollectedOutput output_;

  std::thread writer_;
  std::thread reader_;
};

// A pipe whose `childEnd` is inheritable and whose other end is not.
bool MakePipe(Handle& read, Handle& write, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read.out(), write.out(), &inherit, 0)) return false;
  HANDLE parentEnd = childReads ? write.get() : read.get();
  return SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> SpawnChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::string input) {
  const std::string where = Utf8FromPath(program) + ": ";
  Handle inputRead, inputWrite, outputRead, outputWrite;
  if (!MakePipe(inputRead, inputWrite, true) || !MakePipe(outputRead, outputWrite, false)) {
    return Failure(where + SystemText(GetLastError()));
  }

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) return Failure(where + SystemText(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return Failure(where + SystemText(GetLastError()));
  }

  // Only the two pipe ends reach the child, whatever else the engine holds inheritable.
  HANDLE inherited[] = {inputRead.get(), outputWrite.get()};
  SIZE_T attributeSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    return Failure(where + SystemText(GetLastError()));
  }
  struct AttributeListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
  } attributeGuard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return Failure(where + SystemText(GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inputRead.get();
  startup.StartupInfo.hStdOutput = outputWrite.get();
  startup.StartupInfo.hStdError = outputWrite.get();
  startup.lpAttributeList = attributes;

  // The program stays UTF-16 from lookup to here; only the arguments arrive as UTF-8.
  const std::wstring application = program.native();
  std::vector<std::wstring> wideArgs;
  for (const auto& argument : args) wideArgs.push_back(Widen(argument));
  std::wstring commandLine = windowsCommandLine(application, wideArgs);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                          CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup.StartupInfo, &info)) {
    return Failure(where + SystemText(GetLastError()));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(process.get(), 1);
    return Failure(where + SystemText(error));
  }
  ResumeThread(thread.get());
  // The child holds its own copies; ours would keep the pipes from reporting its end.
  inputRead.Reset();
  outputWrite.Reset();
  return std::unique_ptr<ChildProcess>(new WindowsChild(std::move(process), std::move(job),
                                                        std::move(inputWrite),
                                                        std::move(outputRead), std::move(input)));
}

}  // namespace tervane
