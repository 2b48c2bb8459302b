// Korvane.dll as a Windows host sees it: loaded with LoadLibrary, every export
// resolved by name and by ordinal, and called with the argument words its
// prototype in the public header gives, through a call whose stack pointer is
// measured. A __stdcall export must remove exactly its arguments, FormatString
// (__cdecl) none: a wrong convention or argument size shows as a difference.
//
// Linked twice: next to the Korvane.dll on the virtual clock (every export),
// and next to the shipped Korvane.dll (kRealTime: the exports that block for
// seconds are left to the other run). Both against the fake driver, which
// answers status 0 and writes nothing unless scripted.
#include <windows.h>

#include <korvane/korvane.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.h"

// Calls `function` with `count` 32-bit argument words pushed last first, as
// both conventions do, and stores in *stack_change the change of the stack
// pointer across the call: 0 when the callee removed all the words, -4 * count
// when it removed none. Returns EAX, where a 32-bit result comes back.
extern "C" std::uint32_t kv_call_measured(const void *function, const std::uint32_t *words,
                                          std::uint32_t count, std::int32_t *stack_change);
__asm__(
    ".text\n"
    ".globl _kv_call_measured\n"
    "_kv_call_measured:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%ebp), %esi\n"  // words
    "  movl 16(%ebp), %ecx\n"  // count
    // Align the stack to 16 bytes at the call, as compiled callers do.
    "  leal 0(,%ecx,4), %eax\n"
    "  movl %esp, %edx\n"
    "  subl %eax, %edx\n"
    "  andl $-16, %edx\n"
    "  addl %eax, %edx\n"
    "  movl %edx, %esp\n"
    "  movl %esp, %edi\n"  // the stack pointer before the arguments (callee-saved)
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %ecx\n"
    "  subl %edi, %ecx\n"
    "  movl 20(%ebp), %ebx\n"
    "  movl %ecx, (%ebx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

// The shipped Korvane.dll, which waits in real time, is the one loaded
// (abi_shipped.cpp), or the one on the virtual clock (abi_virtual_time.cpp).
extern const bool kRealTime;

namespace {

// What a prototype of the header says about a call: who removes the
// arguments, and the argument words of a call with given values.
template <typename F>
struct Prototype;

template <typename T>
void append_words(std::vector<std::uint32_t> &words, T value) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "arguments are 32-bit words or doubles");
  std::uint32_t parts[sizeof(T) / 4];
  std::memcpy(parts, &value, sizeof(T));
  words.insert(words.end(), parts, parts + sizeof(T) / 4);
}

template <typename R, typename... P>
struct Prototype<R KORVANE_CALL(P...)> {
  static constexpr bool kCalleeRemoves = true;
  static std::vector<std::uint32_t> words(P... args) {
    std::vector<std::uint32_t> out;
    (append_words(out, args), ...);
    return out;
  }
};

template <typename R, typename... P>
struct Prototype<R KORVANE_CDECL(P...)> {
  static constexpr bool kCalleeRemoves = false;
  static std::vector<std::uint32_t> words(P... args) {
    std::vector<std::uint32_t> out;
    (append_words(out, args), ...);
    return out;
  }
};

struct Measured {
  std::uint32_t result = 0;
  std::int32_t removed_bytes = 0;   // by the callee
  std::int32_t expected_bytes = 0;  // by the header's prototype
};

template <typename F, typename... Args>
Measured call_as_declared(FARPROC address, Args... args) {
  const std::vector<std::uint32_t> words = Prototype<F>::words(args...);
  std::int32_t change = 0;
  Measured m;
  m.result = kv_call_measured(reinterpret_cast<const void *>(address), words.data(),
                              static_cast<std::uint32_t>(words.size()), &change);
  m.removed_bytes = static_cast<std::int32_t>(4 * words.size()) + change;
  m.expected_bytes = Prototype<F>::kCalleeRemoves ? static_cast<std::int32_t>(4 * words.size()) : 0;
  return m;
}

double seconds_now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The caller's variables of the calls below. The fake writes nothing into
// them, so every export acts on the values set here.
KvLong g_state = 0;
KvLong g_long = 0;
KvULong g_handles[4] = {};
double g_real[4] = {};
char g_text[64] = "1 2";
char g_imei[32] = {};

void set_state(KvLong state) { g_state = state; }

struct Row {
  const char *name;
  bool stdcall;      // the convention every host assumes for this export
  bool blocks;       // waits 5 s or more in real time
  std::optional<KvLong> result;
  Measured (*call)(FARPROC);
};

