/*
 * Defines the four embedded Python modules and the interpreter entry points. Python values reach
 * C++ as JSON text produced by the interpreter's json.dumps and decoded with corvane::decode, and
 * results return through corvane::encode and json.loads. Bindings wrap their C++ calls in guarded,
 * so C++ exceptions surface as RuntimeError while Python errors keep their type. run starts the
 * interpreter when needed and executes source in __main__'s namespace. install_runner points the
 * tool menus' Python commands at run.
 */
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/error.hpp"
#include "editor_link/integration/menus.hpp"
#include "editor_link/integration/toolbar.hpp"
#include "editor_link/integration/window_focus.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/update/command.hpp"
#include "headless/editor.hpp"
#include "headless/materials.hpp"
#include "headless/tool_menus.hpp"
#include "material_wiring/wiring.hpp"
#include "python/interpreter.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_funcs/library.hpp"

namespace py = pybind11;

namespace {

// Python values cross as JSON text through the interpreter's own json module, so NaN and the
// infinities keep the form the link uses.
corvane::Json to_json(const py::handle& obj) {
  // to_json runs outside guarded in the bindings, so a value that json.dumps rejects raises its
  // own Python error.
  std::string text = py::module_::import("json").attr("dumps")(obj).cast<std::string>();
  return corvane::decode(text);
}

py::object from_json(const corvane::Json& v) {
  return py::module_::import("json").attr("loads")(corvane::encode(v));
}

// Errors of the C++ side reach Python as RuntimeError with their text.
template <class F>
auto guarded(F&& f) {
  // Python errors are rethrown unchanged; any other std::exception becomes std::runtime_error,
  // which pybind11 presents as RuntimeError. error_already_set derives from std::exception, so its
  // handler must come first.
  try {
    return f();
  } catch (const py::error_already_set&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace

PYBIND11_EMBEDDED_MODULE(corvane_editor, m) {
  m.doc() = "The editor half of the live link with Blender.";
  // Python None becomes an empty optional port.
  m.def("start", [](std::optional<int> port) { return guarded([&] { return corvane_editor::start(port); }); },
        py::arg("port") = py::none());
  // quiet may be any Python object; it is converted by truthiness through py::bool_.
  m.def("stop", [](const py::object& quiet) { guarded([&] { corvane_editor::stop(py::bool_(quiet)); }); },
        py::arg("quiet") = false);
  m.def("status", [] { return guarded([] { return corvane_editor::status(); }); });
  m.def("register_menu", [] { corvane_editor::register_menu(); });
  m.def("toolbar_click", [] { guarded([] { corvane_editor::toolbar_click(); }); });
  m.def("show_in_blender", [] { return guarded([] { return corvane_editor::show_in_blender(); }); });
  m.def("update_plugin", [](bool force) { return guarded([&] { return corvane_editor::update_plugin(force); }); },
        py::arg("force") = false);
  m.def("cache_dir", [] { return guarded([] { return corvane_editor::cache_dir(); }); });
}

PYBIND11_EMBEDDED_MODULE(corvane_shader, m) {
  m.doc() = "Blender shader node trees to HLSL.";
  m.def(
      "compile",
      [](const py::object& ir, const std::string& mode, bool use_params) {
        corvane::Json in = to_json(ir);
        // compile's JSON result is turned back into Python objects through json.loads.
        return from_json(guarded([&] { return corvane_shader::compile(in, mode, use_params); }));
      },
      py::arg("ir"), py::arg("mode") = "surface", py::arg("use_params") = true);
}

PYBIND11_EMBEDDED_MODULE(corvane_shader_funcs, m) {
  m.doc() = "The HLSL helper function library.";
  m.def("resolve", [](const std::vector<std::string>& names) {
    return guarded([&] { return corvane_shader_funcs::resolve(names); });
  });
}

PYBIND11_EMBEDDED_MODULE(corvane_wiring, m) {
  m.doc() = "Material graphs around compiled HLSL.";
  // The material is named by its object path; the result is the name of the main Custom expression.
  m.def(
      "build",
      [](const std::string& material, const py::object& comp, const std::string& mode) {
        corvane::Json c = to_json(comp);
        return guarded([&] {
          // A path that does not hold a Material gives a none handle, which is reported with the
          // path.
          auto mat = unreal::editor().find_asset(material).cast<unreal::Material>();
          if (mat.is_none()) throw corvane::Error("no material at " + material);
          // An empty texture map is passed, so texture inputs built here get no texture asset.
          return corvane_wiring::build(mat, c, {}, mode)->get_name();
        });
      },
      py::arg("material"), py::arg("comp"), py::arg("mode") = "surface");
}

namespace corvane_python {

void ensure_interpreter() {
  // The interpreter is started only when Python is not already initialized. The static holder
  // keeps it alive until the process exits.
  static std::unique_ptr<py::scoped_interpreter> interp;
  if (!interp && !Py_IsInitialized()) interp = std::make_unique<py::scoped_interpreter>();
}

void run(const std::string& source) {
  ensure_interpreter();
  try {
    // Every run shares __main__'s globals, so names defined by one script or menu command stay
    // visible to later ones.
    py::exec(source, py::module_::import("__main__").attr("__dict__"));
  } catch (const py::error_already_set& e) {
    // The Python error's text is carried in corvane::Error, which callers such as main report.
    throw corvane::Error(e.what());
  }
}

void install_runner(unreal::ToolMenus& menus) {
  ensure_interpreter();
  // Each menu command goes through run, so a Python failure reaches the menu system as
  // corvane::Error.
  menus.python_runner = [](const std::string& command) { run(command); };
}

}  // namespace corvane_python
