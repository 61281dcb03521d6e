// Keyframe tracks: tangents from the neighbouring keys, and the Hermite blend between
// the two keys around a time.
#include "Anim/KeyframeTrack.h"

#include <algorithm>

// Keys stay in the order they were added and are neither sorted nor checked, while evaluate's
// front and back holds and its segment scan expect times that increase.
void KeyframeTrack::addKey(const TrackKey& key) { keyList.push_back(key); }

void KeyframeTrack::computeTangents() {
    const size_t count = keyList.size();
    for (size_t k = 0; k < count; ++k) {
        // Neighbour indices clamp at both ends, so key 0 pairs with keys 0 and 1, and a lone key
        // pairs with itself (span 0).
        const size_t previous = k == 0 ? 0 : k - 1;
        const size_t next = std::min(k + 1, count - 1);
        const Vec3 difference = keyList[next].value - keyList[previous].value;
        const double span = keyList[next].time - keyList[previous].time;
        // For times 0, 1 and 3 at k = 1, span is 3 and share is 1/3, so out = D/3 and in = 2D/3.
        const double share = span > 0.0 ? (keyList[k].time - keyList[previous].time) / span : 0.0;
        const float m = static_cast<float>(share);
        keyList[k].outTangent = m * difference;
        keyList[k].inTangent = (1.0f - m) * difference;
    }
}

Vec3 KeyframeTrack::evaluate(double time) const {
    if (keyList.empty()) return {};
    if (time < keyList.front().time) return keyList.front().value;
    if (time > keyList.back().time) return keyList.back().value;

    for (size_t i = 0; i + 1 < keyList.size(); ++i) {
        const TrackKey& from = keyList[i];
        const TrackKey& to = keyList[i + 1];
        if (!(from.time <= time && time <= to.time)) continue;

        const double span = to.time - from.time;
        float s = span > 0.0 ? static_cast<float>((time - from.time) / span) : 1.0f;
        s = std::clamp(s, 0.0f, 1.0f);
        const float s2 = s * s;
        const float s3 = s2 * s;
        // Hermite basis: s = 0 leaves only h00 = 1, s = 1 only h01 = 1; at s = 0.5, h00 = h01 =
        // 0.5, h10 = 0.125, h11 = -0.125.
        const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
        const float h10 = s3 - 2.0f * s2 + s;
        const float h11 = s3 - s2;
        const float h01 = 3.0f * s2 - 2.0f * s3;
        return h00 * from.value + h10 * from.outTangent + h11 * to.inTangent + h01 * to.value;
    }
    // Only a lone key (or times out of order) gets here.
    return keyList.front().value;
}