#define CALL_AS_DECLARED(name, ...) \
  +[](FARPROC f) { return call_as_declared<decltype(name)>(f, __VA_ARGS__); }
#define CALL_IN_STATE(state, name, ...)                      \
  +[](FARPROC f) {                                           \
    set_state(state);                                        \
    return call_as_declared<decltype(name)>(f, __VA_ARGS__); \
  }

// One call of every export, in ordinal order (ASCII order of the names).
const Row kRows[] = {
    {"ActivateHoopingGSM", true, false, 0, CALL_AS_DECLARED(ActivateHoopingGSM, 7u, 1)},
    {"ActivateTriggerClock", true, false, 0, CALL_AS_DECLARED(ActivateTriggerClock, 7u, 2)},
    {"AdvanceConfigCmuGSM", true, false, 0,
     CALL_AS_DECLARED(AdvanceConfigCmuGSM, 7u, 1, 0.5, 3, 2, 1, 4, 0, 1, 5, 2, 0, 1, g_text, g_text)},
    // Established at once: one virtual 5 s pass.
    {"CallToMobileGSM", true, true, 0, CALL_IN_STATE(3, CallToMobileGSM, 7u, &g_state, 0)},
    {"ConfigCmuGSM", true, false, 0,
     CALL_AS_DECLARED(ConfigCmuGSM, 7u, 0, 123, 2, 3, 1.5, 2.5, -63.0, 62, -70.5)},
    // The fetch's own state stays 0: no call, so -1.
    {"FetchSensitivityMeasGSM", true, false, KV_RATIO_NO_CALL,
     CALL_AS_DECLARED(FetchSensitivityMeasGSM, 7u, 10, &g_real[0], &g_real[1], &g_real[2], &g_real[3])},
    {"FormatString", false, false, std::nullopt, CALL_AS_DECLARED(FormatString, g_text, 5)},
    {"HandoverGSM", true, false, 0, CALL_AS_DECLARED(HandoverGSM, 7u, 8u, 2, &g_state)},
    {"InitGSM", true, false, std::nullopt,
     CALL_AS_DECLARED(InitGSM, 100u, &g_handles[0], &g_handles[1], &g_handles[2], &g_handles[3])},
    {"InitSensitivityMeas", true, false, 0, CALL_AS_DECLARED(InitSensitivityMeas, 7u, 50, &g_real[0])},
    // Neither 3 nor 6 after the call order: -1 after one 0.1 s wait.
    {"ManualCallToMobileGSM", true, false, KV_SETUP_NOT_STARTED, CALL_IN_STATE(2, ManualCallToMobileGSM, 7u, &g_state)},
    {"ReadBER_GSM", true, false, 0, CALL_IN_STATE(3, ReadBER_GSM, 7u, &g_state, 100, &g_real[0], &g_real[1])},
    {"ReadDeviceStateGSM", true, false, 0, CALL_AS_DECLARED(ReadDeviceStateGSM, 7u, &g_state)},
    {"ReadFERGSM", true, false, 0,
     CALL_IN_STATE(5, ReadFERGSM, 7u, &g_state, 100, &g_real[0], &g_real[1], &g_real[2], &g_real[3])},
    {"ReadImeiGSM", true, false, 0, CALL_AS_DECLARED(ReadImeiGSM, 7u, g_imei)},
    {"ReadPhaseFreqErrorGSM", true, false, 0,
     CALL_AS_DECLARED(ReadPhaseFreqErrorGSM, 7u, 1, &g_real[0], &g_real[1], &g_real[2])},
    {"ReadPowerGSM", true, false, 0, CALL_AS_DECLARED(ReadPowerGSM, 7u, &g_real[0], 0.0)},
    {"ReadRxLevelGSM", true, false, 0, CALL_AS_DECLARED(ReadRxLevelGSM, 7u, &g_long, 0.0)},
    {"ReleaseCallGSM", true, false, 0, CALL_IN_STATE(3, ReleaseCallGSM, 7u, &g_state)},
    // Synchronised: no restart, result 1, after 1 s and one 5 s pass.
    {"ResumeCallFromMobileGSM", true, true, KV_NO_RESTART, CALL_IN_STATE(2, ResumeCallFromMobileGSM, 7u, &g_state)},
    {"ResumeCallToMobileGSM", true, true, 0, CALL_IN_STATE(3, ResumeCallToMobileGSM, 7u, &g_state, -1)},
    {"SensitivityMeasStatusGSM", true, false, 0, CALL_AS_DECLARED(SensitivityMeasStatusGSM, 7u, &g_long)},
    {"SetAttnGSM", true, false, 0, CALL_AS_DECLARED(SetAttnGSM, 7u, 2, 3, 1.5, 2.5)},
    {"SetIQ_PathGSM", true, false, 0, CALL_AS_DECLARED(SetIQ_PathGSM, 7u, 2)},
    {"SetMncAndMccGSM", true, false, 0, CALL_AS_DECLARED(SetMncAndMccGSM, 7u, 262, 1, 2)},
    {"SetPclGSM", true, false, 0, CALL_IN_STATE(3, SetPclGSM, 7u, &g_state, 5)},
    {"SetTchLevelGSM", true, false, 0, CALL_IN_STATE(1, SetTchLevelGSM, 7u, &g_state, -85.5)},
    {"SetTchNumberGSM", true, false, 0, CALL_IN_STATE(3, SetTchNumberGSM, 7u, &g_state, 30)},
    {"SetTimeLimitForTestSetGSM", true, false, 0, CALL_AS_DECLARED(SetTimeLimitForTestSetGSM, 7u, 30)},
    {"Set_BA_List_GSM", true, false, 0, CALL_AS_DECLARED(Set_BA_List_GSM, 7u, g_text)},
    {"Set_BSPAMFRMS_GSM", true, false, 0, CALL_AS_DECLARED(Set_BSPAMFRMS_GSM, 7u, 5)},
    {"Set_Bit_Stream_GSM", true, false, 0, CALL_AS_DECLARED(Set_Bit_Stream_GSM, 7u, 1)},
    {"Set_BurstNumber", true, false, 0, CALL_AS_DECLARED(Set_BurstNumber, 7u, 6)},
    {"Set_Freq_Offset_GSM", true, false, 0, CALL_AS_DECLARED(Set_Freq_Offset_GSM, 7u, -3)},
    {"Set_Hooping_Seq_GSM", true, false, 0, CALL_AS_DECLARED(Set_Hooping_Seq_GSM, 7u, g_text)},
    {"Set_MNC_MCC_GSM", true, false, 0, CALL_AS_DECLARED(Set_MNC_MCC_GSM, 7u, 3, 0)},
    {"Set_MS_Sigl_Loop_GSM", true, false, 0, CALL_AS_DECLARED(Set_MS_Sigl_Loop_GSM, 7u, 2)},
    {"Set_MS_Sigl_Slot_Mode_GSM", true, false, 0, CALL_AS_DECLARED(Set_MS_Sigl_Slot_Mode_GSM, 7u, 1)},
    {"Set_MS_Sigl_Timing_Adv_GSM", true, false, 0, CALL_AS_DECLARED(Set_MS_Sigl_Timing_Adv_GSM, 7u, 63)},
    {"Set_MS_Signal_DTX_GSM", true, false, 0, CALL_AS_DECLARED(Set_MS_Signal_DTX_GSM, 7u, 1)},
    {"Set_MeasuredSlot", true, false, 0, CALL_AS_DECLARED(Set_MeasuredSlot, 7u, 3)},
    {"Set_Mode_GSM", true, false, 0, CALL_AS_DECLARED(Set_Mode_GSM, 7u, 3)},
    {"Set_MtcTimeout", true, false, 0, CALL_AS_DECLARED(Set_MtcTimeout, 7u, 30)},
    {"Set_Timeslot_GSM", true, false, 0, CALL_AS_DECLARED(Set_Timeslot_GSM, 7u, 4)},
    {"Set_Traffic_Mode_GSM", true, false, 0, CALL_AS_DECLARED(Set_Traffic_Mode_GSM, 7u, 2)},
    {"SwitchOffCMU", true, false, 0, CALL_IN_STATE(2, SwitchOffCMU, 7u, &g_state)},
    // Synchronised at once: result 1 after one 5 s pass.
    {"SynchroniseMobileGSM", true, true, KV_SYNCHRONISED, CALL_IN_STATE(2, SynchroniseMobileGSM, 7u, &g_state, -1)},
    {"TriggerDelayState", true, false, 0, CALL_AS_DECLARED(TriggerDelayState, 7u, 3, 1)},
    {"TriggerDelayValue", true, false, 0, CALL_AS_DECLARED(TriggerDelayValue, 7u, 9)},
    {"WaitCallFromMobileGSM", true, true, 0, CALL_IN_STATE(3, WaitCallFromMobileGSM, 7u, &g_state)},
};

