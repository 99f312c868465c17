#pragma once

#include <string>
#include <string_view>

namespace exporta {

// Characters are Unicode code points of UTF-8 text.
std::size_t characterCount(std::string_view text);
// The first n characters (the whole text when shorter).
std::string_view firstCharacters(std::string_view text, std::size_t n);

// "1 registro", "3 registros": a count with the word that agrees with it.
std::string counted(long long n, std::string_view one, std::string_view many);

// a-z to A-Z; every other character, accented letters included, stays as it is.
std::string upperAscii(std::string_view text);
void upperAsciiInPlace(std::string& text);

// Keeps the blank, "(", ")", "," to "9" and the letters A-Z a-z; every other character becomes
// "A", so the result has as many characters and never holds a quote.
std::string limpar_texto(std::string_view text);
void limparTextoInPlace(std::string& text);
// "0" in front until the text has n characters; longer texts are never cut.
std::string zeros_esquerda(std::string_view text, int n);

}  // namespace exporta
