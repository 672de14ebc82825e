#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/stack.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

Out Gen::output(const std::string& nid, const std::string& out) {
  std::size_t pos = nodes.position(nid);
  if (pos == NodeIndex::npos) {
    if (const Out* o = vars.find(nid, out)) return *o;
    node(nid);  // KeyError: the tree has no such node
  }
  const Out* o = vars.find(pos, out);
  if (!o) {
    node(nid);
    o = vars.find(pos, out);
  }
  if (!o) throw Unsupported(key_text(at(nodes.record(pos), "type")) + " has no output " + out);
  return *o;
}

namespace {
// Stack that one more link may need before the next check: the frames of a translator and of the
// requests it makes, many times over even in a sanitizer build.
constexpr std::size_t LINK_HEADROOM = std::size_t{1} << 20;

// Counts nested translations for the lifetime of one translator call. The stack check refuses a
// tree the same way when the thread's stack runs out first (a caller that drives `Gen` on a small
// stack rather than through the entry points).
struct DepthGuard {
  int& d;
  explicit DepthGuard(int& depth) : d(depth) {
    check_in_place_depth(d);
    if (d >= MAX_DEPTH || stack_nearly_full(LINK_HEADROOM)) throw Unsupported("node tree too deep");
    ++d;
  }
  ~DepthGuard() { --d; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};
}  // namespace

namespace {
// Any number a translator may read (properties, unlinked socket values, ramp and curve data) must
// be finite: NaN or an infinity would only reach the code as a silent 0.0 or a huge constant.
// Never inlined: its locals would otherwise join the frame of `Gen::node`, which every link of a
// chain adds to the stack, and make MAX_DEPTH links overflow it before the depth check refuses.
[[gnu::noinline]] void require_finite_numbers(const std::string& nid, const Json& n) {
  // One list per thread, kept between nodes: a fresh one per node cost an allocation every time.
  // Names are views of keys of the tree, which outlives the call.
  thread_local std::vector<std::pair<const Json*, std::string_view>> todo;
  todo.clear();
  // One pass over the record's keys rather than a search for each.
  static constexpr const char* KEYS[] = {"props", "ramp", "curve", "in"};
  const Json* found[4] = {};
  for (const auto& [key, v] : n.items())
    for (int i = 0; i < 4; ++i)
      if (key == KEYS[i]) found[i] = &v;
  for (int i = 0; i < 3; ++i) {
    const Json* v = found[i];
    if (!v) continue;
    if (v->is_object())
      for (const auto& [k, x] : v->items()) todo.push_back({&x, k});
    else
      todo.push_back({v, KEYS[i]});
  }
  if (const Json* ins = found[3]; ins && ins->is_object())
    for (const auto& [ident, s] : ins->items())
      if (s.is_object() && !s.contains("link"))
        if (auto v = s.find("v"); v != s.end()) todo.push_back({&*v, ident});
  while (!todo.empty()) {
    auto [v, where] = todo.back();
    todo.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>()))
      throw Unsupported(nid + ": " + std::string(where) + " is not a finite number (" + repr_double(v->get<double>()) +
                        ")");
    if (v->is_array() || v->is_object())
      for (const auto& x : *v) todo.push_back({&x, where});
  }
}
}  // namespace

void Gen::node(const std::string& nid) {
  std::size_t pos = nodes.position(nid);
  if (pos == NodeIndex::npos) throw KeyError("the tree has no node '" + nid + "'");
  if (done[pos]) return;
  done[pos] = 1;
  const Json& n = nodes.record(pos);
  const Json& type = at(n, "type");
  require_finite_numbers(nid, n);
  Translator fn = type.is_string() ? find_translator(type.get_ref<const std::string&>()) : nullptr;
  if (fn) {
    DepthGuard guard(depth_);
    fn(*this, n);
    return;
  }
  warnings.push_back(nid + " (" + key_text(type) + ") has no Unreal equivalent - its outputs are 0");
  const Json* outs = find(n, "outs");
  if (!outs || outs->is_null()) return;
  if (!outs->is_object()) throw TypeError("node '" + nid + "': 'outs' must be a mapping");
  for (const auto& [o, t] : outs->items()) {
    std::string ts = key_text(t);
    auto h = hl_find(ts);
    std::string z = h == "closure" ? "L.closure_none()" : (h == "float3" ? "float3(0.0, 0.0, 0.0)" : "0.0");
    vars.put(pos, o) = Out{std::move(z), std::move(ts)};
  }
}

RunResult Gen::run() {
  const Json& out = at(ir, "out");
  RunResult res;
  const Json* s = find(out, "surface");
  if (!s || s->is_null()) throw Unsupported("no surface output");
  displacement_normal();
  Out o = output(key_text(item(*s, 0)), key_text(item(*s, 1)));
  if (mode == "emission") {
    if (hl_find(o.type) == "closure")
      res.base = "(" + o.expr + ").emission";
    else
      res.base = convert(o.expr, o.type, "RGBA");
    return res;
  }
  std::string e = o.expr;
  if (hl_find(o.type) != "closure") {
    e = "L.closure_emission(" + convert(o.expr, o.type, "RGBA") + ")";
    uses.emission = true;
  }
  res.closure = var("closure", e, "surf");
  return res;
}

}  // namespace corvane_shader
