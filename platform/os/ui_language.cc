#include "platform/os/ui_language.h"

#include <array>
#include <string>

#include "platform/os/env.h"

namespace vq::os {

namespace {

struct LocaleId {
  std::string_view locale;  // language, or language_TERRITORY
  std::uint16_t id;
};

// Language-and-territory pairs first, so "fa_AF" (Dari) is not taken for Persian.
constexpr std::array<LocaleId, 28> kIds = {{
    {"fa_AF", 0x048C}, {"prs", 0x048C},   {"fa_IR", 0x0429}, {"fa", 0x0429}, {"en_GB", 0x0809},
    {"en", 0x0409},    {"ar_SA", 0x0401}, {"ar", 0x0401},    {"de", 0x0407}, {"fr", 0x040C},
    {"es", 0x0C0A},    {"it", 0x0410},    {"ru", 0x0419},    {"tr", 0x041F}, {"ur", 0x0420},
    {"ps", 0x0463},    {"ku", 0x0492},    {"az", 0x042C},    {"tg", 0x0428}, {"he", 0x040D},
    {"zh", 0x0804},    {"ja", 0x0411},    {"ko", 0x0412},    {"hi", 0x0439}, {"pt", 0x0816},
    {"nl", 0x0413},    {"pl", 0x0415},    {"uk", 0x0422},
}};

}  // namespace

std::uint16_t language_id_for_locale(std::string_view locale) {
  // "ll_TT.codeset@modifier" -> "ll_TT"
  auto cut = locale.find_first_of(".@");
  std::string_view base = locale.substr(0, cut);
  std::string_view lang = base.substr(0, base.find('_'));
  for (const auto& e : kIds)
    if (e.locale == base) return e.id;
  for (const auto& e : kIds)
    if (e.locale == lang) return e.id;
  return 0x0409;
}

std::uint16_t user_default_ui_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = get_env(var); v && !v->empty()) return language_id_for_locale(*v);
  }
  return 0x0409;
}

}  // namespace vq::os
