// Recompiling a material: the checks the engine's material compiler makes that the link relies on.
// Every input of a Custom expression must be connected, and its code, wrapped in a function the way
// the engine wraps it, must compile. The HLSL is checked in-process (headless/shader_check.hpp), and
// each distinct text once per editor: rebuilding a large graph must not re-check the same program.
#include <cctype>
#include <sstream>

#include "headless/editor.hpp"
#include "headless/materials.hpp"
#include "headless/shader_check.hpp"

namespace unreal {
namespace {

// Where the struct declarations at the start of `code` end. glslang cannot compile a struct with
// member functions declared inside a function (its returns are taken for the outer function's), so
// the checker moves them to global scope; a local HLSL struct captures nothing from the function,
// so this changes no meaning.
std::size_t leading_structs_end(const std::string& code) {
  std::size_t i = 0, end = 0;
  const std::size_t n = code.size();
  while (i < n) {
    if (std::isspace(static_cast<unsigned char>(code[i]))) {
      ++i;
    } else if (code.compare(i, 2, "//") == 0) {
      i = code.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (code.compare(i, 2, "/*") == 0) {
      std::size_t e = code.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else if (code.compare(i, 6, "struct") == 0 && i + 6 < n && std::isspace(static_cast<unsigned char>(code[i + 6]))) {
      std::size_t open = code.find('{', i);
      if (open == std::string::npos) break;
      int depth = 0;
      std::size_t j = open;
      for (; j < n; ++j) {
        if (code.compare(j, 2, "//") == 0) {
          j = code.find('\n', j);
          if (j == std::string::npos) return end;
        } else if (code[j] == '{') {
          ++depth;
        } else if (code[j] == '}' && --depth == 0) {
          break;
        }
      }
      std::size_t semi = j < n ? code.find(';', j) : std::string::npos;
      if (semi == std::string::npos) break;
      i = end = semi + 1;
    } else {
      break;
    }
  }
  return end;
}

std::string describe(const MaterialExpression& c) {
  return "Custom expression \"" + c.get_editor_property<std::string>("description") + "\"";
}

// The first error lines of the checker's log.
std::string first_errors(const std::string& log) {
  std::stringstream ss(log);
  std::string line, out;
  int n = 0;
  while (std::getline(ss, line) && n < 5)
    if (line.rfind("ERROR:", 0) == 0) {
      out += (out.empty() ? "" : "; ") + line;
      ++n;
    }
  return out.empty() ? log.substr(0, 400) : out;
}

}  // namespace

std::string custom_function_source(const MaterialExpression& c, std::vector<std::string>& errors) {
  const std::string code = c.get_editor_property<std::string>("code");
  const std::size_t cut = leading_structs_end(code);
  std::string params = "FMaterialPixelParameters Parameters", globals, locals, args = "Parameters";
  int k = 0;
  for (const CustomInput& in : c.get_editor_property<std::vector<CustomInput>>("inputs")) {
    const ExpressionOutput* src = c.connection(in.input_name);
    if (!src || !src->expression.get() || src->expression->is_pending_kill()) {
      errors.push_back(describe(c) + ": input \"" + in.input_name + "\" is not connected");
      continue;
    }
    std::string type = src->expression->output_type(src->output);
    if (type.empty() || type == "MaterialAttributes") {
      errors.push_back(describe(c) + ": input \"" + in.input_name + "\" has no value type");
      continue;
    }
    const std::string a = "a" + std::to_string(k++);
    if (type == "Texture2D") {
      params += ", Texture2D " + in.input_name + ", SamplerState " + in.input_name + "Sampler";
      globals += "Texture2D " + a + ";\nSamplerState " + a + "s;\n";
      args += ", " + a + ", " + a + "s";
    } else {
      params += ", " + type + " " + in.input_name;
      locals += "  " + type + " " + a + ";\n";
      args += ", " + a;
    }
  }
  for (const CustomOutput& o : c.get_editor_property<std::vector<CustomOutput>>("additional_outputs")) {
    const std::string type = c.output_type(o.output_name);
    const std::string a = "a" + std::to_string(k++);
    params += ", inout " + type + " " + o.output_name;
    locals += "  " + type + " " + a + ";\n";
    args += ", " + a;
  }
  const std::string ret = c.output_type("");
  std::string s = "struct FMaterialPixelParameters { float4 SvPosition; float3 WorldNormal; float4 VertexColor; };\n";
  s += code.substr(0, cut) + "\n";
  s += ret + " CustomExpression0(" + params + ")\n{\n" + code.substr(cut) + "\n}\n";
  s += globals + "[numthreads(1, 1, 1)]\nvoid main() {\n  FMaterialPixelParameters Parameters;\n" + locals;
  s += "  " + ret + " r = CustomExpression0(" + args + ");\n}\n";
  return s;
}

void MaterialEditingLibrary::recompile_material(const Ref<Material>& m) {
  editor().faults.check("MaterialEditingLibrary.recompile_material");
  Material& mat = *m;
  MaterialCompileReport report;
  for (const auto& e : mat.expressions) {
    if (e->get_class().get_name() != "MaterialExpressionCustom") continue;
    std::vector<std::string> errors;
    std::string source = custom_function_source(*e, errors);
    if (!errors.empty()) {
      report.errors.insert(report.errors.end(), errors.begin(), errors.end());
      continue;
    }
    const ShaderCheck& r = editor().shader_checks.check(source, ShaderStage::Compute);
    if (!r.ok) report.errors.push_back(describe(*e) + ": " + first_errors(r.log));
  }
  ++mat.compile_count;
  mat.compile_report = report;
  for (const std::string& err : report.errors) log_error(mat.get_path_name() + ": " + err);
}

}  // namespace unreal
