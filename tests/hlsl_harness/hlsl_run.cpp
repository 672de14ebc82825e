// hlsl-run: evaluates HLSL on the CPU from the command line, or measures how fast the harness runs.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/hlsl_harness/harness.hpp"

namespace fs = std::filesystem;
using corvane::Json;
using namespace hlsl_harness;

namespace {

// Printed to standard output with exit status 0 for --help or -h, and to standard error with exit
// status 2 when the number of files is wrong.
const char* const kUsage = R"(usage:
  hlsl-run [options] KERNEL.json [VALUES.json]
  hlsl-run --bench [--size N] [--seconds S] [KERNEL.json]

KERNEL.json is a compiled node-tree program (a map with "code", "inputs" and, for a surface program,
"outputs") or a kernel:
  {"globals": "HLSL at global scope", "body": "HLSL of the function body",
   "inputs": [{"name": "p", "type": "float2"}, ...], "outputs": [{"name": "o", "type": "float"}, ...],
   "result": "float3"}
where "globals_file" and "body_file" may name HLSL files (relative to KERNEL.json) instead.
VALUES.json maps input names to their values, one per point (numbers, or lists of components),
or to a single value used for every point; "count" sets the number of points. A Texture2D input
takes {"width": W, "height": H, "texels": [r, g, b, a, ...]} (row 0 first).
The outputs are printed as JSON: {"count": N, "outputs": {"return": [...], "o": [...]}}, with
"NaN", "Infinity" and "-Infinity" as strings.

options:
  --globals FILE   HLSL at global scope (replaces the kernel's)
  --body FILE      HLSL of the function body (replaces the kernel's)
  --timeout S      seconds allowed for the compile and for the run (default 30)
  --print          print the compute shader instead of running it
  --bench          evaluate the kernel (default: a small procedural noise) on an N x N grid
                   repeatedly and print the evaluations per second
)";

// Reads the file in binary mode, so the bytes come through unchanged. A file that cannot be opened
// becomes a corvane::Error that names the path.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw corvane::Error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parse errors become a corvane::Error prefixed with the path, so the message printed by main says
// which of the two JSON files was bad.
Json read_json(const fs::path& p) {
  try {
    return Json::parse(read_file(p));
  } catch (const Json::exception& e) {
    throw corvane::Error(p.string() + ": " + e.what());
  }
}

// A map holding "code" is a compiled node-tree program and is handed to compiled_kernel. Anything
// else is read as a plain kernel. `dir` is the directory of KERNEL.json, so "globals_file" and
// "body_file" are resolved relative to it. Missing keys leave globals and body empty. A null or
// absent "result" gives a void function.
Kernel kernel_from(const Json& j, const fs::path& dir) {
  if (j.contains("code")) return compiled_kernel(j);
  Kernel k;
  try {
    k.globals = j.contains("globals_file") ? read_file(dir / j["globals_file"].get<std::string>())
                                           : j.value("globals", std::string());
    k.body = j.contains("body_file") ? read_file(dir / j["body_file"].get<std::string>()) : j.value("body", std::string());
    // A single loop fills both lists; the strcmp picks which vector receives each entry.
    for (const char* list : {"inputs", "outputs"})
      if (j.contains(list))
        for (const Json& v : j[list])
          (std::strcmp(list, "inputs") == 0 ? k.inputs : k.outputs)
              .push_back({v.at("name").get<std::string>(), Type(std::string_view(v.at("type").get<std::string>()))});
    if (j.contains("result") && !j["result"].is_null()) k.result = Type(std::string_view(j["result"].get<std::string>()));
  } catch (const Json::exception& e) {
    // Wrong JSON types, and an input or output without "name" or "type", end up here. An unknown
    // type string throws from Type itself and passes through unchanged.
    throw corvane::Error(std::string("not a kernel: ") + e.what());
  }
  return k;
}

// Depth-first, so [[1, 2], [3, 5]] becomes 1, 2, 3, 5, the same flattened order Column uses. Any
// depth of nesting is accepted. Whether the count fits the type is left for `run` to check.
void flatten(const Json& v, std::vector<double>& out) {
  if (v.is_array())
    for (const Json& x : v) flatten(x, out);
  else if (v.is_number())
    out.push_back(v.get<double>());
  else
    throw corvane::Error("values must be numbers or lists of numbers, not " + v.dump());
}

// Each double is converted to the column's scalar, and any type that is not Float or Int is
// treated as Uint. For Int, a fraction is truncated toward zero, so 2.7 becomes 2.
Column column_of(const Type& t, const std::vector<double>& v) {
  if (t.scalar == Type::Float) return floats(std::vector<float>(v.begin(), v.end()));
  if (t.scalar == Type::Int) return ints(std::vector<int32_t>(v.begin(), v.end()));
  return uints(std::vector<uint32_t>(v.begin(), v.end()));
}

// Groups the flattened words into points of t.n components. A one-component type gives a bare
// number per point, and vectors give lists. For example, the float3 words 2, 4, 2, 6, 10, 2 become
// [[2, 4, 2], [6, 10, 2]].
Json to_json(const Column& c, const Type& t) {
  Json list = Json::array();
  auto f = c.floats();
  auto i = c.ints();
  for (std::size_t p = 0; p < c.words.size(); p += t.n) {
    Json point = Json::array();
    for (int k = 0; k < t.n; ++k) {
      std::size_t w = p + k;
      if (t.scalar == Type::Float && !std::isfinite(f[w]))  // JSON has no number for these
        point.push_back(std::isnan(f[w]) ? "NaN" : f[w] > 0 ? "Infinity" : "-Infinity");
      else if (t.scalar == Type::Float) point.push_back(f[w]);
      else if (t.scalar == Type::Int) point.push_back(i[w]);
      else point.push_back(c.words[w]);
    }
    list.push_back(t.n == 1 ? point[0] : point);
  }
  return list;
}

// Value noise over four octaves: hashing, flooring and blending, as the procedural textures do.
Kernel bench_kernel() {
  Kernel k;
  k.globals = R"(
uint bench_rot(uint x, uint k) { return (x << k) | (x >> (32 - k)); }
uint bench_hash2(uint kx, uint ky) {
  uint a = 0xdeadbf04u, b = a, c = a;
  b += ky; a += kx;
  c ^= b; c -= bench_rot(b, 14); a ^= c; a -= bench_rot(c, 11); b ^= a; b -= bench_rot(a, 25);
  c ^= b; c -= bench_rot(b, 16); a ^= c; a -= bench_rot(c, 4);  b ^= a; b -= bench_rot(a, 14);
  c ^= b; c -= bench_rot(b, 24);
  return c;
}
float bench_cell(float2 c) { return float(bench_hash2(asuint(c.x), asuint(c.y))) * (1.0 / 4294967296.0); }
float bench_noise(float2 p) {
  float2 i = floor(p), f = p - i, u = f * f * (3.0 - 2.0 * f);
  return lerp(lerp(bench_cell(i), bench_cell(i + float2(1, 0)), u.x),
              lerp(bench_cell(i + float2(0, 1)), bench_cell(i + float2(1, 1)), u.x), u.y);
}
)";
  // Each octave doubles the frequency and halves the weight. Every cell value lies in [0, 1), and
  // the weights add up to 0.9375, so `sum` stays below 0.9375.
  k.body = R"(
  float sum = 0.0, amp = 0.5;
  float2 q = uv * scale;
  [unroll] for (int o = 0; o < 4; o++) { sum += amp * bench_noise(q); q *= 2.0; amp *= 0.5; }
  return float3(sum, saturate(sum * 2.0 - 0.5), frac(sum * 7.0));
)";
  k.inputs = {{"uv", "float2"}, {"scale", "float"}};
  k.result = Type("float3");
  // Because "scale" has a default, bench does not generate values for it, and every point uses 5.
  k.defaults["scale"] = floats({5.0f});
  return k;
}

