#pragma once
// Edit handler tests: a linked Blender on a scripted connection over the level Yard (ScanTest),
// and a real loopback link for the end-to-end runs.
#include <unistd.h>

#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/server.hpp"
#include "headless/transaction.hpp"
#include "scan_fixture.hpp"

namespace link_test {

// A transform value: location, identity rotation axes, unit scale unless given.
inline Json xf_at(double x, double y, double z, double sx = 1, double sy = 1, double sz = 1) {
  return Json::array({x, y, z, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, sx, sy, sz});
}

class EditTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    state().world = "/Game/Maps/Yard.Yard";
  }
  std::vector<std::string> undo_labels() const { return ed.transactions.undo_descriptions(); }
};

// A real link on loopback with a Blender that said hello and confirmed its copy of the level.
class EditLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    world = &ed.open_level("/Game/Maps/Yard");
  }
  // Starts the link and connects the scripted Blender; returns its hello answer and snapshot.
  std::vector<Json> connect() {
    int p = free_port();
    if (start(p) != p) throw std::runtime_error("no port");
    client = std::make_unique<Client>(p);
    frame();
    client->send(Json{{"t", "hello"}, {"client", "B"}, {"version", 16}});
    frame();
    auto got = client->drain();
    client->send(Json{{"t", "synced"}});
    frame();
    return got;
  }
  // One editor frame after the client's messages had time to arrive.
  void frame(double dt = 0.02) {
    usleep(3000);
    clk.advance(dt);
    ed.loop.tick(dt);
  }
  // Sends one message, runs a frame and returns what came back.
  std::vector<Json> roundtrip(const Json& m) {
    client->send(m);
    frame();
    return client->drain();
  }
  static std::vector<std::string> types(const std::vector<Json>& msgs) {
    std::vector<std::string> out;
    for (const auto& m : msgs) out.push_back(m.value("t", std::string()));
    return out;
  }
  unreal::World* world = nullptr;
  std::unique_ptr<Client> client;
};

}  // namespace link_test
