/*
 * Keeps a stack of live editors, and editor() returns the newest one. Each editor owns its level,
 * an optional play-in-editor world, and its assets keyed by object path. Levels open at once or
 * over two calls, begin_level_load then finish_level_load, with no editor world in between. Assets
 * come from their class factory and can be deleted and put back as the same object.
 */
#include "headless/editor.hpp"

#include <stdexcept>
#include <vector>

#include "headless/assets.hpp"
#include "headless/world.hpp"

namespace unreal {
namespace {
std::vector<Editor*> g_editors;  // innermost last
}

// A new editor becomes current as soon as it is constructed.
Editor::Editor() : world_(std::make_shared<World>()) { g_editors.push_back(this); }

Editor::~Editor() {
  // Actors and assets go before the editor stops being current, so nothing they do on the way
  // out reaches another editor.
  transactions.clear();
  pie_world_.reset();
  world_.reset();
  assets_.clear();
  // Erasing by value lets editors die in any order without leaving a stale entry.
  std::erase(g_editors, this);
}

Editor& editor() {
  if (g_editors.empty()) throw std::logic_error("no headless editor is running");
  return *g_editors.back();
}
bool has_editor() { return !g_editors.empty(); }

// Clearing `loading_` makes a pending finish_level_load return this world unchanged.
World& Editor::open_level(const std::string& package) {
  // Like the real editor, a level switch empties the undo history.
  transactions.clear();
  selection.clear();
  world_ = std::make_shared<World>(package);
  loading_ = false;
  return *world_;
}

void Editor::begin_level_load(const std::string& package) {
  loading_package_ = package;
  loading_ = true;
}

World& Editor::finish_level_load() {
  if (!loading_) return *world_;
  return open_level(loading_package_);
}

void Editor::start_pie() {
  // A second start_pie keeps the first play world; the new one takes only the package name and
  // starts empty.
  if (!pie_world_) pie_world_ = std::make_shared<World>(world_->package_name());
}
void Editor::end_pie() { pie_world_.reset(); }

std::vector<World*> Editor::pie_worlds() const {
  if (pie_world_) return {pie_world_.get()};
  return {};
}

Ref<Object> Editor::create_asset(const Class& cls, const std::string& package) {
  // "/Game/Props/SM_Cube" gives name "SM_Cube" and path "/Game/Props/SM_Cube.SM_Cube"; without a
  // slash, the whole string is the name.
  auto slash = package.rfind('/');
  std::string name = package.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string path = package + "." + name;
  // An existing asset is returned whatever class was asked for.
  if (auto it = assets_.find(path); it != assets_.end()) return Ref<Object>(it->second);
  if (!cls.factory) throw EditorError("cannot create an asset of class " + cls.get_name());
  auto obj = cls.factory();
  auto* asset = dynamic_cast<Asset*>(obj.get());
  if (!asset) throw EditorError(cls.get_name() + " is not an asset class");
  asset->set_name(name);
  asset->set_package(package);
  asset->dirty = true;  // never saved
  assets_[path] = obj;
  return Ref<Object>(obj);
}

Ref<Object> Editor::find_asset(const std::string& object_path) const {
  auto it = assets_.find(object_path);
  return it == assets_.end() ? Ref<Object>() : Ref<Object>(it->second);
}

std::vector<std::string> Editor::asset_paths() const {
  std::vector<std::string> out;
  for (const auto& [path, obj] : assets_) out.push_back(path);
  return out;
}

void Editor::delete_asset(const std::string& object_path) {
  auto it = assets_.find(object_path);
  if (it == assets_.end()) return;
  // Marking before erasing lets handles still held see the asset as gone; put_back_asset clears
  // the mark.
  it->second->mark_pending_kill();
  assets_.erase(it);
}

void Editor::put_back_asset(const std::shared_ptr<Object>& asset) {
  asset->clear_pending_kill();
  assets_[asset->get_path_name()] = asset;
}

// These helpers throw logic_error when no editor is running.
void log(const std::string& text) { editor().output_log.write(Verbosity::Log, text); }
void log_warning(const std::string& text) { editor().output_log.write(Verbosity::Warning, text); }
void log_error(const std::string& text) { editor().output_log.write(Verbosity::Error, text); }

}  // namespace unreal
