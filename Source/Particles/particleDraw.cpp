#include <GL/gl.h>

#include "Particles/ParticleSystem.h"

void ParticleSystem::draw() {
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);

    // The identity stays if the query writes nothing.
    float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    // Quads are laid out in eye space so that they always face the screen.
    computeEyePositions(modelview);

    const float hw = halfSize.x;
    const float hh = halfSize.y;
    glBegin(GL_QUADS);
    for (const Particle& particle : particleList) {
        const Vec3 e = particle.eyePosition;
        glColor4fv(&particle.color.r);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(e.x - hw, e.y - hh, e.z);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(e.x + hw, e.y - hh, e.z);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(e.x + hw, e.y + hh, e.z);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(e.x - hw, e.y + hh, e.z);
    }
    glEnd();

    glPopMatrix();
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
}
