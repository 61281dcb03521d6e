// The show's choreography: the keys of the camera and object-scale tracks.
// Each builder appends its keys (zero tangents) to the given track and then computes
// the tangents. The driver calls them once at set-up, in the order declared here.
#pragma once

#include "Anim/KeyframeTrack.h"

void buildEyePath(KeyframeTrack& track);     // camera position
void buildTargetPath(KeyframeTrack& track);  // point the camera looks at
void buildCloudScale(KeyframeTrack& track);  // cloud and its rain
void buildTreeScale(KeyframeTrack& track);   // stem, leaves and embers (inner scale)
void buildCornScale(KeyframeTrack& track);   // corn (inner scale)
void buildAshesScale(KeyframeTrack& track);  // ashes
void buildLeafScale(KeyframeTrack& track);   // falling leaf (inner scale)
