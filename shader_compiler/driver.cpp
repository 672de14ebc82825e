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

void Gen::node(const std::string& nid) {
  std::size_t pos = nodes.position(nid);
  if (pos == NodeIndex::npos) throw KeyError("the tree has no node '" + nid + "'");
  if (done[pos]) return;
  done[pos] = 1;
  const Json& n = nodes.record(pos);
  const Json& type = at(n, "type");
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
