#pragma once
// The code generator: one `Gen` turns one node tree into the statements of one HLSL function body.
// Translators of every node family receive it and write through its operations; the compile entry
// points read its collections afterwards to lay out the program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/keyed_hash.hpp"
#include "common/pyvalue.hpp"
#include "shader_compiler/errors.hpp"
#include "shader_compiler/lines.hpp"
#include "shader_compiler/node_index.hpp"

namespace corvane_shader {

using corvane::Json;

// A translated output: the HLSL expression and the IR socket type it has.
struct Out {
  std::string expr;
  std::string type;
  bool operator==(const Out&) const = default;
};

// The memo of translated outputs, and the set of outputs that something consumes.
using VarMap = OutTable<Out>;
struct NoValue {};
using KeySet = OutTable<NoValue>;

// An offset of the shaded point at which an input is evaluated a second time: "w" the offset in
// metres (node-tree axes), "a" and "b" the weights of the screen-space x and y derivatives.
struct BumpOffset {
  std::string w;
  std::string a;
  std::string b;
};

// Named values kept in the order each name was first stored, found by name through a hash index.
// (An ordered JSON object searches its entries linearly, and copies every entry, values and all,
// each time its storage grows.)
struct OrderedEntries {
  std::vector<std::pair<std::string, Json>> list;
  NameSlots index;

  // Stores `value` under `name`; a name stored before keeps its place and takes the new value.
  void set(const std::string& name, Json value);
  // The value stored under `name`, or nullptr; valid until the next `set`.
  const Json* find(std::string_view name) const;
  bool empty() const { return list.empty(); }
  std::size_t size() const { return list.size(); }
  // The entries as one ordered JSON object, moved out; leaves this empty.
  Json take();
  void clear();
};

// The named inputs of the generated code: input name -> InputSpec record. Each record is kept as
// the program's input list carries it, with its "name" in front, so that listing them in name
// order moves records rather than building each one again.
class InputMap {
 public:
  // The record of a name, "name" included, or nullptr; valid until the next `set`.
  const Json* find(std::string_view name) const { return entries_.find(name); }
  bool count(std::string_view name) const { return find(name) != nullptr; }
  // KeyError when absent.
  const Json& at(std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // Stores `record`, a mapping without "name", under `name`; it replaces an earlier record of the
  // name. Returns the stored record, valid until the next `set`.
  const Json& set(const std::string& name, Json record);
  // The same, for a record built with "name" already in front.
  const Json& set_named(const std::string& name, Json record);
  // The (name, record) entries in name order.
  std::vector<const std::pair<std::string, Json>*> in_order() const;
  // The records in name order as one list, moved out; leaves this empty.
  Json take();

 private:
  OrderedEntries entries_;
};

// Which optional members of the final closure the graph really sets.
struct Uses {
  bool normal = false;
  bool alpha = false;
  bool emission = false;
  bool coat = false;
};

// Result of `run`: "base" (emission mode) or "closure" (every other mode).
struct RunResult {
  std::optional<std::string> base;
  std::optional<std::string> closure;
};

// Requests nest once per link of the longest chain; deeper trees are refused rather than allowed
// to exhaust the stack of the editor's main thread.
inline constexpr int MAX_DEPTH = 1000;

// Bytes of statements one program may hold. Every nested bump triples the sub-tree below it, so a
// deep nest would otherwise grow without bound; far above any material a person builds.
inline constexpr std::size_t MAX_PROGRAM_BYTES = std::size_t{4} << 20;

class Gen {
 public:
  explicit Gen(const Json& ir, std::string mode = "surface", bool use_params = true, Json uv_bias = nullptr);
  // The generator reads the tree in place: it must outlive the generator.
  explicit Gen(Json&& ir, std::string mode = "surface", bool use_params = true, Json uv_bias = nullptr) = delete;
  Gen(const Gen&) = delete;
  Gen& operator=(const Gen&) = delete;

  // ---- fields (translators read and extend several of them directly) ----
  const Json& ir;
  Json uv_bias;  // null, or a pair of numbers added to every UV coordinate
  std::string mode;
  bool use_params;
  NodeIndex nodes;
  Lines lines;
  std::set<std::string> need;
  std::set<std::string> structs;
  InputMap inputs;
  OrderedEntries params;               // parameter name -> [kind, default], in registration order
  VarMap vars{nodes};
  std::vector<char> done;  // per position in `nodes`: translation begun
  std::vector<std::string> warnings;
  long long k = 0;
  KeySet used{nodes};
  Uses uses;
  std::optional<BumpOffset> boff;
  std::string n_override;  // empty: no bumped normal yet
  bool disp_stage = false;