HMODULE load_korvane() {
  HMODULE dll = LoadLibraryA("Korvane.dll");
  if (dll == nullptr) check::fail(__FILE__, __LINE__, "LoadLibrary(\"Korvane.dll\") failed, error " +
                                                          std::to_string(GetLastError()));
  return dll;
}

extern "C" long KORVANE_CALL callee_removes_probe(long a, long b) { return a + b; }
extern "C" long KORVANE_CDECL caller_removes_probe(long a, long b) { return a - b; }

}  // namespace

KV_TEST(TheMeasuredCallTellsTheConventionsApart) {
  std::int32_t change = 1;
  const std::uint32_t words[] = {7, 2};
  CHECK_EQ(kv_call_measured(reinterpret_cast<const void *>(&callee_removes_probe), words, 2, &change), 9u);
  CHECK_EQ(change, 0);
  CHECK_EQ(kv_call_measured(reinterpret_cast<const void *>(&caller_removes_probe), words, 2, &change), 5u);
  CHECK_EQ(change, -8);
}

KV_TEST(OrdinalsFollowTheAsciiOrderOfTheNames) {
  CHECK_EQ(sizeof kRows / sizeof kRows[0], 50u);
  for (std::size_t i = 1; i < sizeof kRows / sizeof kRows[0]; ++i) {
    CHECK(std::strcmp(kRows[i - 1].name, kRows[i].name) < 0);
  }
  // The points where ASCII order differs from a dictionary's.
  CHECK_EQ(std::string(kRows[28].name), "SetTimeLimitForTestSetGSM");
  CHECK_EQ(std::string(kRows[29].name), "Set_BA_List_GSM");
}

