/*
 * Finds glslangValidator on PATH, writes a source to a temporary .hlsl file, runs the validator
 * through the shell on it as a Vulkan compute shader, and returns its merged output and exit
 * status. The wrappers build that source: both put every catalogue struct declaration and a global
 * Texture2D named corv_tex first, then the texts either inside struct KVX (with an instance L in
 * main) or as globals, then the entry body. call_all writes such a body by scanning the texts for
 * definition lines, so its calls rely on the wrapper declaring corv_tex and, in member form, L.
 */
#include "hlsl_check.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shader_funcs/library.hpp"

namespace hlsl_check {

// Unset PATH or no executable match gives an empty string, which compile turns into an exception;
// empty PATH entries are skipped rather than read as the current directory.
std::string validator_path() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::filesystem::path p = std::filesystem::path(dir) / "glslangValidator";
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

Result compile(const std::string& source) {
  std::string exe = validator_path();
  if (exe.empty()) throw std::runtime_error("glslangValidator not found on PATH (tools/setup.sh installs glslang-tools)");
  char tmpl[] = "/tmp/corvane_hlsl_XXXXXX.hlsl";
  // The suffix length 5 keeps ".hlsl" after the six replaced X's, so the validator sees an HLSL
  // file; the descriptor is closed because the file is reopened by name below.
  int fd = ::mkstemps(tmpl, 5);
  if (fd < 0) throw std::runtime_error("cannot create a temporary file");
  ::close(fd);
  std::string file = tmpl;
  {
    std::ofstream f(file, std::ios::binary);
    f << source;
  }
  // Only our own temporary path and fixed flags reach the shell.
  std::string cmd = "'" + exe + "' -D -S comp -e main --target-env vulkan1.0 -o /dev/null '" + file + "' 2>&1";
  Result r;
  // popen runs the command through the shell, and "2>&1" merges diagnostics into the stream read
  // here.
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    std::filesystem::remove(file);
    throw std::runtime_error("cannot run glslangValidator");
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int status = ::pclose(p);
  // Only a normal exit yields a real code; termination by a signal becomes -1, so ok() is false
  // for it.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove(file);
  return r;
}

std::string wrap_library(const std::vector<std::string>& texts, const std::string& main_body) {
  std::string s;
  for (const auto& [name, decl] : corvane_shader_funcs::STRUCTS()) s += decl + "\n";
  s += "Texture2D corv_tex;\nstruct KVX {\n";
  for (const auto& t : texts) s += t + "\n";
  s += "};\n[numthreads(1, 1, 1)]\nvoid main() {\n  KVX L;\n" + main_body + "}\n";
  return s;
}

std::string wrap_free(const std::vector<std::string>& texts, const std::string& main_body) {
  std::string s;
  for (const auto& [name, decl] : corvane_shader_funcs::STRUCTS()) s += decl + "\n";
  s += "Texture2D corv_tex;\n";
  for (const auto& t : texts) s += t + "\n";
  s += "[numthreads(1, 1, 1)]\nvoid main() {\n" + main_body + "}\n";
  return s;
}

namespace {

// The unsigned char cast keeps isspace defined for bytes above 127.
std::string trim(std::string_view v) {
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  return std::string(v);
}

}  // namespace

std::string call_all(const std::vector<std::string>& texts, bool member) {
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string body;
  // One counter for all texts, so the locals a0, a1, ... never repeat within the returned body.
  int n = 0;
  for (const auto& text : texts) {
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // A definition: an unindented "type name(params) {".
      std::size_t a = 0;
      while (a < line.size() && ident(line[a])) ++a;
      // An indented line starts with a space, so a is 0 and it is skipped; only a line beginning
      // with an identifier and one space goes on.
      if (a == 0 || a >= line.size() || line[a] != ' ') continue;
      std::size_t b = a + 1;
      while (b < line.size() && ident(line[b])) ++b;
      if (b == a + 1 || b >= line.size() || line[b] != '(') continue;
      // The whole parameter list must sit on the definition line; the first ')' after the name
      // ends it.
      std::size_t close = line.find(')', b);
      if (close == std::string::npos) continue;
      const std::string name = line.substr(a + 1, b - a - 1);
      std::stringstream params(line.substr(b + 1, close - b - 1));
      std::string param, args;
      while (std::getline(params, param, ',')) {
        std::string p = trim(param);
        if (p.empty()) continue;
        for (const char* q : {"inout ", "out ", "in "})
          if (p.rfind(q, 0) == 0) p = p.substr(std::string(q).size());
        std::string type = p.substr(0, p.find(' '));
        std::string arg;
        if (type == "Texture2D") {
          arg = "corv_tex";
        } else {
          // E.g. "float g(float k) {" gives "  float a0;" and then "  L.g(a0);" in member form.
          arg = "a" + std::to_string(n++);
          body += "  " + type + " " + arg + ";\n";
        }
        args += (args.empty() ? "" : ", ") + arg;
      }
      body += std::string("  ") + (member ? "L." : "") + name + "(" + args + ");\n";
    }
  }
  return body;
}

}  // namespace hlsl_check
