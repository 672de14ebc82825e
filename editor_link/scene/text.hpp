#pragma once
// Text render actors as records: body, world size, alignments and colour.
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/components.hpp"

namespace corvane_editor {

// (record key, fragment of the enumeration member's name); the first pair is the default.
using AlignTable = std::vector<std::pair<std::string, std::string>>;
extern const AlignTable HALIGN;
extern const AlignTable VALIGN;

unreal::Ref<unreal::TextRenderComponent> _text_comp(const ActorRef& actor);
std::string _enum_key(const std::string& v, const AlignTable& keys);
corvane::Json _text_props(const ActorRef& actor);
// Applies the keys present in `p`; raises before writing anything when a value is not usable.
void _apply_text(const ActorRef& actor, const corvane::Json& p);

}  // namespace corvane_editor
