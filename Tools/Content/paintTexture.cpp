// The paint image: brush strokes laid in layers on a wrapping canvas, broad washes first.
#include "paintTexture.h"

#include <algorithm>
#include <cmath>

#include "meshBuilder.h"

namespace {

// Wrapped difference on the torus, so every stroke continues across the edges.
double wrapped(double d) {
    while (d > kPaintSize / 2.0) d -= kPaintSize;
    while (d < -kPaintSize / 2.0) d += kPaintSize;
    return d;
}

struct Stroke {
    double x, y;    // start, texels
    double angle;   // direction, radians
    double bend;    // curvature, radians per texel
    double length;  // texels
    double width;   // half width, texels
    double tone;    // added luminance (negative: a darker stroke)
    double bristlePhase;
};

}  // namespace

std::vector<uint8_t> makePaintTexture() {
    ContentRandom random(0xBA1E77Eull);
    std::vector<double> canvas(kPaintSize * kPaintSize, 226.0);

    // Broad washes first, then smaller and smaller dabs, as a painter would.
    struct Layer {
        int count;
        double minLength, maxLength, minWidth, maxWidth, minTone, maxTone;
    };
    const Layer layers[] = {
        {26, 40, 90, 5, 9, -22, 14}, {90, 14, 40, 2.2, 4.5, -26, 20}, {220, 5, 14, 1.0, 2.2, -30, 22}};
    for (const Layer& layer : layers) {
        for (int n = 0; n < layer.count; ++n) {
            Stroke stroke{random.range(0, kPaintSize), random.range(0, kPaintSize),
                          // Strokes lean mostly one way, like a painter's hand.
                          0.6 + random.range(-0.7, 0.7) + (random.unit() < 0.25 ? M_PI / 2 : 0.0),
                          random.range(-0.02, 0.02), random.range(layer.minLength, layer.maxLength),
                          random.range(layer.minWidth, layer.maxWidth), random.range(layer.minTone, layer.maxTone),
                          random.range(0, 2 * M_PI)};
            // Walk the stroke's spine and paint a soft-edged, bristled band around it.
            double x = stroke.x, y = stroke.y, angle = stroke.angle;
            const double step = 0.5;
            for (double s = 0; s < stroke.length; s += step) {
                double along = s / stroke.length;
                // Paint runs out towards the end of the stroke.
                double load = std::sin(M_PI * std::min(1.0, along * 1.3)) * (1.0 - 0.4 * along);
                double nx = -std::sin(angle), ny = std::cos(angle);
                int reach = int(std::ceil(stroke.width + 1));
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx) {
                        int px = ((int(std::floor(x)) + dx) % kPaintSize + kPaintSize) % kPaintSize;
                        int py = ((int(std::floor(y)) + dy) % kPaintSize + kPaintSize) % kPaintSize;
                        double ox = wrapped(px + 0.5 - x), oy = wrapped(py + 0.5 - y);
                        double acrossDistance = ox * nx + oy * ny;
                        double alongDistance = ox * std::cos(angle) + oy * std::sin(angle);
                        if (std::fabs(alongDistance) > step) continue;
                        double edge = std::clamp(stroke.width + 0.5 - std::fabs(acrossDistance), 0.0, 1.0);
                        double bristles = 0.65 + 0.35 * std::sin(acrossDistance * 2.7 + stroke.bristlePhase);
                        double amount = edge * bristles * load * (step / 1.0);
                        double& texel = canvas[py * kPaintSize + px];
                        texel += stroke.tone * amount * 1.2;
                    }
                x += step * std::cos(angle);
                y += step * std::sin(angle);
                angle += stroke.bend * step;
            }
        }
    }
    // A faint canvas weave under everything.
    for (int py = 0; py < kPaintSize; ++py)
        for (int px = 0; px < kPaintSize; ++px) {
            double weave = 3.0 * std::sin(2 * M_PI * px * 16 / kPaintSize) * std::sin(2 * M_PI * py * 16 / kPaintSize);
            canvas[py * kPaintSize + px] += weave + random.range(-3, 3);
        }
    std::vector<uint8_t> texels(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i) texels[i] = uint8_t(std::clamp(std::lround(canvas[i]), 150l, 255l));
    return texels;
}
