#pragma once
// Records on the wire and between deliverables are ordered JSON values: member order is observable.
#include <nlohmann/json_fwd.hpp>

#include "common/ordered_map.hpp"

namespace corvane {
using Json = nlohmann::basic_json<OrderedMap>;
}
