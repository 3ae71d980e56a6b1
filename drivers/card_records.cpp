/*
 * Turns a driver's text record into members of the result document. The record is converted to
 * wide text, split at '|', and the fields are converted back and stored under the names that a
 * table gives for their positions. The two fill functions differ in their table and in the
 * optional ninth field of the first step.
 */
#include "drivers/card_records.h"

#include <algorithm>

#include "drivers/driver_contract.h"
#include "text/ansi_wide.h"
#include "text/buffer_text.h"

namespace kx {
namespace {

// Field index -> member name; a field may feed more than one member.
struct FieldMember {
  size_t field;
  const char* member;
};

// Field 1 appears in two rows, so the same text is stored as both IDNum and SSNum.
constexpr FieldMember kCardInfoMembers[] = {
    {0, "QHDM"},    {1, "IDNum"},          {1, "SSNum"},
    {2, "CardNum"}, {3, "CardIDCode"},     {4, "Name"},
    {5, "ATR"},     {6, "Version"},        {7, "ValidStartDate"},
    {8, "ReValidEndDatesult"},             {9, "PSAM_SN"},
    {10, "TerminalsNum"},
};

constexpr FieldMember kStep1Members[] = {
    {0, "QHDM"},      {1, "ATR"},            {2, "ALGMark"},    {3, "CardIDCode"},
    {4, "InDivisor"}, {5, "InIdentifyInfo"}, {6, "OutDivisor"}, {7, "OutIdentifyInfo"},
};

constexpr size_t kSbzdhField = 8;

// Splitting wide text keeps characters whole: in GBK the second byte of a character can be 0x7C,
// the code of '|'. An empty record gives an empty list.
std::vector<std::wstring> RecordFields(const std::string& record) {
  std::vector<std::wstring> fields;
  SplitFields(AnsiToWide(record), L'|', &fields);
  return fields;
}

template <size_t N>
void SetMembers(const FieldMember (&table)[N], const std::vector<std::wstring>& fields,
                Json::Value* document) {
  // Rows past the end of the record still set their member, to an empty string, so the document
  // has the same members for a short record.
  for (const FieldMember& row : table) {
    (*document)[row.member] =
        row.field < fields.size() ? WideToAnsi(fields[row.field]) : std::string();
  }
}

}  // namespace

// Empty fields are kept, since positions carry the meaning: "A||B" gives "A", "" and "B", and "A|"
// gives "A" and "".
int SplitFields(const std::wstring& text, wchar_t separator, std::vector<std::wstring>* fields) {
  if (text.empty()) return -1;
  fields->clear();
  fields->reserve(static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1);
  size_t position = 0;
  for (;;) {
    const size_t found = text.find(separator, position);
    if (found == std::wstring::npos) {
      fields->push_back(text.substr(position));
      break;
    }
    fields->push_back(text.substr(position, found - position));
    position = found + 1;
    if (position == text.size()) {
      fields->push_back(std::wstring());
      break;
    }
  }
  return 0;
}

bool FillCardInfo(const std::string& record, Json::Value* document) {
  SetMembers(kCardInfoMembers, RecordFields(record), document);
  (*document)["CanOpen"] = true;
  return true;
}

bool FillStep1Info(const std::string& record, Json::Value* document) {
  const std::vector<std::wstring> fields = RecordFields(record);
  SetMembers(kStep1Members, fields, document);
  // Unlike the table's members, SBZDH is left out when the record has no ninth field; a ninth
  // field that is empty still sets it.
  if (fields.size() > kSbzdhField) (*document)["SBZDH"] = WideToAnsi(fields[kSbzdhField]);
  (*document)["CanOpen"] = true;
  return true;
}

std::string DriverText(const char* buffer) { return TextInBuffer(buffer, kDriverBufferSize); }

}  // namespace kx
