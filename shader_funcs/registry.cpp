/*
 * Turns templates into HLSL text for the catalogue: line-feed stripping, snippet registration,
 * named-placeholder filling and substring replacement, plus generation tables keyed by dimension.
 * The loop, position and skip builders read those tables with map::at, so a dimension a table
 * lacks throws std::out_of_range. IT, HASHF, HASHC, POS and MAXC hold only 2 to 4, while SCALE,
 * PERLIN_CALL and OFFSETS hold 1 to 4.
 */
#include "shader_funcs/registry.hpp"

#include <cctype>
#include <stdexcept>

namespace corvane_shader_funcs {

std::string strip_lf(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return std::string(s);
}

void lib(Lib& L, std::string name, std::vector<std::string> deps, std::string_view code) {
  // Nothing checks that the dependencies exist, and registering a name again replaces its snippet
  // in place.
  L.set(std::move(name), Snippet{std::move(deps), strip_lf(code)});
}

std::string fill(std::string_view tpl, const Fields& values) {
  std::string out;
  out.reserve(tpl.size() + 256);
  // Scans byte by byte. A '%' is tested for the escaped '%%' before a placeholder, so '%%(' yields
  // a literal '%('.
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    char c = tpl[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < tpl.size() && tpl[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (i + 1 >= tpl.size() || tpl[i + 1] != '(')
      throw std::logic_error("template: bare '%' at offset " + std::to_string(i));
    // The name runs to the first ')' after '%(', so a name cannot contain ')'. A byte must follow
    // it to serve as the conversion letter.
    std::size_t close = tpl.find(')', i + 2);
    if (close == std::string_view::npos || close + 1 >= tpl.size())
      throw std::logic_error("template: unterminated placeholder at offset " + std::to_string(i));
    std::string_view name = tpl.substr(i + 2, close - i - 2);
    char kind = tpl[close + 1];
    auto it = values.find(name);
    if (it == values.end()) throw std::logic_error("template: no value for " + std::string(name));
    if (kind == 'd') {
      const std::string& v = it->second;
      // Accepts an optional leading '-' and then at least one digit: '-12' passes, while '' and
      // '-' throw. The value is copied as written, so '007' stays '007'.
      std::size_t k = (!v.empty() && v[0] == '-') ? 1 : 0;
      if (k == v.size()) throw std::logic_error("template: %d value is not an integer");
      for (; k < v.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(v[k])))
          throw std::logic_error("template: %d value is not an integer: " + v);
    } else if (kind != 's') {
      throw std::logic_error("template: unknown conversion for " + std::string(name));
    }
    out += it->second;
    // Leaves i on the conversion letter, and the loop's ++i moves past it: for 'a%(x)s', close is
    // 4 and scanning resumes at 6, the end.
    i = close + 1;
  }
  return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Resuming after the inserted text keeps it from being rescanned, so replacing 'a' by 'aa'
    // terminates. An empty 'from' returns s unchanged, since it would match everywhere.
    pos += to.size();
  }
  return s;
}

// one_decimal(-2) gives '-2.0', which HLSL reads as a float literal.
std::string one_decimal(int v) { return std::to_string(v) + ".0"; }

const std::map<int, std::string> SCALE = {{1, "0.2500"}, {2, "0.6616"}, {3, "0.9820"}, {4, "0.8344"}};

const std::map<int, std::string> PERLIN_CALL = {{1, "perlin_1d(p)"},
                                                {2, "perlin_2d(p.x, p.y)"},
                                                {3, "perlin_3d(p.x, p.y, p.z)"},
                                                {4, "perlin_4d(p.x, p.y, p.z, p.w)"}};

