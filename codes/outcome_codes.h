// Every outcome code of the library, in one place: what a host finds in the
// return values of KX_ReadCard and TestConnect and in "errcode", and the
// driver results that the flow acts on.
#pragma once

namespace kx {

// ---- Fixed outcomes -----------------------------------------------------------

constexpr int kOutcomeSuccess = 0;
// Memory ran out: the short fallback text.
constexpr int kOutcomeInternalFailure = -1;
// "加载hsmconfig.ini失败": no configuration file beside the library.
constexpr int kOutcomeConfigMissing = -999;
// "加载读卡动态库失败": a driver did not load, or lacks an entry point it needs.
constexpr int kOutcomeDriverLoadFailed = -998;
// "未检测到支持的读卡器设备": every driver type answered "no reader".
constexpr int kOutcomeNoReader = -997;
// "读取读卡配置文件项出错": HSM is neither "0" nor "1".
constexpr int kOutcomeBadMode = -996;
// A call of KX_ReadCard or TestConnect from the thread that is already inside
// one (a driver calling back): answered at once, nothing is read.
constexpr int kOutcomeNestedCall = -995;

// ---- Outcomes of the 64-bit bridge ----------------------------------------------
// The bridge forwards each call to a 32-bit reading process (kxhost --pipe);
// these say why a call did not reach the library there.

// The reading process could not be started (kxhost.exe missing, not runnable).
constexpr int kOutcomeBridgeStartFailed = -994;
// The reading process ended or broke its pipe during the call.
constexpr int kOutcomeBridgeProcessDied = -993;
// The reading process did not answer within [Bridge] Deadline seconds.
constexpr int kOutcomeBridgeDeadline = -992;

// ---- What drivers answer --------------------------------------------------------

// The basic read's "no reader attached": probing goes on to the next type.
constexpr int kDriverNoReader = -11;

// Basic-read results that lead to the two-step read in the
// encryption-machine mode.
constexpr bool IsContinuationCode(int basic_read_code) {
  return basic_read_code == -27272 || basic_read_code == -2203 || basic_read_code == -2202 ||
         basic_read_code == -2201 || basic_read_code == -24;
}

// ---- Computed codes of the encryption-machine read ------------------------------

// A failed exchange: its code - kServiceRequestBase.
constexpr int kServiceRequestBase = 40000;
// A service answer with a return code other than 1: that code -
// kServiceDataBase.
constexpr int kServiceDataBase = 30000;

}  // namespace kx
