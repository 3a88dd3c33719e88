/*
 * Brings text to Unicode normalization form C through ICU, after repairing ill-formed UTF-8 with
 * lossy_utf8. Any ICU failure returns the repaired text unchanged.
 */
#include "util/unicode_nfc.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "util/utf8.h"

namespace util {

std::string nfc(std::string_view text) {
  std::string valid = lossy_utf8(text);
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error) || form == nullptr) return valid;
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(valid);
  // Most names are already in form C: no copy then.
  if (form->isNormalized(source, error) && U_SUCCESS(error)) return valid;
  // isNormalized may have left a failure code, and ICU calls do nothing when handed one, so the
  // code is reset before normalize.
  error = U_ZERO_ERROR;
  const icu::UnicodeString normalized = form->normalize(source, error);
  if (U_FAILURE(error)) return valid;
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace util
