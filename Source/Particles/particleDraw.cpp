// The fixed pipeline's own drawing of a particle system (the web build has none).
#include "Particles/ParticleSystem.h"
#include "Render/fixedPipeline.h"

void ParticleSystem::draw() {
    // The identity stays if the query writes nothing.
    float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fixedModelview(modelview);
    // Quads are laid out in eye space so that they always face the screen.
    fixedDrawBillboards(billboards(modelview));
}