// Fills every input that has no default. A texture gets a fixed 2 x 2 image; every other input
// gets numbers taken from the grid's coordinates. It then times one first run and then repeated
// runs.
int bench(const Kernel& k, int size, double seconds, const Options& options) {
  const std::size_t points = std::size_t(size) * size;
  Values values;
  const std::vector<float> g = grid(size, size, 0.0f, 1.0f, 0.0f, 1.0f);
  for (const Var& v : k.inputs) {
    if (k.defaults.count(v.name)) continue;
    if (v.type.scalar == Type::Texture) {
      values[v.name] = image(2, 2, {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
      continue;
    }
    std::vector<double> col(points * v.type.n);
    // For n = 2 this copies the grid as it is. For n = 1 it takes each point's x (g[0], g[2],
    // ...). For n = 4 it repeats each grid number twice.
    for (std::size_t i = 0; i < col.size(); ++i) col[i] = g[(i * 2 / v.type.n) % g.size()];
    values[v.name] = column_of(v.type, col);
  }
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  run(k, values, points, options);  // compiles the shader and makes the pipeline
  // The first run includes the compile, so it is reported on its own and kept out of the rate.
  const double first = std::chrono::duration<double>(clock::now() - t0).count();
  int runs = 0;
  t0 = clock::now();
  double spent = 0;
  // A do-while always performs at least one run, so `runs` is never zero for the division below,
  // even when `seconds` is 0.
  do {
    run(k, values, points, options);
    ++runs;
    spent = std::chrono::duration<double>(clock::now() - t0).count();
  } while (spent < seconds);
  // Evaluations per second are points * runs / spent. For example, 256 x 256 = 65536 points, run
  // 30 times in 3 s, gives 655360.
  std::cout << "device: " << device_name() << "\n"
            << "grid " << size << "x" << size << ": first run (compile included) " << first * 1e3 << " ms; "
            << runs << " runs in " << spent << " s: " << spent / runs * 1e3 << " ms per run, "
            << std::llround(double(points) * runs / spent) << " evaluations/s\n";
  return 0;
}

}  // namespace

// Arguments are parsed first. Then the kernel is loaded and its globals and body replaced by
// --globals and --body. After that --print, --bench and the normal run are tried in that order, so
// --print wins over --bench. Exit status is 0 on success, 1 for any std::exception, and 2 for bad
// usage.
int main(int argc, char** argv) {
  try {
    std::vector<std::string> files;
    std::string globals_file, body_file;
    bool print = false, do_bench = false;
#ifdef HLSL_RUN_BENCH_BY_DEFAULT
    do_bench = true;
#endif
    int size = 256;
    double seconds = 3.0;
    Options options;
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Takes the following argument as the option's value, so "--size" given last is an error. A
      // non-numeric value makes stod or stoi throw, which also ends in exit status 1.
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw corvane::Error(a + " needs a value");
        return argv[++i];
      };
      if (a == "--help" || a == "-h") {
        std::cout << kUsage;
        return 0;
      } else if (a == "--globals") globals_file = next();
      else if (a == "--body") body_file = next();
      else if (a == "--timeout") options.timeout_seconds = std::stod(next());
      else if (a == "--print") print = true;
      else if (a == "--bench") do_bench = true;
      else if (a == "--size") size = std::stoi(next());
      else if (a == "--seconds") seconds = std::stod(next());
      else if (!a.empty() && a[0] == '-') throw corvane::Error("unknown option " + a);
      else files.push_back(a);
    }
    // At most two files are accepted. Giving none is allowed only when benchmarking, in which case
    // the built-in noise kernel is used.
    if (files.size() > 2 || (files.empty() && !do_bench)) {
      std::cerr << kUsage;
      return 2;
    }
    // A bare file name has an empty parent path, so its referenced files resolve against the
    // working directory.
    Kernel k = files.empty() ? bench_kernel() : kernel_from(read_json(files[0]), fs::path(files[0]).parent_path());
    if (!globals_file.empty()) k.globals = read_file(globals_file);
    if (!body_file.empty()) k.body = read_file(body_file);
    if (print) {
      std::cout << shader_source(k);
      return 0;
    }
    // Benchmarking uses its own grid values; VALUES.json is never read on this path.
    if (do_bench) return bench(k, size, seconds, options);

    Values values;
    std::optional<std::size_t> count;
    // Without a values file, `values` stays empty, so every input comes from the kernel's defaults
    // and the point count falls back to what `run` derives.
    if (files.size() == 2) {
      Json v = read_json(files[1]);
      if (!v.is_object()) throw corvane::Error(files[1] + ": expected a map of input names to values");
      for (const auto& [name, val] : v.items()) {
        // The key "count" is always taken as the number of points, never as an input value.
        if (name == "count") {
          count = val.get<std::size_t>();
          continue;
        }
        auto it = std::find_if(k.inputs.begin(), k.inputs.end(), [&](const Var& x) { return x.name == name; });
        // An unknown name is an error rather than being ignored.
        if (it == k.inputs.end()) throw corvane::Error("the kernel has no input \"" + name + "\"");
        std::vector<double> flat;
        // Texels are flattened too, so both flat and per-texel nested lists are accepted.
        if (it->type.scalar == Type::Texture) {
          if (!val.is_object() || !val.contains("width") || !val.contains("height") || !val.contains("texels"))
            throw corvane::Error("texture \"" + name + "\" needs {\"width\": W, \"height\": H, \"texels\": [RGBA...]}");
          flatten(val["texels"], flat);
          values[name] = image(val["width"].get<int>(), val["height"].get<int>(), std::vector<float>(flat.begin(), flat.end()));
          continue;
        }
        flatten(val, flat);
        values[name] = column_of(it->type, flat);
      }
    }
    Outputs out = run(k, values, count, options);
    Json j = {{"count", out.count}, {"outputs", Json::object()}};
    // Only the outputs the kernel declares are printed, with "return" included when there is a
    // result type.
    if (k.result) j["outputs"]["return"] = to_json(out.at("return"), *k.result);
    for (const Var& v : k.outputs) j["outputs"][v.name] = to_json(out.at(v.name), v.type);
    std::cout << j.dump() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "hlsl-run: " << e.what() << "\n";
    return 1;
  }
}
