// The members of Data.rar, listed once. The show opens them by these paths, the content
// generators write them under their member names, and the build packs exactly these:
// Tools/Content/CMakeLists.txt reads every quoted archive path of this file, so
// a member added here is generated, packed and opened, or the build says what is missing.
#pragma once

inline constexpr const char* kStemModelPath = "Data.rar://Scenes/stem.obj";
inline constexpr const char* kLeavesModelPath = "Data.rar://Scenes/leaves.obj";
inline constexpr const char* kGroundModelPath = "Data.rar://Scenes/ground.obj";
inline constexpr const char* kCloudModelPath = "Data.rar://Scenes/cloud.obj";
inline constexpr const char* kCornModelPath = "Data.rar://Scenes/korn.obj";
inline constexpr const char* kAshesModelPath = "Data.rar://Scenes/ashes.obj";
inline constexpr const char* kLeafModelPath = "Data.rar://Scenes/leave.obj";
inline constexpr const char* kPaintImagePath = "Data.rar://Textures/paint.raw";
inline constexpr const char* kShowMusicPath = "Data.rar://Sounds/laubwald.xm";

// The member's name inside the archive ("Scenes/stem.obj"), the same static text.
constexpr const char* dataMemberName(const char* path) { return path + sizeof("Data.rar://") - 1; }
