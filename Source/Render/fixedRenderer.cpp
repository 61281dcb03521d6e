// The fixed-function backend: the show's original OpenGL 1.x calls, in their order.
#include <GL/gl.h>
#include <GL/glu.h>

#include "Render/clearPicture.h"
#include "Render/fixedPipeline.h"
#include "Render/rendererBackends.h"

namespace {

// The material is the same for every object of the show.
const GLfloat materialAmbientDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
const GLfloat materialNone[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Turns the Renderer calls into fixed-function state. The object owns the texture names and the
// glyph lists, and frees them in its destructor. Meshes are stored as MeshGeometry values whose
// arrays must outlive the renderer, since drawing reads through their pointers. The constructor
// and destructor issue GL calls, so the context has to be current for both.
class FixedRenderer final : public Renderer {
public:
    FixedRenderer() {
        glEnable(GL_COLOR_MATERIAL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_1D);
        glEnable(GL_LIGHTING);
        glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
        glLineWidth(2.0f);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glShadeModel(GL_SMOOTH);
        // Generated texture coordinates are the object-space vertex (x, y, z, 1), which
        // the paint projector (beginPaint) carries into the image.
        const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
        // Plane i is the unit vector along axis i, so s = x, t = y, r = z and q = w. For vertices
        // w is 1: the Q plane (0,0,0,1) gives q = 1.
        for (int i = 0; i < 4; ++i) {
            GLfloat plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            plane[i] = 1.0f;
            glTexGeni(coordinates[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGenfv(coordinates[i], GL_OBJECT_PLANE, plane);
        }
    }

    ~FixedRenderer() override {
        for (uint32_t name : textures) fixedDeleteTexture(name);
        fixedDeleteGlyphLists(glyphLists);
    }

    // The picture rectangle is recomputed every frame from the drawable. Lines are 2 pixels wide,
    // scaled by pixelScale.
    void beginFrame(int drawableWidth, int drawableHeight, const ColorRGBA& sky) override {
        picture = pictureIn(drawableWidth, drawableHeight);
        clearPicture(picture, drawableWidth, drawableHeight, sky);
        glLineWidth(2.0f * pixelScale(picture));
    }

    // Also resets the modelview to the identity, so lookAt and the transforms come after this
    // call.
    void setPerspective(double fovyDegrees, double aspect, double zNear, double zFar) override {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(fovyDegrees, aspect, zNear, zFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // With both matrices at the identity, vertices are given directly in clip space, from -1 to 1
    // on each axis.
    void setOverlay() override {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void lookAt(const Vec3& eye, const Vec3& target) override {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0.0, 1.0, 0.0);
    }

    void pushMatrix() override { glPushMatrix(); }
    void popMatrix() override { glPopMatrix(); }
    void translate(const Vec3& offset) override { glTranslatef(offset.x, offset.y, offset.z); }
    void scale(const Vec3& factors) override { glScalef(factors.x, factors.y, factors.z); }
    void rotate(float degrees, const Vec3& axis) override { glRotatef(degrees, axis.x, axis.y, axis.z); }
    void modelview(float columnMajor[16]) const override { fixedModelview(columnMajor); }

    // A w of 0 makes the light directional. Its direction is taken through the modelview current
    // at glLightfv, which is the identity here. GL_NORMALIZE keeps lighting right on meshes drawn
    // under scale(). With the global ambient at zero, `ambient` is the only ambient term.
    void setLight(const Vec3& direction, const Vec3& ambient) override {
        const GLenum light = GL_LIGHT0;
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
        const GLfloat noGlobalAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noGlobalAmbient);
        glPopMatrix();
    }

    // The GL texture name is the handle, and it is recorded so the destructor deletes it.
    TextureHandle createAlphaTexture(int size, const float* alpha) override {
        textures.push_back(fixedCreateAlphaTexture(size, alpha));
        return textures.back();
    }

    TextureHandle createLuminanceTexture(int size, const uint8_t* luminance) override {
        textures.push_back(fixedCreateLuminanceTexture(size, luminance));
        return textures.back();
    }

    // Applied to a vertex right to left: translate, rotate, frustum, then a bias from -1..1 to
    // 0..1. For example, the object's origin lands 10 units down the projector's axis at s = t =
    // 0.5. A point 3.5 units off along x reaches s = 1, since 0.035 / 0.1 · 10 = 3.5.
    void beginPaint(TextureHandle paint) override {
        fixedBindTexture(paint);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        glEnable(GL_TEXTURE_GEN_Q);
        // A projector hanging 10 units above the object, looking down its y axis.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glTranslatef(0.5f, 0.5f, 0.0f);
        glScalef(0.5f, 0.5f, 1.0f);
        glFrustum(-0.035, 0.035, -0.035, 0.035, 0.1, 1.0);
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glTranslatef(0.0f, 10.0f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
    }

    // Texturing is switched off and the texture matrix reset, so later untextured drawing is
    // unaffected.
    void endPaint() override {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_GEN_Q);
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }

    // The handle is the mesh's index plus one: the first mesh gets 1 and 0 means none.
    MeshHandle createMesh(const MeshGeometry& geometry) override {
        meshes.push_back(geometry);
        return static_cast<MeshHandle>(meshes.size());
    }

    void drawMesh(MeshHandle mesh, const ColorRGBA& color) override {
        // Handles outside 1..meshes.size() draw nothing.
        if (mesh == 0 || mesh > meshes.size()) return;
        fixedDrawMesh(meshes[mesh - 1], color, pixelScale(picture));
    }

    void drawBillboards(const BillboardBatch& batch, TextureHandle sprite) override {
        // The sprite texture is bound only for the particles: the enable bits come back after.
        glPushAttrib(GL_ENABLE_BIT);
        fixedBindTexture(sprite);
        fixedDrawBillboards(batch);
        glPopAttrib();
    }

    // Draws black bars across the top and bottom of the picture. For example, an edge of 0.75
    // covers y from -1 to -0.75 and from 0.75 to 1. It leaves the projection at the identity, so
    // setPerspective must come before any 3D drawing.
    void drawBands(double edge) override {
        setOverlay();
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
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }

    // Frees the previous lists first. Success needs both a list base and a nonzero advance for
    // 'M', whose metrics sit at 'M' - outlineFirstChar.
    bool createGlyphs(const char* faceName, int32_t height, GlyphMetricsFloat* metrics) override {
        fixedDeleteGlyphLists(glyphLists);
        glyphLists = fixedCreateGlyphLists(faceName, height, metrics);
        return glyphLists != 0 && metrics['M' - outlineFirstChar].gmfCellIncX != 0.0f;
    }

    // Text is drawn over everything and in its plain colour, with no depth test and no lighting.
    void beginText() override {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDepthMask(GL_FALSE);
    }

    // `index` counts glyphs the same way as the metrics array.
    void drawGlyph(int index, const ColorRGBA& color) override {
        glColor4fv(&color.r);
        fixedCallGlyphList(glyphLists, index);
    }

    void endText() override {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }

private:
    // Holds a default rectangle until the first beginFrame, so drawMesh has a pixelScale before
    // any frame.
    PictureRect picture = pictureIn(800, 600);
    std::vector<MeshGeometry> meshes;
    std::vector<uint32_t> textures;
    uint32_t glyphLists = 0;
};

}  // namespace

// Builds the renderer; its constructor sets GL state, so the context must already be current.
std::unique_ptr<Renderer> makeFixedRenderer() { return std::make_unique<FixedRenderer>(); }
