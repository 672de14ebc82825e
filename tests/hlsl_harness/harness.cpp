// Wraps a kernel in a compute shader, compiles it with glslang and lays the values out for the device.
//
// glslang is run as its command (glslangValidator) rather than linked: the command is what the
// glslang-tools package ships, its HLSL front end is the same code, and a process of its own keeps a
// crash or a runaway compile out of the test (it is killed after the timeout).
#include "tests/hlsl_harness/harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/hlsl_harness/device.hpp"

// Passed to posix_spawnp as the child's environment, so glslangValidator runs with the same
// environment as the test process.
extern char** environ;

namespace hlsl_harness {

using corvane::Error;
namespace fs = std::filesystem;

// Only 1 to 4 components are accepted, matching HLSL's scalar and vector widths; Type(Float, 5)
// throws.
Type::Type(Scalar s, int components) : scalar(s), n(components) {
  if (n < 1 || n > 4) throw Error("HLSL type with " + std::to_string(n) + " components");
}

// Parses a value's HLSL type name: "Texture2D" becomes Texture with 4 components, otherwise a
// float, uint or int prefix followed by nothing (one component) or a single digit 1 to 4. For
// example "float3" gives Float with n = 3, while "float0", "float4x4" and "half" all throw.
Type::Type(std::string_view t) {
  if (t == "Texture2D") {
    scalar = Texture, n = 4;
    return;
  }
  std::string_view base = t;
  if (t.rfind("float", 0) == 0) scalar = Float, base = t.substr(5);
  else if (t.rfind("uint", 0) == 0) scalar = Uint, base = t.substr(4);
  else if (t.rfind("int", 0) == 0) scalar = Int, base = t.substr(3);
  else throw Error("unsupported HLSL type for a harness value: \"" + std::string(t) + "\"");
  if (base.empty()) n = 1;
  else if (base.size() == 1 && base[0] >= '1' && base[0] <= '4') n = base[0] - '0';
  else throw Error("unsupported HLSL type for a harness value: \"" + std::string(t) + "\"");
}

// Inverse of the parsing constructor for the types it accepts: Int with n = 2 gives "int2", and
// one component gives the bare scalar name.
std::string Type::hlsl() const {
  if (scalar == Texture) return "Texture2D";
  std::string s = scalar == Float ? "float" : scalar == Int ? "int" : "uint";
  return n == 1 ? s : s + std::to_string(n);
}

// Reinterprets the stored words bit for bit as floats; memcpy copies the bits without breaking
// aliasing rules, and the empty check keeps a possibly null data() pointer out of memcpy.
std::vector<float> Column::floats() const {
  std::vector<float> v(words.size());
  if (!words.empty()) std::memcpy(v.data(), words.data(), words.size() * 4);
  return v;
}

std::vector<int32_t> Column::ints() const {
  std::vector<int32_t> v(words.size());
  if (!words.empty()) std::memcpy(v.data(), words.data(), words.size() * 4);
  return v;
}

// Stores the floats' bit patterns as words tagged Float; columns always hold 32-bit words,
// whatever their scalar.
Column floats(std::vector<float> values) {
  Column c{Type::Float, std::vector<uint32_t>(values.size())};
  if (!values.empty()) std::memcpy(c.words.data(), values.data(), values.size() * 4);
  return c;
}

Column uints(std::vector<uint32_t> values) { return Column{Type::Uint, std::move(values)}; }

Column ints(std::vector<int32_t> values) {
  Column c{Type::Int, std::vector<uint32_t>(values.size())};
  if (!values.empty()) std::memcpy(c.words.data(), values.data(), values.size() * 4);
  return c;
}

// The RGBA values must fill width x height texels exactly: a 2 x 3 image needs 24 floats. A width
// above zero is what run later uses to tell an image from a plain value column.
Column image(int width, int height, std::vector<float> rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * height * 4)
    throw Error("an image of " + std::to_string(width) + " x " + std::to_string(height) + " texels needs " +
                std::to_string(std::max(width, 0) * std::max(height, 0) * 4) + " numbers, not " +
                std::to_string(rgba.size()));
  Column c = floats(std::move(rgba));
  c.width = width;
  c.height = height;
  return c;
}

