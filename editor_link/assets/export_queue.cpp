#include "editor_link/assets/export_queue.hpp"

namespace corvane_editor {

ExportQueue& _eq() {
  S& s = state();
  if (!s.eq) s.eq.emplace();
  return *s.eq;
}

void _eq_add(const std::string& path, const std::string& phase) {
  ExportQueue& q = _eq();
  auto job = std::make_pair(path, phase);
  if (q.set.count(job)) return;
  q.set.insert(job);
  (phase == "geo" ? q.geo : q.rest).push_back(std::move(job));
}

}  // namespace corvane_editor