  // ---- statements ----
  std::string tmp(std::string_view prefix = "t");
  void emit(std::string_view line);
  std::string var(std::string_view hl_type, std::string_view expr, std::string_view prefix = "v");
  void set(const Json& n, const std::string& out, std::string expr, const std::string& ir_type,
           bool materialize = true);
  void use(std::initializer_list<std::string_view> names);
  void use(std::string_view name) { use({name}); }
  bool linked(const Json& n, std::string_view ident) const;
  std::string vector_or(const Json& n, std::string_view ident, std::string_view coord);

  // ---- driver ----
  Out output(const std::string& nid, const std::string& out);
  void node(const std::string& nid);
  RunResult run();

  // ---- socket values ----
  std::string inp(const Json& n, std::string_view ident, std::string_view want = {},
                  const std::optional<std::string>& dflt = std::nullopt);
  std::string param(const std::string& node_id, std::string_view socket, std::string_view ir_type,
                    const Json& value);
  // The material parameter name of a socket of a node: `param_name`, except that nodes whose ids
  // differ only in characters a name cannot hold ("A.1" and "A_1") each keep a parameter of their
  // own: the first in tree order keeps the plain name, each later one a suffix.
  std::string param_name(const std::string& node_id, std::string_view socket);
  corvane::TextSet upstream(const std::string& nid) const;
  void upstream(const std::string& nid, corvane::TextSet& acc) const;
  std::string convert(std::string_view expr, std::string_view src, std::string_view dst) const;

  // ---- geometry ----
  std::string geo(std::string_view what);
  std::string deriv(std::string_view what, std::string_view axis);

  // ---- bump from the displacement output ----
  void displacement_normal();
  void displacement_bump(const Json& src, bool object_space);
  std::string inp_offset(const Json& n, std::string_view ident, std::string_view want, const BumpOffset& off);

  // Registers an input record under a name (replacing an earlier one).
  void add_input(const std::string& name, Json record);
  // Registers a material parameter of kind "scalar" or "vector": params[name] = [kind, default]
  // and the input record {"kind": kind, "default": default}.
  void add_param(const std::string& name, const char* kind, const Json& dflt);

  // The node record of an id; KeyError when the tree lacks it.
  const Json& node_at(const std::string& nid) const;

 private:
  std::string _geo(std::string_view what);
  void find_param_clashes();
  bool clashes_found_ = false;
  corvane::TextMap<std::string> param_ids_;  // node id -> the id part of its names, when renamed
  // Appends one statement line made of `pieces` ("  " already in front), held against
  // MAX_PROGRAM_BYTES.
  void push_line(std::initializer_list<std::string_view> pieces);
  int depth_ = 0;
};

// Helpers of the module.
// Whether something downstream reads output `out` of node `id`: translators that set an output only
// when it is read ask this.
inline bool is_read(const Gen& g, const std::string& id, const std::string& out) {
  return g.used.count(id, out);
}
std::string param_name(std::string_view node_id, std::string_view socket);
std::string _f(double v);
std::string _f(const Json& v);
std::string _v3(const Json& v);
// Unsupported naming the node and socket when `d` is NaN or infinite: a number about to become a
// parameter value or a literal of the program, where it would only be a silent 0.0 or a huge constant.
void require_finite(double d, std::string_view node_id, std::string_view socket);

// float() of a tree value: numbers, booleans and number texts; ValueError for another text,
// TypeError for anything else (null included).
double to_number(const Json& v);
// Python truthiness of a tree value.
using corvane::truthy;
// Shortest round-trip text of a double in the Python repr form ("0.5", "1e-05", "1e+16", "inf").
std::string repr_double(double v);
// Text of an id or key as the tree writes it: a string as it is, a number or boolean as its JSON
// text, a list or mapping as "<a list>" / "<a mapping>".
std::string key_text(const Json& v);

// Checked access to tree records: KeyError for a missing key, TypeError for a value of the wrong
// shape, IndexError for a short list. Never lets a JSON library exception escape.
const Json& at(const Json& obj, std::string_view key);
const Json* find(const Json& obj, std::string_view key);  // nullptr when absent; TypeError if obj is not a map
const Json& item(const Json& arr, std::size_t i);

}  // namespace corvane_shader