// Output columns are keyed by output name, with "return" used for the kernel's result.
const Column& Outputs::at(const std::string& name) const {
  auto it = columns.find(name);
  if (it == columns.end()) throw Error("the kernel has no output \"" + name + "\"");
  return it->second;
}

// Gives n evenly spaced values from a to b inclusive: linspace(3, 0, 1) is 0, 0.5, 1. When n is 1
// it gives just a, which also avoids dividing by zero, and when n is 0 or less it gives an empty
// vector.
std::vector<float> linspace(int n, float a, float b) {
  std::vector<float> v(std::max(n, 0));
  for (int i = 0; i < n; ++i) v[i] = n == 1 ? a : a + (b - a) * float(i) / float(n - 1);
  return v;
}

// Gives interleaved (x, y) pairs, row by row with x varying fastest: grid(2, 2, 0, 1, 0, 1) is
// (0,0), (1,0), (0,1), (1,1).
std::vector<float> grid(int w, int h, float x0, float x1, float y0, float y1) {
  std::vector<float> xs = linspace(w, x0, x1), ys = linspace(h, y0, y1), v;
  v.reserve(std::size_t(std::max(w, 0)) * std::max(h, 0) * 2);
  for (float y : ys)
    for (float x : xs) v.push_back(x), v.push_back(y);
  return v;
}

namespace {

std::string seconds_text(double s) {
  std::ostringstream o;
  o << s;
  return o.str();
}

// Indexed by a column's scalar in run's message for a mismatched input type.
const char* const kScalarName[] = {"float", "int", "uint", "texture"};

// Accepts a non-empty name made only of letters, digits and underscores that does not start with a
// digit.
bool identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
  });
}

// Checks the names that shader_source pastes into the HLSL. They must be unique across inputs and
// outputs together, because all of them become parameters of one function. The corv_ prefix is
// refused because the generated code names its own variables corv_in, corv_a0, corv_o0 and so on.
void check_vars(const Kernel& k) {
  std::vector<std::string> seen;
  for (const auto* list : {&k.inputs, &k.outputs})
    for (const Var& v : *list) {
      if (!identifier(v.name)) throw Error("\"" + v.name + "\" is not an HLSL identifier");
      if (v.name.rfind("corv_", 0) == 0)
        throw Error("\"" + v.name + "\": names beginning corv_ belong to the harness");
      if (std::find(seen.begin(), seen.end(), v.name) != seen.end())
        throw Error("\"" + v.name + "\" is named twice among the kernel's inputs and outputs");
      seen.push_back(v.name);
    }
  for (const Var& v : k.outputs)
    if (v.type.scalar == Type::Texture) throw Error("output \"" + v.name + "\": a texture cannot be an output");
  if (k.result && k.result->scalar == Type::Texture) throw Error("a texture cannot be the result");
}

// Builds an HLSL expression that reads t.n consecutive input words for one point. For example, a
// float2 at offset 3 gives asfloat(uint2(corv_in[corv_ib + 3], corv_in[corv_ib + 4])). Uint values
// need no conversion.
std::string read_words(const std::string& base, int at, const Type& t) {
  auto word = [&](int i) { return "corv_in[" + base + " + " + std::to_string(at + i) + "]"; };
  std::string e;
  if (t.n == 1) e = word(0);
  else {
    e = "uint" + std::to_string(t.n) + "(";
    for (int i = 0; i < t.n; ++i) e += (i ? ", " : "") + word(i);
    e += ")";
  }
  if (t.scalar == Type::Float) return "asfloat(" + e + ")";
  if (t.scalar == Type::Int) return "asint(" + e + ")";
  return e;
}

