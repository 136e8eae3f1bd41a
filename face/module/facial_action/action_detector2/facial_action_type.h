// The facial actions a liveness session asks for, and their two groups.
#pragma once

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

// Any int is a valid value: configured candidate lists may name types that
// belong to no group.
enum FacialActionType : int {
  kActionNone = 0,          // internal: every expression classifier runs
  kActionOpenMouth = 1,
  kActionBlink = 3,
  kActionNoGesture = 50,    // passes once the action has started
  kActionHeadMovement51 = 51,
  kActionHeadMovement52 = 52,
  kActionNod = 53,
  kActionNodOpposite = 54,  // recognised, never accepted
  kActionHeadMovement60 = 60,
};

// Group A: {1, 3, 50}.
inline bool IsGroupAAction(int type) {
  return type == kActionOpenMouth || type == kActionBlink || type == kActionNoGesture;
}

// Group B: {51, 52, 53, 54, 60}.
inline bool IsGroupBAction(int type) {
  return type == kActionHeadMovement51 || type == kActionHeadMovement52 || type == kActionNod ||
         type == kActionNodOpposite || type == kActionHeadMovement60;
}

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
