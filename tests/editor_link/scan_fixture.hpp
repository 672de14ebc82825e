#pragma once
// Scanning tests: a linked Blender on a scripted connection, a level named Yard, and helpers to
// place mesh actors and read back what went out on the wire.
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/actor.hpp"
#include "headless/assets.hpp"
#include "headless/components.hpp"
#include "headless/world.hpp"
#include "link_support.hpp"

namespace link_test {

class ScanTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reload_generated();
    auto f = fake_conn();
    sock = f.sock;
    sock->sends.assign(1000, {IoStatus::ok, SIZE_MAX});
    state().conn = f.conn;
    state().client_ver = 16;
    world = &ed.open_level("/Game/Maps/Yard");
  }
  unreal::Ref<unreal::StaticMeshActor> mesh_actor(const std::string& label, const std::string& asset) {
    auto a = world->spawn<unreal::StaticMeshActor>();
    a->set_actor_label(label);
    if (!asset.empty()) {
      auto m = ed.find_asset(asset).cast<unreal::StaticMesh>();
      if (m.is_none()) m = ed.create_asset<unreal::StaticMesh>(asset.substr(0, asset.find('.')));
      a->static_mesh_component()->static_mesh = m;
    }
    return a;
  }
  // A snapshot taken to its end, however many calls its budget spreads it over.
  static void snapshot_whole() {
    _snapshot();
    while (state().snapshot) _snapshot_step();
  }
  // The ids of the sweep's order.
  static std::vector<std::string> scan_order() {
    std::vector<std::string> ids;
    for (const auto& a : state().scan_ids) ids.push_back(a.expired() ? std::string() : a->get_path_name());
    return ids;
  }
  // Everything queued since the last call, written out in one flush, as messages.
  std::vector<Json> wire() {
    state().conn->flush();
    std::vector<Json> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = sock->written.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(Json::parse(sock->written.substr(start, nl - start)));
    sock->written.clear();
    return out;
  }
  static std::vector<std::string> types(const std::vector<Json>& msgs) {
    std::vector<std::string> out;
    for (const auto& m : msgs) out.push_back(m.value("t", std::string()));
    return out;
  }
  FakeSocket* sock = nullptr;
  unreal::World* world = nullptr;
};

}  // namespace link_test