// Emits one store per component, converting the value's bits back to uint; vector values are split
// with .x, .y, .z and .w.
std::string write_words(const std::string& base, int at, const Type& t, const std::string& v) {
  static const char* comp[] = {"x", "y", "z", "w"};
  std::string s;
  for (int i = 0; i < t.n; ++i)
    s += "  corv_out[" + base + " + " + std::to_string(at + i) + "] = asuint(" + v +
         (t.n == 1 ? std::string() : std::string(".") + comp[i]) + ");\n";
  return s;
}

// Counts the buffer words needed per point; textures take none, since they are bound as images
// rather than packed into the buffer.
int stride(const std::vector<Var>& vars) {
  int s = 0;
  for (const Var& v : vars)
    if (v.type.scalar != Type::Texture) s += v.type.n;
  return s;
}

// Runs a command with its output going to a file; kills it after the timeout.
int run_command(const std::vector<std::string>& args, const std::string& log, double timeout_seconds) {
  // Redirects the child's stdin to /dev/null and its stdout to the log, then makes stderr a copy
  // of stdout, so all of glslang's messages end up in the one log file.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp looks up the command on PATH and returns an error code instead of setting errno,
  // which is why rc is what gets passed to strerror.
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    throw Error("cannot run " + args[0] + " (" + std::strerror(rc) + "); it comes with the package glslang-tools");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  int status = 0;
  for (;;) {
    // Polls with WNOHANG every 2 ms, retrying after EINTR, until the child exits or the deadline
    // passes.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw Error("waiting for " + args[0] + ": " + std::strerror(errno));
    if (std::chrono::steady_clock::now() > deadline) {
      // After the kill, the blocking waitpid reaps the child so that it does not linger as a
      // zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      throw Error(args[0] + " did not finish within " + seconds_text(timeout_seconds) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A normal exit returns glslang's exit code for the caller to interpret; death by a signal, such
  // as a crash, is reported as an error.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  throw Error(args[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
}

// Reads the whole file as bytes; if the file cannot be opened, the result is empty.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A private scratch directory, removed with everything in it.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-hlsl-XXXXXX";
    if (!mkdtemp(templ.data())) throw Error("cannot make a scratch directory: " + std::string(std::strerror(errno)));
    path = templ;
  }
  // The error_code overload keeps remove_all from throwing inside a destructor.
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Guards the compile cache, which several test threads may use at once.
std::mutex cache_mu;

std::vector<uint32_t> compile_spirv(const std::string& source, double timeout_seconds) {
  // Tests run the same kernel over several value sets; the compile is the slow part.
  static auto* cache = new std::map<std::string, std::vector<uint32_t>>;
  {
    // The lock is held only for the lookup, so compiles run in parallel. Two threads compiling the
    // same source both do the work, and emplace keeps whichever result arrived first.
    std::lock_guard lock(cache_mu);
    auto it = cache->find(source);
    if (it != cache->end()) return it->second;
  }
  ScratchDir dir;
  const fs::path src = dir.path / "kernel.hlsl", spv = dir.path / "kernel.spv", log = dir.path / "glslang.log";
  {
    std::ofstream f(src, std::ios::binary);
    f << source;
    if (!f) throw Error("cannot write " + src.string());
  }
  // -D reads HLSL, -S comp selects the compute stage, -e names the entry point that shader_source
  // generates, and -V writes SPIR-V for Vulkan.
  int rc = run_command({"glslangValidator", "--quiet", "-D", "-S", "comp", "-e", "corv_main", "-V",
                        "--target-env", "vulkan1.1", "-o", spv.string(), src.string()},
                       log.string(), timeout_seconds);
  // The log is read even on success, so that a missing output file can still be reported with
  // glslang's text; trailing newlines and spaces are trimmed.
  std::string msg = slurp(log);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (rc != 0) throw Error("glslang rejected the HLSL:\n" + msg);
  std::string bytes = slurp(spv);
  // SPIR-V is a stream of 32-bit words, so an empty file or a size that is not a multiple of 4
  // cannot be a valid module.
  if (bytes.empty() || bytes.size() % 4) throw Error("glslang wrote no SPIR-V:\n" + msg);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  std::lock_guard lock(cache_mu);
  // Once the cache reaches 512 entries it is emptied all at once, which bounds its memory use.
  if (cache->size() >= 512) cache->clear();
  return cache->emplace(source, std::move(words)).first->second;
}

}  // namespace

