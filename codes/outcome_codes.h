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
