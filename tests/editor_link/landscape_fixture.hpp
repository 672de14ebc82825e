#pragma once
// Landscape sync tests: a level with landscapes built from grid cells, paint layers with layer
// info, the exchange folder of LinkTest, and readers for the written PNG files.
#include <any>
#include <fstream>
#include <iterator>
#include <memory>

#include "edits_fixture.hpp"
#include "headless/landscape.hpp"
#include "headless/reflection.hpp"
#include "headless/rendering.hpp"
#include "png_read.hpp"

namespace link_test {

class LandTest : public EditLinkTest {
 protected:
  // A landscape of nx by ny cells of cs quads at `t`, labelled `label`.
  unreal::Ref<unreal::Landscape> land_of(int cs, int nx, int ny, const std::string& label = "Hills",
                                         const unreal::Transform& t = unreal::Transform({0, 0, 0}, unreal::Rotator(), {100, 100, 100})) {
    auto land = unreal::spawn_landscape(*world, t, cs, nx, ny);
    land->set_actor_label(label);
    return land;
  }
  // Adds the paint layer `name` with its own layer info object.
  unreal::Ref<unreal::LandscapeLayerInfoObject> paint_layer(
      const unreal::Ref<unreal::Landscape>& land, const std::string& name,
      unreal::LandscapeTargetLayerBlendMethod m = unreal::LandscapeTargetLayerBlendMethod::FINAL_WEIGHT_BLENDING) {
    auto info = ed.create_asset<unreal::LandscapeLayerInfoObject>("/Game/Land/" + name + "_LayerInfo");
    info->layer_name = name;
    info->blend_method = m;
    land->add_target_layer(name, info);
    return info;
  }
  // A stand-in of the helper plugin's package-flag functions.
  static std::shared_ptr<unreal::ScriptClass> package_flags_library() {
    auto c = std::make_shared<unreal::ScriptClass>("CorvaneFoliageLibrary");
    auto pkg = [](const std::vector<std::any>& a) {
      return std::any_cast<unreal::Ref<unreal::Object>>(a.at(0)).cast<unreal::Actor>()->get_package();
    };
    c->def("is_package_dirty", [pkg](const std::vector<std::any>& a) -> std::any { return pkg(a)->is_dirty(); });
    c->def("set_package_dirty", [pkg](const std::vector<std::any>& a) -> std::any {
      pkg(a)->set_dirty_flag(std::any_cast<bool>(a.at(1)));
      return true;
    });
    return c;
  }
  // Heights of the exported PNG at `path`, R * 256 + G per pixel, row by row.
  static std::vector<int> heights_of(const std::string& path) {
    auto png = corvane_test::read_png(path);
    std::vector<int> out;
    for (std::uint32_t y = 0; y < png.height; ++y)
      for (std::uint32_t x = 0; x < png.width; ++x) out.push_back(png.px(x, y)[0] * 256 + png.px(x, y)[1]);
    return out;
  }
  static std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  static void write_bytes(const std::string& path, const std::string& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << b;
  }
};

}  // namespace link_test