const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> NOISE_TYPES = {
    {"FBM", {"noise_fbm", "detail, roughness, lacunarity, normalize"}},
    {"MULTIFRACTAL", {"noise_multi_fractal", "detail, roughness, lacunarity"}},
    {"HETERO_TERRAIN", {"noise_hetero_terrain", "detail, roughness, lacunarity, offset"}},
    {"HYBRID_MULTIFRACTAL", {"noise_hybrid_multi_fractal", "detail, roughness, lacunarity, offset, gain"}},
    {"RIDGED_MULTIFRACTAL", {"noise_ridged_multi_fractal", "detail, roughness, lacunarity, offset, gain"}},
};

const std::map<int, Offset> OFFSETS = {
    {1, {"random_float_offset", "p += snoise1(p + random_float_offset(0.0)) * distortion;", 1}},
    {2,
     {"random_float2_offset",
      "p += float2(snoise2(p + random_float2_offset(0.0)) * distortion, "
      "snoise2(p + random_float2_offset(1.0)) * distortion);",
      2}},
    {3,
     {"random_float3_offset",
      "p += float3(snoise3(p + random_float3_offset(0.0)) * distortion, "
      "snoise3(p + random_float3_offset(1.0)) * distortion, "
      "snoise3(p + random_float3_offset(2.0)) * distortion);",
      3}},
    {4,
     {"random_float4_offset",
      "p += float4(snoise4(p + random_float4_offset(0.0)) * distortion, "
      "snoise4(p + random_float4_offset(1.0)) * distortion, "
      "snoise4(p + random_float4_offset(2.0)) * distortion, "
      "snoise4(p + random_float4_offset(3.0)) * distortion);",
      4}},
};

const std::map<int, std::string> IT = {{2, "int2"}, {3, "int3"}, {4, "int4"}};
const std::map<int, std::string> HASHF = {
    {2, "hash_int2_to_float2"}, {3, "hash_int3_to_float3"}, {4, "hash_int4_to_float4"}};
const std::map<int, std::string> HASHC = {
    {2, "hash_int2_to_float3"}, {3, "hash_int3_to_float3"}, {4, "hash_int4_to_float3"}};
const std::map<int, std::string> POS = {
    {2, "float4(%s.x, %s.y, 0.0, 0.0)"}, {3, "float4(%s, 0.0)"}, {4, "%s"}};
const std::map<int, std::string> MAXC = {
    {2, "max(d.x, d.y)"}, {3, "max(d.x, max(d.y, d.z))"}, {4, "max(max(d.x, d.y), max(d.z, d.w))"}};

static const char* const LOOP_NAMES[4] = {"i", "j", "k", "u"};

std::pair<std::string, std::vector<std::string>> _loops(int d, int lo, int hi, std::string_view body) {
  std::vector<std::string> names(LOOP_NAMES, LOOP_NAMES + d);
  std::string head;
  // Headers run from the last name to the first, so for d = 3 the nest is k, then j, with i
  // innermost. The offset becomes 'int3(i, j, k)', and the d closing braces follow the body on one
  // line.
  for (auto v = names.rbegin(); v != names.rend(); ++v)
    head += "[loop] for (int " + *v + " = " + std::to_string(lo) + "; " + *v + " <= " + std::to_string(hi) +
            "; " + *v + "++) {\n";
  std::string off = IT.at(d) + "(";
  for (std::size_t n = 0; n < names.size(); ++n) off += (n ? ", " : "") + names[n];
  off += ")";
  std::string code = head + replace_all(std::string(body), "@OFF@", off) + "\n" + std::string(d, '}');
  return {std::move(code), std::move(names)};
}

// Every '%s' is replaced, so for d = 2 and x = 'p' the result is 'float4(p.x, p.y, 0.0, 0.0)'.
std::string _pos(int d, std::string_view x) { return replace_all(POS.at(d), "%s", x); }

std::string _skip(int d) {
  std::string s;
  // _skip(3) gives 'i == 0 && j == 0 && k == 0', which is true only for the centre cell of the
  // nest.
  for (int n = 0; n < d; ++n) s += std::string(n ? " && " : "") + LOOP_NAMES[n] + " == 0";
  return s;
}

}  // namespace corvane_shader_funcs
