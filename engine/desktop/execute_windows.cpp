// Execute on Windows: CreateProcessW with a command line quoted for the usual argument parser,
// one pipe for standard output and error, the input written by a helper thread, and a job object
// so that the time-out kills the program together with anything it started.
#include <windows.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "common/wide_text.h"
#include "desktop/execute.h"

namespace tervane {
namespace {

// Owns one kernel handle and closes it once, at destruction or reset; copying is deleted because
// two owners would close the same handle twice.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  // For calls that store a handle through a pointer: whatever was held is closed first, so it does
  // not leak when overwritten.
  HANDLE* out() {
    reset();
    return &h_;
  }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// FormatMessageW allocates the text itself, so it is released with LocalFree; the first conversion
// call only measures the UTF-8 length. System texts end in a line break, hence the trim, and a
// code without a text becomes for example "error 1234".
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  message = TrimSpace(message);
  return message.empty() ? "error " + std::to_string(code) : message;
}

// Quotes one argument so that the common command-line parser gives it back unchanged.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument must be quoted or it would vanish from the line. Backslashes alone need no
  // quotes, since they are literal unless a quote follows.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  // Backslashes are held back until the next character shows their meaning. Before a quote they
  // are doubled, plus one to escape it: a\"b has one, so 1 * 2 + 1 = 3 are written, giving
  // "a\\\"b".
  for (const wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += ch;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const Command& c) {
  std::wstring line;
  AppendQuoted(line, Widen(c.Name));
  for (const auto& arg : c.Args) {
    line += L' ';
    AppendQuoted(line, Widen(arg));
  }
  return line;
}

}  // namespace

Result<std::string> Execute(const Command& c, std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead;
  Handle outWrite;
  if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0)) {
    return CommandFailure(c, "pipe: " + SystemMessage(GetLastError()), "");
  }
  // Both pipe ends are created inheritable, so the parent's own end has the flag taken off again.
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  Handle inRead;
  Handle inWrite;
  if (!c.Input.empty()) {
    if (!CreatePipe(inRead.out(), inWrite.out(), &inheritable, 0)) {
      return CommandFailure(c, "pipe: " + SystemMessage(GetLastError()), "");
    }
    SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    // Without input the program reads from NUL and sees end of file at once; inWrite stays null,
    // so no writer thread is started.
    SECURITY_ATTRIBUTES nulAttributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    *inRead.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &nulAttributes, OPEN_EXISTING, 0, nullptr);
  }

  // Only the three standard handles are inherited, so concurrent runs do not keep each other's
  // pipes open.
  std::array<HANDLE, 2> inherited{inRead.get(), outWrite.get()};
  SIZE_T attributeSize = 0;
  // This call is expected to fail: it only reports how large the buffer must be.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    return CommandFailure(c, "start: " + SystemMessage(GetLastError()), "");
  }
  // The list keeps a pointer to the array instead of copying it, so inherited must live until the
  // process is created.
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                            sizeof(HANDLE) * inherited.size(), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inRead.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = outWrite.get();
  startup.lpAttributeList = attributes;

  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
  jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.get() != nullptr) {
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &jobLimits,
                            sizeof(jobLimits));
  }

  std::wstring line = CommandLine(c);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer. The program
  // starts suspended so that it is in the job before it can start children outside it.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_SUSPENDED |
                                          EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                      nullptr, nullptr, &startup.StartupInfo, &process);
  // Saved at once, because the clean-up calls below can overwrite the thread's last error.
  const DWORD startError = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  // The parent's copies of the child's ends must go: with outWrite open the reader would never see
  // the end of the output, and with inRead open a blocked write would not fail when the program
  // dies.
  outWrite.reset();
  inRead.reset();
  if (!started) return CommandFailure(c, "start: " + SystemMessage(startError), "");
  Handle processHandle(process.hProcess);
  Handle threadHandle(process.hThread);
  if (job.get() != nullptr) AssignProcessToJobObject(job.get(), processHandle.get());
  ResumeThread(threadHandle.get());

  std::string output;
  // Output is drained while the program runs; otherwise it would block on a full pipe and run into
  // the time-out. The string belongs to this thread until the join.
  std::thread reader([&output, pipe = outRead.get()] {
    std::array<char, 16384> buffer{};
    DWORD n = 0;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0) {
      output.append(buffer.data(), n);
    }
  });
  std::thread writer;
  if (inWrite.get() != nullptr) {
    // Writing can block on a full pipe, so it must not hold up the timed wait. An input of 150000
    // bytes goes out as 65536, 65536 and 18928; closing the pipe then tells the program that its
    // input has ended.
    writer = std::thread([&c, &inWrite] {
      std::size_t written = 0;
      while (written < c.Input.size()) {
        DWORD n = 0;
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(c.Input.size() - written, 65536));
        if (!WriteFile(inWrite.get(), c.Input.data() + written, chunk, &n, nullptr)) break;
        written += n;
      }
      inWrite.reset();
    });
  }

  // The cap keeps long limits from wrapping or reaching INFINITE: 30 days are 2592000000 ms and
  // become 2147483646, about 24.8 days.
  const auto waitMs = static_cast<DWORD>(std::min<long long>(limit.count(), 0x7FFFFFFE));
  const bool timedOut = WaitForSingleObject(processHandle.get(), waitMs) != WAIT_OBJECT_0;
  if (timedOut) {
    if (job.get() != nullptr) TerminateJobObject(job.get(), 1);
    TerminateProcess(processHandle.get(), 1);
    // Termination is asynchronous, so the wait makes sure that the process is really gone.
    WaitForSingleObject(processHandle.get(), INFINITE);
  }
  // Closing the job kills whatever the program left running, so nothing keeps the pipes open and
  // the helper threads end.
  job.reset();
  if (writer.joinable()) writer.join();
  reader.join();

  if (timedOut) return CommandFailure(c, TimeLimitFailure(limit), output);
  DWORD code = 0;
  GetExitCodeProcess(processHandle.get(), &code);
  if (code != 0) return CommandFailure(c, "exit status " + std::to_string(code), output);
  return output;
}

}  // namespace tervane
