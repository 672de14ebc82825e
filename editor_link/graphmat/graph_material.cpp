#include "editor_link/graphmat/graph_material.hpp"

#include "common/error.hpp"

namespace corvane_editor {

GraphMaterial _graph_material(const corvane::Json&, const std::string&) {
  throw corvane::Error("node-graph materials are not available in this build");
}

}  // namespace corvane_editor
