#include "platform/system_errors/system_error_text.h"

#include <locale.h>
#include <string.h>

namespace exporta {

std::string systemErrorText(int error) {
  // Made once and kept: strerror_l's text lives as long as the locale object.
  static const locale_t brazilian = [] {
    for (const char* name : {"pt_BR.UTF-8", "pt_BR.utf8"})
      if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))) return l;
    return static_cast<locale_t>(0);
  }();
  return brazilian ? strerror_l(error, brazilian) : strerror(error);
}

}  // namespace exporta
