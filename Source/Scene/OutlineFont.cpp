#include "Scene/OutlineFont.h"

#include <GL/gl.h>

OutlineFont::~OutlineFont()
{
    if (listBase != 0)
        glDeleteLists(listBase, outlineGlyphCount);
}

void OutlineFont::create(const char* faceName, int32_t height)
{
    listBase = glGenLists(outlineGlyphCount);
    if (listBase == 0) {
        for (GlyphMetricsFloat& m : metrics)
            m = GlyphMetricsFloat{};
        return;
    }
    buildOutlineGlyphs(faceName, height, listBase, metrics);
}

void OutlineFont::drawGlyph(unsigned char c, float angle, const Vec3& scale, const ColorRGBA& color) const
{
    glDisable(GL_LIGHTING);
    if (c < outlineFirstChar || c >= outlineFirstChar + outlineGlyphCount)
        return;
    const unsigned index = c - outlineFirstChar;
    const GlyphMetricsFloat& m = metrics[index];
    glPushMatrix();
    glTranslatef(m.gmfCellIncX * 0.5f, m.gmfBlackBoxY * 0.5f, 0.0f);
    glColor4fv(&color.r);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glScalef(scale.x, scale.y, scale.z);
    glTranslatef(m.gmfCellIncX * -0.5f, m.gmfBlackBoxY * -0.5f, 0.0f);
    if (listBase != 0)
        glCallList(listBase + index);
    glPopMatrix();
}
