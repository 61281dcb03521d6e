/*
 * Sets the fixed-function OpenGL state for the show's views, objects and 2D overlays. Each
 * function that changes the matrix mode goes back to the modelview before it returns.
 * pushTransform must be matched by popTransform, and beginPaint by endPaint. begin2D leaves both
 * matrices as identity, so drawBands and drawCaption draw straight in device coordinates. They
 * turn depth testing and depth writes off while they draw, then on again.
 */
#include "Demo/viewHelpers.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <optional>

#include "Demo/showRules.h"
#include "Scene/OutlineFont.h"
#include "Textures/Texture.h"

namespace {

// Built once: the material is the same for every object of the show.
const GLfloat materialAmbientDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
// Zero emission and specular, so an object's colour comes only from the light's ambient and
// diffuse terms.
const GLfloat materialNone[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A character outside the font's glyph range has no metrics and gets width 0, so it adds no
// advance.
float blackBoxWidth(const OutlineFont& font, unsigned char c)
{
    if (c < outlineFirstChar || c >= outlineFirstChar + outlineGlyphCount)
        return 0.0f;
    return font.metrics[c - outlineFirstChar].gmfBlackBoxX;
}

}  // namespace

void setPerspective()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio is fixed at 4:3 and does not follow the viewport.
    gluPerspective(50.0, 1.3333333333333333, 0.5, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setCamera(const Vec3& eye, const Vec3& target)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0.0, 1.0, 0.0);
}

void pushTransform(const Vec3& position, const Vec3& scale, const Vec3& rotation)
{
    // Each call multiplies onto the matrix, so a vertex is rotated about z, then y, then x, then
    // scaled, then translated.
    glPushMatrix();
    glTranslatef(position.x, position.y, position.z);
    glScalef(scale.x, scale.y, scale.z);
    glRotatef(rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(rotation.z, 0.0f, 0.0f, 1.0f);
}

void popTransform()
{
    glPopMatrix();
}

void begin2D()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setLight(const Vec3& direction, const Vec3& ambient, int lightIndex)
{
    // lightIndex 0 is GL_LIGHT0. A w of 0 in the position makes this a directional light.
    const GLenum light = static_cast<GLenum>(GL_LIGHT0 + lightIndex);
    glEnable(GL_LIGHTING);
    glEnable(light);
    glEnable(GL_NORMALIZE);
    // Under an identity modelview the light stays put relative to the camera.
    glPushMatrix();
    glLoadIdentity();
    const GLfloat position[4] = {direction.x, direction.y, direction.z, 0.0f};
    const GLfloat ambientColor[4] = {ambient.x, ambient.y, ambient.z, 1.0f};
    const GLfloat diffuse[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_AMBIENT, ambientColor);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glEnable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbientDiffuse);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, materialAmbientDiffuse);
    glMaterialfv(GL_FRONT, GL_EMISSION, materialNone);
    glMaterialfv(GL_FRONT, GL_SPECULAR, materialNone);
    glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
    // With no global ambient, a surface facing away from the light keeps only this light's ambient
    // colour.
    const GLfloat noGlobalAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noGlobalAmbient);
    glPopMatrix();
}

void beginPaint(Texture& texture)
{
    texture.bind();
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
    glEnable(GL_TEXTURE_GEN_Q);
    // A projector hanging 10 units above the object, looking down its y axis.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Read from the bottom, the texture matrix lifts the vertex 10 units and turns it to face the
    // projector. It then projects it, and the scale and translate map clip space -1..1 to texture
    // space 0..1. The ±0.035 bounds at near 0.1 widen to ±3.5 units at 10 units' distance.
    glTranslatef(0.5f, 0.5f, 0.0f);
    glScalef(0.5f, 0.5f, 1.0f);
    glFrustum(-0.035, 0.035, -0.035, 0.035, 0.1, 1.0);
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 10.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
}

void endPaint()
{
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_Q);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    // Resetting the texture matrix keeps later textured drawing from being projected.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void drawBands(double edge)
{
    begin2D();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    const float x = static_cast<float>(edge);
    // Both quads run counter-clockwise while edge < 1, so face culling keeps them.
    glBegin(GL_QUADS);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, -x);
    glVertex2f(-1.0f, -x);
    glVertex2f(-1.0f, x);
    glVertex2f(1.0f, x);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glDisable(GL_BLEND);
    // Depth testing and writes are left on whatever their state was before the call.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void drawCaption(const OutlineFont& font, const char* text, double time, float x, float y, double speed)
{
    begin2D();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glTranslatef(x, y, 0.0f);
    glScalef(0.15f, 0.15f, 0.15f);
    // The phase counts characters, so 2 s at 10 characters per second gives a phase of 20.
    drawAnimatedText(font, text, time * speed);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void drawAnimatedText(const OutlineFont& font, const char* text, double phase)
{
    const size_t length = std::strlen(text);
    const ColorRGBA shadow{0.0f, 0.0f, 0.0f, 1.0f};
    const ColorRGBA face{1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < length; ++i) {
        const std::optional<GlyphPose> pose = animatedGlyph(length, i, phase);
        // The first character without a pose ends the line, and no later character is drawn.
        if (!pose)
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        const auto angle = static_cast<float>(pose->angle);
        const auto a = static_cast<float>(pose->a);
        const auto shadowSize = static_cast<float>(1.2 * pose->a);
        // The shadow is drawn first so the face covers all of it but its enlarged rim.
        font.drawGlyph(c, angle, Vec3{shadowSize, shadowSize, 1.0f}, shadow);  // a dark shadow one fifth larger
        font.drawGlyph(c, angle, Vec3{a, a, 1.0f}, face);
        // Advancing by the black box (not the cell) packs the letters; a space, whose
        // box is nearly empty, gets a comma's width on top.
        glTranslatef(1.2f * blackBoxWidth(font, c), 0.0f, 0.0f);
        // The space gets a comma's width on top of its own black-box width.
        if (c == ' ')
            glTranslatef(1.2f * blackBoxWidth(font, ','), 0.0f, 0.0f);
    }
}