// Generates the shader in the following order: the caller's globals, the harness bindings, a
// corv_eval function wrapping the kernel body, and a corv_main entry point. The entry point
// unpacks one point's inputs, calls corv_eval, and writes the result and outputs back.
std::string shader_source(const Kernel& k) {
  check_vars(k);
  const int in_stride = stride(k.inputs);
  // Output words per point are the result's components, then each output's components, then one
  // probe word. A float result with a float2 output gives 1 + 2 + 1 = 4.
  const int out_stride = (k.result ? k.result->n : 0) + stride(k.outputs) + 1;
  std::string s;
  // #line names let glslang's messages point into the caller's own texts.
  s += "#line 1 \"globals\"\n" + k.globals + "\n";
  s += "#line 1 \"harness\"\n";
  s += "[[vk::binding(0, 0)]] RWStructuredBuffer<uint> corv_in;\n";
  s += "[[vk::binding(1, 0)]] RWStructuredBuffer<uint> corv_out;\n";
  s += "struct corv_push_t { uint count; uint row; uint probe; };\n";
  s += "[[vk::push_constant]] corv_push_t corv_pc;\n";
  int textures = 0;
  for (const Var& v : k.inputs) {
    if (v.type.scalar != Type::Texture) continue;
    // Textures take bindings 2, 3, ... in the order they appear among the inputs. This is also the
    // order in which run builds its images vector.
    s += "[[vk::binding(" + std::to_string(2 + textures) + ", 0)]] Texture2D corv_tex" + std::to_string(textures) + ";\n";
    ++textures;
  }
  s += "\n";
  s += (k.result ? k.result->hlsl() : "void") + " corv_eval(";
  bool first = true;
  for (const Var& v : k.inputs) s += (first ? "" : ", ") + v.type.hlsl() + " " + v.name, first = false;
  // Outputs become inout parameters, so the body can assign them directly, like locals.
  for (const Var& v : k.outputs) s += (first ? "inout " : ", inout ") + v.type.hlsl() + " " + v.name, first = false;
  s += ")\n{\n#line 1 \"body\"\n" + k.body + "\n}\n";
  s += "#line 1 \"harness-main\"\n";
  s += "[numthreads(" + std::to_string(device::kGroupSize) + ", 1, 1)]\nvoid corv_main(uint3 corv_id : SV_DispatchThreadID)\n{\n";
  // The dispatch may be two-dimensional, so the linear point index is x plus y times the row
  // width. Threads past count, which come from padding in the last group or row, exit without
  // reading or writing.
  s += "  uint corv_i = corv_id.x + corv_id.y * corv_pc.row;\n";
  s += "  if (corv_i >= corv_pc.count) return;\n";
  s += "  uint corv_ib = corv_i * " + std::to_string(in_stride) + "u;\n";
  s += "  uint corv_ob = corv_i * " + std::to_string(out_stride) + "u;\n";
  int at = 0;
  std::string args;
  textures = 0;
  for (std::size_t i = 0; i < k.inputs.size(); ++i) {
    const Var& v = k.inputs[i];
    if (v.type.scalar == Type::Texture) {
      args += (args.empty() ? "" : ", ") + std::string("corv_tex") + std::to_string(textures++);
      continue;
    }
    s += "  " + v.type.hlsl() + " corv_a" + std::to_string(i) + " = " + read_words("corv_ib", at, v.type) + ";\n";
    args += (args.empty() ? "" : ", ") + std::string("corv_a") + std::to_string(i);
    at += v.type.n;
  }
  for (std::size_t i = 0; i < k.outputs.size(); ++i) {
    const Var& v = k.outputs[i];
    // Each output starts at zero, so an output the body never assigns reads back as 0.
    s += "  " + v.type.hlsl() + " corv_o" + std::to_string(i) + " = (" + v.type.hlsl() + ")0;\n";
    args += (args.empty() ? "" : ", ") + std::string("corv_o") + std::to_string(i);
  }
  at = 0;
  if (k.result) {
    s += "  " + k.result->hlsl() + " corv_r = corv_eval(" + args + ");\n";
    // The result takes the first words of each point's output block, and the outputs follow it in
    // declaration order.
    s += write_words("corv_ob", 0, *k.result, "corv_r");
    at = k.result->n;
  } else {
    s += "  corv_eval(" + args + ");\n";
  }
  for (std::size_t i = 0; i < k.outputs.size(); ++i) {
    s += write_words("corv_ob", at, k.outputs[i].type, "corv_o" + std::to_string(i));
    at += k.outputs[i].type.n;
  }
  // Mesa's CPU driver ends every loop of an invocation once the invocation has run 65535 loop
  // iterations in all, and carries on with wrong values. A loop of `probe` iterations after the kernel
  // shows whether that happened: it runs short when the budget is spent.
  s += "  uint corv_probe = 0;\n";
  // [loop] keeps this a real loop, so it counts against the driver's budget; the count is stored
  // in the last word of the point's output block.
  s += "  [loop] for (uint corv_j = 0; corv_j < corv_pc.probe; corv_j++) corv_probe += 1;\n";
  s += "  corv_out[corv_ob + " + std::to_string(at) + "] = corv_probe;\n";
  s += "}\n";
  return s;
}

