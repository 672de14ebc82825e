// Stand-in for the wire codec until its own implementation lands: nlohmann's compact ASCII writer and
// strict reader. Replace wholesale with the real codec.
#include "common/codec.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::string encode(const Json& value) { return value.dump(-1, ' ', true); }

Json decode(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw DecodeError(e.what());
  }
}

}  // namespace corvane
