#pragma once
// Operation templates name their operands by single letters; filling one replaces each such letter,
// as a whole word, by its operand's variable name.
#include <cctype>
#include <map>
#include <string>
#include <string_view>

namespace corvane_shader {

inline bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One left-to-right pass: replaced text is never scanned again, and no parentheses are added.
inline std::string fill_template(std::string_view tmpl, const std::map<char, std::string>& operands) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    auto it = operands.find(c);
    bool alone = it != operands.end() && (i == 0 || !is_word_char(tmpl[i - 1])) &&
                 (i + 1 == tmpl.size() || !is_word_char(tmpl[i + 1]));
    if (alone)
      out += it->second;
    else
      out += c;
  }
  return out;
}

}  // namespace corvane_shader