KV_TEST(EveryExportResolvesByNameAndByItsOrdinal) {
  HMODULE dll = load_korvane();
  if (dll == nullptr) return;
  for (std::size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const FARPROC by_name = GetProcAddress(dll, kRows[i].name);
    const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    if (by_name == nullptr) check::fail(__FILE__, __LINE__, std::string("no export ") + kRows[i].name);
    if (by_ordinal != by_name) {
      check::fail(__FILE__, __LINE__, "ordinal " + std::to_string(i + 1) + " is not " + kRows[i].name);
    }
  }
  // Exactly 50, and no decorated names beside the plain ones.
  CHECK(GetProcAddress(dll, MAKEINTRESOURCEA(51)) == nullptr);
  CHECK(GetProcAddress(dll, "ReadPowerGSM@16") == nullptr);
  CHECK(GetProcAddress(dll, "_ReadPowerGSM@16") == nullptr);
  CHECK(FreeLibrary(dll));
}

KV_TEST(EveryExportRemovesExactlyTheArgumentsItsConventionSays) {
  HMODULE dll = load_korvane();
  if (dll == nullptr) return;
  for (const Row &row : kRows) {
    if (kRealTime && row.blocks) continue;
    const FARPROC address = GetProcAddress(dll, row.name);
    if (address == nullptr) continue;  // reported by the test above
    const double start = seconds_now();
    const Measured m = row.call(address);
    const double took = seconds_now() - start;
    const std::string name = row.name;
    // The header declares what every host assumes.
    CHECK_EQ(name + (m.expected_bytes > 0 ? " __stdcall" : " __cdecl"),
             name + (row.stdcall ? " __stdcall" : " __cdecl"));
    CHECK_EQ(name + " removed " + std::to_string(m.removed_bytes),
             name + " removed " + std::to_string(m.expected_bytes));
    if (row.result) {
      CHECK_EQ(name + " -> " + std::to_string(static_cast<KvLong>(m.result)),
               name + " -> " + std::to_string(*row.result));
    }
    // The shipped library waits for real; only the exports without a wait here return at once.
    if (kRealTime && name == "ManualCallToMobileGSM") CHECK(took >= 0.1);
  }
  CHECK_EQ(std::string(g_text), "001 2");  // FormatString filled the text up to 5
  CHECK(FreeLibrary(dll));
}

KV_TEST(LoadingAgainAfterUnloadingWorks) {
  for (int round = 0; round < 2; ++round) {
    HMODULE dll = load_korvane();
    if (dll == nullptr) return;
    // Through a pointer of the prototype's own __stdcall type, as a C host does.
    auto *read_state = reinterpret_cast<decltype(&ReadDeviceStateGSM)>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, "ReadDeviceStateGSM")));
    KvLong state = 4;
    CHECK_EQ(read_state(7, &state), 0);
    CHECK(FreeLibrary(dll));
  }
}