Outputs run(const Kernel& k, const Values& inputs, std::optional<std::size_t> count, const Options& options) {
  const std::string source = shader_source(k);

  // Which column feeds each input, and how many points they describe.
  for (const auto& [name, col] : inputs)
    if (std::none_of(k.inputs.begin(), k.inputs.end(), [&](const Var& v) { return v.name == name; }))
      throw Error("the kernel has no input \"" + name + "\"");
  // cols runs parallel to k.inputs. A value given in the call takes precedence over the kernel's
  // default, and missing names are collected so that all of them appear in one error.
  std::vector<const Column*> cols;
  std::string missing;
  for (const Var& v : k.inputs) {
    const Column* given = nullptr;
    if (auto it = inputs.find(v.name); it != inputs.end()) given = &it->second;
    else if (auto d = k.defaults.find(v.name); d != k.defaults.end()) given = &d->second;
    if (!given) {
      missing += (missing.empty() ? "" : ", ") + v.name;
      cols.push_back(nullptr);
      continue;
    }
    const Column& c = *given;
    if (v.type.scalar == Type::Texture) {
      if (c.width <= 0)
        throw Error("input \"" + v.name + "\" is a Texture2D: give it an image of width x height RGBA texels");
      cols.push_back(&c);
      continue;
    }
    if (c.width > 0) throw Error("input \"" + v.name + "\" is " + v.type.hlsl() + ", not a texture, but got an image");
    if (c.scalar != v.type.scalar)
      throw Error("input \"" + v.name + "\" is " + v.type.hlsl() + " but its values are " + kScalarName[c.scalar] + "s");
    // A value column must be non-empty and hold a whole number of values: a float3 input given 7
    // numbers is refused.
    if (c.words.empty() || c.words.size() % v.type.n)
      throw Error("input \"" + v.name + "\" (" + v.type.hlsl() + ") has " + std::to_string(c.words.size()) +
                  " numbers, not a whole number of values");
    cols.push_back(&c);
  }
  if (!missing.empty()) throw Error("no values for the input(s) " + missing);
  std::optional<std::size_t> seen;
  // Works out the point count. A column with exactly one value is broadcast to every point, while
  // each longer column must agree with every other longer column and with count, if one was given.
  // For example, x with 100 values and scale with 1 gives 100 points.
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (k.inputs[i].type.scalar == Type::Texture) continue;
    std::size_t n = cols[i]->words.size() / k.inputs[i].type.n;
    if (n == 1) continue;
    if (count && n != *count)
      throw Error("input \"" + k.inputs[i].name + "\" has " + std::to_string(n) + " values for " +
                  std::to_string(*count) + " points");
    if (seen && n != *seen)
      throw Error("input \"" + k.inputs[i].name + "\" has " + std::to_string(n) + " values, another input " +
                  std::to_string(*seen));
    seen = n;
  }
  // With no count given and every column broadcast, one point is run; an explicit count of 0 runs
  // none.
  const std::size_t points = count ? *count : seen ? *seen : 1;
  // The count reaches the shader as a 32-bit push constant, so larger counts cannot be
  // represented.
  if (points > 0xffffffffu) throw Error("too many points for one run");

  const int in_stride = stride(k.inputs);
  std::vector<device::Image> images;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (k.inputs[i].type.scalar == Type::Texture)
      images.push_back({uint32_t(cols[i]->width), uint32_t(cols[i]->height), &cols[i]->words});
  // Interleaves the inputs point by point at in_stride words per point. A broadcast column copies
  // its single value into every point, and a full column copies value p into point p.
  auto fill = [&](uint32_t* in) {
    int at = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const int n = k.inputs[i].type.n;
      if (k.inputs[i].type.scalar == Type::Texture) continue;
      const auto& w = cols[i]->words;
      const bool each = w.size() > std::size_t(n);
      for (std::size_t p = 0; p < points; ++p)
        std::copy_n(w.begin() + (each ? p * n : 0), n, in + p * in_stride + at);
      at += n;
    }
  };

  Outputs result;
  result.count = points;
  const int out_stride = (k.result ? k.result->n : 0) + stride(k.outputs) + 1;  // + the loop probe
  std::optional<std::size_t> cut_off;
  auto read = [&](const uint32_t* out) {
    // Finds the first point whose probe word does not equal kLoopProbe, meaning its loops were cut
    // short.
    for (std::size_t p = 0; p < points && !cut_off; ++p)
      if (out[p * out_stride + out_stride - 1] != device::kLoopProbe) cut_off = p;
    auto take = [&](const std::string& name, const Type& t, int offset) {
      // Gathers one output's components for every point, collecting them from the strided device
      // buffer into a dense column.
      Column c{t.scalar, std::vector<uint32_t>(points * t.n)};
      for (std::size_t p = 0; p < points; ++p) std::copy_n(out + p * out_stride + offset, t.n, c.words.begin() + p * t.n);
      result.columns[name] = std::move(c);
    };
    int at = 0;
    if (k.result) take("return", *k.result, 0), at = k.result->n;
    for (const Var& v : k.outputs) take(v.name, v.type, at), at += v.type.n;
  };
  // Compiles only after all inputs have been checked, so bad values fail before the slow compile.
  const std::vector<uint32_t> spirv = compile_spirv(source, options.compile_timeout_seconds);
  device::dispatch(spirv, points * in_stride, fill, images, points * out_stride, read, uint32_t(points),
                   options.timeout_seconds);
  if (cut_off)
    throw Error("point " + std::to_string(*cut_off) +
                " ran into the CPU driver's limit of 65535 loop iterations per evaluation, after which its loops "
                "stop early and the results are wrong; make the shader loop less");
  // Fills in one empty column per output when no points were run, so callers can still look up
  // every output by name.
  if (points == 0) {  // nothing ran: still one (empty) column per output
    if (k.result) result.columns["return"] = Column{k.result->scalar, {}};
    for (const Var& v : k.outputs) result.columns[v.name] = Column{v.type.scalar, {}};
  }
  return result;
}

std::string device_name() { return device::name(); }

}  // namespace hlsl_harness
