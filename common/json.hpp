#pragma once
// Records on the wire and between deliverables are ordered JSON values: member order is observable.
#include <nlohmann/json_fwd.hpp>

namespace corvane {
using Json = nlohmann::ordered_json;
}
