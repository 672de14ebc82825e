// corvane-shaderc: compiles a GraphIR JSON file (or standard input) and prints the result.
//   corvane-shaderc [--mode surface|emission] [--no-params] [--code | --displacement] FILE|-
// Prints the CompiledGraph as indented JSON; --code prints the HLSL program only, --displacement
// the displacement program only. Exit status 1 on a compile error, 2 on bad usage or input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/errors.hpp"

namespace {
int usage() {
  std::cerr << "usage: corvane-shaderc [--mode surface|emission] [--no-params] [--code | --displacement] FILE|-\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string mode = "surface", path, show = "json";
  bool params = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mode" && i + 1 < argc) mode = argv[++i];
    else if (a == "--no-params") params = false;
    else if (a == "--code") show = "code";
    else if (a == "--displacement") show = "displacement";
    else if (a == "-h" || a == "--help") return usage(), 0;
    else if (path.empty()) path = a;
    else return usage();
  }
  if (path.empty()) return usage();
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::cerr << "corvane-shaderc: cannot read " << path << "\n";
      return 2;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  corvane::Json ir;
  try {
    ir = corvane::decode(text);
  } catch (const std::exception& e) {
    std::cerr << "corvane-shaderc: not a JSON document: " << e.what() << "\n";
    return 2;
  }
  try {
    corvane::Json res = corvane_shader::compile(ir, mode, params);
    if (show == "code") {
      std::cout << res["code"].get<std::string>() << "\n";
    } else if (show == "displacement") {
      if (res["displacement"].is_null()) {
        std::cerr << "corvane-shaderc: the tree has no displacement program\n";
        return 1;
      }
      std::cout << res["displacement"]["code"].get<std::string>() << "\n";
    } else {
      std::cout << res.dump(2) << "\n";
    }
  } catch (const corvane_shader::Unsupported& e) {
    std::cerr << "unsupported: " << e.what() << "\n";
    return 1;
  } catch (const corvane::Error& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
