/*
 * Makes up Brazilian-style names, addresses, numbers and product texts from fixed word lists, and
 * turns dates, times and scaled integers into text. The generating functions keep no state of
 * their own: whatever is random comes from the Prng that the caller passes in. Small helpers carry
 * the rest, with digits and zeroPadded filling the numeric patterns and lowerCase serving
 * mixedCase, plate and email. Each function draws on its own, so nothing ties a city to its state,
 * area code or postal code.
 */
#include "tools/generator/sample_text.h"

#include <vector>

namespace exporta::tools {

namespace {

using Words = std::vector<std::string>;

// The literals must stay in UTF-8, because lowerCase, mixedCase and asciiFold work on the two-byte
// form of the accented letters. Adding, removing or moving an entry in this or a later list
// changes what the same seed produces. Some entries hold two words, such as MARIA APARECIDA; email
// uses just the first.
const Words kFirstNames = {
    "JOSÉ",      "JOÃO",         "ANTÔNIO",        "FRANCISCO", "CARLOS",   "PAULO",    "PEDRO",
    "LUCAS",     "LUÍS",         "MARCOS",         "SEBASTIÃO", "RAIMUNDO", "MARIA",    "ANA",
    "FRANCISCA", "ANTÔNIA",      "ADRIANA",        "JULIANA",   "MÁRCIA",   "FERNANDA", "PATRÍCIA",
    "ALINE",     "CONCEIÇÃO",    "LÚCIA",          "FÁBIO",     "ROGÉRIO",  "GERALDO",  "BENEDITO",
    "INÊS",      "CÉLIA",        "VÂNIA",          "SÉRGIO",    "JOSUÉ",    "DÉBORA",   "ESTÊVÃO",
    "IRACEMA",   "JOÃO BATISTA", "MARIA APARECIDA"};

const Words kSurnames = {
    "DA SILVA",  "DOS SANTOS", "OLIVEIRA", "SOUZA",    "RODRIGUES", "FERREIRA",     "ALVES",
    "PEREIRA",   "LIMA",       "GOMES",    "RIBEIRO",  "CARVALHO",  "GONÇALVES",    "ARAÚJO",
    "MAGALHÃES", "GUIMARÃES",  "D'ÁVILA",  "SANT'ANA", "BRAGANÇA",  "DA CONCEIÇÃO", "FALCÃO",
    "ROMÃO",     "NÓBREGA",    "PAIXÃO",   "ASSUNÇÃO", "BARBOSA",   "MONTEIRO",     "ESTEVÃO",
    "DE JESUS",  "MACHADO",    "CAMARGO"};

const Words kCompanyPrefixes = {"DISTRIBUIDORA", "COMERCIAL",     "INDÚSTRIA E COMÉRCIO",
                                "FERRAGENS",     "TINTAS",        "MATERIAIS ELÉTRICOS",
                                "ATACADÃO",      "MADEIREIRA",    "METALÚRGICA",
                                "PARAFUSOS",     "HIDRÁULICA",    "CASA DAS FERRAMENTAS",
                                "IMPORTADORA",   "REPRESENTAÇÕES"};

// Shared by companyName and carrierName, so an entry has to read well after both kinds of prefix.
const Words kCompanyCores = {"SÃO JORGE",
                             "BOA VISTA",
                             "PAULISTA",
                             "SANT'ANA",
                             "DO POVO",
                             "IRMÃOS ARAÚJO",
                             "GONÇALVES & FILHOS",
                             "J. R.",
                             "NOSSA SENHORA APARECIDA",
                             "CENTRO-OESTE",
                             "TRÊS PODERES",
                             "DO VALE",
                             "PORTO ALEGRE",
                             "SÃO JOÃO",
                             "UNIÃO",
                             "ESTRELA",
                             "GUARANI",
                             "IPIRANGA",
                             "MINAS GERAIS",
                             "BRASÍLIA",
                             "PLANALTO",
                             "CAMPINAS",
                             "SÃO CRISTÓVÃO",
                             "ITAÚNA",
                             "MAGALHÃES",
                             "FALCÃO",
                             "NOVA ERA",
                             "AÇO FORTE",
                             "LUZ & CIA",
                             "CONFIANÇA"};

const Words kCompanySuffixes = {"LTDA", "LTDA ME", "S/A", "EIRELI", "", "& CIA LTDA", "LTDA - EPP"};

const Words kCarrierPrefixes = {"TRANSPORTADORA", "EXPRESSO", "RODOVIÁRIO", "TRANSPORTES",
                                "TRANSLOG"};

const Words kTradeNames = {"CASA DO PARAFUSO",  "FERRAGISTA CENTRAL", "TINTAS & CIA",
                           "ZÉ DAS TINTAS",     "PONTO DA OBRA",      "CONSTRUMAIS",
                           "ELÉTRICA LUZ",      "O BARATÃO",          "MUNDO DAS FERRAMENTAS",
                           "CASA & CONSTRUÇÃO", "BOM PREÇO",          "PARAFUSÃO"};

// A product with the variants that make sense for it. Keeping specs inside the item prevents
// pairings such as a padlock measured in litres.
struct Item {
  std::string name;
  Words specs;
};

// Every item needs at least one spec, since productDescription always picks one. The texts
// deliberately carry inch marks, commas, slashes, accents and º, which a reader of the generated
// files has to cope with; the last item is also the one not written in capitals.
const std::vector<Item> kItems = {
    {"PARAFUSO SEXTAVADO", {"1/4\" X 2\"", "5/16\" X 1\"", "3/8\" X 3\"", "M8 X 40MM"}},
    {"ARRUELA LISA", {"1/4\"", "5/16\"", "3/8\" ZINCADA"}},
    {"PORCA SEXTAVADA", {"1/4\"", "M10", "5/16\" GALVANIZADA"}},
    {"TINTA LÁTEX", {"BRANCO 18L", "GELO 3,6L", "PÉROLA 18L", "AZUL CÉU 900ML"}},
    {"ESMALTE SINTÉTICO", {"PRETO 900ML", "BRANCO 3,6L", "VERMELHO 225ML"}},
    {"FITA ISOLANTE", {"19MM X 20M", "19MM X 5M"}},
    {"DISJUNTOR", {"MONOPOLAR 20A", "BIPOLAR 40A", "TRIPOLAR 63A"}},
    {"TORNEIRA", {"PLÁSTICA 1/2\"", "METAL P/ JARDIM 3/4\"", "DE PAREDE CROMADA"}},
    {"CHAVE DE FENDA", {"3/16 X 6\"", "1/8 X 4\"", "PHILLIPS 1/4 X 6\""}},
    {"CADEADO", {"20MM", "30MM", "40MM LATÃO"}},
    {"MANGUEIRA", {"JARDIM 1/2\" (M)", "NÍVEL 5/16\" (M)"}},
    {"CAIXA D'ÁGUA", {"500L", "1000L POLIETILENO"}},
    {"LÂMPADA", {"FLUORESCENTE 20W", "INCANDESCENTE 60W 127V", "LED 9W BIVOLT"}},
    {"FIO FLEXÍVEL", {"2,5MM (M)", "1,5MM AZUL (M)", "4MM PRETO (RL 100M)"}},
    {"CIMENTO", {"CP II 50KG", "BRANCO 1KG"}},
    {"ARGAMASSA", {"AC-I 20KG", "AC-III 20KG"}},
    {"LIXA D'ÁGUA", {"GRÃO 220", "GRÃO 400", "GRÃO 80"}},
    {"BROCA AÇO RÁPIDO", {"6MM", "8MM", "10MM", "1/4\""}},
    {"SERROTE", {"18\"", "22\" C/ CABO"}},
    {"ALICATE UNIVERSAL", {"8\"", "6\" ISOLADO"}},
    {"TOMADA 2P+T", {"10A BRANCA", "20A"}},
    {"REGISTRO DE GAVETA", {"3/4\"", "1\" BRUTO"}},
    {"JOELHO PVC", {"90º 25MM", "45º 50MM", "90º 3/4\""}},
    {"COLA", {"PVC 75G", "DE CONTATO 750G", "BRANCA 1KG"}},
    {"PREGO", {"17X27 (KG)", "18X30 C/ CABEÇA (KG)"}},
    {"LUVA DE PROTEÇÃO", {"LÁTEX Nº 8", "VAQUETA"}},
    {"PINCEL", {"Nº 12", "1\" CERDA GRIS"}},
    {"ROLO DE LÃ", {"23CM", "15CM ANTIGOTA"}},
    {"FECHADURA", {"EXTERNA CROMADA", "BANHEIRO INOX"}},
    {"DOBRADIÇA", {"3\" ZINCADA", "3 1/2\" CROMADA"}},
    {"Kit Ferramentas", {"c/ 110 peças", "maleta 25 pçs"}}};

// A brand brings its own leading space because productDescription appends it with no separator. A
// new brand without that space would run into the spec.
const Words kBrands = {"",         "",       "",        " TIGRE",  " PIAL",
                       " SUVINIL", " CORAL", " VONDER", " GEDORE", " 3M",
                       " PAPAIZ",  " STAM",  " DOCOL",  " FAME",   " BRASFORT"};

const Words kStreetKinds = {"RUA", "AV.", "AVENIDA", "TRAVESSA", "ALAMEDA", "ROD."};
// The longest name has 43 characters; behind TRAVESSA and a space it makes a street of 52, which a
// caller with a narrower field has to shorten.
const Words kStreetNames = {"SÃO JOSÉ",
                            "DOM PEDRO II",
                            "BARÃO DO RIO BRANCO",
                            "SETE DE SETEMBRO",
                            "DAS FLORES",
                            "TIRADENTES",
                            "MARECHAL DEODORO",
                            "JOÃO PESSOA",
                            "GETÚLIO VARGAS",
                            "QUINZE DE NOVEMBRO",
                            "T-63",
                            "CEL. JOAQUIM MAGALHÃES",
                            "PRESIDENTE JUSCELINO KUBITSCHEK DE OLIVEIRA",
                            "ANHANGÜERA",
                            "GOIÁS",
                            "C-137 QD. 200"};
const Words kDistricts = {"CENTRO",        "VILA NOVA",   "JARDIM AMÉRICA", "SÃO CRISTÓVÃO",
                          "BOA VISTA",     "INDUSTRIAL",  "SANTA MÔNICA",   "PARQUE SÃO JOÃO",
                          "VILA SÃO JOSÉ", "SETOR BUENO", "CAMPINAS",       ""};
const Words kCities = {"GOIÂNIA",    "SÃO PAULO",      "CAMPINAS", "BELO HORIZONTE", "ANÁPOLIS",
                       "UBERLÂNDIA", "RIBEIRÃO PRETO", "BRASÍLIA", "CURITIBA",       "MARINGÁ"};
// GO is listed three times among the seven entries to give it a larger share of the picks.
// identityNumber and plate draw from this list too.
const Words kStates = {"GO", "SP", "MG", "DF", "PR", "GO", "GO"};
const Words kAreaCodes = {"62", "11", "19", "31", "34", "61", "41", "44"};
const Words kDomains = {"gmail.com",  "hotmail.com", "terra.com.br",
                        "uol.com.br", "bol.com.br",  "yahoo.com.br"};
const Words kProfessions = {"COMERCIANTE",
                            "PEDREIRO",
                            "PROFESSORA",
                            "ELETRICISTA",
                            "APOSENTADO",
                            "MOTORISTA",
                            "AUTÔNOMO",
                            "DO LAR",
                            "MECÂNICO",
                            "FUNCIONÁRIO PÚBLICO",
                            "ENGENHEIRO CIVIL",
                            "",
                            "",
                            ""};

// Accented letters of the names, folded for e-mail addresses.
std::string asciiFold(std::string_view text) {
  // Holds small letters only, so the text must go through lowerCase first; an unfolded capital
  // would be dropped from the result.
  static const std::vector<std::pair<std::string, char>> kFolds = {
      {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"é", 'e'}, {"ê", 'e'}, {"í", 'i'},
      {"ó", 'o'}, {"ô", 'o'}, {"õ", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ç", 'c'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      ++i;
      continue;
    }
    bool folded = false;
    for (const auto& [from, to] : kFolds) {
      if (text.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        folded = true;
        break;
      }
    }
    // Anything neither kept nor folded is skipped one byte at a time. The remaining bytes of a
    // longer UTF-8 character match nothing either, so the whole character disappears: "d'ávila"
    // becomes "davila".
    if (!folded) ++i;
  }
  return out;
}

}  // namespace

// Converts a day count, with 0 as 1970-01-01, to a Gregorian date by arithmetic alone. Years are
// counted from 1 March, which puts the leap day at the end of the year and lets one formula serve
// all months. Adding 719468 moves the origin to 0000-03-01. For 0 this gives era 4, doe 135080,
// yoe 369, doy 306 and mp 10, hence 1970-01-01.
Date Date::fromDays(std::int64_t z) {
  z += 719468;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative z is
  // shifted first to round down; otherwise doe would leave its range of 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // an era: doe 146096 would otherwise give year 400 instead of 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month number counted from March as 0. The 153 stands for the days in five successive months
  // from March, so (153 * mp + 2) / 5 is the number of days before month mp: 0, 31, 61 and so on.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began the previous March, so they belong to the next
  // calendar year.
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return {y, m, d};
}

// The inverse of fromDays, with the same March-based year. Nothing is validated, but the day
// enters linearly, so a day past the month's end runs on: 32 January counts as 1 February.
// 1970-01-01 becomes year 1969, doy 306 and doe 135080, which gives 0.
std::int64_t Date::days() const {
  const int y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Year, month and day without separators, the form of a dBASE date field: 5 March 2024 gives
// "20240305". It is eight characters long for years 0 to 9999.
std::string Date::dbf() const {
  return zeroPadded(year, 4) + zeroPadded(month, 2) + zeroPadded(day, 2);
}

std::string Date::text() const {
  return zeroPadded(day, 2) + "/" + zeroPadded(month, 2) + "/" + zeroPadded(year, 4);
}

// Expects 0 to 86399; for example, 3725 gives "01:02:05". Hours are not wrapped at midnight, so
// 86400 would read "24:00:00".
std::string timeText(int secondOfDay) {
  return zeroPadded(secondOfDay / 3600, 2) + ":" + zeroPadded(secondOfDay / 60 % 60, 2) + ":" +
         zeroPadded(secondOfDay % 60, 2);
}

// Writes a fixed-point integer with a point and all its decimals, avoiding floating-point
// rounding: 1200 with 2 decimals gives "12.00" and -1234 gives "-12.34". With decimals at 0 or
// below no point is written.
std::string decimal(std::int64_t scaled, int decimals) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic also covers the smallest 64-bit value, whose positive
  // counterpart does not fit in a signed one.
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string digitsText = std::to_string(magnitude);
  if (decimals > 0) {
    // Pads until one digit is left before the point: 5 with 2 decimals becomes "005" and then
    // "0.05".
    if (digitsText.size() <= static_cast<std::size_t>(decimals)) {
      digitsText.insert(0, static_cast<std::size_t>(decimals) + 1 - digitsText.size(), '0');
    }
    digitsText.insert(digitsText.size() - static_cast<std::size_t>(decimals), ".");
  }
  return negative ? "-" + digitsText : digitsText;
}

// Pads but never cuts, so a value wider than width keeps all its digits. Meant for values from 0
// up, because the zeros go in front of the whole text, including a minus sign.
std::string zeroPadded(std::int64_t value, int width) {
  std::string text = std::to_string(value);
  if (text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  }
  return text;
}

// Works without a locale on ASCII and on the accented Latin-1 capitals in UTF-8. Other bytes pass
// through unchanged, and the length in bytes stays the same.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE are the Latin-1 capitals; their small letters sit 0x20 higher.
      auto next = static_cast<unsigned char>(out[i + 1]);
      // 0x97 is the multiplication sign, which lies among the capitals; adding 0x20 would turn it
      // into a division sign.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

// Lowers the whole text, then capitalises the first letter of each word except the small words,
// even when one of those comes first: "CASA DO PARAFUSO" gives "Casa do Parafuso". Only a space
// separates words, so "S/A" becomes "S/a".
std::string mixedCase(std::string_view text) {
  static const Words kSmallWords = {"da", "de", "do", "das", "dos", "e", "c/", "p/"};
  std::string lower = lowerCase(text);
  std::string out;
  std::size_t start = 0;
  // The test includes lower.size() so that the empty word after a trailing space is still visited
  // and that space is kept.
  while (start <= lower.size()) {
    std::size_t end = lower.find(' ', start);
    if (end == std::string::npos) end = lower.size();
    std::string word = lower.substr(start, end - start);
    bool small = false;
    for (const auto& s : kSmallWords) small = small || word == s;
    if (!word.empty() && !small) {
      auto c = static_cast<unsigned char>(word[0]);
      if (c >= 'a' && c <= 'z') {
        word[0] = static_cast<char>(c - 'a' + 'A');
      } else if (c == 0xC3 && word.size() > 1) {
        auto next = static_cast<unsigned char>(word[1]);
        // The reverse of the step in lowerCase, leaving out the division sign at 0xB7. The range
        // stops before ÿ, whose capital does not lie 0x20 below it.
        if (next >= 0xA0 && next <= 0xBE && next != 0xB7) word[1] = static_cast<char>(next - 0x20);
      }
    }
    // Restores the separator before every word but the first. Testing start keeps leading spaces
    // as well, when out is still empty.
    if (!out.empty() || start > 0) out += ' ';
    out += word;
    start = end + 1;
  }
  return out;
}

// The second surname comes from the same list and is not compared with the first, so a name can
// repeat one.
std::string personName(Prng& rng) {
  std::string name = rng.pick(kFirstNames) + " " + rng.pick(kSurnames);
  if (rng.chance(45)) name += " " + rng.pick(kSurnames);
  return name;
}

std::string companyName(Prng& rng) {
  std::string name = rng.pick(kCompanyPrefixes) + " " + rng.pick(kCompanyCores);
  const std::string& suffix = rng.pick(kCompanySuffixes);
  // The space is added only along with a suffix, so a name without one does not end in a blank.
  if (!suffix.empty()) name += " " + suffix;
  return name;
}

std::string carrierName(Prng& rng) {
  std::string name = rng.pick(kCarrierPrefixes) + " " + rng.pick(kCompanyCores);
  if (rng.chance(60)) name += " LTDA";
  return name;
}

std::string tradeName(Prng& rng) { return rng.pick(kTradeNames); }

std::string productDescription(Prng& rng) {
  const Item& item = rng.pick(kItems);
  return item.name + " " + rng.pick(item.specs) + rng.pick(kBrands);
}

std::string street(Prng& rng) { return rng.pick(kStreetKinds) + " " + rng.pick(kStreetNames); }

// Mixes plain numbers with forms that are not plain integers, such as "S/N", "1.045" or "QD 12 LT
// 7", so the result has to be treated as text. The case labels are positions in the weight list,
// with default taking the last; a new weight needs its own case.
std::string houseNumber(Prng& rng) {
  switch (rng.weighted({70, 10, 8, 6, 6})) {
    case 0:
      return std::to_string(rng.between(1, 2999));
    case 1:
      return "S/N";
    case 2:
      return "1." + zeroPadded(rng.between(0, 999), 3);
    case 3:
      return "KM " + std::to_string(rng.between(1, 40));
    default:
      return "QD " + std::to_string(rng.between(1, 99)) + " LT " +
             std::to_string(rng.between(1, 40));
  }
}

std::string district(Prng& rng) { return rng.pick(kDistricts); }
std::string city(Prng& rng) { return rng.pick(kCities); }
std::string state(Prng& rng) { return rng.pick(kStates); }

// The first part starts at 1000 and is padded to five digits, so the lowest prefix reads "01000".
std::string postalCode(Prng& rng) {
  return zeroPadded(rng.between(1000, 99999), 5) + "-" + zeroPadded(rng.between(0, 999), 3);
}

// Gives four spellings: area in brackets with an eight-digit number, the same with a nine-digit
// number starting with 9, no area at all, and area with unpunctuated digits. The area is drawn up
// front even for the form that leaves it out.
std::string phone(Prng& rng) {
  const std::string& area = rng.pick(kAreaCodes);
  switch (rng.weighted({55, 20, 15, 10})) {
    case 0:
      return "(" + area + ") 3" + digits(rng, 3) + "-" + digits(rng, 4);
    case 1:
      return "(" + area + ") 9" + digits(rng, 4) + "-" + digits(rng, 4);
    case 2:
      return "3" + digits(rng, 3) + "-" + digits(rng, 4);
    default:
      return area + " 3" + digits(rng, 7);
  }
}

// Only the punctuation follows the CPF pattern. The last two digits are drawn like the others, not
// calculated from them, so the number will usually fail a check-digit test.
std::string cpf(Prng& rng) {
  return digits(rng, 3) + "." + digits(rng, 3) + "." + digits(rng, 3) + "-" + digits(rng, 2);
}

// The branch part is fixed at 0001, and the two closing digits are random, as in cpf.
std::string cnpj(Prng& rng) {
  return digits(rng, 2) + "." + digits(rng, 3) + "." + digits(rng, 3) + "/0001-" + digits(rng, 2);
}

// Can return the word "ISENTO" in place of a number, so callers cannot count on digits here.
std::string stateRegistration(Prng& rng) {
  if (rng.chance(10)) return "ISENTO";
  return digits(rng, 2) + "." + digits(rng, 3) + "." + digits(rng, 3) + "-" + digits(rng, 1);
}

std::string identityNumber(Prng& rng) {
  if (rng.chance(30)) return "M-" + digits(rng, 2) + "." + digits(rng, 3) + "." + digits(rng, 3);
  return digits(rng, 7) + " SSP/" + rng.pick(kStates);
}

// Builds the local part from the first word of the name, lowered and then folded to ASCII, so
// "JOSÉ DA SILVA" may give "jose" followed by a number. A name without a space is used whole.
std::string email(std::string_view name, Prng& rng) {
  std::string local = asciiFold(lowerCase(name.substr(0, name.find(' '))));
  // Covers a name whose first word is empty or has no letter or digit that asciiFold keeps.
  if (local.empty()) local = "contato";
  std::string address = local + std::to_string(rng.between(1, 99)) + "@" + rng.pick(kDomains);
  // The address is pure ASCII by now, so an ASCII-only conversion to capitals is enough.
  return rng.chance(15) ? upperAscii(address) : address;
}

std::string profession(Prng& rng) { return rng.pick(kProfessions); }

// Gives the same kind of plate in three spellings: "ABC-1234", "abc1234" and, with a state in
// front, "GO ABC 1234".
std::string plate(Prng& rng) {
  std::string letters;
  for (int i = 0; i < 3; ++i) letters += static_cast<char>('A' + rng.between(0, 25));
  switch (rng.weighted({80, 10, 10})) {
    case 0:
      return letters + "-" + digits(rng, 4);
    case 1:
      return lowerCase(letters) + digits(rng, 4);
    default:
      return rng.pick(kStates) + " " + letters + " " + digits(rng, 4);
  }
}

// Returns text rather than a number so that leading zeros survive and the length is exactly count.
// A count of 0 or less gives an empty string.
std::string digits(Prng& rng, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + rng.between(0, 9));
  return out;
}

}  // namespace exporta::tools
