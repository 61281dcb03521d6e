#include "Particles/ParticleSystem.h"
#include "Render/fixedPipeline.h"

BillboardBatch ParticleSystem::billboards(const float modelview[16]) {
    computeEyePositions(modelview);
    BillboardBatch batch;
    batch.firstEyePosition = particleList.empty() ? nullptr : &particleList.front().eyePosition;
    batch.firstColor = particleList.empty() ? nullptr : &particleList.front().color;
    batch.stride = sizeof(Particle);
    batch.count = particleList.size();
    batch.halfSize = halfSize;
    return batch;
}

void ParticleSystem::draw() {
    // The identity stays if the query writes nothing.
    float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fixedModelview(modelview);
    // Quads are laid out in eye space so that they always face the screen.
    fixedDrawBillboards(billboards(modelview));
}
