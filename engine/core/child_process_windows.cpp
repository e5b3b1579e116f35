// Child processes on Windows: CreateProcess with only the two pipe ends inherited, placed (while
// still suspended) into a job object that kills it when the engine's handle to the job closes,
// so the child ends with the engine however the engine ends.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "common/wide_text.h"
#include "core/child_process.h"
#include "platform/system_error_text.h"
#include "platform/unique_handle.h"
#include "platform/windows_command_line.h"

namespace tervane {

namespace {

// Two threads move the data, one feeding the child's input and one gathering its output, so a full
// pipe in one direction can't stall the other. The threads never take mu_; it only serialises the
// exit check and the kill.
class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(UniqueHandle process, UniqueHandle job, UniqueHandle input, UniqueHandle output,
               std::string text)
      : process_(std::move(process)), job_(std::move(job)) {
    // The closure owns the write end, so the handle goes away with the thread once the text is
    // sent, and the child then reads end of input.
    writer_ = std::thread([in = std::move(input), body = std::move(text)]() mutable {
      std::size_t sent = 0;
      while (sent < body.size()) {
        DWORD written = 0;
        // Capping a write at 65536 bytes keeps the cast to DWORD lossless: 150000 bytes go out as
        // 65536, 65536 and 18928.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(body.size() - sent, 1 << 16));
        // A child that has ended or closed its input makes the write fail; the rest of the text is
        // then dropped without an error.
        if (!WriteFile(in.Get(), body.data() + sent, chunk, &written, nullptr)) break;
        sent += written;
      }
    });
    reader_ = std::thread([this, out = std::move(output)]() mutable { Collect(out.Get()); });
  }

  ~WindowsChild() override {
    // The kill comes first because it closes the child's pipe ends, which lets a blocked read or
    // write return so the joins can finish. Both threads must be joined before the members go,
    // since the reader still uses output_.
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
    // A child that has already ended counts as stopped. The Locked variant is needed because mu_
    // is not recursive.
    if (ExitCodeLocked()) return std::nullopt;
    // Ending the job also takes down processes the child started inside it; each gets exit code 1.
    if (!TerminateJobObject(job_.Get(), 1)) {
      return Failure("结束代理核心进程: " + SystemErrorText(GetLastError()));
    }
    // Termination is only started by the call above, so this gives the process up to five seconds
    // to be really gone.
    WaitForSingleObject(process_.Get(), 5000);
    return std::nullopt;
  }

  // ExitCode releases mu_ before the text is asked for, so the lock is not held across that call.
  std::string Output() override { return output_.Text(ExitCode().has_value()); }

 private:
  // The caller holds mu_. The zero timeout makes the wait a mere poll, and it comes first because
  // GetExitCodeProcess reports 259 for a running process, which a program could also return. Large
  // codes turn negative: 0xC0000005 becomes -1073741819.
  std::optional<int> ExitCodeLocked() {
    if (WaitForSingleObject(process_.Get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    return static_cast<int>(code);
  }

  // Runs on the reader thread until the write ends of the pipe are closed, which makes ReadFile
  // fail. Finish is reached however the loop ends.
  void Collect(HANDLE output) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output_.Append(buffer, got);
    }
    output_.Finish();
  }

  UniqueHandle process_;
  // Held as long as this object lives, because closing the last handle to the job kills the child.
  UniqueHandle job_;
  std::mutex mu_;

  CollectedOutput output_;

  std::thread writer_;
  std::thread reader_;
};

// A pipe whose `childEnd` is inheritable and whose other end is not.
bool MakePipe(UniqueHandle& read, UniqueHandle& write, bool childReads) {
  // Both ends start out inheritable, and the engine's end then loses the flag. A child holding the
  // write end of its own input would never see that input end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read.Out(), write.Out(), &inherit, 0)) return false;
  HANDLE parentEnd = childReads ? write.Get() : read.Get();
  return SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> SpawnChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::string input) {
  const std::string where = Utf8FromPath(program) + ": ";
  UniqueHandle inputRead, inputWrite, outputRead, outputWrite;
  if (!MakePipe(inputRead, inputWrite, true) || !MakePipe(outputRead, outputWrite, false)) {
    return Failure(where + SystemErrorText(GetLastError()));
  }

  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.Get() == nullptr) return Failure(where + SystemErrorText(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return Failure(where + SystemErrorText(GetLastError()));
  }

  // Only the two pipe ends reach the child, whatever else the engine holds inheritable.
  HANDLE inherited[] = {inputRead.Get(), outputWrite.Get()};
  SIZE_T attributeSize = 0;
  // This first call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    return Failure(where + SystemErrorText(GetLastError()));
  }
  // Declared after the buffer, so the list is deleted before the memory it lives in is freed, on
  // each return path.
  struct AttributeListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
  } attributeGuard{attributes};
  // The list keeps a pointer to `inherited` and no copy, so that array has to outlive the
  // CreateProcessW call.
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return Failure(where + SystemErrorText(GetLastError()));
  }

  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below;
  // otherwise the attribute list would not be honoured.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inputRead.Get();
  startup.StartupInfo.hStdOutput = outputWrite.Get();
  // Errors share the output pipe, so both streams arrive as one text in the order written.
  startup.StartupInfo.hStdError = outputWrite.Get();
  startup.lpAttributeList = attributes;

  // The program stays UTF-16 from lookup to here; only the arguments arrive as UTF-8.
  const std::wstring application = program.native();
  std::vector<std::wstring> wideArgs;
  for (const auto& argument : args) wideArgs.push_back(Widen(argument));
  // Not const, because CreateProcessW may write into the command line buffer.
  std::wstring commandLine = WindowsCommandLine(application, wideArgs);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                          CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup.StartupInfo, &info)) {
    return Failure(where + SystemErrorText(GetLastError()));
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  if (!AssignProcessToJobObject(job.Get(), process.Get())) {
    // Read before TerminateProcess can overwrite it. The process is not in the job yet, so closing
    // the job would leave it suspended forever; it has to be killed directly.
    const DWORD error = GetLastError();
    TerminateProcess(process.Get(), 1);
    return Failure(where + SystemErrorText(error));
  }
  // Only now does the child run its first instruction, so nothing it starts can escape the job.
  ResumeThread(thread.Get());
  // The child holds its own copies; ours would keep the pipes from reporting its end.
  inputRead.Reset();
  outputWrite.Reset();
  return std::unique_ptr<ChildProcess>(new WindowsChild(std::move(process), std::move(job),
                                                        std::move(inputWrite),
                                                        std::move(outputRead), std::move(input)));
}

}  // namespace tervane
