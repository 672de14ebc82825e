#pragma once
// World Partition: a partitioned level knows each of its actors by a descriptor, also the actors
// the editor has not loaded. Non-partitioned levels have no descriptors.
#include <string>
#include <vector>

namespace unreal {

struct WorldPartitionActorDesc {
  std::string actor_path;  // the text form of the actor's soft object path: its path name
  std::string actor_label;
};

struct WorldPartitionBlueprintLibrary {
  // Descriptors of every actor of the editor world when it is partitioned (loaded ones first, in
  // level order, then the unloaded ones); none for an ordinary level or while no level is loaded.
  // Fails when a test switches "WorldPartitionBlueprintLibrary.get_actor_descs" off.
  static std::vector<WorldPartitionActorDesc> get_actor_descs();
};

}  // namespace unreal
