// The result document of one call: "Success", "Message", "errcode" on
// failure, and the card members. Messages are GBK bytes.
#pragma once

#include <string>

#include <json/value.h>

#include "codes/outcome_codes.h"

namespace kx {

// "Psam卡读卡成功"
extern const char kMessagePsamReadOk[];
// "加密机读卡成功"
extern const char kMessageHsmReadOk[];
// "加载hsmconfig.ini失败"
extern const char kMessageConfigMissing[];
// "加载读卡动态库失败"
extern const char kMessageDriverLoadFailed[];
// "未检测到支持的读卡器设备"
extern const char kMessageNoReader[];
// "读取读卡配置文件项出错"
extern const char kMessageBadMode[];
// "读卡过程中不能重复调用读卡接口"
extern const char kMessageNestedCall[];

// Success: "Success" true and the message; no "errcode".
void RecordSuccess(Json::Value* document, const char* message);

// Failure: "Success" false, "Message", "errcode"; returns the code.
int RecordFailure(Json::Value* document, int code, const std::string& message);

// The fixed failure of kOutcomeConfigMissing, kOutcomeDriverLoadFailed,
// kOutcomeNoReader, kOutcomeBadMode or kOutcomeNestedCall.
int RecordFixedFailure(Json::Value* document, int code);

}  // namespace kx
