/*
 * Writes a call's outcome into its JSON document. Failures pass through RecordFailure, which
 * returns the code it stored so that a caller can record and return in one statement;
 * RecordFixedFailure only picks the text for a code. The texts are spelled as byte escapes, so the
 * source file's own encoding cannot change them.
 */
#include "core/result_document.h"

namespace kx {

const char kMessagePsamReadOk[] = "Psam\xBF\xA8\xB6\xC1\xBF\xA8\xB3\xC9\xB9\xA6";
const char kMessageHsmReadOk[] = "\xBC\xD3\xC3\xDC\xBB\xFA\xB6\xC1\xBF\xA8\xB3\xC9\xB9\xA6";
// A hex escape takes in as many hex digits as follow it. The name can stand right after \xD8
// because "h" is not one.
const char kMessageConfigMissing[] = "\xBC\xD3\xD4\xD8hsmconfig.ini\xCA\xA7\xB0\xDC";
const char kMessageDriverLoadFailed[] =
    "\xBC\xD3\xD4\xD8\xB6\xC1\xBF\xA8\xB6\xAF\xCC\xAC\xBF\xE2\xCA\xA7\xB0\xDC";
const char kMessageNoReader[] =
    "\xCE\xB4\xBC\xEC\xB2\xE2\xB5\xBD\xD6\xA7\xB3\xD6\xB5\xC4\xB6\xC1\xBF\xA8\xC6\xF7\xC9\xE8"
    "\xB1\xB8";
const char kMessageBadMode[] =
    "\xB6\xC1\xC8\xA1\xB6\xC1\xBF\xA8\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xCF\xEE\xB3\xF6\xB4\xED";
const char kMessageNestedCall[] =
    "\xB6\xC1\xBF\xA8\xB9\xFD\xB3\xCC\xD6\xD0\xB2\xBB\xC4\xDC\xD6\xD8\xB8\xB4\xB5\xF7\xD3\xC3"
    "\xB6\xC1\xBF\xA8\xBD\xD3\xBF\xDA";

// Removes nothing: an "errcode" recorded earlier in the same document would stay.
void RecordSuccess(Json::Value* document, const char* message) {
  (*document)["Success"] = true;
  (*document)["Message"] = message;
}

int RecordFailure(Json::Value* document, int code, const std::string& message) {
  (*document)["Success"] = false;
  (*document)["Message"] = message;
  (*document)["errcode"] = code;
  return code;
}

int RecordFixedFailure(Json::Value* document, int code) {
  switch (code) {
    case kOutcomeConfigMissing: return RecordFailure(document, code, kMessageConfigMissing);
    case kOutcomeDriverLoadFailed: return RecordFailure(document, code, kMessageDriverLoadFailed);
    case kOutcomeNoReader: return RecordFailure(document, code, kMessageNoReader);
    case kOutcomeBadMode: return RecordFailure(document, code, kMessageBadMode);
    case kOutcomeNestedCall: return RecordFailure(document, code, kMessageNestedCall);
    // No other code has a fixed message: the bare code, never another's text.
    default: return RecordFailure(document, code, "");
  }
}

}  // namespace kx
