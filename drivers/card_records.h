// The text records that a driver leaves on success, and their mapping to
// members of the result document.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace kx {

// Splits wide text at a separator unit. -1 for an empty text (the list is
// left alone); otherwise the list holds the fields and the result is 0.
int SplitFields(const std::wstring& text, wchar_t separator, std::vector<std::wstring>* fields);

// Card information record (11 fields) -> QHDM, IDNum and SSNum, CardNum,
// CardIDCode, Name, ATR, Version, ValidStartDate, ReValidEndDatesult,
// PSAM_SN, TerminalsNum, and CanOpen true. Fields that the record lacks give
// empty strings.
bool FillCardInfo(const std::string& record, Json::Value* document);

// First-step record (8 fields, a 9th SBZDH only when present) -> QHDM, ATR,
// ALGMark, CardIDCode, InDivisor, InIdentifyInfo, OutDivisor,
// OutIdentifyInfo, [SBZDH], and CanOpen true.
bool FillStep1Info(const std::string& record, Json::Value* document);

// The text a driver left in one of its 1024-byte buffers: up to the first
// NUL, never beyond the buffer.
std::string DriverText(const char* buffer);

}  // namespace kx
