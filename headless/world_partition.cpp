/*
 * Builds World Partition actor descriptors for the editor world. A loaded actor gives its own path
 * name and label. An unloaded one gives a path built under the world's PersistentLevel, with its
 * name as the label. No world, or an ordinary level, gives an empty list.
 */
#include "headless/world_partition.hpp"

#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace unreal {

std::vector<WorldPartitionActorDesc> WorldPartitionBlueprintLibrary::get_actor_descs() {
  editor().faults.check("WorldPartitionBlueprintLibrary.get_actor_descs");
  std::vector<WorldPartitionActorDesc> out;
  World* w = editor().editor_world();
  if (!w || !w->partitioned) return out;
  for (const auto& a : w->get_actors()) out.push_back({a->get_path_name(), a->get_actor_label()});
  for (const auto& name : w->unloaded_actors)
    out.push_back({w->get_path_name() + ":PersistentLevel." + name, name});
  return out;
}

}  // namespace unreal
