// Windows: CreateProcessW with a command line quoted for the usual argument parser, one pipe for
// standard output and error, the input written by a helper thread, and a kill-on-close job object
// so that the time-out (or the engine's own end) kills the program with anything it started.
#include <windows.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "common/wide_text.h"
#include "platform/run_to_end.h"
#include "platform/system_error_text.h"
#include "platform/unique_handle.h"
#include "platform/windows_command_line.h"

namespace tervane {

Result<ProgramRun> RunToEnd(const ProgramCall& call, std::chrono::milliseconds limit) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle outRead;
  UniqueHandle outWrite;
  if (!CreatePipe(outRead.Out(), outWrite.Out(), &inheritable, 0)) {
    return Failure("pipe: " + SystemErrorText(GetLastError()));
  }
  SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  UniqueHandle inRead;
  UniqueHandle inWrite;
  if (!call.input.empty()) {
    if (!CreatePipe(inRead.Out(), inWrite.Out(), &inheritable, 0)) {
      return Failure("pipe: " + SystemErrorText(GetLastError()));
    }
    SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0);
  } else {
    inRead.Reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr));
  }

  // Only the standard handles are inherited, so concurrent runs do not keep each other's pipes
  // open and nothing else the engine holds reaches the program.
  std::array<HANDLE, 2> inherited{inRead.Get(), outWrite.Get()};
  SIZE_T attributeSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    return Failure("attributes: " + SystemErrorText(GetLastError()));
  }
  struct AttributeListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
  } attributeGuard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 sizeof(HANDLE) * inherited.size(), nullptr, nullptr)) {
    return Failure("attributes: " + SystemErrorText(GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inRead.Get();
  startup.StartupInfo.hStdOutput = outWrite.Get();
  startup.StartupInfo.hStdError = outWrite.Get();
  startup.lpAttributeList = attributes;

  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
  jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.Valid()) {
    SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &jobLimits,
                            sizeof(jobLimits));
  }

  // The program path stays UTF-16 from lookup to here; only the arguments arrive as UTF-8. A path
  // is started as it is, a bare name is looked up by CreateProcessW.
  const std::wstring& program = call.program.native();
  std::vector<std::wstring> wideArgs;
  wideArgs.reserve(call.args.size());
  for (const auto& arg : call.args) wideArgs.push_back(Widen(arg));
  std::wstring line = WindowsCommandLine(program, wideArgs);
  const wchar_t* application = call.program.has_parent_path() ? program.c_str() : nullptr;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application, line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                          CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup.StartupInfo, &process)) {
    return Failure(SystemErrorText(GetLastError()));
  }
  outWrite.Reset();
  inRead.Reset();
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  if (job.Valid()) AssignProcessToJobObject(job.Get(), processHandle.Get());
  ResumeThread(threadHandle.Get());

  ProgramRun run;
  std::thread reader([&run, pipe = outRead.Get()] {
    std::array<char, 16384> buffer{};
    DWORD n = 0;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0) {
      run.output.append(buffer.data(), n);
    }
  });
  std::thread writer;
  if (inWrite.Valid()) {
    writer = std::thread([&call, &inWrite] {
      std::size_t written = 0;
      while (written < call.input.size()) {
        DWORD n = 0;
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(call.input.size() - written, 65536));
        if (!WriteFile(inWrite.Get(), call.input.data() + written, chunk, &n, nullptr)) break;
        written += n;
      }
      inWrite.Reset();
    });
  }

  const auto waitMs = static_cast<DWORD>(std::min<long long>(limit.count(), 0x7FFFFFFE));
  const DWORD waited = WaitForSingleObject(processHandle.Get(), waitMs);
  if (waited == WAIT_TIMEOUT) {
    run.timedOut = true;
  } else if (waited != WAIT_OBJECT_0) {
    run.lost = "wait: " + SystemErrorText(GetLastError());
  }
  if (waited != WAIT_OBJECT_0) {
    if (job.Valid()) TerminateJobObject(job.Get(), 1);
    TerminateProcess(processHandle.Get(), 1);
    WaitForSingleObject(processHandle.Get(), INFINITE);
  }
  // Closing the job kills whatever the program left running, so nothing keeps the pipes open and
  // the helper threads end.
  job.Reset();
  if (writer.joinable()) writer.join();
  reader.join();

  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(processHandle.Get(), &code);
    run.exitStatus = static_cast<int>(code);
  }
  return run;
}

std::string EndText(const ProgramRun& run) {
  return "exit status " + std::to_string(static_cast<DWORD>(run.exitStatus));
}

}  // namespace tervane
