/*
 * Turns the tree's displacement output into a bumped shading normal. displacement_normal checks
 * the method in the settings. displacement_bump wraps the linked source in a synthetic node and
 * samples its height at the centre and at two offsets. inp_offset translates everything upstream
 * of an input again under a given offset, then restores the generator's memo.
 */
#include "shader_compiler/bump.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

namespace {
// The displacement method of a tree: "BUMP" when the settings or the entry are absent.
std::string method_of(const Json& ir) {
  const Json* settings = find(ir, "settings");
  if (!settings || settings->is_null()) return "BUMP";
  const Json* m = find(*settings, "displacement");
  return m ? key_text(*m) : "BUMP";
}
}  // namespace

std::string displacement_method(const Json& ir) { return method_of(ir); }

void Gen::displacement_normal() {
  const Json& out = at(ir, "out");
  std::string method = method_of(ir);
  const Json* d = find(out, "displacement");
  // BOTH and DISPLACEMENT bump in object space; any other method string produces no bump.
  if (d && truthy(*d) && (method == "BUMP" || method == "BOTH" || method == "DISPLACEMENT"))
    displacement_bump(*d, method != "BUMP");
}

void Gen::displacement_bump(const Json& src, bool object_space) {
  Json holder = {{"id", "__disp"},
                 {"type", "_displacement"},
                 {"in", {{"D", {{"t", "VECTOR"}, {"link", Json::array({item(src, 0), item(src, 1), nullptr})}}}}},
                 {"props", Json::object()}};
  std::string N = var("float3", geo("Nf"));
  // The same fw must reach both _bump_offsets and _bump_normal, because the offsets were scaled by
  // it.
  std::string fw = "0.1";
  BumpOffsets offs = _bump_offsets(*this, fw);
  std::string hx, hy;
  for (int i = 0; i < 2; ++i) {
    // Each height is the displacement vector projected onto the shading normal N.
    std::string d = inp_offset(holder, "D", "VECTOR", i == 0 ? offs.dx : offs.dy);
    (i == 0 ? hx : hy) = var("float", "dot(" + d + ", " + N + ")");
  }
  std::string D = inp(holder, "D", "VECTOR");
  std::string hc = var("float", "dot(" + D + ", " + N + ")");
  n_override = _bump_normal(*this, N, hc, hx, hy, "1.0", "1.0", fw, offs.a, offs.b, object_space);
}

std::string Gen::inp_offset(const Json& n, std::string_view ident, std::string_view want, const BumpOffset& off) {
  const Json& s = at(at(n, "in"), ident);
  const Json& link = at(s, "link");
  auto up = upstream(key_text(item(link, 0)));
  std::string type(hl_at(want));

  // The copies are what is restored; the live memo forgets the nodes upstream of the input.
  VarMap saved_vars = vars;
  std::vector<char> saved_done = done;
  std::optional<BumpOffset> saved_boff = boff;
  // Restore swaps the saved copies back in its destructor, so the memo is restored even when the
  // translation throws.
  struct Restore {
    Gen& g;
    VarMap& v;
    std::vector<char>& d;
    std::optional<BumpOffset>& b;
    ~Restore() {
      std::swap(g.vars, v);
      std::swap(g.done, d);
      g.boff = std::move(b);
    }
  } restore{*this, saved_vars, saved_done, saved_boff};
  // Only upstream nodes are forgotten, so only they are translated again under boff; every other
  // node keeps its variables.
  for (std::size_t i = 0; i < done.size(); ++i)
    if (up.count(std::string(nodes.id(i)))) {
      vars.erase(i);
      done[i] = 0;
    }
  boff = off;
  return var(type, inp(n, ident, want));
}

}  // namespace corvane_shader
